// The DOS-style text writer: every line written ends with CR LF. Every
// operation is tested as it returns: a failure ends the run through
// FailFileOperation.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "kit/files/byte_buffer.h"
#include "kit/files/file_system.h"
#include "kit/files/replacement.h"

class TextReader;

class TextWriter {
 public:
  explicit TextWriter(size_t buffer_size = kTextBufferSize);
  ~TextWriter();  // closes the handle if still open, without flushing
  // Writing to a writer that is not open ends the run with error 105 (103 for Close).
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  /// Creates `dos_name`, resolved the DOS way, as a new file, never through
  /// a symbolic link (FileSystem::CreateForWrite); an open writer is closed
  /// first. A kPrivate file is a work file: its bytes are sent on to stable
  /// storage every 256 KB as they are written, and it is ended by
  /// CloseForReplacing or CloseAndReplace.
  void Create(std::string_view dos_name, FileAccess access = FileAccess::kShared);
  bool IsOpen() const;
  /// Names the file whose rewrite this writer holds (a help source written
  /// through a work file), so that a failed write or close names it too;
  /// Create forgets it.
  void SetRewriteOf(std::string_view dos_name);
  void Write(std::string_view bytes);
  /// Writes `line` and CR LF.
  void WriteLine(std::string_view line);
  /// Flushes and closes; both checked.
  void Close();
  /// Ends a work file that is to replace `old_dos_name` (ReplaceFile with the
  /// same `old_link`): flushes it, gives it the old file's mode, owner, group
  /// and extended attributes (FileSystem::CopyAttributes), puts it on stable
  /// storage and closes it.
  void CloseForReplacing(std::string_view old_dos_name, OldLink old_link = OldLink::kReplaceTarget);
  /// Ends a work file and puts it in the place of `old_dos_name` (a help
  /// source, read to its end from `source`): closes `source`
  /// (CloseBeforeReplace), then does what CloseForReplacing and ReplaceFile
  /// do. Where the file system syncs behind the caller
  /// (FileSystem::SyncsBehind), the sync is left under way and the close and
  /// rename to SettleReplace; the next Create of this writer then makes its
  /// file only when its first bytes must go out, after SettleReplace.
  void CloseAndReplace(std::string_view old_dos_name, TextReader& source);
  /// The host path (once the file is made).
  const std::string& Name() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// DOS-style text files. A line ends at CR, CR LF or a bare LF; a byte 0x1A
// ends the text; every line written ends with CR LF. Every operation is tested
// as it returns: a failure ends the run through FailFileOperation.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "kit/files/file_system.h"

/// The size of the shared text buffers of the long-running files.
constexpr size_t kTextBufferSize = 10240;
/// The buffer of a file that is read or written from end to end (help
/// sources, work files, the index, the duplicate records): one system call
/// moves this much.
constexpr size_t kLargeBufferSize = size_t{1} << 20;
/// The buffer of a work file: its bytes go on to the disk in steps of this
/// size while the rest of its text is made.
constexpr size_t kWorkBufferSize = size_t{1} << 20;
/// The bytes of a line's beginning that CopyLinesUntil shows its test.
constexpr size_t kLineHeadBytes = 32;
/// The byte that ends a text.
constexpr char kEndOfText = 0x1A;

/// The index of the first CR, LF or 0x1A in `data`, `size` when there is
/// none; one pass over the bytes, many at a time where the machine allows.
size_t FindLineStop(const char* data, size_t size);

/// A test of a line's first bytes (at most kLineHeadBytes, fewer when the
/// line is shorter, never its line end): true for a line to stop at.
using LineHeadTest = bool (*)(std::string_view head);

/// The lines CopyLinesUntil stops at: those whose beginning passes `test`.
/// `first_bytes`, when given, holds every byte such a line can begin with
/// (at most four; with more they are not used); any other line, and an
/// empty one, is then passed without the test, many lines at a time.
struct LineStops {
  LineStops(LineHeadTest test) : test(test) {}  // NOLINT: a test alone is a LineStops
  LineStops(LineHeadTest test, std::string_view first_bytes) : test(test) {
    if (first_bytes.empty() || first_bytes.size() > sizeof first) return;
    by_first_byte = true;
    // Unused places repeat the first byte.
    for (size_t i = 0; i < sizeof first; ++i)
      first[i] = first_bytes[i < first_bytes.size() ? i : 0];
  }
  LineHeadTest test;
  bool by_first_byte = false;
  char first[4] = {};
};

/// What CopyLinesUntil tells about the lines it copied.
struct CopiedLines {
  /// Whether any line was copied.
  bool any = false;
  /// Whether the last line copied was empty.
  bool last_empty = false;
  /// When the text ended: the first 255 bytes of the last line copied.
  std::string last_head;
};

/// What ReplaceFile does when the old name is a symbolic link.
enum class OldLink {
  kReplaceTarget,  // a help source: the file the link leads to is replaced, the link stays
  kRefuse,         // one of the run's own files: access denied (5)
};

class TextWriter;

class TextReader {
 public:
  explicit TextReader(size_t buffer_size = kTextBufferSize);
  ~TextReader();  // closes the handle if still open, without any check
  // Using a reader that is not open ends the run with error 104 (103 for Close).
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  /// Opens `dos_name` (resolved the DOS way) for reading; an open reader is
  /// closed first. Only a regular file is opened: anything else (a directory,
  /// FIFO, device or socket) ends the run with error 5.
  void Open(std::string_view dos_name);
  /// The same, but a name that is no regular file gives false, with the
  /// reader closed and nothing read, for the caller to report.
  [[nodiscard]] bool OpenIfRegular(std::string_view dos_name);
  bool IsOpen() const;
  /// The open file's size in bytes where the file system tells it
  /// (FileSystem::SizeOf), 0 otherwise: a hint only.
  uint64_t SizeHint() const;
  /// True when no line follows the line just read: at the end of the data or
  /// when the next byte is 0x1A. A pending rest of a long line is dropped
  /// first, as the next ReadLine would drop it: copy it before asking.
  bool AtEnd();
  /// Reads the next line and gives its first 255 bytes. The rest of a longer
  /// line stays pending until CopyRestOfLine, AtEnd or the next ReadLine
  /// (which drop it). At the end it gives the empty line.
  std::string ReadLine();
  /// The same into `line`, whose capacity is kept from line to line.
  void ReadLine(std::string& line);
  /// ReadLine for a loop over a whole file: while lines are left, gives true
  /// and the next line's first 255 bytes in `*line`, a view into the read
  /// buffer (or the reader's own copy) that holds until the next read; false
  /// where AtEnd would be true.
  bool NextLine(std::string_view* line);
  /// Reads the next line whole, however long (for files whose lines are kept
  /// whole in memory, such as the duplicate records).
  void ReadWholeLine(std::string& line);
  /// Copies whole lines to `out`, each with CR LF, as ReadLine and CopyLine
  /// would, up to the first line whose beginning passes `stop`; that line is
  /// then read into `line` as ReadLine reads it (not written) and true is
  /// given. False when the text ended first (AtEnd is then true). Unchanged
  /// lines go from the read buffer to `out` in runs; a line of any length is
  /// carried through.
  bool CopyLinesUntil(TextWriter& out, const LineStops& stops, std::string& line,
                      CopiedLines* copied = nullptr);
  /// Passes over, in the bytes already read, the lines from here on that the
  /// next CopyLinesUntil or CopyLinesThrough with `stops` would copy without
  /// looking at them one by one, and keeps where they end for that copy. It
  /// reads and writes nothing, and changes nothing a reader shows: a caller
  /// can put other work between the scan and the copy. The place serves a
  /// copy with `narrower` too, when every line that it stops at is one that
  /// `stops` stops at.
  void LookAhead(const LineStops& stops, const LineStops* narrower = nullptr);
  /// CopyLinesUntil, then CopyLine of the stop line: when true is given, the
  /// stop line is written whole too and `line` holds its first 255 bytes.
  /// `copied` tells about the lines before the stop line only.
  bool CopyLinesThrough(TextWriter& out, const LineStops& stops, std::string& line,
                        CopiedLines* copied = nullptr);
  /// Writes the pending rest of the line just read to `out` (no line end) and
  /// streams it through the buffer, however long it is.
  void CopyRestOfLine(TextWriter& out);
  /// Once AtEnd is true: when the text ended at a 0x1A that more bytes
  /// follow, writes that 0x1A and every byte after it to `out` unchanged,
  /// streamed through the buffer. A 0x1A that is the file's last byte, or a
  /// text that ended with the file, writes nothing; so does a second call.
  void CopyTail(TextWriter& out);
  /// Locks the open file against another run that would rewrite it (held
  /// until the file is closed and, for a replaced file, until its rename) and
  /// notes its version, which its replacement checks (ReplaceFile); false
  /// when another run holds the lock.
  [[nodiscard]] bool HoldForRewrite();
  /// The version HoldForRewrite noted (unknown before it).
  const FileVersion& HeldVersion() const;
  void Close();
  /// Close for a file read to its end that ReplaceFile is about to replace
  /// (FileSystem::CloseBeforeReplace); checked as Close is.
  void CloseBeforeReplace();
  /// The name as opened (the host path after resolution).
  const std::string& Name() const;

 private:
  struct State;
  /// CopyLinesUntil and, with `through`, CopyLinesThrough.
  bool CopyLines(TextWriter& out, const LineStops& stops, std::string& line, CopiedLines* copied,
                 bool through);
  /// Close and CloseBeforeReplace, through the file system's `close`.
  void CloseThrough(int (FileSystem::*close)(int));
  std::unique_ptr<State> state_;
};

class TextWriter {
 public:
  explicit TextWriter(size_t buffer_size = kTextBufferSize);
  ~TextWriter();  // closes the handle if still open, without flushing
  // Writing to a writer that is not open ends the run with error 105 (103 for Close).
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  /// Creates (or truncates) `dos_name`, resolved the DOS way, never through a
  /// symbolic link (FileSystem::CreateForWrite); an open writer is closed
  /// first. A kPrivate file is a work file: its bytes are sent on to stable
  /// storage every few megabytes as they are written, and it is ended by
  /// CloseForReplacing.
  void Create(std::string_view dos_name, FileAccess access = FileAccess::kShared);
  bool IsOpen() const;
  /// Names the file whose rewrite this writer holds (a help source written
  /// through a work file), so that a failed write or close names it too;
  /// Create forgets it.
  void SetRewriteOf(std::string_view dos_name);
  /// Gives the writer a buffer of `buffer_size` bytes; an unflushed text is
  /// written out first. When the new buffer cannot be had (std::bad_alloc),
  /// the writer is unchanged.
  void SetBufferSize(size_t buffer_size);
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

/// Writes the line `head` that was just read from `in`, the rest of that line
/// if it was longer than 255 bytes, and CR LF.
void CopyLine(TextReader& in, std::string_view head, TextWriter& out);

/// CopyLinesUntil done one line at a time through ReadLine and CopyLine: the
/// rule that the block copier keeps, and the copier of readers whose buffer
/// is too small for it.
bool CopyLinesOneByOne(TextReader& in, TextWriter& out, LineHeadTest stop, std::string& line,
                       CopiedLines* copied);

/// Whether the line scans take 32 bytes at a time where the machine can
/// (true at start); the tests turn it off to try the 16-byte scans too.
void SetWideScansForTesting(bool on);

/// Deletes `dos_name`.
void DeleteFile(std::string_view dos_name);

/// Puts the closed file `new_name` in the place of `old_dos_name` in one
/// atomic rename; the file keeps the old one's real name. A failure is
/// reported as renaming "`new_name`" to "`old_dos_name`". The directory of
/// the replaced file is synced by SyncChangedDirectories. With `read` (the
/// version of the old file that the new text was made from) the name must
/// still lead to that version, unchanged: else nothing is renamed and
/// ReplacedFileChanged is thrown.
void ReplaceFile(std::string_view new_name, std::string_view old_dos_name,
                 OldLink old_link = OldLink::kReplaceTarget, const FileVersion* read = nullptr);

/// Finishes the replacement that CloseAndReplace left under way, if any:
/// waits for its sync, closes the work file and renames it over the help
/// source. A failure is reported as CloseForReplacing and ReplaceFile report
/// it. Done before anything that must find the help source replaced: a
/// reader opening it, the next work file's creation, the directory syncs, a
/// pause of the run and its early end.
void SettleReplace();
/// SettleReplace, then makes the file that a writer waits to make (empty),
/// so that the files are those of a run that replaces each help source
/// before it reads the next: at the end of the walk and before an early end.
void SettleAllReplacements();
/// Drops a replacement left under way without finishing it, and the file a
/// writer waits to make (run start).
void ForgetReplace();

/// Syncs, each once, every directory in which a file was created or replaced
/// since ForgetChangedDirectories (SettleReplace first), so that the names
/// stand after a power cut;
/// a failure is reported as syncing the directory and ends the run.
void SyncChangedDirectories();
/// Starts a new set of changed directories (run start).
void ForgetChangedDirectories();

/// Takes the lock that lets one run at a time use the current directory,
/// held until the process ends; false when another process holds it. A
/// failure ends the run (locking ".").
bool LockRunDirectory();

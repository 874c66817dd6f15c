// The DOS-style text reader. A line ends at CR, CR LF or a bare LF; a byte
// 0x1A ends the text. Every operation is tested as it returns: a failure ends
// the run through FailFileOperation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/files/byte_buffer.h"
#include "kit/files/file_system.h"
#include "kit/files/line_scan.h"

/// What CopyLinesUntil tells about the lines it copied.
struct CopiedLines {
  /// Whether any line was copied.
  bool any = false;
  /// Whether the last line copied was empty.
  bool last_empty = false;
  /// When the text ended: the first 255 bytes of the last line copied.
  std::string last_head;
};

class TextWriter;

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

/// Writes the line `head` that was just read from `in`, the rest of that line
/// if it was longer than 255 bytes, and CR LF.
void CopyLine(TextReader& in, std::string_view head, TextWriter& out);

/// CopyLinesUntil done one line at a time through ReadLine and CopyLine: the
/// rule that the block copier keeps, and the copier of readers whose buffer
/// is too small for it.
bool CopyLinesOneByOne(TextReader& in, TextWriter& out, LineHeadTest stop, std::string& line,
                       CopiedLines* copied);

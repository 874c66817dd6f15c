// DOS-style text files. A line ends at CR, CR LF or a bare LF; a byte 0x1A
// ends the text; every line written ends with CR LF. Every operation is tested
// as it returns: a failure ends the run through FailFileOperation.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

/// The size of the shared text buffers of the long-running files.
constexpr size_t kTextBufferSize = 10240;

class TextWriter;

class TextReader {
 public:
  explicit TextReader(size_t buffer_size = kTextBufferSize);
  ~TextReader();  // closes the handle if still open, without any check
  // Using a reader that is not open ends the run with error 104 (103 for Close).
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  /// Opens `dos_name` (resolved the DOS way) for reading; an open reader is
  /// closed first.
  void Open(std::string_view dos_name);
  bool IsOpen() const;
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
  /// Reads the next line whole, however long (for files whose lines are kept
  /// whole in memory, such as the duplicate records).
  void ReadWholeLine(std::string& line);
  /// Writes the pending rest of the line just read to `out` (no line end) and
  /// streams it through the buffer, however long it is.
  void CopyRestOfLine(TextWriter& out);
  void Close();
  /// The name as opened (the host path after resolution).
  const std::string& Name() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class TextWriter {
 public:
  explicit TextWriter(size_t buffer_size = kTextBufferSize);
  ~TextWriter();  // closes the handle if still open, without flushing
  // Writing to a writer that is not open ends the run with error 105 (103 for Close).
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  /// Creates (or truncates) `dos_name`, resolved the DOS way; an open writer is
  /// closed first.
  void Create(std::string_view dos_name);
  bool IsOpen() const;
  void Write(std::string_view bytes);
  /// Writes `line` and CR LF.
  void WriteLine(std::string_view line);
  /// Flushes and closes; both checked.
  void Close();
  const std::string& Name() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Writes the line `head` that was just read from `in`, the rest of that line
/// if it was longer than 255 bytes, and CR LF.
void CopyLine(TextReader& in, std::string_view head, TextWriter& out);

/// Deletes `dos_name`.
void DeleteFile(std::string_view dos_name);

/// Puts the closed file `new_name` in the place of `old_dos_name` in one
/// atomic rename; the file keeps the old one's permission bits and real name.
/// A failure is reported as renaming "`new_name`" to "`old_dos_name`".
void ReplaceFile(std::string_view new_name, std::string_view old_dos_name);

// The index file read in blocks of whole lines, by the very reads that a
// TextReader with a buffer of kLargeBufferSize makes when it reads the file
// line by line (NextLine): the same sizes asked for, in the same order, and
// none after the text has ended. The line rules are the reader's: CR, CR LF
// or LF end a line, 0x1A ends the text, a line is looked at as its first 255
// bytes, and a last line needs no line end.
#pragma once

#include <cstddef>
#include <mutex>

#include "kit/files/dos_file.h"
#include "kit/files/file_system.h"

/// The bytes of a block and the reader's buffer: what a TextReader holds.
constexpr size_t kIndexBlockBytes = kLargeBufferSize;

/// A block of the file in `data` (kIndexBlockBytes of room): the lines that
/// begin in [begin, lines_end) are the block's. Each ends before `end`, at
/// its line end, except a last line that has none: it ends at `end` (the end
/// of the text) or runs on past it with its first 255 bytes before `end` (a
/// long line whose rest is passed over).
struct IndexBlock {
  char* data = nullptr;
  size_t begin = 0;
  size_t lines_end = 0;
  size_t end = 0;
};

/// Where the reading of the file stands between two blocks.
struct IndexBlockReader {
  FileSystem* files = nullptr;
  int handle = -1;
  /// Held around every call to `files`, when given.
  std::mutex* file_lock = nullptr;
  /// The DOS error number of the read that failed, 0 while none has.
  int error = 0;

  // How the next block begins; for kKeep, at keep_from of the block before.
  enum class Next { kFirst, kKeep, kAfterCr, kRestOfLine, kDone };
  Next next = Next::kFirst;
  size_t keep_from = 0;
  bool at_eof = false;  // a read gave no more bytes
};

/// Reads the next block into `block.data`; `previous` is the block read
/// before (its bytes still there), nullptr for the first. False when no
/// block follows: the text has ended, or a read failed (`reader.error`). A
/// block may hold no line.
bool ReadIndexBlock(IndexBlockReader& reader, const IndexBlock* previous, IndexBlock& block);

/// Where the line after the one ending at `stop` (a CR, LF or 0x1A that
/// FindLineStop found, or `end`) begins in block data of `end` bytes: `end`
/// at 0x1A, at the block's end, or after a CR whose next byte is not there.
size_t LineStartAfterStop(const char* data, size_t stop, size_t end);

/// The first line start after `from` in block data `data` of `end` bytes,
/// `from` being in a line; `end` when no line ends in [from, end) (or only
/// at 0x1A, or at a CR whose next byte is not there yet).
size_t NextIndexLineStart(const char* data, size_t from, size_t end);

// A TextReader reads more only when the line it is to give next begins
// within 255 bytes of the end of what it holds (it then moves those bytes to
// the front and fills the rest of its buffer), or when the line end it has
// to pass over lies beyond what it holds (it then refills the whole buffer).
// Where that happens depends only on the line starts near the end of the
// bytes held, so each block is cut where the reader would read next.
#include "index/index_blocks.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "kit/files/dos_file.h"
#include "kit/text/text.h"

namespace {

/// One read of up to `size` bytes to `at`; false when it failed.
bool ReadSome(IndexBlockReader& reader, char* at, size_t size, size_t* got) {
  std::optional<std::lock_guard<std::mutex>> held;
  if (reader.file_lock != nullptr) held.emplace(*reader.file_lock);
  const int err = reader.files->Read(reader.handle, at, size, got);
  if (err != 0) {
    reader.error = err;
    reader.next = IndexBlockReader::Next::kDone;
    return false;
  }
  if (*got == 0) reader.at_eof = true;
  return true;
}

/// The largest line start in [begin, last] of `data`, `begin` being one.
size_t LastLineStartUpTo(const char* data, size_t begin, size_t last) {
  for (size_t at = last; at > begin; --at) {
    const char before = data[at - 1];
    if (before == '\n' || (before == '\r' && data[at] != '\n')) return at;
  }
  return begin;
}

/// The bytes of a block being read: [pos, len) of its data, pos at a line
/// start.
struct Held {
  size_t pos = 0;
  size_t len = 0;
};

/// Passes over the rest of a long line, buffer by buffer, up to its line
/// end; the bytes after it are held. False when no block follows.
bool PassRestOfLine(IndexBlockReader& reader, char* data, Held& held) {
  size_t got = 0;
  for (;;) {
    if (!ReadSome(reader, data, kIndexBlockBytes, &got)) return false;
    held.len = got;
    if (held.len == 0) return true;
    const size_t stop = FindLineStop(data, held.len);
    if (stop == held.len) continue;
    if (data[stop] == kEndOfText) {
      reader.next = IndexBlockReader::Next::kDone;
      return false;
    }
    held.pos = stop + 1;
    if (data[stop] == '\r') {
      if (held.pos == held.len) {
        if (!ReadSome(reader, data, kIndexBlockBytes, &got)) return false;
        held.pos = 0;
        held.len = got;
      }
      if (held.pos < held.len && data[held.pos] == '\n') ++held.pos;
    }
    return true;
  }
}

/// The block's first bytes, as the block before left the reading: none yet,
/// the bytes it kept, or those after its last CR or its long last line.
/// False when no block follows.
bool StartBlock(IndexBlockReader& reader, const IndexBlock* previous, char* data, Held& held) {
  using Next = IndexBlockReader::Next;
  switch (reader.next) {
    case Next::kDone:
      return false;
    case Next::kFirst:
      return true;
    case Next::kKeep:
      held.len = previous->end - reader.keep_from;
      if (held.len > 0) std::memcpy(data, previous->data + reader.keep_from, held.len);
      return true;
    case Next::kAfterCr: {
      // The line before ended at a CR, the last byte held: an LF after it
      // belongs to it.
      size_t got = 0;
      if (!ReadSome(reader, data, kIndexBlockBytes, &got)) return false;
      held.len = got;
      if (held.len > 0 && data[0] == '\n') held.pos = 1;
      return true;
    }
    case Next::kRestOfLine:
      return PassRestOfLine(reader, data, held);
  }
  return true;
}

/// Moves the held bytes to the front and fills up until more than 255 bytes
/// follow the line start, or the file has given all. False when a read
/// failed.
bool FillBlock(IndexBlockReader& reader, char* data, Held& held) {
  size_t got = 0;
  while (held.len - held.pos <= kMaxText && !reader.at_eof) {
    if (held.pos > 0) std::memmove(data, data + held.pos, held.len - held.pos);
    held.len -= held.pos;
    held.pos = 0;
    if (!ReadSome(reader, data + held.len, kIndexBlockBytes - held.len, &got)) return false;
    held.len += got;
  }
  return true;
}

/// Cuts the filled block [begin, end) where the reader would read next, and
/// notes how the next block begins.
void CutBlock(IndexBlockReader& reader, IndexBlock& block) {
  using Next = IndexBlockReader::Next;
  const char* const data = block.data;
  const size_t pos = block.begin;
  const size_t len = block.end;
  const void* found = std::memchr(data + pos, kEndOfText, len - pos);
  const size_t text_end =
      found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - data) : len;
  const auto ends_at = [&](size_t at) {
    block.lines_end = block.end = at;
    reader.next = Next::kDone;
  };
  if (reader.at_eof) return ends_at(text_end);
  // The last line start with more than 255 bytes behind it: the reader
  // reads next on the way to the line after it.
  const size_t last = LastLineStartUpTo(data, pos, len - kMaxText - 1);
  if (text_end < last) return ends_at(text_end);
  const size_t stop = last + FindLineStop(data + last, len - last);
  if (stop == text_end && stop < len) return ends_at(text_end);
  if (stop == len) {
    // A long line runs on past the bytes held.
    block.lines_end = last + 1;
    reader.next = Next::kRestOfLine;
    return;
  }
  if (data[stop] == '\r' && stop + 1 == len) {
    block.lines_end = len;
    reader.next = Next::kAfterCr;
    return;
  }
  reader.keep_from = NextIndexLineStart(data, stop, len);
  block.lines_end = reader.keep_from;
  reader.next = Next::kKeep;
}

}  // namespace

size_t LineStartAfterStop(const char* data, size_t stop, size_t end) {
  if (stop >= end || data[stop] == kEndOfText) return end;
  if (data[stop] == '\n') return stop + 1;
  if (stop + 1 >= end) return end;
  return data[stop + 1] == '\n' ? stop + 2 : stop + 1;
}

size_t NextIndexLineStart(const char* data, size_t from, size_t end) {
  return LineStartAfterStop(data, from + FindLineStop(data + from, end - from), end);
}

bool ReadIndexBlock(IndexBlockReader& reader, const IndexBlock* previous, IndexBlock& block) {
  Held held;
  if (!StartBlock(reader, previous, block.data, held)) return false;
  if (!FillBlock(reader, block.data, held)) return false;
  block.begin = held.pos;
  block.end = held.len;
  CutBlock(reader, block);
  return true;
}

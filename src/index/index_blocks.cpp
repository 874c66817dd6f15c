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
  using Next = IndexBlockReader::Next;
  char* const data = block.data;
  size_t pos = 0;
  size_t len = 0;
  size_t got = 0;
  switch (reader.next) {
    case Next::kDone:
      return false;
    case Next::kFirst:
      break;
    case Next::kKeep:
      len = previous->end - reader.keep_from;
      if (len > 0) std::memcpy(data, previous->data + reader.keep_from, len);
      break;
    case Next::kAfterCr:
      // The line before ended at a CR, the last byte held: an LF after it
      // belongs to it.
      if (!ReadSome(reader, data, kIndexBlockBytes, &got)) return false;
      len = got;
      if (len > 0 && data[0] == '\n') pos = 1;
      break;
    case Next::kRestOfLine:
      // The rest of a long line is passed over, buffer by buffer, up to its
      // line end.
      for (;;) {
        if (!ReadSome(reader, data, kIndexBlockBytes, &got)) return false;
        len = got;
        if (len == 0) break;
        const size_t stop = FindLineStop(data, len);
        if (stop == len) continue;
        if (data[stop] == kEndOfText) {
          reader.next = Next::kDone;
          return false;
        }
        pos = stop + 1;
        if (data[stop] == '\r') {
          if (pos == len) {
            if (!ReadSome(reader, data, kIndexBlockBytes, &got)) return false;
            pos = 0;
            len = got;
          }
          if (pos < len && data[pos] == '\n') ++pos;
        }
        break;
      }
      break;
  }
  // Moved to the front and filled up until more than 255 bytes follow the
  // line start, or the file has given all.
  while (len - pos <= kMaxText && !reader.at_eof) {
    if (pos > 0) std::memmove(data, data + pos, len - pos);
    len -= pos;
    pos = 0;
    if (!ReadSome(reader, data + len, kIndexBlockBytes - len, &got)) return false;
    len += got;
  }
  block.begin = pos;
  block.end = len;
  const void* found = std::memchr(data + pos, kEndOfText, len - pos);
  const size_t text_end =
      found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - data) : len;
  const auto ends_at = [&](size_t at) {
    block.lines_end = block.end = at;
    reader.next = Next::kDone;
    return true;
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
    return true;
  }
  if (data[stop] == '\r' && stop + 1 == len) {
    block.lines_end = len;
    reader.next = Next::kAfterCr;
    return true;
  }
  reader.keep_from = NextIndexLineStart(data, stop, len);
  block.lines_end = reader.keep_from;
  reader.next = Next::kKeep;
  return true;
}

/*
 * Turns the index lines of a stretch of text into fixed-size records in an array the caller
 * supplies. ParseIndexLines walks the lines, has MakeIndexRecord split and pack each one that
 * IsIndexLine accepts, and compares its method with that of the record before, so that a method
 * key is packed only for a repeat. The methods are handed on as views, so the data must outlive
 * them.
 */
#include "index/index_records.h"

#include <algorithm>

#include "index/index_blocks.h"
#include "index/index_line.h"
#include "index/multi_object_keys.h"
#include "index/packed_key_table.h"
#include "kit/files/dos_file.h"
#include "kit/text/text.h"

IndexRecord MakeIndexRecord(std::string_view trimmed, std::string_view* method) {
  const IndexFields fields = SplitIndexLine(trimmed);
  IndexRecord record{};
  record.key = PackKey(IndexFieldsKey(fields));
  record.page = fields.page;
  if (fields.volume_word.size() > 1) record.flags = kRecordBadVolume;
  if (!fields.volume_word.empty())
    record.volume = static_cast<uint8_t>(fields.volume_word[0] - '0');
  *method = fields.method;
  return record;
}

void MarkRepeatedMethod(IndexRecord& record, std::string_view method) {
  record.flags |= kRecordRepeatedMethod;
  record.method_key = PackKey(MethodKey(method));
}

bool SameMethod(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(static_cast<unsigned char>(a[i])) !=
        UpperChar(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

ParsedIndexLines ParseIndexLines(const char* data, size_t from, size_t to, size_t end,
                                 IndexRecord* records, size_t capacity) {
  ParsedIndexLines parsed;
  std::string_view previous;
  size_t at = from;
  while (at < to) {
    // The search runs to `end`, not `to`, so a line that begins just before `to` is still read
    // whole.
    const size_t stop = at + FindLineStop(data + at, end - at);
    const std::string_view trimmed =
        StripEndsView(std::string_view(data + at, std::min(stop - at, kMaxText)));
    if (IsIndexLine(trimmed)) {
      // `at` still stands on the line that found no room, so `next` lets the caller resume there.
      if (parsed.count == capacity) break;
      std::string_view method;
      IndexRecord& record = records[parsed.count];
      record = MakeIndexRecord(trimmed, &method);
      if (parsed.count == 0) {
        parsed.first_method = method;
      } else if (SameMethod(method, previous)) {
        MarkRepeatedMethod(record, method);
      }
      // Lines that are not index lines leave this alone, so repeats are found across them.
      previous = method;
      ++parsed.count;
    }
    if (stop == end || data[stop] == kEndOfText) {
      at = std::max(to, end);
      break;
    }
    at = LineStartAfterStop(data, stop, end);
  }
  parsed.next = at;
  parsed.last_method = previous;
  return parsed;
}

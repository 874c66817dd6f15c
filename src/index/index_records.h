// Index lines made into compact records where they lie in a read block, on
// any thread and without the heap; the scan takes the records in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

/// What the scan takes of one index line. Without initial values, so that
/// room for records costs nothing until they are made.
struct IndexRecord {
  uint64_t key;         // PackKey(IndexFieldsKey)
  uint64_t method_key;  // PackKey(MethodKey(method)), for a repeated method only
  uint16_t page;
  uint8_t volume;  // 0 when there is no volume word
  uint8_t flags;
};

/// A volume word of more than one byte: "Found volume > 9 in index.".
constexpr uint8_t kRecordBadVolume = 1;
/// The index line before had the same method (in any letter case).
constexpr uint8_t kRecordRepeatedMethod = 2;

/// The record of a trimmed index line, repeat flag and method key not set;
/// `method` gets the method as written.
IndexRecord MakeIndexRecord(std::string_view trimmed, std::string_view* method);

/// Sets the repeat flag and method key of `record`, whose method is `method`.
void MarkRepeatedMethod(IndexRecord& record, std::string_view method);

/// True when the methods are the same in upper case.
bool SameMethod(std::string_view a, std::string_view b);

/// What ParseIndexLines made.
struct ParsedIndexLines {
  size_t count = 0;  // records made
  /// The line start at which the parsing stopped: `to` or after when every
  /// line was parsed, before it when the records ran out of room.
  size_t next = 0;
  /// The methods of the first and the last record, as views into the data.
  /// The first record has no repeat flag: the line before it is the caller's.
  std::string_view first_method;
  std::string_view last_method;
};

/// Makes the records of the index lines that begin in [from, to) of `data`,
/// `from` being a line start; a line looks no further than `end` (see
/// IndexBlock), and at most `capacity` records are made.
ParsedIndexLines ParseIndexLines(const char* data, size_t from, size_t to, size_t end,
                                 IndexRecord* records, size_t capacity);

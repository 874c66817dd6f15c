// One line of TORVANEL.DUP: the method, the object and the topic number of a
// referenced topic whose method several objects define, joined by tildes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// METHOD~OBJECT~topic: both names in upper case and kept whole, however long,
/// the topic number in decimal (PAINT~CIRCLE~312; PAINT~~7 for no object).
std::string FormatDuplicateRecord(std::string_view method, std::string_view object,
                                  uint16_t topic_number);

/// The fields of a record: NthWord 1, 2 and 3 with the tilde as the only
/// delimiter, so an empty field moves the later ones to the left
/// (INIT~~312 gives INIT, 312 and an empty topic number).
struct DuplicateFields {
  std::string method;
  std::string object;
  std::string topic;
};
DuplicateFields SplitRecord(std::string_view record);
/// The same fields as views into `record`.
struct DuplicateFieldViews {
  std::string_view method;
  std::string_view object;
  std::string_view topic;
};
DuplicateFieldViews SplitRecordViews(std::string_view record);

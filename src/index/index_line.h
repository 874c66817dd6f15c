// One line of the manual index file: {V} S-PPP Method Unit Object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The fields of one index line.
struct IndexLine {
  std::string VolumeWord;
  std::string MethodName;
  std::string UnitName;
  std::string ObjectName;
  uint16_t Page = 0;
  std::string ObjectPart;  // "." + object, "" for "----", "." for no fifth word
  std::string DottedName;  // unit + "." + method + object part
};

/// The words of an index line as views into it: ParseIndexLine without the
/// copies, for the scan.
struct IndexFields {
  std::string_view volume_word;
  std::string_view method;
  std::string_view unit;
  std::string_view object;
  uint16_t page = 0;
};

/// True when the trimmed line is an index line ("{" first).
bool IsIndexLine(std::string_view trimmed);
/// Splits a trimmed index line into its words: the volume word between blanks
/// and braces, the page from the second and third words between blanks and
/// "-", the method, unit and object as the third to fifth words between blanks.
IndexFields SplitIndexLine(std::string_view trimmed);
/// Splits a trimmed index line into its fields.
IndexLine ParseIndexLine(std::string_view trimmed);

/// The key table's key of an index line: TopicKey of its upper-case dotted
/// name. The one place that builds it, for the scan and for the log.
std::string IndexFieldsKey(const IndexFields& fields);
/// IndexFieldsKey of a parsed line.
std::string IndexLineKey(const IndexLine& line);

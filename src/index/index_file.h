// The manual index file: its line grammar, the scan into the index tree and
// the methods defined in more than one object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The fields of one index line ({V} S-PPP Method Unit Object).
struct IndexLine {
  std::string VolumeWord;
  std::string MethodName;
  std::string UnitName;
  std::string ObjectName;
  uint16_t Page = 0;
  std::string ObjectPart;  // "." + object, "" for "----", "." for no fifth word
  std::string DottedName;  // unit + "." + method + object part
};

/// True when the trimmed line is an index line ("{" first).
bool IsIndexLine(std::string_view trimmed);
/// Splits a trimmed index line into its fields.
IndexLine ParseIndexLine(std::string_view trimmed);

void ScanIndexFile();

std::string MethodKey(std::string_view text);
void AddMultiObjectKey(std::string_view text);
bool HasMultiObjectKey(std::string_view key);
/// Empties the multi-object keys (run start).
void ClearMultiObjectKeys();

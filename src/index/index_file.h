// The manual index file: its line grammar, the scan into the index tree and
// the methods defined in more than one object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TextReader;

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
/// The tree key of an index line: TopicKey of its upper-case dotted name.
std::string IndexLineKey(const IndexLine& line);

/// What a scan remembers from one index line to the next.
struct IndexScan {
  bool has_previous = false;
  std::string previous_method;  // upper case
};

/// Takes one trimmed index line into the scan: the repeated-method test, the
/// count and the tree entry. A volume word of more than one character ends the
/// run with "Found volume > 9 in index."; a line with no volume word at all
/// (nothing but blanks and braces) gets volume 0.
void ProcessIndexLine(std::string_view trimmed, IndexScan& scan);

/// Opens the index file (Files().IndexFileName) on `reader`; a name that is
/// no regular file ends the run with "Index file "name" is not a regular
/// file.".
void OpenIndexFile(TextReader& reader);

/// Reads the index file (Files().IndexFileName) into the index tree, counting
/// its lines in Totals.IndexItemCount and collecting the repeated methods.
void ScanIndexFile();

/// The 7-byte key of a method name: TopicKey of its first word (blank and "."
/// separate) in upper case, filled with blanks to 7 bytes.
std::string MethodKey(std::string_view text);
/// Adds MethodKey(text) unless it is held; a new key counts in
/// Totals.MultiKeyCount (16 bits, so it wraps; every key is kept).
void AddMultiObjectKey(std::string_view text);
/// True when a held key equals `key` on all seven bytes.
bool HasMultiObjectKey(std::string_view key);
/// Empties the multi-object keys (run start). Totals.MultiKeyCount is the
/// caller's to reset.
void ClearMultiObjectKeys();

// The scan of the manual index file into the key table, which also collects
// the methods defined in more than one object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TextReader;

#include "index/index_line.h"

/// What a scan remembers from one index line to the next.
struct IndexScan {
  bool has_previous = false;
  std::string previous_method;  // upper case
};

/// What one index line gives before it is taken into the scan.
struct ParsedIndexLine {
  std::string method;  // as written
  std::string key;     // IndexFieldsKey
  bool bad_volume = false;
  uint8_t volume = 0;
  uint16_t page = 0;
};

/// Splits a trimmed index line and builds its key; changes nothing else.
void ParseIndexEntryLine(std::string_view trimmed, ParsedIndexLine& parsed);
/// Takes a parsed line into the scan, as ProcessIndexLine does.
void TakeIndexLine(const ParsedIndexLine& parsed, IndexScan& scan);

/// Takes one trimmed index line into the scan: the repeated-method test, the
/// count and the table entry. A volume word of more than one character ends
/// the run with "Found volume > 9 in index."; a line with no volume word at
/// all (nothing but blanks and braces) gets volume 0.
void ProcessIndexLine(std::string_view trimmed, IndexScan& scan);

/// Opens the index file (Files().IndexFileName) on `reader`; a name that is
/// no regular file ends the run with "Index file "name" is not a regular
/// file.".
void OpenIndexFile(TextReader& reader);

/// Reads the index file (Files().IndexFileName) into the key table, counting
/// its lines in Totals.IndexItemCount and collecting the repeated methods.
void ScanIndexFile();

// The scan of the manual index file into the key table, which also collects
// the methods defined in more than one object.
#pragma once

#include <string>
#include <string_view>

class TextReader;

#include "index/index_line.h"

/// What a scan remembers from one index line to the next.
struct IndexScan {
  bool has_previous = false;
  std::string previous_method;  // upper case
};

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

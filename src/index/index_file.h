// The scan of the manual index file into the key table, which also collects
// the methods defined in more than one object.
#pragma once

#include <string>
#include <string_view>

#include "index/index_line.h"
#include "index/index_records.h"

class TextReader;

/// What a scan remembers from one index line to the next.
struct IndexScan {
  bool has_previous = false;
  std::string previous_method;  // as written
};

/// Takes the record of an index line into the run: a repeated method into
/// the multi-object keys, then, unless its volume word ends the run with
/// "Found volume > 9 in index.", the count and the table entry.
void TakeIndexRecord(const IndexRecord& record);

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
/// The file is read as a TextReader reads it line by line, and each line is
/// taken 16 index lines after it was read, so that a failed read or a fatal
/// line ends the run at the very place where that loop would end it.
void ScanIndexFile();

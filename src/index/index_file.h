// The scan of the manual index file into the key table, which also collects
// the methods defined in more than one object.
#pragma once

#include <string>
#include <string_view>

#include "index/index_line.h"
#include "index/index_records.h"

class TextReader;

/// Takes the record of an index line into the run: a repeated method into
/// the multi-object keys, then, unless its volume word ends the run with
/// "Found volume > 9 in index.", the count and the table entry.
void TakeIndexRecord(const IndexRecord& record);

/// Opens the index file (Files().IndexFileName) on `reader`; a name that is
/// no regular file ends the run with "Index file "name" is not a regular
/// file.".
void OpenIndexFile(TextReader& reader);

/// Reads the index file (Files().IndexFileName) into the key table, counting
/// its lines in Totals.IndexItemCount and collecting the repeated methods;
/// where a pre-read of that file has finished (index_preread.h), its tables
/// are adopted instead. The file is read as a TextReader reads it line by
/// line, and each line is taken 16 index lines after it was read, so that a
/// failed read or a fatal line ends the run at the very place where that
/// loop would end it.
void ScanIndexFile();

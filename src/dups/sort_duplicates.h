// The duplicate records of TORVANEL.DUP: read back after the include walk,
// sorted, listed with /D, then handed to the NEWXREFS.TXT writer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dups/duplicate_record.h"
#include "kit/sort/large_array.h"
#include "state/run_file_names.h"

/// One record per element: in the order of TORVANEL.DUP after the read, in
/// sorted order after the sort. Records are kept whole, whatever their length.
/// Never destroyed, so that a run ended with the array in use leaves its
/// handles to the process's exit.
LargeArray& DuplicateArray();

/// The number of records read back from TORVANEL.DUP, counted in full (where
/// DuplicateCount keeps only its low 16 bits): the DuplicateArray's elements 1
/// to this are the records every loop over them visits.
extern size_t DuplicateRecordCount;

/// Reads TORVANEL.DUP into the DuplicateArray, sorts it, writes the listing
/// (/D) or deletes TORVANEL.DUP, writes NEWXREFS.TXT and releases the array.
/// Ends the run through FatalError when the sort has no room.
void SortDuplicates();

/// Replaces TORVANEL.DUP by the listing of the sorted records.
void WriteDuplicateListing();

/// The sort engine's feed: submits every record; "no put" on the console for
/// each one the engine does not take.
void FeedRecords();
/// True when record `a` sorts before `b`: by unsigned bytes, a record that is
/// the beginning of the other first.
bool RecordLess(std::string_view a, std::string_view b);
/// The sort engine's collect: stores the records back in sorted order.
void CollectRecords();

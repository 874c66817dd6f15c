// NEWXREFS.TXT: one generated help topic per method that several objects
// define, linking to the topic of every object.
#pragma once

#include <string>
#include <string_view>

#include "state/run_file_names.h"

/// The five-digit topic number of a link: `topic` padded on the left to 5,
/// every blank of the first four replaced by "0" (312 gives 00312, the empty
/// field "0000 ").
std::string FiveDigitTopic(std::string_view topic);

/// The cross-reference to one object's topic: three blanks, ^D, the five-digit
/// topic number, ^E, the object, ^E, padded with blanks to 35 (a longer entry
/// stays whole).
std::string LinkEntry(std::string_view topic, std::string_view object);
/// LinkEntry appended to `out`.
void AppendLinkEntry(std::string_view topic, std::string_view object, std::string& out);

/// Writes NEWXREFS.TXT from the sorted records, elements 1 to
/// DuplicateRecordCount of the DuplicateArray; advances NextTopicNumber by one
/// per generated topic.
void WriteDuplicateTopics();

// The page reference of one help topic: looked up in the index tree, written
// in front of the topic's first comment line, shown on the detail line, and a
// duplicate record for a method defined in several objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "index/topic_key.h"

/// Copies the topic behind its topic line up to its title line and, when the
/// index lists it, writes its reference line (dropping an old one).
void InsertPageReference();
/// Writes METHOD~OBJECT~topic number to the duplicate file when the method is
/// defined in more than one object.
void RecordDuplicate(std::string_view method, std::string_view object);
/// MethodKey of a method in upper case with no "." in it, as a lookup name
/// holds it, made in place.
ShortKey UpperMethodKey(std::string_view method);

/// The page as printed: "-" in front of the last three digits (7 gives -7,
/// 3118 gives 3-118, 0 gives -0).
std::string PageLabel(uint16_t page);
/// "Text Reference: " ^B "Volume v, page p" ^B, or the newer-than-the-manuals
/// note when the label is "-0".
std::string ReferenceLine(uint8_t volume, std::string_view page_label);
/// The display name padded to 47, two blanks, and the reference's text.
std::string DetailLine(std::string_view display_name, uint8_t volume, std::string_view page_label);
/// True for a line beginning "Text Reference: " ^B.
bool IsOldReferenceLine(std::string_view line);

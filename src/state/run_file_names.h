// The names of the files the run makes for itself, all in the current
// directory.
#pragma once

#include <string_view>

/// The work file an included help source is rewritten through.
inline constexpr std::string_view kWorkFileName = "ADDREFS$.$$$";
/// The work file the top-most file is rewritten through.
inline constexpr std::string_view kTopWorkFileName = "TORVANEL.$$$";
/// The duplicate records, and with /D the sorted listing of them.
inline constexpr std::string_view kDuplicateFileName = "TORVANEL.DUP";
/// The run log written with /L.
inline constexpr std::string_view kLogFileName = "TORVANEL.LOG";
/// The large array's spill file while the duplicate records are sorted.
inline constexpr std::string_view kSpillFileName = "TORVANEL.ARR";
/// The generated help source of the duplicate-method topics.
inline constexpr std::string_view kNewTopicsFileName = "NEWXREFS.TXT";
/// The work file it is written through; one rename puts it in NEWXREFS.TXT's
/// place when it is complete.
inline constexpr std::string_view kNewTopicsWorkFileName = "NEWXREFS.$$$";

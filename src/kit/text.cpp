// Placeholder until this file is written; replaced by its owner.
#include "kit/text.h"
// Text longer than kMaxText loses its end, and shorter text is copied whole, because substr limits
// the count to what is there.
std::string Fit(std::string_view t) { return std::string(t.substr(0, kMaxText)); }
std::string StripEnds(std::string_view t) { return std::string(t); }
std::string PadRight(std::string_view t, size_t) { return std::string(t); }
std::string PadLeft(std::string_view t, size_t) { return std::string(t); }
std::string NthWord(int, std::string_view, std::string_view) { return {}; }
unsigned char UpperChar(unsigned char c) { return c; }
std::string UpperText(std::string_view t) { return std::string(t); }
std::string LowerText(std::string_view t) { return std::string(t); }
ParsedNumber ParseUnsigned(std::string_view) { return {}; }
// Gives plain decimal digits without padding or grouping: -1200 becomes "-1200".
std::string FormatNumber(int32_t v) { return std::to_string(v); }
std::string BaseName(std::string_view t) { return std::string(t); }

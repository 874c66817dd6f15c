// Byte-string operations of the kit. Texts are code page 437 bytes held in
// std::string; positions are counted from 1 as the help format counts them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

/// The longest string the program keeps where it holds a name, a key or a
/// line it looks at.
constexpr size_t kMaxText = 255;

/// The first 255 bytes of `text`.
std::string Fit(std::string_view text);

/// `text` without the bytes 0x00 to 0x20 at either end.
std::string StripEnds(std::string_view text);
/// The same as a view into `text`.
std::string_view StripEndsView(std::string_view text);

/// `text` followed by blanks up to `length` (at most 255); a text of that
/// length or longer comes back whole, never cut.
std::string PadRight(std::string_view text, size_t length);

/// The same as PadRight with the blanks in front.
std::string PadLeft(std::string_view text, size_t length);

/// The n-th word (n from 1) of `text`, a word being a longest run of bytes not
/// in `delimiters`. Empty when there are fewer than n words or n is 0.
std::string NthWord(int n, std::string_view text, std::string_view delimiters);
/// The same word as a view into `text`.
std::string_view NthWordView(int n, std::string_view text, std::string_view delimiters);
/// The same with the one delimiter byte `delimiter`.
std::string_view NthWordView(int n, std::string_view text, char delimiter);

/// The upper-case form of every byte, for UpperChar.
extern const std::array<unsigned char, 256> kUpperCaseMap;

/// a-z to A-Z; bytes from 0x80 up through the code page 437 country case map.
inline unsigned char UpperChar(unsigned char c) {
  return kUpperCaseMap[c];
}
std::string UpperText(std::string_view text);
/// UpperText in place, of the bytes from `from` on (those before it are
/// left as they are).
void MakeUpperCase(std::string& text, size_t from = 0);
/// Appends UpperText of `text`, which lies outside `out`, to `out`.
void AppendUpperText(std::string& out, std::string_view text);

/// A-Z to a-z, and the few code page 437 letters of 0x80 to 0xA5 that have a
/// lower-case form.
std::string LowerText(std::string_view text);
/// Appends LowerText of `text`, which lies outside `out`, to `out`.
void AppendLowerText(std::string& out, std::string_view text);

/// Outcome of ParseUnsigned: on success the value modulo 65536; on failure the
/// 1-based position at which the conversion stopped.
struct ParsedNumber {
  bool ok = false;
  uint16_t value = 0;
};

/// Reads a decimal (optionally signed) or "$"-hexadecimal number, blanks
/// skipped at the start and dropped at the end.
ParsedNumber ParseUnsigned(std::string_view text);

/// Decimal text of `value`, "-" in front when negative.
std::string FormatNumber(int32_t value);

/// The text after the last colon or backslash (at most 64 bytes), cut before
/// its first ".": C:\HELP\SHAPES.TXT gives SHAPES.
std::string BaseName(std::string_view path);

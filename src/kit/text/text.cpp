// Byte-string operations of the kit.
#include "kit/text/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Takes an unsigned char on purpose: where char is signed, a byte such as 0x80 would be negative
// and pass as a blank.
bool IsBlankOrControl(unsigned char c) {
  return c <= 0x20;
}

// Code page 437 upper-case map: a-z and the accented letters that have an
// upper-case form in the code page.
constexpr std::array<unsigned char, 256> MakeUpperMap() {
  // Starts as the identity, so a byte without an entry below, such as 0x85, maps to itself.
  std::array<unsigned char, 256> map{};
  for (int c = 0; c < 256; ++c) map[c] = static_cast<unsigned char>(c);
  for (int c = 'a'; c <= 'z'; ++c) map[c] = static_cast<unsigned char>(c - 'a' + 'A');
  map[0x81] = 0x9A;  // u umlaut
  map[0x82] = 0x90;  // e acute
  map[0x84] = 0x8E;  // a umlaut
  map[0x86] = 0x8F;  // a ring
  map[0x87] = 0x80;  // c cedilla
  map[0x91] = 0x92;  // ae
  map[0x94] = 0x99;  // o umlaut
  map[0xA4] = 0xA5;  // n tilde
  return map;
}

// The exact reverse of MakeUpperMap's letter pairs; a pair added to one map has to be added to the
// other for the two cases to keep matching.
constexpr std::array<unsigned char, 256> MakeLowerMap() {
  std::array<unsigned char, 256> map{};
  for (int c = 0; c < 256; ++c) map[c] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) map[c] = static_cast<unsigned char>(c - 'A' + 'a');
  map[0x80] = 0x87;
  map[0x8E] = 0x84;
  map[0x8F] = 0x86;
  map[0x90] = 0x82;
  map[0x92] = 0x91;
  map[0x99] = 0x94;
  map[0x9A] = 0x81;
  map[0xA5] = 0xA4;
  return map;
}

constexpr std::array<unsigned char, 256> kLowerMap = MakeLowerMap();

// Appends `text` to `out`, each byte through `map`.
void AppendMapped(std::string& out, std::string_view text,
                  const std::array<unsigned char, 256>& map) {
  // The old length is taken before the resize and the write pointer after it, because growing
  // `out` may move its buffer.
  const size_t start = out.size();
  out.resize(start + text.size());
  char* const to = out.data() + start;
  for (size_t i = 0; i < text.size(); ++i) {
    to[i] = static_cast<char>(map[static_cast<unsigned char>(text[i])]);
  }
}

std::string MapBytes(std::string_view text, const std::array<unsigned char, 256>& map) {
  std::string out;
  AppendMapped(out, text, map);
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The n-th (n from 1) longest run of bytes for which `is_delimiter` is false.
template <typename IsDelimiter>
std::string_view FindNthWord(int n, std::string_view text, IsDelimiter is_delimiter) {
  const size_t size = text.size();
  size_t pos = 0;
  // Each round skips delimiters and then takes one word, so leading, trailing and repeated
  // delimiters never produce an empty word. Running out of text before word n gives an empty view.
  for (int count = 1;; ++count) {
    while (pos < size && is_delimiter(text[pos])) ++pos;
    if (pos == size) return {};
    const size_t begin = pos;
    while (pos < size && !is_delimiter(text[pos])) ++pos;
    if (count == n) return text.substr(begin, pos - begin);
  }
}

// The bits of the bytes `c` among the `size` (at most 64) at `data`, the
// first byte's lowest.
uint64_t ByteBits(const char* data, size_t size, char c) {
  uint64_t bits = 0;
#if defined(__SSE2__)
  const __m128i pattern = _mm_set1_epi8(c);
  auto bits16 = [&pattern](const char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pattern)));
  };
  auto bits8 = [&pattern](const char* at) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    return static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pattern)) & 0xFF);
  };
  // Whole groups, then the last group read again from its end: a byte read
  // twice gives the same bit twice.
  if (size >= 16) {
    size_t i = 0;
    // With 20 bytes this loop sets bits 0 to 15; the next line loads bytes 4 to 19 and shifts by
    // 4, which adds bits 16 to 19 without reading past the text.
    for (; i + 16 <= size; i += 16) bits |= bits16(data + i) << i;
    if (i < size) bits |= bits16(data + size - 16) << (size - 16);
    return bits;
  }
  // For 8 to 15 bytes the two loads overlap in the middle in the same way; shorter texts take the
  // byte loop, as an 8-byte load would run past their end.
  if (size >= 8) return bits8(data) | bits8(data + size - 8) << (size - 8);
#endif
  for (size_t i = 0; i < size; ++i) bits |= uint64_t{data[i] == c} << i;
  return bits;
}

// Writes UpperChar of the `size` bytes at `from` to `to`, which is `from`
// itself or lies apart from it.
void UpperBytes(const char* from, size_t size, char* to) {
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time where none is above 0x7F: only a-z change there.
  const __m128i before_a = _mm_set1_epi8('a' - 1);
  const __m128i after_z = _mm_set1_epi8('z' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  auto upper16 = [&](size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    // A set top bit means a byte above 0x7F, which needs the map (0x81 becomes 0x9A). Nothing has
    // been stored yet, so the caller can still do these bytes one by one.
    if (_mm_movemask_epi8(v) != 0) return false;
    // The mask is all ones where the byte is a-z, so 0x20 is subtracted just there: 0x61 becomes
    // 0x41.
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(v, before_a), _mm_cmplt_epi8(v, after_z));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                     _mm_sub_epi8(v, _mm_and_si128(lower, case_bit)));
    return true;
  };
  // Stops at the first group holding a byte above 0x7F; unless fewer than 16 bytes remain and the
  // closing group succeeds, the map loop below finishes from `i`.
  for (; size - i >= 16; i += 16) {
    if (!upper16(i)) break;
  }
  // The last bytes as the 16 that end the text: those done already come out
  // the same again.
  if (i < size && size - i < 16 && size >= 16 && upper16(size - 16)) return;
#endif
  for (; i < size; ++i)
    to[i] = static_cast<char>(kUpperCaseMap[static_cast<unsigned char>(from[i])]);
}

// Turns a 0-based index into the 1-based position that a failed result carries in `value`: in "3x"
// the x at index 1 gives 2.
ParsedNumber Failure(size_t index) {
  return ParsedNumber{false, static_cast<uint16_t>(index + 1)};
}

}  // namespace

// Built at compile time, so code that runs during the start-up of other globals already finds it
// filled.
constinit const std::array<unsigned char, 256> kUpperCaseMap = MakeUpperMap();

std::string Fit(std::string_view text) {
  return std::string(text.substr(0, kMaxText));
}

// Works inward from both ends. In a text of nothing but blanks `begin` reaches `end`, the second
// loop does nothing and the view is empty.
std::string_view StripEndsView(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlankOrControl(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && IsBlankOrControl(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string StripEnds(std::string_view text) {
  return std::string(StripEndsView(text));
}

std::string PadRight(std::string_view text, size_t length) {
  // The limit applies to the padding, not to the text: "x" padded to 400 becomes 255 bytes, while
  // a text of 300 stays at 300.
  size_t target = length < kMaxText ? length : kMaxText;
  std::string out(text);
  if (out.size() < target) out.append(target - out.size(), ' ');
  return out;
}

std::string PadLeft(std::string_view text, size_t length) {
  size_t target = length < kMaxText ? length : kMaxText;
  if (text.size() >= target) return std::string(text);
  std::string out(target - text.size(), ' ');
  out.append(text);
  return out;
}

std::string_view NthWordView(int n, std::string_view text, char delimiter) {
  // The bit path below relies on this check: with n of 0 it would clear no start and return the
  // first word.
  if (n <= 0) return {};
  const size_t size = text.size();
  if (size <= 64) {
    // The words' bytes as bits: each word begins at a set bit with a clear
    // one (or none) below it.
    const uint64_t delimiters = ByteBits(text.data(), size, delimiter);
    // Shifting a 64-bit value by 64 is undefined, so a full text gets its mask written out.
    const uint64_t in_text = size == 64 ? ~uint64_t{0} : (uint64_t{1} << size) - 1;
    const uint64_t in_words = ~delimiters & in_text;
    // For "ab cd" and a blank, `in_words` is 11011 in binary and `starts` becomes 01001: words
    // begin at bytes 0 and 3.
    uint64_t starts = in_words & ~(in_words << 1);
    // Each step clears the lowest set bit, dropping one word. For word 2 of "ab cd" that leaves
    // bit 3; no delimiter follows, so the word runs to the end of the text.
    for (int count = 1; count < n && starts != 0; ++count) starts &= starts - 1;
    if (starts == 0) return {};
    const auto begin = static_cast<size_t>(std::countr_zero(starts));
    // The delimiters behind the word's first byte (none when it is the 64th).
    const uint64_t behind = begin == 63 ? 0 : delimiters & (~uint64_t{0} << (begin + 1));
    const size_t end = behind == 0 ? size : static_cast<size_t>(std::countr_zero(behind));
    return text.substr(begin, end - begin);
  }
  const char* p = text.data();
  const char* const end = p + text.size();
  for (int count = 1;; ++count) {
    while (p != end && *p == delimiter) ++p;
    if (p == end) return {};
    const char* const begin = p;
    // The search length is at least 1 here, and memchr compares unsigned bytes, so delimiters
    // above 0x7F work too.
    const void* found = std::memchr(p, delimiter, static_cast<size_t>(end - p));
    p = found != nullptr ? static_cast<const char*>(found) : end;
    if (count == n) return {begin, static_cast<size_t>(p - begin)};
  }
}

std::string_view NthWordView(int n, std::string_view text, std::string_view delimiters) {
  if (n <= 0) return {};
  if (delimiters.size() == 1) return NthWordView(n, text, delimiters[0]);
  if (delimiters.size() == 2 || delimiters.size() == 3) {
    const char a = delimiters[0];
    const char b = delimiters[1];
    // With two delimiters this is the second one again, so one three-way test serves both sizes.
    const char c = delimiters[delimiters.size() - 1];
    return FindNthWord(n, text, [a, b, c](char x) { return x == a || x == b || x == c; });
  }
  // A table keeps the cost per byte the same however many delimiters there are. With none the
  // table stays false and a non-empty text is a single word.
  std::array<bool, 256> is_delimiter{};
  for (char c : delimiters) is_delimiter[static_cast<unsigned char>(c)] = true;
  return FindNthWord(
      n, text, [&is_delimiter](char c) { return is_delimiter[static_cast<unsigned char>(c)]; });
}

std::string NthWord(int n, std::string_view text, std::string_view delimiters) {
  return std::string(NthWordView(n, text, delimiters));
}

std::string UpperText(std::string_view text) {
  return MapBytes(text, kUpperCaseMap);
}

void MakeUpperCase(std::string& text, size_t from) {
  // A start beyond the end becomes the end itself, leaving no bytes to change.
  from = std::min(from, text.size());
  UpperBytes(text.data() + from, text.size() - from, text.data() + from);
}

void AppendUpperText(std::string& out, std::string_view text) {
  const size_t start = out.size();
  // This may move the buffer of `out`, which is why `text` must not point into it.
  out.resize(start + text.size());
  UpperBytes(text.data(), text.size(), out.data() + start);
}

std::string LowerText(std::string_view text) {
  return MapBytes(text, kLowerMap);
}

void AppendLowerText(std::string& out, std::string_view text) {
  AppendMapped(out, text, kLowerMap);
}

// Tries plain digits first and otherwise starts over from the first byte, so that signs, "$",
// blanks and failure positions are handled in one place. "70000" takes the short way and gives
// 4464.
ParsedNumber ParseUnsigned(std::string_view text) {
  // Up to nine digits and nothing else, the common case, cannot overflow.
  if (!text.empty() && text.size() <= 9) {
    uint32_t value = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    if (i == text.size()) return ParsedNumber{true, static_cast<uint16_t>(value & 0xFFFF)};
  }
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  size_t i = 0;
  while (i < end && text[i] == ' ') ++i;
  // Trailing blanks are dropped first, so a text of blanks has `end` at 0 and fails at position 1.
  if (i == end) return Failure(i);

  constexpr int64_t kMax = 2147483647;
  int64_t value = 0;
  bool negative = false;
  if (text[i] == '$') {
    ++i;
    if (i == end) return Failure(i);
    for (; i < end; ++i) {
      int digit = HexDigitValue(text[i]);
      if (digit < 0) return Failure(i);
      value = value * 16 + digit;
      // Checked after each digit, so `value` stays far inside 64 bits however long the text is,
      // and the failure names the digit that went too far.
      if (value > kMax) return Failure(i);
    }
  } else {
    if (text[i] == '+' || text[i] == '-') {
      negative = text[i] == '-';
      ++i;
      if (i == end) return Failure(i);
    }
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" fails at its
    // tenth byte.
    const int64_t limit = negative ? kMax + 1 : kMax;
    for (; i < end; ++i) {
      char c = text[i];
      if (c < '0' || c > '9') return Failure(i);
      value = value * 10 + (c - '0');
      if (value > limit) return Failure(i);
    }
  }
  if (negative) value = -value;
  // The unsigned cast makes a negative number wrap: -1 becomes 0xFFFFFFFF, of which the low 16
  // bits give 65535.
  return ParsedNumber{true, static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF)};
}

std::string FormatNumber(int32_t value) {
  return std::to_string(value);
}

std::string BaseName(std::string_view path) {
  size_t cut = path.find_last_of(":\\/");
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // The cut to 64 comes before the search for the dot, so a dot further on has no effect. A name
  // that begins with a dot gives an empty result.
  name = name.substr(0, 64);
  size_t dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

#include "index/index_line.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "index/topic_key.h"
#include "kit/text/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

/// The object part of the dotted name in its two pieces: "." + object; just
/// "." for no object; nothing for an object holding "----".
struct ObjectPart {
  bool dot = true;
  std::string_view object;
};

ObjectPart ObjectPartOf(std::string_view object) {
  if (object.find("----") != std::string_view::npos) return {false, {}};
  return {true, object};
}

/// Unit + "." + method + object part, cut to 255 bytes, into `out` (room for
/// 255 bytes), each byte through `map`; gives its size.
template <typename Map>
size_t BuildDottedName(const IndexFields& fields, char* out, Map map) {
  size_t size = 0;
  const auto append = [out, &size, map](std::string_view piece) {
    const size_t take = std::min(piece.size(), kMaxText - size);
    for (size_t i = 0; i < take; ++i) out[size + i] = map(piece[i]);
    size += take;
  };
  const ObjectPart part = ObjectPartOf(fields.object);
  append(fields.unit);
  append(".");
  append(fields.method);
  if (part.dot) append(".");
  append(part.object);
  return size;
}

struct SameByte {
  char operator()(char c) const { return c; }
};

struct UpperByte {
  char operator()(char c) const {
    return static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
  }
};

/// A line up to this long is split through bit masks of its delimiters.
constexpr size_t kMaskedLine = 256;

/// A bit for each byte of a line that delimits the words of a split.
struct DelimiterBits {
  uint64_t bits[kMaskedLine / 64] = {};
};

/// The delimiters of the three splits of an index line (at most kMaskedLine
/// bytes): blanks; blanks and "-"; blanks and braces.
void FindDelimiters(std::string_view text, DelimiterBits* blank, DelimiterBits* page,
                    DelimiterBits* volume) {
  for (size_t i = 0; i < text.size(); i += 16) {
    const size_t n = std::min<size_t>(16, text.size() - i);
    uint32_t blanks = 0;
    uint32_t dashes = 0;
    uint32_t braces = 0;
#if defined(__SSE2__)
    // The last bytes of a line of 16 or more come from the 16 that end it,
    // shifted into place; a shorter line is copied first.
    char chunk[16] = {};
    const char* at = text.data() + i;
    unsigned shift_out = 0;
    if (n < 16) {
      if (text.size() >= 16) {
        at = text.data() + text.size() - 16;
        shift_out = static_cast<unsigned>(16 - n);
      } else {
        std::memcpy(chunk, at, n);
        at = chunk;
      }
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    blanks = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    dashes = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('-'))));
    braces = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(v, _mm_set1_epi8('{')), _mm_cmpeq_epi8(v, _mm_set1_epi8('}')))));
    blanks >>= shift_out;
    dashes >>= shift_out;
    braces >>= shift_out;
#else
    for (size_t k = 0; k < n; ++k) {
      const char c = text[i + k];
      blanks |= uint32_t{c == ' '} << k;
      dashes |= uint32_t{c == '-'} << k;
      braces |= uint32_t{c == '{' || c == '}'} << k;
    }
#endif
    const uint32_t in_line = n == 16 ? 0xFFFF : (uint32_t{1} << n) - 1;
    const size_t word = i / 64;
    const unsigned shift = static_cast<unsigned>(i % 64);
    blank->bits[word] |= uint64_t{blanks & in_line} << shift;
    page->bits[word] |= uint64_t{(blanks | dashes) & in_line} << shift;
    volume->bits[word] |= uint64_t{(blanks | braces) & in_line} << shift;
  }
}

/// The first position from `from` on, before `size`, that is (`delimiter`)
/// or is not a delimiter; `size` when there is none.
size_t NextPosition(const DelimiterBits& set, size_t from, size_t size, bool delimiter) {
  while (from < size) {
    const size_t word = from / 64;
    uint64_t bits = delimiter ? set.bits[word] : ~set.bits[word];
    bits &= ~uint64_t{0} << (from % 64);
    if (bits != 0) return std::min(size, word * 64 + static_cast<size_t>(std::countr_zero(bits)));
    from = (word + 1) * 64;
  }
  return size;
}

/// Words 1 to `count` of `text` split at the delimiters of `set`; the words
/// past the last are left as they are.
void MaskedWords(std::string_view text, const DelimiterBits& set, std::string_view* words,
                 int count) {
  const size_t size = text.size();
  size_t end = 0;
  if (size < 64) {
    const uint64_t past = uint64_t{1} << size;
    const uint64_t delimiters = set.bits[0] | past;
    const uint64_t others = ~delimiters & (past - 1);
    for (int k = 0; k < count; ++k) {
      const uint64_t from = others & (~uint64_t{0} << end);
      if (from == 0) return;
      const size_t begin = static_cast<size_t>(std::countr_zero(from));
      end = static_cast<size_t>(std::countr_zero(delimiters & (~uint64_t{0} << begin)));
      words[k] = text.substr(begin, end - begin);
    }
    return;
  }
  for (int k = 0; k < count; ++k) {
    const size_t begin = NextPosition(set, end, size, false);
    if (begin == size) return;
    end = NextPosition(set, begin, size, true);
    words[k] = text.substr(begin, end - begin);
  }
}

/// The same for a line of any length, byte by byte.
template <typename IsDelimiter>
void ScannedWords(std::string_view text, IsDelimiter is_delimiter, std::string_view* words,
                  int count) {
  size_t end = 0;
  for (int k = 0; k < count; ++k) {
    size_t begin = end;
    while (begin < text.size() && is_delimiter(text[begin])) ++begin;
    if (begin == text.size()) return;
    end = begin;
    while (end < text.size() && !is_delimiter(text[end])) ++end;
    words[k] = text.substr(begin, end - begin);
  }
}

/// ParseUnsigned of `major` and `minor` run together and cut to 255 bytes.
ParsedNumber PageNumber(std::string_view major, std::string_view minor) {
  // Up to nine decimal digits: the number itself, as ParseUnsigned gives it.
  if (major.size() + minor.size() <= 9) {
    uint32_t value = 0;
    bool digits = major.size() + minor.size() > 0;
    for (std::string_view part : {major, minor}) {
      for (char c : part) {
        digits = digits && c >= '0' && c <= '9';
        value = value * 10 + static_cast<uint32_t>(c - '0');
      }
    }
    if (digits) return ParsedNumber{true, static_cast<uint16_t>(value & 0xFFFF)};
  }
  char text[kMaxText];
  const size_t major_size = std::min(major.size(), kMaxText);
  const size_t minor_size = std::min(minor.size(), kMaxText - major_size);
  if (major_size > 0) std::memcpy(text, major.data(), major_size);
  if (minor_size > 0) std::memcpy(text + major_size, minor.data(), minor_size);
  return ParseUnsigned(std::string_view(text, major_size + minor_size));
}

}  // namespace

bool IsIndexLine(std::string_view trimmed) {
  return !trimmed.empty() && trimmed.front() == '{';
}

IndexFields SplitIndexLine(std::string_view trimmed) {
  // The volume word is the first word between blanks and braces; the page
  // the second and third words between blanks and "-", run together; method,
  // unit and object the third to fifth words between blanks.
  std::string_view volume[1];
  std::string_view page[3];
  std::string_view fields[5];
  if (trimmed.size() <= kMaskedLine) {
    DelimiterBits blank_bits, page_bits, volume_bits;
    FindDelimiters(trimmed, &blank_bits, &page_bits, &volume_bits);
    MaskedWords(trimmed, volume_bits, volume, 1);
    MaskedWords(trimmed, page_bits, page, 3);
    MaskedWords(trimmed, blank_bits, fields, 5);
  } else {
    ScannedWords(
        trimmed, [](char c) { return c == ' ' || c == '{' || c == '}'; }, volume, 1);
    ScannedWords(
        trimmed, [](char c) { return c == ' ' || c == '-'; }, page, 3);
    ScannedWords(
        trimmed, [](char c) { return c == ' '; }, fields, 5);
  }
  IndexFields split;
  split.volume_word = volume[0];
  const ParsedNumber number = PageNumber(page[1], page[2]);
  split.page = number.ok ? number.value : 0;
  split.method = fields[2];
  split.unit = fields[3];
  split.object = fields[4];
  return split;
}

IndexLine ParseIndexLine(std::string_view trimmed) {
  const IndexFields fields = SplitIndexLine(trimmed);
  IndexLine line;
  line.VolumeWord = std::string(fields.volume_word);
  line.Page = fields.page;
  line.MethodName = std::string(fields.method);
  line.UnitName = std::string(fields.unit);
  line.ObjectName = std::string(fields.object);
  const ObjectPart part = ObjectPartOf(fields.object);
  if (part.dot) line.ObjectPart.push_back('.');
  line.ObjectPart.append(part.object);
  char dotted[kMaxText];
  line.DottedName.assign(dotted, BuildDottedName(fields, dotted, SameByte{}));
  return line;
}

std::string IndexFieldsKey(const IndexFields& fields) {
  // On the stack: any thread may build a key, and no line needs the heap.
  char dotted[kMaxText];
  return TopicKey(std::string_view(dotted, BuildDottedName(fields, dotted, UpperByte{})));
}

std::string IndexLineKey(const IndexLine& line) {
  return IndexFieldsKey(
      IndexFields{line.VolumeWord, line.MethodName, line.UnitName, line.ObjectName, line.Page});
}

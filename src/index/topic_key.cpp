#include "index/topic_key.h"

#include <bit>

#include "kit/text/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// 16 zero bytes, then 16 bytes 0xFF.
alignas(16) constexpr unsigned char kKeepLast[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

/// The 16-bit products of the 16 bytes in `v` with their numbers, XORed
/// into `fold`: lanes 0 to 7 are numbered from `low` on, lanes 8 to 15 from
/// `high` on.
inline __m128i FoldBlock(__m128i fold, __m128i v, int low, int high) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i low_index = _mm_add_epi16(lanes, _mm_set1_epi16(static_cast<int16_t>(low)));
  const __m128i high_index = _mm_add_epi16(lanes, _mm_set1_epi16(static_cast<int16_t>(high)));
  fold = _mm_xor_si128(fold, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), low_index));
  return _mm_xor_si128(fold, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), high_index));
}

/// The 16 bytes from offset r of kKeepLast: the last r lanes set.
inline __m128i KeepLast(size_t r) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepLast + r));
}
#endif

/// The XOR of the 16-bit products i * code(i) over the n bytes, i counted
/// from 1 (8 to 255 bytes, so no product passes 16 bits).
uint16_t FoldProducts(const unsigned char* bytes, size_t n) {
#if defined(__SSE2__)
  __m128i fold = _mm_setzero_si128();
  if (n < 16) {
    // Lanes 0 to 7: the first 8 bytes; lanes 8 to 15: the last 8 bytes (from
    // the (n - 7)th on), those among the first 8 cleared.
    const __m128i front = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
    const __m128i back = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + n - 8));
    const __m128i v = _mm_or_si128(front, _mm_and_si128(_mm_slli_si128(back, 8), KeepLast(n - 8)));
    fold = FoldBlock(fold, v, 1, static_cast<int>(n - 7));
  } else {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      fold = FoldBlock(fold, v, static_cast<int>(i + 1), static_cast<int>(i + 9));
    }
    if (i < n) {
      // The last 16 bytes, those done already cleared.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + n - 16));
      fold = FoldBlock(fold, _mm_and_si128(v, KeepLast(n - i)), static_cast<int>(n - 15),
                       static_cast<int>(n - 7));
    }
  }
  fold = _mm_xor_si128(fold, _mm_srli_si128(fold, 8));
  fold = _mm_xor_si128(fold, _mm_srli_si128(fold, 4));
  fold = _mm_xor_si128(fold, _mm_srli_si128(fold, 2));
  return static_cast<uint16_t>(_mm_cvtsi128_si32(fold));
#else
  uint16_t fold = 0;
  for (size_t i = 0; i < n; ++i) fold ^= static_cast<uint16_t>((i + 1) * bytes[i]);
  return fold;
#endif
}

}  // namespace

ShortKey ShortTopicKey(std::string_view name) {
  name = name.substr(0, kMaxText);
  const size_t n = name.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  // The key is made in one word, bytes[0] lowest and the size in the top
  // byte, and stored at once.
  uint64_t word = 0;
  if (n <= 7) {
    for (size_t i = n; i-- > 0;) word = word << 8 | bytes[i];
  } else {
    // Byte by byte, with p = i * code(i): a starts at code(2) and b at
    // code(n), each XORed with every p (b with its low byte); c is
    // n * (b + a) at the end.
    const uint16_t products = FoldProducts(bytes, n);
    const auto a = static_cast<uint16_t>(bytes[1] ^ products);
    const auto b = static_cast<uint8_t>(bytes[n - 1] ^ products);
    const auto c = static_cast<uint16_t>(n * static_cast<uint16_t>(b + a));
    word = uint64_t{n} | uint64_t{bytes[0]} << 8 | uint64_t{a} << 16 | uint64_t{b} << 32 |
           uint64_t{c} << 40;
  }
  word |= uint64_t{n <= 7 ? n : 7} << 56;
  static_assert(sizeof(ShortKey) == sizeof word && std::endian::native == std::endian::little);
  return std::bit_cast<ShortKey>(word);
}

std::string TopicKey(std::string_view name) {
  return std::string(ShortTopicKey(name).View());
}

bool KeyLess(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

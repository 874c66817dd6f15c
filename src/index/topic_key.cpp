#include "index/topic_key.h"

#include <cstring>

#include "kit/text/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

/// The XOR of the 16-bit products i * code(i) over the bytes, i counted from
/// 1 (at most 255 bytes, so no product passes 16 bits).
uint16_t FoldProducts(const unsigned char* bytes, size_t n) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i step = _mm_set1_epi16(16);
  __m128i low_index = _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8);
  __m128i high_index = _mm_setr_epi16(9, 10, 11, 12, 13, 14, 15, 16);
  __m128i fold = zero;
  auto add = [&](__m128i v) {
    fold = _mm_xor_si128(fold, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), low_index));
    fold = _mm_xor_si128(fold, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), high_index));
    low_index = _mm_add_epi16(low_index, step);
    high_index = _mm_add_epi16(high_index, step);
  };
  size_t i = 0;
  for (; i + 16 <= n; i += 16) add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
  if (i < n) {
    // The last bytes with zeros behind them: a zero byte adds nothing.
    alignas(16) unsigned char tail[16] = {};
    std::memcpy(tail, bytes + i, n - i);
    add(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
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
  ShortKey key;
  if (n <= 7) {
    if (n > 0) std::memcpy(key.bytes, name.data(), n);
    key.size = static_cast<uint8_t>(n);
    return key;
  }
  // Byte by byte, with p = i * code(i): a starts at code(2) and b at code(n),
  // each XORed with every p (b with its low byte); c is n * (b + a) at the end.
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  const uint16_t products = FoldProducts(bytes, n);
  const auto a = static_cast<uint16_t>(bytes[1] ^ products);
  const auto b = static_cast<uint8_t>(bytes[n - 1] ^ products);
  const auto c = static_cast<uint16_t>(n * static_cast<uint16_t>(b + a));
  const char folded[7] = {
      static_cast<char>(n),      static_cast<char>(bytes[0]), static_cast<char>(a & 0xFF),
      static_cast<char>(a >> 8), static_cast<char>(b),        static_cast<char>(c & 0xFF),
      static_cast<char>(c >> 8),
  };
  std::memcpy(key.bytes, folded, sizeof folded);
  key.size = 7;
  return key;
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

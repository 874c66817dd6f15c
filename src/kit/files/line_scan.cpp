// The line scans: SIMD where the machine has it, a byte at a time elsewhere.
#include "kit/files/line_scan.h"

#include <bit>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TORVANEL_AVX2_SCAN 1
#endif

namespace {
#if defined(TORVANEL_AVX2_SCAN)
// FindLineStop 32 bytes at a time: the bytes up to 0x1A are picked out with
// one comparison, and only those are looked at one by one.
__attribute__((target("avx2"))) size_t FindLineStopAvx2(const char* data, size_t size) {
  const __m256i top = _mm256_set1_epi8(kEndOfText);
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    auto mask =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(v, top), v)));
    while (mask != 0) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(mask));
      if (IsLineStop(data[at])) return at;
      mask &= mask - 1;
    }
  }
  for (; i < size; ++i) {
    if (IsLineStop(data[i])) return i;
  }
  return size;
}

bool MachineHasAvx2() {
  __builtin_cpu_init();  // it may run before the run-time library's own start-up
  return __builtin_cpu_supports("avx2");
}

// What the machine can do, found once at start-up (before that, false only
// chooses the 16-byte scans).
const bool machine_has_avx2 = MachineHasAvx2();
#endif

// Set only while a NarrowLineScansForTesting lives.
bool narrow_for_testing = false;

#if defined(TORVANEL_AVX2_SCAN)
inline bool HasAvx2() {
  return machine_has_avx2 && !narrow_for_testing;
}
#endif

// The bits of the CR, LF and 0x1A bytes among the 16 at `data`.
uint32_t LineStopBits16(const char* data) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  const __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
      _mm_cmpeq_epi8(v, _mm_set1_epi8(kEndOfText)));
  return static_cast<uint32_t>(_mm_movemask_epi8(hit));
#else
  uint32_t bits = 0;
  for (unsigned i = 0; i < 16; ++i) bits |= uint32_t{IsLineStop(data[i])} << i;
  return bits;
#endif
}

}  // namespace

size_t FindLineStop(const char* data, size_t size) {
#if defined(TORVANEL_AVX2_SCAN)
  if (size >= 32 && HasAvx2()) return FindLineStopAvx2(data, size);
#endif
  size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const uint32_t bits = LineStopBits16(data + i);
    if (bits != 0) return i + static_cast<size_t>(std::countr_zero(bits));
  }
  for (; i < size; ++i) {
    if (IsLineStop(data[i])) return i;
  }
  return size;
}

namespace {

// The CR, LF and 0x1A bytes and the stops' first bytes among the 32 at a
// place, one bit each.
struct BlockBits {
  uint32_t cr = 0;
  uint32_t lf = 0;
  uint32_t end_of_text = 0;
  uint32_t first = 0;
};

BlockBits ClassifyBlock(const char* data, const LineStops& stops) {
  BlockBits bits;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i eot = _mm_set1_epi8(kEndOfText);
  const __m128i f0 = _mm_set1_epi8(stops.first[0]);
  const __m128i f1 = _mm_set1_epi8(stops.first[1]);
  const __m128i f2 = _mm_set1_epi8(stops.first[2]);
  const __m128i f3 = _mm_set1_epi8(stops.first[3]);
  for (int half = 0; half < 2; ++half) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * half));
    const int shift = 16 * half;
    const __m128i first = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, f0), _mm_cmpeq_epi8(v, f1)),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, f2), _mm_cmpeq_epi8(v, f3)));
    bits.cr |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr))) << shift;
    bits.lf |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))) << shift;
    bits.end_of_text |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, eot))) << shift;
    bits.first |= static_cast<uint32_t>(_mm_movemask_epi8(first)) << shift;
  }
#else
  for (unsigned i = 0; i < 32; ++i) {
    const char c = data[i];
    bits.cr |= uint32_t{c == '\r'} << i;
    bits.lf |= uint32_t{c == '\n'} << i;
    bits.end_of_text |= uint32_t{c == kEndOfText} << i;
    bits.first |= uint32_t{c == stops.first[0] || c == stops.first[1] || c == stops.first[2] ||
                           c == stops.first[3]}
                  << i;
  }
#endif
  return bits;
}

/// Where SkipPlainLines is in its blocks.
struct PlainScan {
  size_t open;             // the line not yet seen to end begins here
  uint32_t start_in = 1;   // the block's first byte begins a line
  uint32_t cr_before = 0;  // the byte before the block is a CR
};

/// SkipPlainLines' step over the block at `block` of as many bytes as
/// `Bits` has bits, one bit a byte in `cr`, `lf`, `end_of_text` and `first`
/// (see BlockBits): false when the scan ends in it, at `*end`.
template <typename Bits>
inline bool PassBits(Bits cr, Bits lf, Bits end_of_text, Bits first, size_t block, PlainScan& scan,
                     size_t* end) {
  constexpr int kBytes = std::numeric_limits<Bits>::digits;
  const Bits starts = static_cast<Bits>(lf << 1 | scan.start_in);
  // An LF that is no CR's, a CR with no LF behind it, a 0x1A, or a line that
  // may be a stop: the line that holds the first of them is not passed.
  const Bits odd =
      (lf ^ static_cast<Bits>(cr << 1 | scan.cr_before)) | end_of_text | (starts & first);
  if (odd != 0) {
    const Bits lf_before = lf & static_cast<Bits>((Bits{1} << std::countr_zero(odd)) - 1);
    *end = lf_before != 0 ? block + kBytes - static_cast<size_t>(std::countl_zero(lf_before))
                          : scan.open;
    return false;
  }
  if (lf != 0) scan.open = block + kBytes - static_cast<size_t>(std::countl_zero(lf));
  scan.start_in = static_cast<uint32_t>(lf >> (kBytes - 1));
  scan.cr_before = static_cast<uint32_t>(cr >> (kBytes - 1));
  return true;
}

/// PassBits of a block of 32 bytes.
inline bool PassBlock(const BlockBits& bits, size_t block, PlainScan& scan, size_t* end) {
  return PassBits(bits.cr, bits.lf, bits.end_of_text, bits.first, block, scan, end);
}

#if defined(TORVANEL_AVX2_SCAN)
__attribute__((target("avx2"))) size_t SkipPlainLinesAvx2(const char* data, size_t pos, size_t len,
                                                          const LineStops& stops) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i eot = _mm256_set1_epi8(kEndOfText);
  const __m256i f0 = _mm256_set1_epi8(stops.first[0]);
  const __m256i f1 = _mm256_set1_epi8(stops.first[1]);
  const __m256i f2 = _mm256_set1_epi8(stops.first[2]);
  const __m256i f3 = _mm256_set1_epi8(stops.first[3]);
  auto mask = [](__m256i v) __attribute__((target("avx2"))) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(v));
  };
  auto classify = [&](const char* at) __attribute__((target("avx2"))) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    BlockBits bits;
    bits.cr = mask(_mm256_cmpeq_epi8(v, cr));
    bits.lf = mask(_mm256_cmpeq_epi8(v, lf));
    bits.end_of_text = mask(_mm256_cmpeq_epi8(v, eot));
    bits.first =
        mask(_mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, f0), _mm256_cmpeq_epi8(v, f1)),
                             _mm256_or_si256(_mm256_cmpeq_epi8(v, f2), _mm256_cmpeq_epi8(v, f3))));
    return bits;
  };
  auto wide = [](uint32_t low, uint32_t high) { return uint64_t{high} << 32 | low; };
  PlainScan scan{pos};
  size_t end = pos;
  size_t block = pos;
  // Two blocks of 32 bytes a step, one bit a byte in words of 64.
  for (; len - block >= 64; block += 64) {
    const BlockBits low = classify(data + block);
    const BlockBits high = classify(data + block + 32);
    if (!PassBits(wide(low.cr, high.cr), wide(low.lf, high.lf),
                  wide(low.end_of_text, high.end_of_text), wide(low.first, high.first), block, scan,
                  &end)) {
      return end;
    }
  }
  if (len - block >= 32 && !PassBlock(classify(data + block), block, scan, &end)) return end;
  return scan.open;
}
#endif

}  // namespace

size_t SkipPlainLines(const char* data, size_t pos, size_t len, const LineStops& stops) {
  // A stop is often the very next line.
  if (pos < len) {
    const char c = data[pos];
    if (c == stops.first[0] || c == stops.first[1] || c == stops.first[2] || c == stops.first[3]) {
      return pos;
    }
  }
#if defined(TORVANEL_AVX2_SCAN)
  if (HasAvx2()) return SkipPlainLinesAvx2(data, pos, len, stops);
#endif
  PlainScan scan{pos};
  size_t end = pos;
  for (size_t block = pos; len - block >= 32; block += 32) {
    if (!PassBlock(ClassifyBlock(data + block, stops), block, scan, &end)) return end;
  }
  return scan.open;
}

NarrowLineScansForTesting::NarrowLineScansForTesting(bool narrow) : saved_(narrow_for_testing) {
  narrow_for_testing = narrow;
}

NarrowLineScansForTesting::~NarrowLineScansForTesting() {
  narrow_for_testing = saved_;
}
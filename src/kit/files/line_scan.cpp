// The line scans: SIMD where the machine has it, a byte at a time elsewhere.
#include "kit/files/line_scan.h"

#include <bit>
#include <cstdint>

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

/// SkipPlainLines' step over the block at `block`: false when the scan ends
/// in it, at `*end`.
inline bool PassBlock(const BlockBits& bits, size_t block, PlainScan& scan, size_t* end) {
  const uint32_t starts = bits.lf << 1 | scan.start_in;
  // An LF that is no CR's, a CR with no LF behind it, a 0x1A, or a line that
  // may be a stop: the line that holds the first of them is not passed.
  const uint32_t odd =
      (bits.lf ^ (bits.cr << 1 | scan.cr_before)) | bits.end_of_text | (starts & bits.first);
  if (odd != 0) {
    const uint32_t lf_before = bits.lf & ((uint32_t{1} << std::countr_zero(odd)) - 1);
    *end =
        lf_before != 0 ? block + 32 - static_cast<size_t>(std::countl_zero(lf_before)) : scan.open;
    return false;
  }
  if (bits.lf != 0) scan.open = block + 32 - static_cast<size_t>(std::countl_zero(bits.lf));
  scan.start_in = bits.lf >> 31;
  scan.cr_before = bits.cr >> 31;
  return true;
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
  // The odd bytes (see PassBlock) among the 32 at `at`, one bit each, for a
  // block that is not the scan's first: what PassBlock keeps of the block
  // before it (whether its last byte is a CR or an LF) is read from the
  // byte before `at`.
  auto odd_bytes = [&](const char* at) __attribute__((target("avx2"))) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    const __m256i first =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, f0), _mm256_cmpeq_epi8(v, f1)),
                        _mm256_or_si256(_mm256_cmpeq_epi8(v, f2), _mm256_cmpeq_epi8(v, f3)));
    const __m256i unpaired =
        _mm256_xor_si256(_mm256_cmpeq_epi8(before, cr), _mm256_cmpeq_epi8(v, lf));
    const __m256i stop_start = _mm256_and_si256(_mm256_cmpeq_epi8(before, lf), first);
    return _mm256_or_si256(_mm256_or_si256(unpaired, _mm256_cmpeq_epi8(v, eot)), stop_start);
  };
  if (len - pos < 32) return pos;
  // The first block, whose first byte begins a line whatever is before it.
  PlainScan scan{pos};
  size_t end = pos;
  if (!PassBlock(classify(data + pos), pos, scan, &end)) return end;
  // From here on the scan looks for the first odd byte only: the line that
  // holds it, or at the end the line not seen to end, begins behind the last
  // LF before that place (at `known` when there is none behind the first
  // block).
  const size_t known = scan.open;
  size_t block = pos + 32;
  auto line_start_before = [&](size_t at) __attribute__((target("avx2"))) {
    // 32 bytes a step backwards, the bytes before `known` left out.
    for (; at > known && at >= 32; at -= 32) {
      uint32_t lfs = mask(_mm256_cmpeq_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at - 32)), lf));
      if (at - known < 32) lfs &= ~uint32_t{0} << (32 - (at - known));
      if (lfs != 0) return at - static_cast<size_t>(std::countl_zero(lfs));
    }
    for (; at > known; --at) {
      if (data[at - 1] == '\n') return at;
    }
    return known;
  };
  // Four blocks a step, then one.
  for (; len - block >= 128; block += 128) {
    const char* at = data + block;
    const __m256i odd0 = odd_bytes(at);
    const __m256i odd1 = odd_bytes(at + 32);
    const __m256i odd2 = odd_bytes(at + 64);
    const __m256i odd3 = odd_bytes(at + 96);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(odd0, odd1), _mm256_or_si256(odd2, odd3));
    if (_mm256_testz_si256(any, any)) continue;
    const uint64_t low = wide(mask(odd0), mask(odd1));
    const size_t first_odd =
        low != 0 ? static_cast<size_t>(std::countr_zero(low))
                 : 64 + static_cast<size_t>(std::countr_zero(wide(mask(odd2), mask(odd3))));
    return line_start_before(block + first_odd);
  }
  for (; len - block >= 32; block += 32) {
    const uint32_t bits = mask(odd_bytes(data + block));
    if (bits != 0) return line_start_before(block + static_cast<size_t>(std::countr_zero(bits)));
  }
  return line_start_before(block);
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
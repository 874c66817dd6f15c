// The line scans under the DOS-style text reader: where a line stops, and
// runs of lines that no stop test needs to see, many bytes at a time.
#pragma once

#include <cstddef>
#include <string_view>

/// The bytes of a line's beginning that CopyLinesUntil shows its test.
constexpr size_t kLineHeadBytes = 32;
/// The byte that ends a text.
constexpr char kEndOfText = 0x1A;

/// The index of the first CR, LF or 0x1A in `data`, `size` when there is
/// none; one pass over the bytes, many at a time where the machine allows.
size_t FindLineStop(const char* data, size_t size);

/// A test of a line's first bytes (at most kLineHeadBytes, fewer when the
/// line is shorter, never its line end): true for a line to stop at.
using LineHeadTest = bool (*)(std::string_view head);

/// The lines CopyLinesUntil stops at: those whose beginning passes `test`.
/// `first_bytes`, when given, holds every byte such a line can begin with
/// (at most four; with more they are not used); any other line, and an
/// empty one, is then passed without the test, many lines at a time.
struct LineStops {
  LineStops(LineHeadTest test) : test(test) {}  // NOLINT: a test alone is a LineStops
  LineStops(LineHeadTest test, std::string_view first_bytes) : test(test) {
    if (first_bytes.empty() || first_bytes.size() > sizeof first) return;
    by_first_byte = true;
    // Unused places repeat the first byte.
    for (size_t i = 0; i < sizeof first; ++i)
      first[i] = first_bytes[i < first_bytes.size() ? i : 0];
  }
  LineHeadTest test;
  bool by_first_byte = false;
  char first[4] = {};
};

/// True for the bytes that end a line or the text: CR, LF and 0x1A.
inline bool IsLineStop(char c) {
  return c == '\r' || c == '\n' || c == kEndOfText;
}

/// The lines from `pos` (a line's start) on that end in CR LF inside
/// [0, `len`) and begin with none of `stops`' first bytes (by_first_byte),
/// passed 32 bytes at a time: gives where the first other line begins (`pos`
/// when that is the first), or the first line that does not end inside the
/// whole blocks of 32 bytes before `len`.
size_t SkipPlainLines(const char* data, size_t pos, size_t len, const LineStops& stops);

/// While it lives with `narrow`, the line scans take 16 bytes at a time even
/// where the machine could take 32, so that the tests try both; at its end
/// the scans are as they were before it.
class NarrowLineScansForTesting {
 public:
  explicit NarrowLineScansForTesting(bool narrow = true);
  ~NarrowLineScansForTesting();
  NarrowLineScansForTesting(const NarrowLineScansForTesting&) = delete;
  NarrowLineScansForTesting& operator=(const NarrowLineScansForTesting&) = delete;

 private:
  bool saved_;
};

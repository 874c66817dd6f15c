// Index files for the tests of the block reader and the scan: plain entry
// lines with the bytes that matter placed at the block boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "index/index_blocks.h"

/// Entry lines of `size` bytes in all, ending with a line end: methods come
/// in runs of one to four lines (multi-object keys, also across a boundary)
/// and the lines vary in length. `seed` picks the lines; `ends` the line end.
inline std::string IndexFiller(size_t size, uint32_t seed = 1, const char* ends = "\r\n") {
  std::mt19937 random(seed);
  std::string text;
  const std::string end(ends);
  size_t method = seed * 1000;
  int run = 0;
  while (size - text.size() >= 80) {
    if (run == 0) {
      ++method;
      run = 1 + static_cast<int>(random() % 4);
    }
    --run;
    // The line's random parts, drawn from the last to the first.
    const uint32_t padding = random() % 8;
    const uint32_t object = random() % 100000;
    const bool longer_unit = random() % 2 == 0;
    const uint32_t page = random() % 1000;
    const uint32_t chapter = 1 + random() % 40;
    const uint32_t volume = random() % 10;
    text += '{';
    text += std::to_string(volume);
    text += "} ";
    text += std::to_string(chapter);
    text += '-';
    text += std::to_string(page);
    text += " Method";
    text += std::to_string(method);
    text += longer_unit ? " LongerUnitName " : " Unit ";
    text += "Object";
    text += std::to_string(object);
    text.append(padding, 'x');
    text += end;
  }
  const size_t rest = size - text.size();
  // A comment line takes up what is left.
  if (rest >= end.size() + 1) {
    text += ';';
    text.append(rest - end.size() - 1, '-');
    text += end;
  } else {
    text += std::string(rest, '\n');
  }
  return text;
}

/// A text and what it shows.
struct IndexTextCase {
  std::string what;
  std::string text;
};

/// The cases: lines, line ends, 0x1A and long lines at and across the end of
/// the first block, a line longer than a block, a last line without a line
/// end, other line ends, lines too short for the records' room, a fatal
/// volume near the boundary.
inline std::vector<IndexTextCase> IndexTextCases() {
  const size_t b = kIndexBlockBytes;
  const std::string entry = "{2} 3-118 Paint Shapes Circle";
  std::vector<IndexTextCase> cases;
  cases.push_back({"a line across the end of the first block",
                   IndexFiller(b - 10) + entry + "\r\n" + IndexFiller(5000, 2)});
  cases.push_back({"CR the last byte of the first block, LF the first of the next",
                   IndexFiller(b - entry.size() - 1) + entry + "\r\n" + IndexFiller(5000, 2)});
  cases.push_back({"a bare CR the last byte of the first block",
                   IndexFiller(b - entry.size() - 1) + entry + "\r" + IndexFiller(5000, 2)});
  cases.push_back({"an LF the last byte of the first block",
                   IndexFiller(b - entry.size() - 1) + entry + "\n" + IndexFiller(5000, 2)});
  cases.push_back({"0x1A in the last 255 bytes of the first block",
                   IndexFiller(b - 100) + entry + "\x1A" + IndexFiller(5000, 2)});
  cases.push_back({"0x1A that begins a line in the second block",
                   IndexFiller(b + 7000) + "\x1A" + IndexFiller(5000, 2)});
  cases.push_back({"0x1A in a line of the second block",
                   IndexFiller(b + 7000) + entry + "\x1A tail\r\n" + IndexFiller(5000, 2)});
  std::string end_first(1, '\x1A');
  end_first += IndexFiller(5000);
  cases.push_back({"0x1A the first byte", end_first});
  cases.push_back({"a long line across the end of the first block",
                   IndexFiller(b - 100) + "{2} 3-118 Long Unit " + std::string(600, 'L') + "\r\n" +
                       IndexFiller(5000, 2)});
  cases.push_back({"a 255-byte line ending at a CR that is the last byte of the block",
                   IndexFiller(b - 256) + "{2} 3-118 Edge Unit " + std::string(235, 'E') + "\r\n" +
                       IndexFiller(5000, 2)});
  cases.push_back({"a long line ending in the first bytes of the next block",
                   IndexFiller(b - 300) + "{2} 3-118 Over Unit " + std::string(280, 'O') + "\r\n" +
                       IndexFiller(5000, 2)});
  cases.push_back({"a line longer than a block", IndexFiller(1000) + "{2} 3-118 Huge Unit " +
                                                     std::string(b + 5000, 'H') + "\r\n" +
                                                     IndexFiller(b / 2, 2)});
  cases.push_back({"a line longer than a block that 0x1A ends",
                   IndexFiller(1000) + "{2} 3-118 Huge Unit " + std::string(b + 5000, 'H') +
                       "\x1A" + IndexFiller(5000, 2)});
  cases.push_back({"a line longer than two blocks, ending at a CR at the end of a read",
                   IndexFiller(1000) + "{2} 3-118 Huge Unit " +
                       std::string(2 * b - 1000 - 20 - 1, 'H') + "\r\n" + IndexFiller(5000, 2)});
  cases.push_back(
      {"no line end after the last line", IndexFiller(b + 3000) + "{3} 1-001 Last Unit Object"});
  cases.push_back({"a last line longer than 255 bytes without a line end",
                   IndexFiller(b + 3000) + "{3} 1-001 Last Unit " + std::string(400, 'Z')});
  cases.push_back({"bare CR line ends", IndexFiller(b + 20000, 3, "\r")});
  cases.push_back({"bare LF line ends", IndexFiller(b + 20000, 4, "\n")});
  cases.push_back({"LF CR pairs", IndexFiller(b + 20000, 5, "\n\r")});
  std::string tiny;
  while (tiny.size() < b + 300000) tiny += tiny.size() % 7 ? "{}\n" : "{1}\r\n\r\n";
  cases.push_back({"lines shorter than the records' room", tiny});
  cases.push_back({"a volume above 9 near the end of the first block",
                   IndexFiller(b - 60) + "{12} 1-001 Bad Unit Object\r\n" + IndexFiller(5000, 2)});
  cases.push_back({"an empty file", ""});
  cases.push_back({"blanks and comments only", std::string(3000, ' ') + "\r\n; none\r\n"});
  return cases;
}

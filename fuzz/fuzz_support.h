// What the fuzz targets share: the program's services on a file system in
// memory, the DOS line rules as the targets expect them, and the checks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/platform.h"
#include "test_support/fakes.h"
#include "test_support/memory_file_system.h"

/// What the program showed on the console, written out with a broken
/// invariant (set by the target, may be null).
inline const std::string* fuzz_console = nullptr;

/// Installs a fresh memory file system and fake screen, keyboard and clock
/// for one input; the previous services come back at the end.
class FuzzPlatform {
 public:
  FuzzPlatform() : saved_(Services()) {
    Services() = Platform{&files, &display, &keyboard, &clock};
    fuzz_console = &display.text;
  }
  ~FuzzPlatform() {
    Services() = saved_;
    fuzz_console = nullptr;
  }
  FuzzPlatform(const FuzzPlatform&) = delete;
  FuzzPlatform& operator=(const FuzzPlatform&) = delete;

  MemoryFileSystem files;
  RecordingDisplay display;
  FakeKeyboard keyboard;
  FakeClock clock;

 private:
  Platform saved_;
};

/// Stops the fuzzer with a report when `holds` is false.
#define FUZZ_CHECK(holds, what)                                                        \
  do {                                                                                 \
    if (!(holds)) {                                                                    \
      if (fuzz_console) std::fprintf(stderr, "console:\n%s\n", fuzz_console->c_str()); \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, what); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

/// The lines of a DOS text as the program must read them: a line ends at CR,
/// CR LF or a bare LF, a byte 0x1A ends the text, the last line needs no line
/// end. Lines are whole, however long.
inline std::vector<std::string> DosTextLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // bytes of an unfinished line were seen
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == 0x1A) break;
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      continue;
    }
    line.push_back(c);
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

/// What a rewrite keeps behind the text: the first 0x1A and every byte after
/// it, or nothing when there is no 0x1A or it is the last byte.
inline std::string_view TextTail(std::string_view bytes) {
  const size_t at = bytes.find('\x1A');
  if (at == std::string_view::npos || at + 1 == bytes.size()) return {};
  return bytes.substr(at);
}

/// `text` without its `tail`, or nullopt when it does not end with it.
inline std::optional<std::string_view> WithoutTail(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size() || text.substr(text.size() - tail.size()) != tail) {
    return std::nullopt;
  }
  return text.substr(0, text.size() - tail.size());
}

/// Lines joined, each ended by CR LF.
inline std::string DosText(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

/// True when every CR is followed by LF, every LF follows a CR and a
/// non-empty text ends with CR LF.
inline bool CrLfThroughout(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return text.empty() || text.back() == '\n';
}

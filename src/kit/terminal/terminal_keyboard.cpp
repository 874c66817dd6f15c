#include "kit/terminal/terminal_keyboard.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "kit/terminal/terminal_signals.h"
#include "kit/text/cp437.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kScanCtrl2 = 0x03;    // Ctrl-@ gives character 0 with this scan code
constexpr uint8_t kScanBackTab = 0x0F;  // Shift-Tab
constexpr int kEscapeWaitMs = 100;      // how long an ESC waits for the rest of a sequence
constexpr size_t kLongestSequence = 32;
constexpr int64_t kPollEveryMs = 2;  // below the coarse clock's tick

DecodedKey Key(size_t used, uint16_t code) {
  return DecodedKey{used, true, code};
}
DecodedKey Extended(size_t used, uint8_t scan) {
  return DecodedKey{used, true, static_cast<uint16_t>(scan << 8)};
}
DecodedKey NoKey(size_t used) {
  return DecodedKey{used, false, 0};
}
DecodedKey NeedMore() {
  return DecodedKey{};
}

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// The scan code of the final byte shared by the CSI and SS3 forms; 0 if none.
uint8_t ScanOfFinal(uint8_t final) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    case 'Z':
      return kScanBackTab;
    default:
      return 0;
  }
}

// The scan code of a "CSI n ~" key; 0 if none.
uint8_t ScanOfTilde(int n) {
  switch (n) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPageUp;
    case 6:
      return kScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(kScanF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<uint8_t>(kScanF1 + 5 + n - 17);
    case 23:
      return kScanF11;
    case 24:
      return kScanF12;
    default:
      return 0;
  }
}

// ESC [ ... : parameters 0x30-0x3F, intermediates 0x20-0x2F, a final byte
// 0x40-0x7E. `bytes` starts with ESC [.
DecodedKey DecodeCsi(std::string_view bytes, bool complete) {
  const size_t size = bytes.size();
  if (size >= 3 && bytes[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A .. E
    if (size < 4) return complete ? Key(1, kEsc) : NeedMore();
    uint8_t c = static_cast<uint8_t>(bytes[3]);
    if (c >= 'A' && c <= 'E') return Extended(4, static_cast<uint8_t>(kScanF1 + c - 'A'));
    return NoKey(4);
  }
  int first = -1;  // the first numeric parameter
  bool in_first = true;
  bool private_marker = false;
  for (size_t i = 2; i < size; ++i) {
    uint8_t c = static_cast<uint8_t>(bytes[i]);
    if (c >= 0x30 && c <= 0x3F) {
      if (IsDigit(c)) {
        if (in_first) first = std::min((first < 0 ? 0 : first) * 10 + (c - '0'), 9999);
      } else if (c == ';' || c == ':') {
        in_first = false;
      } else {
        private_marker = true;  // "<", "=", ">", "?": reports, not keys
      }
      continue;
    }
    if (c >= 0x20 && c <= 0x2F) continue;
    if (c >= 0x40 && c <= 0x7E) {
      const size_t used = i + 1;
      if (private_marker) return NoKey(used);
      uint8_t scan = c == '~' ? ScanOfTilde(first) : ScanOfFinal(c);
      return scan ? Extended(used, scan) : NoKey(used);
    }
    return Key(1, kEsc);  // a byte that cannot be in a sequence: Esc, then other keys
  }
  if (size >= kLongestSequence) return Key(1, kEsc);
  return complete ? Key(1, kEsc) : NeedMore();
}

// ESC O x, with optional modifier digits before x. `bytes` starts with ESC O.
DecodedKey DecodeSs3(std::string_view bytes, bool complete) {
  size_t i = 2;
  while (i < bytes.size() && (IsDigit(static_cast<uint8_t>(bytes[i])) || bytes[i] == ';')) ++i;
  if (i >= bytes.size()) return complete ? Key(1, kEsc) : NeedMore();
  uint8_t c = static_cast<uint8_t>(bytes[i]);
  const size_t used = i + 1;
  if (uint8_t scan = ScanOfFinal(c)) return Extended(used, scan);
  if (c == 'M') return Key(used, kEnter);  // keypad Enter
  if (c >= 'j' && c <= 'y') return Key(used, static_cast<uint16_t>("*+,-./0123456789"[c - 'j']));
  return NoKey(used);
}

// A UTF-8 character: its code page 437 byte.
DecodedKey DecodeUtf8(std::string_view bytes, bool complete) {
  const uint8_t lead = static_cast<uint8_t>(bytes[0]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t glyph = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return complete ? Key(1, lead) : NeedMore();
    uint8_t c = static_cast<uint8_t>(bytes[i]);
    if ((c & 0xC0) != 0x80) return Key(1, lead);  // not UTF-8: the byte itself
    glyph = (glyph << 6) | (c & 0x3F);
  }
  uint8_t byte;
  if (!Cp437FromGlyph(glyph, &byte) || byte < 0x20) byte = '?';
  return Key(length, byte);
}

}  // namespace

DecodedKey DecodeTerminalKey(std::string_view bytes, bool complete) {
  const uint8_t first = static_cast<uint8_t>(bytes[0]);
  if (first == kEsc) {
    if (bytes.size() < 2) return complete ? Key(1, kEsc) : NeedMore();
    if (bytes[1] == '[') return DecodeCsi(bytes, complete);
    if (bytes[1] == 'O') return DecodeSs3(bytes, complete);
    return Key(1, kEsc);  // Esc, then the next byte as a key of its own
  }
  if (first == kDel) return Key(1, kBackspace);
  if (first == 0) return Extended(1, kScanCtrl2);
  if (first >= 0xC2 && first <= 0xF4) return DecodeUtf8(bytes, complete);
  return Key(1, first);
}

TerminalKeyboard::TerminalKeyboard(int fd) : fd_(fd) {
  termios saved;
  if (tcgetattr(fd_, &saved) != 0) {
    gone_ = true;
    return;
  }
  KeepTerminalSettings(fd_, saved);
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &raw);
}

bool TerminalKeyboard::ReadBytes(int timeout_ms) {
  if (gone_) return false;
  pollfd p{fd_, POLLIN, 0};
  int ready = poll(&p, 1, timeout_ms);
  if (ready < 0) {
    if (errno != EINTR) gone_ = true;
    return false;
  }
  if (ready == 0) return false;
  char buffer[1024];
  ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n > 0) {
    bytes_.append(buffer, static_cast<size_t>(n));
    if (static_cast<size_t>(n) == sizeof buffer) ReadBytes(0);  // there may be more
    return true;
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) gone_ = true;
  return false;
}

void TerminalKeyboard::DecodeBytes() {
  while (!bytes_.empty()) {
    DecodedKey key = DecodeTerminalKey(bytes_, gone_);
    if (key.used == 0) {
      if (ReadBytes(kEscapeWaitMs)) continue;
      key = DecodeTerminalKey(bytes_, true);
    }
    bytes_.erase(0, key.used);
    if (key.is_key) keys_.push_back(key.code);
  }
}

bool TerminalKeyboard::KeyPressed() {
  if (pending_scan_ >= 0 || !keys_.empty()) return true;
  // The walk tests for a key once per topic; the terminal is asked at most
  // once per tick of the coarse clock, so the test costs no system call.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const int64_t now_ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  if (now_ms - last_poll_ms_ < kPollEveryMs) return false;
  last_poll_ms_ = now_ms;
  if (ReadBytes(0)) DecodeBytes();
  return !keys_.empty();
}

uint8_t TerminalKeyboard::ReadKey() {
  if (pending_scan_ >= 0) {
    uint8_t scan = static_cast<uint8_t>(pending_scan_);
    pending_scan_ = -1;
    return scan;
  }
  if (keys_.empty() && ReadBytes(0)) DecodeBytes();
  if (keys_.empty() && wait_hook_) wait_hook_();
  while (keys_.empty()) {
    if (gone_) return kEnter;  // no terminal to wait on: the wait ends at once
    if (ReadBytes(-1)) {
      DecodeBytes();
    } else if (wait_hook_) {
      wait_hook_();
    }
  }
  uint16_t code = keys_.front();
  keys_.pop_front();
  uint8_t ch = static_cast<uint8_t>(code & 0xFF);
  if (ch == 0) pending_scan_ = code >> 8;
  return ch;
}

uint16_t TerminalKeyboard::ReadRawKey() {
  uint8_t ch = ReadKey();
  if (ch != 0) return ch;
  return static_cast<uint16_t>(ReadKey() << 8);
}

// Scripted platform services for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kit/process/clock.h"
#include "kit/screen/display.h"
#include "kit/screen/keyboard.h"
#include "kit/screen/screen_grid.h"

/// Keys pushed by the test; an extended key is pushed as its two halves.
class FakeKeyboard : public Keyboard {
 public:
  void Push(uint8_t ch) { bytes_.push_back(ch); }
  void PushExtended(uint8_t scan) {
    bytes_.push_back(0);
    bytes_.push_back(scan);
  }
  void PushText(const std::string& text) {
    for (unsigned char c : text) bytes_.push_back(c);
  }
  bool KeyPressed() override { return !bytes_.empty(); }
  uint8_t ReadKey() override {
    ++reads;
    if (bytes_.empty()) return 13;  // a wait with nothing scripted returns at once
    uint8_t c = bytes_.front();
    bytes_.pop_front();
    return c;
  }
  uint16_t ReadRawKey() override {
    uint8_t c = ReadKey();
    if (c != 0) return c;
    return static_cast<uint16_t>(ReadKey() << 8);
  }
  size_t Waiting() const { return bytes_.size(); }
  int reads = 0;

 private:
  std::deque<uint8_t> bytes_;
};

/// A clock the test sets; delays are summed, not slept.
class FakeClock : public Clock {
 public:
  int32_t TimeOfDayMs() override { return now; }
  void Delay(int milliseconds) override { delayed += milliseconds; }
  int32_t now = 0;
  long delayed = 0;
};

/// Records what the program hands to the display.
class RecordingDisplay : public Display {
 public:
  bool IsColor() override { return color; }
  void EnterWindowMode() override { ++entered; }
  void LeaveWindowMode() override { ++left; }
  void ScreenChanged() override {
    ++changes;
    if (keep_change_shots) change_shots.push_back(Screen());
  }
  void Flush() override { ++flushes; }
  void ConsoleText(std::string_view bytes) override { text.append(bytes); }
  void StatusText(std::string_view line) override { status_lines.emplace_back(line); }
  void ShowRunTimeError(std::string_view report) override { run_time_error.append(report); }
  void Restore() override { ++restores; }

  bool color = true;
  int entered = 0, left = 0, changes = 0, flushes = 0, restores = 0;
  std::string text;
  std::vector<std::string> status_lines;
  std::string run_time_error;
  bool keep_change_shots = false;  // note the grid at every ScreenChanged
  std::vector<ScreenGrid> change_shots;
};

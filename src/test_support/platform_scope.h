// Installs fake platform services for the length of a test.
#pragma once

#include "kit/files/file_system.h"
#include "kit/platform.h"
#include "test_support/fakes.h"

// The installed platform points at this object's own fakes, so nothing may use it after the scope
// ends, and nested scopes must end in reverse order.
class PlatformScope {
 public:
  PlatformScope() : saved_(Services()) {
    Services() = Platform{&PosixFileSystem(), &display, &keyboard, &clock};
  }
  ~PlatformScope() { Services() = saved_; }
  PlatformScope(const PlatformScope&) = delete;
  PlatformScope& operator=(const PlatformScope&) = delete;

  RecordingDisplay display;
  FakeKeyboard keyboard;
  FakeClock clock;

 private:
  Platform saved_;
};

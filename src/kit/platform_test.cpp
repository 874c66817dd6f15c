/*
 * Checks the start-up platform services by address, so a service replaced in the shared Platform
 * object and not put back makes the first test fail, and checks that the headless keyboard answers
 * without blocking.
 */
#include "kit/platform.h"

#include <gtest/gtest.h>

#include "kit/files/file_system.h"
#include "kit/process/clock.h"
#include "kit/screen/display.h"
#include "kit/screen/keyboard.h"

namespace {

TEST(KitPlatform, DefaultServicesAreTheRealOnes) {
  Platform& services = Services();
  EXPECT_EQ(services.files, &PosixFileSystem());
  EXPECT_EQ(services.display, &HeadlessDisplay());
  EXPECT_EQ(services.keyboard, &HeadlessKeyboard());
  EXPECT_EQ(services.clock, &SystemClock());
}

TEST(KitPlatform, HeadlessKeyboardNeverHasAKeyAndReadsReturnAtOnce) {
  Keyboard& keys = HeadlessKeyboard();
  EXPECT_FALSE(keys.KeyPressed());
  EXPECT_EQ(keys.ReadKey(), 13);
  EXPECT_EQ(keys.ReadRawKey(), 13);
  // Asked again after both reads: they leave no key waiting.
  EXPECT_FALSE(keys.KeyPressed());
}

}  // namespace

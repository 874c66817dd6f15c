/*
 * Runs the program without arguments and expects a non-negative exit code.
 */
#include <gtest/gtest.h>

#include "support/binary_run.h"

TEST(Smoke, BinaryRuns) {
  ScratchDir dir;
  BinaryResult r = RunBinary(dir, {});
  EXPECT_GE(r.exit_code, 0);
}

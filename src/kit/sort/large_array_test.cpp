/*
 * Exercises the large array in memory and after its move to the spill file, and checks that failed
 * file operations end the run. Tests that store values work in a scratch current directory, so the
 * file's presence there tells whether the array spilled and whether Release removed it. The
 * platform, directory and fault scopes are declared before the array, so they outlive it and its
 * destructor still runs under them. Small allowances force the spill where a test needs one.
 */
#include "kit/sort/large_array.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kit/process/run_end.h"
#include "test_support/dups_test_support.h"
#include "test_support/faulty_file_system.h"
#include "test_support/platform_scope.h"

namespace {

constexpr char kSpill[] = "TORVANEL.ARR";

// Starts from a non-empty string, so an empty element passes only if Fetch clears what the
// caller's string held.
std::string Fetched(LargeArray& array, size_t k) {
  std::string value = "stale";
  array.Fetch(k, value);
  return value;
}

TEST(DupsLargeArray, KeepsValuesOfAnyLengthInMemory) {
  PlatformScope platform;
  ScratchCurrentDir cwd;
  LargeArray array;
  array.Create(3, 1, kSpill, 1 << 20);
  const std::string long_value(700, 'x');
  array.Store(2, long_value);
  array.Store(1, "INIT~VIEWER~312");
  array.Store(3, "");
  EXPECT_EQ(Fetched(array, 1), "INIT~VIEWER~312");
  EXPECT_EQ(Fetched(array, 2), long_value);
  EXPECT_EQ(Fetched(array, 3), "");
  array.Store(1, "DONE");
  EXPECT_EQ(Fetched(array, 1), "DONE");
  array.Store(5, "five");  // past the end: the array grows
  EXPECT_EQ(array.Count(), 5u);
  EXPECT_EQ(Fetched(array, 4), "");
  EXPECT_EQ(Fetched(array, 5), "five");
  EXPECT_FALSE(array.Spilled());
  array.Release();
  EXPECT_TRUE(cwd.dir.List().empty());
}

TEST(DupsLargeArray, RowsTimesColumnsElements) {
  PlatformScope platform;
  LargeArray array;
  array.Create(4, 3, kSpill, 1 << 20);
  EXPECT_EQ(array.Count(), 12u);
  std::string value;
  EXPECT_THROW(array.Fetch(13, value), std::out_of_range);
  array.Release();
}

TEST(DupsLargeArray, ReplacingEveryValueWithinTheAllowanceStaysInMemory) {
  // The collect step stores every element anew; the old values must not push
  // an array that fits out to the spill file.
  PlatformScope platform;
  ScratchCurrentDir cwd;
  LargeArray array;
  // The 600 live bytes fit in 1000, but the 40 stores add up to 2400, so the array stays in memory
  // only if dead bytes are reclaimed.
  array.Create(10, 1, kSpill, 1000);
  for (size_t k = 1; k <= 10; ++k) array.Store(k, std::string(60, static_cast<char>('a' + k)));
  for (int round = 0; round < 3; ++round) {
    for (size_t k = 1; k <= 10; ++k) array.Store(k, std::string(60, static_cast<char>('A' + k)));
  }
  EXPECT_FALSE(array.Spilled());
  for (size_t k = 1; k <= 10; ++k) {
    EXPECT_EQ(Fetched(array, k), std::string(60, static_cast<char>('A' + k)));
  }
  array.Release();
  EXPECT_FALSE(cwd.dir.Exists(kSpill));
}

// Random stores and fetches against a plain vector, for allowances from
// "everything spills at once" to "nothing spills".
TEST(DupsLargeArray, SpillFileGivesBackWhatWasStored) {
  for (size_t allowance :
       {size_t{0}, size_t{64}, size_t{100}, size_t{999}, size_t{5000}, size_t{1} << 24}) {
    SCOPED_TRACE("allowance " + std::to_string(allowance));
    PlatformScope platform;
    ScratchCurrentDir cwd;
    std::mt19937 random(static_cast<uint32_t>(allowance) + 7);
    const size_t rows = 300;
    std::vector<std::string> model(rows);
    LargeArray array;
    array.Create(rows, 1, kSpill, allowance);
    auto value_of_length = [&](size_t length) {
      std::string v(length, '\0');
      // Any byte can occur, zero included, so a value's length must come from its extent and not
      // from a terminator.
      for (char& c : v) c = static_cast<char>(random() % 256);
      return v;
    };
    for (size_t k = 1; k <= rows; ++k) {
      model[k - 1] = value_of_length(random() % 90);
      array.Store(k, model[k - 1]);
    }
    for (int step = 0; step < 3000; ++step) {
      size_t k = 1 + random() % rows;
      // One step in four stores, one reads a run and two fetch a single element, on average; the
      // jumps between elements make the reader reopen the file for earlier offsets.
      switch (random() % 4) {
        case 0: {
          // sometimes longer than the cache of a small allowance
          size_t length = random() % 8 == 0 ? 300 + random() % 200 : random() % 90;
          model[k - 1] = value_of_length(length);
          array.Store(k, model[k - 1]);
          break;
        }
        case 1: {  // a sequential run, as the listing and the writer read
          size_t from = k;
          for (size_t j = from; j <= rows && j < from + 40; ++j) {
            ASSERT_EQ(Fetched(array, j), model[j - 1]) << "element " << j;
          }
          break;
        }
        default:
          ASSERT_EQ(Fetched(array, k), model[k - 1]) << "element " << k;
      }
    }
    for (size_t k = 1; k <= rows; ++k) ASSERT_EQ(Fetched(array, k), model[k - 1]);
    const bool spilled = array.Spilled();
    // The first 300 values, about 13,000 bytes in all, cannot stay within 5000; within 16 MiB even
    // 3000 further stores of up to 499 bytes fit.
    EXPECT_EQ(spilled, allowance < (size_t{1} << 24));
    EXPECT_EQ(cwd.dir.Exists(kSpill), spilled);
    array.Release();
    EXPECT_FALSE(cwd.dir.Exists(kSpill));
  }
}

TEST(DupsLargeArray, SpillFileKeptWhenAsked) {
  PlatformScope platform;
  ScratchCurrentDir cwd;
  LargeArray array;
  array.Create(2, 1, kSpill, 10, /*delete_spill_on_release=*/false);
  // An allowance of 10 spills at once, but the cache is at least 64 bytes, so these 27 bytes and
  // the next 8 stay buffered. The file is whole only because Release flushes before closing a file
  // it keeps.
  array.Store(1, "INITDEFAULT~APPLICATION~100");
  array.Store(2, "INIT~B~5");
  EXPECT_TRUE(array.Spilled());
  array.Release();
  EXPECT_EQ(cwd.dir.Read(kSpill), "INITDEFAULT~APPLICATION~100INIT~B~5");
}

TEST(DupsLargeArray, RecreatingStartsEmpty) {
  PlatformScope platform;
  ScratchCurrentDir cwd;
  LargeArray array;
  array.Create(2, 1, kSpill, 4);
  // These 13 bytes pass the allowance of 4, so the second Create follows a real spill and must
  // carry nothing over from it.
  array.Store(1, "spilled value");
  array.Release();
  array.Create(1, 1, kSpill, 1 << 20);
  EXPECT_FALSE(array.Spilled());
  EXPECT_EQ(Fetched(array, 1), "");
  array.Release();
}

// Every operation on the spill file that fails ends the run with its error
// number, and nothing deletes the spill file on that way out.
TEST(DupsLargeArray, SpillFileFailuresEndTheRun) {
  struct Case {
    FileOp op;
    int error;
    const char* verb;
  };
  for (Case c : {Case{FileOp::kCreateForWrite, kDosAccessDenied, "creating"},
                 Case{FileOp::kWrite, kDosWriteFault, "writing"},
                 Case{FileOp::kOpenForRead, kDosFileNotFound, "opening"},
                 Case{FileOp::kRead, kDosReadFault, "reading"},
                 Case{FileOp::kClose, kDosWriteFault, "closing"},
                 Case{FileOp::kRemove, kDosAccessDenied, "deleting"}}) {
    SCOPED_TRACE(c.verb);
    PlatformScope platform;
    ScratchCurrentDir cwd;
    // A dry run counts the operations so that the first one of the kind can fail.
    auto exercise = [](LargeArray& array) {
      array.Create(40, 1, kSpill, 100);
      // Three values fill 90 of the 100 bytes and the fourth spills. Later values are flushed in
      // threes, so the 40th is still buffered when the fetches begin, and the other 39 come from
      // the file.
      for (size_t k = 1; k <= 40; ++k) array.Store(k, std::string(30, static_cast<char>('0' + k)));
      std::string v;
      for (size_t k = 1; k <= 40; ++k) array.Fetch(k, v);
      array.Release();
    };
    long target = 0;
    {
      // This run's Release deletes the spill file, so the second run meets the same empty
      // directory and repeats the same operations in the same order.
      FaultyFilesScope faulty;
      LargeArray array;
      exercise(array);
      for (const FileOpRecord& r : faulty.files.Log()) {
        // Kind queries and directory listings do not count, so target is the position, from 1, of
        // the wanted operation among the rest.
        if (r.op == FileOp::kKind || r.op == FileOp::kListDirectory) continue;
        ++target;
        if (r.op == c.op) break;
      }
    }
    FaultyFilesScope faulty;
    faulty.files.FailOperation(target, c.error);
    LargeArray array;
    try {
      exercise(array);
      ADD_FAILURE() << "the run went on";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exit_code, c.error);
    }
    EXPECT_NE(platform.display.run_time_error.find(c.verb), std::string::npos)
        << platform.display.run_time_error;
    EXPECT_NE(platform.display.run_time_error.find(kSpill), std::string::npos);
    // When creating is what failed, there need be no file; in the other cases it was created
    // before the failure.
    if (c.op != FileOp::kCreateForWrite) {
      EXPECT_TRUE(cwd.dir.Exists(kSpill));
    }
  }
}

// A link planted under the spill file's name is refused: nothing is written
// through it.
TEST(DupsLargeArray, APlantedLinkUnderTheSpillNameIsAccessDenied) {
  PlatformScope platform;
  ScratchCurrentDir cwd;
  ScratchDir outside;
  outside.Write("target", "kept");
  std::filesystem::create_symlink(outside.path() / "target", cwd.dir.path() / kSpill);
  LargeArray array;
  try {
    array.Create(40, 1, kSpill, 100);
    // The first three values stay in memory; the fourth needs the file, so the refusal comes from
    // that Store and not from Create.
    for (size_t k = 1; k <= 40; ++k) array.Store(k, std::string(30, 'x'));
    ADD_FAILURE() << "the array went on through the link";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, kDosAccessDenied);
  }
  EXPECT_EQ(platform.display.run_time_error,
            "Runtime error 5 (file access denied) creating \"TORVANEL.ARR\".");
  EXPECT_EQ(outside.Read("target"), "kept");
}

}  // namespace

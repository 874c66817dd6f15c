// Names that are no help source, through the built program: a FIFO or a
// device as the top-most file, the index or an include, and an include of
// one of the run's own files. Each ends the run with its cause before a byte
// of it is read or a file is put in its place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/binary_run.h"
#include "support/fault_run.h"
#include "support/help_tree.h"

namespace fs = std::filesystem;

namespace {

// Split before Circle because its C is a hex digit and would otherwise join the escape \x05.
const std::string kA =
    "!TOPIC 1 Init\r\n\x02Init\x05"
    "Circle\x05\r\n;\r\n";
const std::string kB =
    "!TOPIC 2 Init\r\n\x02Init\x05"
    "Square\x05\r\n;\r\n";
// Each line matches the topic of one source, A.TXT or B.TXT. A walk that got through both would
// have a reference to add to each, so unchanged bytes show that a file was not processed.
const std::string kIndex = DosLines({"{1} 2-014 Init A Circle", "{1} 2-020 Init B Square"});

// A run that waits for ever or writes without end is stopped: a file-size
// limit ends the writing, and a run still going after a minute is killed.
BinaryResult RunGuarded(const fs::path& dir, const std::vector<std::string>& args) {
  ChildSetup setup;
  setup.file_size_limit = 1 << 20;
  ProgramRun run(dir, args, setup);
  const double start = NowSeconds();
  while (run.Running() && NowSeconds() - start < 60) SleepSeconds(0.02);
  // The signal is sent in either case, and its result is taken to mean that the run was still
  // going. The note added below then shows in the message of a failing check.
  const bool hung = run.Signal(SIGKILL);
  BinaryResult r = run.Wait();
  if (hung) r.output += "\n[still running after a minute: killed]";
  return r;
}

std::string Cause(const std::string& cause) {
  return " Cause of Termination: " + cause + "\n";
}

struct NotASourceCase {
  // Becomes the last part of the test's name, so it must be unique within its suite and hold just
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> args;
  std::string include;  // the middle include of TOP.TXT
  // Prepares what a case needs beyond the standard files, after those are written; null when there
  // is nothing to prepare.
  std::function<void(const ScratchDir&)> make;
  std::string cause;
  bool walked;   // the walk began: A.TXT is rewritten
  bool created;  // the run's files were created before the cause was found
};

// GoogleTest finds this overload through the argument's type and prints the case by its name;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const NotASourceCase& c, std::ostream* os) {
  *os << c.name;
}

void MakeFifo(const ScratchDir& dir, const char* name) {
  // Nothing opens the other end, so a plain open for reading would block until RunGuarded kills
  // the run. A failed ASSERT leaves this function only, and the test goes on.
  ASSERT_EQ(mkfifo((dir.path() / name).c_str(), 0644), 0);
}

class NotHelpSources : public testing::TestWithParam<NotASourceCase> {};

TEST_P(NotHelpSources, EndTheRunWithTheirCauseAndKeepEveryFile) {
  const NotASourceCase& c = GetParam();
  ScratchDir dir;
  // The include under test stands between A.TXT and B.TXT: a rewritten A.TXT shows that the walk
  // had begun, an unchanged B.TXT that it ended there. If the top file or the index is refused,
  // neither one changes.
  const std::map<std::string, std::string> files = {
      {"TOP.TXT", DosLines({"!INCLUDE A.TXT", "!INCLUDE " + c.include, "!INCLUDE B.TXT"})},
      {"A.TXT", kA},
      {"B.TXT", kB},
      {"I.IDX", kIndex},
  };
  WriteFiles(dir.path(), files);
  if (c.make) c.make(dir);
  BinaryResult r = RunGuarded(dir.path(), c.args);
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find(Cause(c.cause)), std::string::npos) << r.output;
  EXPECT_EQ(dir.Read("TOP.TXT"), files.at("TOP.TXT"));
  EXPECT_EQ(dir.Read("B.TXT"), kB);
  EXPECT_EQ(dir.Read("A.TXT") != kA, c.walked);
  EXPECT_FALSE(dir.Exists("TORVANEL.$$$"));
  EXPECT_FALSE(dir.Exists("NEWXREFS.TXT"));
  // Once created, the work file stays behind after a failed run. A bad top file is found before
  // that point, a bad index or include after it.
  EXPECT_EQ(dir.Exists("ADDREFS$.$$$"), c.created);
}

const std::vector<std::string> kRun = {"TOP.TXT", "I.IDX", "/E", "/N"};

// The device cases need no preparation. In the index and include cases the FIFO is created in
// upper case but named in lower case: it must still be found, and the message repeats the spelling
// that was given.
INSTANTIATE_TEST_SUITE_P(
    NonRegular, NotHelpSources,
    testing::Values(NotASourceCase{"TopFileFifo",
                                   {"PIPE.TXT", "I.IDX", "/E", "/N"},
                                   "B.TXT",
                                   [](const ScratchDir& d) { MakeFifo(d, "PIPE.TXT"); },
                                   "Top-most file \"PIPE.TXT\" is not a regular file.",
                                   false,
                                   false},
                    NotASourceCase{"TopFileDevice",
                                   {"/dev/zero", "I.IDX", "/E", "/N"},
                                   "B.TXT",
                                   nullptr,
                                   "Top-most file \"/dev/zero\" is not a regular file.",
                                   false,
                                   false},
                    NotASourceCase{"IndexFifo",
                                   {"TOP.TXT", "pipe.idx", "/E", "/N"},
                                   "B.TXT",
                                   [](const ScratchDir& d) { MakeFifo(d, "PIPE.IDX"); },
                                   "Index file \"pipe.idx\" is not a regular file.",
                                   false,
                                   true},
                    NotASourceCase{"IndexDevice",
                                   {"TOP.TXT", "/dev/zero", "/E", "/N"},
                                   "B.TXT",
                                   nullptr,
                                   "Index file \"/dev/zero\" is not a regular file.",
                                   false,
                                   true},
                    NotASourceCase{"IncludedFifo", kRun, "pipe.txt",
                                   [](const ScratchDir& d) { MakeFifo(d, "PIPE.TXT"); },
                                   "Can't include pipe.txt, not a regular file.", true, true},
                    NotASourceCase{"IncludedDevice", kRun, "/dev/zero", nullptr,
                                   "Can't include /dev/zero, not a regular file.", true, true}),
    [](const testing::TestParamInfo<NotASourceCase>& info) {
      return std::string(info.param.name);
    });

const std::string kOwn = ", it is one of Torvanel's own files.";

INSTANTIATE_TEST_SUITE_P(
    OwnFiles, NotHelpSources,
    testing::Values(NotASourceCase{"Duplicates", kRun, "TORVANEL.DUP", nullptr,
                                   "Can't include TORVANEL.DUP" + kOwn, true, true},
                    NotASourceCase{"DuplicatesInLowerCase", kRun, "torvanel.dup", nullptr,
                                   "Can't include torvanel.dup" + kOwn, true, true},
                    NotASourceCase{"DuplicatesByAPath", kRun, ".\\HELP\\..\\Torvanel.Dup",
                                   [](const ScratchDir& d) { d.Write("help/X.TXT", "x"); },
                                   "Can't include .\\HELP\\..\\Torvanel.Dup" + kOwn, true, true},
                    // A hard link to an earlier run's file is no longer the run's file:
                    // the run makes its own files anew.
                    NotASourceCase{"DuplicatesByASymbolicLink", kRun, "LINK.TXT",
                                   [](const ScratchDir& d) {
                                     fs::create_symlink("TORVANEL.DUP", d.path() / "LINK.TXT");
                                   },
                                   "Can't include LINK.TXT" + kOwn, true, true},
                    NotASourceCase{"WorkFile", kRun, "ADDREFS$.$$$", nullptr,
                                   "Can't include ADDREFS$.$$$" + kOwn, true, true},
                    NotASourceCase{"Log",
                                   {"TOP.TXT", "I.IDX", "/E", "/N", "/L"},
                                   "TORVANEL.LOG",
                                   nullptr,
                                   "Can't include TORVANEL.LOG" + kOwn,
                                   true,
                                   true}),
    [](const testing::TestParamInfo<NotASourceCase>& info) {
      return std::string(info.param.name);
    });

// A log left by an earlier run is the run's own file too, with or without /L,
// and keeps its text, also as the top-most file.
TEST(NotHelpSourcesOwn, TheTopFileIsNoneOfTheRunsFiles) {
  ScratchDir dir;
  // This text would serve as a top file, so the refusal must come from which file it is and not
  // from its content.
  const std::string log = DosLines({"!INCLUDE A.TXT"});
  dir.Write("TORVANEL.LOG", log);
  dir.Write("A.TXT", kA);
  dir.Write("I.IDX", kIndex);
  BinaryResult r = RunGuarded(dir.path(), {"torvanel.log", "I.IDX", "/E", "/N", "/L"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find(Cause("Top-most file \"torvanel.log\" is one of Torvanel's own files.")),
            std::string::npos)
      << r.output;
  EXPECT_EQ(dir.Read("TORVANEL.LOG"), log);
  EXPECT_EQ(dir.Read("A.TXT"), kA);
  EXPECT_FALSE(dir.Exists("ADDREFS$.$$$"));
  EXPECT_FALSE(dir.Exists("TORVANEL.DUP"));
}

TEST(NotHelpSourcesOwn, AnEarlierLogIsNotRewritten) {
  ScratchDir dir;
  const std::string log = "The following are topics which are not in the index.\r\n\r\n";
  // The log is included first here, unlike in the cases above, so A.TXT is not reached and must
  // keep its bytes. kRun has no /L: the log is refused even though this run writes none.
  dir.Write("TOP.TXT", DosLines({"!INCLUDE TORVANEL.LOG", "!INCLUDE A.TXT"}));
  dir.Write("A.TXT", kA);
  dir.Write("I.IDX", kIndex);
  dir.Write("TORVANEL.LOG", log);
  BinaryResult r = RunGuarded(dir.path(), kRun);
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find(Cause("Can't include TORVANEL.LOG" + kOwn)), std::string::npos)
      << r.output;
  EXPECT_EQ(dir.Read("TORVANEL.LOG"), log);
  EXPECT_EQ(dir.Read("A.TXT"), kA);
}

}  // namespace

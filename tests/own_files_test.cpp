// The run's own files in the current directory: one run at a time may use a
// directory, nothing is written through a link or into a special file planted
// under one of the run's names, and work files are private to their owner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/binary_run.h"
#include "support/fault_run.h"
#include "support/help_tree.h"

namespace fs = std::filesystem;

namespace {

// A small tree with duplicate methods, so that a run writes every one of its
// own files, and what a complete run makes of it.
CompleteRun MakeSmallRun(int files = 6, int text_lines = 1) {
  HelpTreeShape shape;
  shape.files = files;
  shape.topics_per_file = 12;
  shape.text_lines = text_lines;
  shape.shared_methods = 8;
  shape.seed = 3;
  CompleteRun run = RunToCompletion(MakeHelpTree(shape), {"/E", "/N", "/L"});
  EXPECT_TRUE(run.expect.rewritten.count("NEWXREFS.TXT")) << "the tree must have duplicates";
  return run;
}

// Holds the lock of `dir` as another run would, for the object's lifetime.
class DirectoryLock {
 public:
  explicit DirectoryLock(const fs::path& dir) {
    fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~DirectoryLock() {
    if (fd_ >= 0) close(fd_);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

constexpr char kBusyCause[] =
    " Cause of Termination: Another run of TORVANEL is using this directory.";

TEST(OwnFilesLock, ARunWhileTheDirectoryIsLockedEndsAtOnceAndTouchesNothing) {
  const CompleteRun run = MakeSmallRun();
  ScratchDir dir;
  WriteFiles(dir.path(), run.tree.files);
  {
    DirectoryLock lock(dir.path());
    ASSERT_TRUE(lock.held());
    BinaryResult r = RunBinary(dir, run.args);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find(kBusyCause), std::string::npos) << r.output;
    EXPECT_EQ(ReadFiles(dir.path()), run.tree.files) << "no file may be created or changed";
  }
  // The lock ends with its holder.
  BinaryResult r = RunBinary(dir, run.args);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadFiles(dir.path()), run.expect.rewritten);
}

// A first run, stopped in the middle of its walk, holds the directory: a
// second run ends at once, and the first one, continued, completes its
// rewrite as if alone.
TEST(OwnFilesLock, ASecondRunCannotDisturbARunInProgress) {
  // Long enough a run (some 30 MB) that it is still going when it is held,
  // also on a file system in memory.
  const CompleteRun run = MakeSmallRun(150, 300);
  ScratchDir dir;
  WriteFiles(dir.path(), run.tree.files);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_MOVED_TO);
  ProgramRun first(dir.path(), run.args);
  bool seen = false;
  alignas(inotify_event) char buffer[8192];
  while (!seen && first.Running()) {
    pollfd fd{watch, POLLIN, 0};
    if (poll(&fd, 1, 20) <= 0) continue;
    ssize_t n = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; n > 0 && at < n;) {
      auto* event = reinterpret_cast<inotify_event*>(buffer + at);
      if (event->len > 0 && std::string(event->name) == "ADDREFS$.$$$") seen = true;
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  ASSERT_TRUE(seen && first.Signal(SIGSTOP)) << "the first run ended before it could be held";
  BinaryResult second = RunBinary(dir, run.args);
  first.Signal(SIGCONT);
  BinaryResult r = first.Wait();
  EXPECT_EQ(second.exit_code, 1) << second.output;
  EXPECT_NE(second.output.find(kBusyCause), std::string::npos) << second.output;
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadFiles(dir.path()), run.expect.rewritten);
}

// What is planted under one of the run's names.
enum class Planted { kLinkToAFile, kDanglingLink, kNamedPipe };

struct PlantCase {
  const char* label;
  const char* name;
  Planted what;
};

void PrintTo(const PlantCase& c, std::ostream* os) {
  *os << c.label;
}

class OwnFilesPlanted : public ::testing::TestWithParam<PlantCase> {};

// The run ends with error 5 naming the file; the link's target (a file
// outside the tree) is untouched or, for a dangling link, never made; every
// help source and the top-most file is its original or its complete rewrite.
TEST_P(OwnFilesPlanted, IsRefusedWithAccessDeniedAndNothingIsWrittenThroughIt) {
  static const CompleteRun run = MakeSmallRun();
  const PlantCase& c = GetParam();
  ScratchDir outside;
  const std::string precious = "not the program's\r\n";
  outside.Write("target.txt", precious);
  const fs::path target =
      outside.path() / (c.what == Planted::kDanglingLink ? "none" : "target.txt");
  ScratchDir dir;
  WriteFiles(dir.path(), run.tree.files);
  const fs::path planted = dir.path() / c.name;
  if (c.what == Planted::kNamedPipe) {
    ASSERT_EQ(mkfifo(planted.c_str(), 0644), 0);
  } else {
    fs::create_symlink(target, planted);
  }

  ProgramRun program(dir.path(), run.args);
  const double start = NowSeconds();
  while (program.Running() && NowSeconds() - start < 30) SleepSeconds(0.02);
  ASSERT_FALSE(program.Running()) << "the run blocked on " << c.name;
  BinaryResult r = program.Wait();

  EXPECT_EQ(r.exit_code, 5) << r.output;
  EXPECT_NE(r.output.find("Runtime error 5 (file access denied)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(std::string("\"") + c.name + "\""), std::string::npos) << r.output;
  EXPECT_EQ(outside.List(), std::vector<std::string>{"target.txt"});
  EXPECT_EQ(outside.Read("target.txt"), precious);
  struct stat st;
  ASSERT_EQ(lstat(planted.c_str(), &st), 0);
  EXPECT_TRUE(c.what == Planted::kNamedPipe ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode))
      << c.name << " must stay what was planted";
  fs::remove(planted);
  auto now = ReadFiles(dir.path());
  auto problems = TreeProblems(run.expect, now);
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

INSTANTIATE_TEST_SUITE_P(
    OwnFiles, OwnFilesPlanted,
    ::testing::Values(PlantCase{"WorkFileLink", "ADDREFS$.$$$", Planted::kLinkToAFile},
                      PlantCase{"WorkFileDanglingLink", "ADDREFS$.$$$", Planted::kDanglingLink},
                      PlantCase{"TopRewriteLink", "TORVANEL.$$$", Planted::kLinkToAFile},
                      PlantCase{"DuplicateFileLink", "TORVANEL.DUP", Planted::kLinkToAFile},
                      PlantCase{"DuplicateFilePipe", "TORVANEL.DUP", Planted::kNamedPipe},
                      PlantCase{"LogLink", "TORVANEL.LOG", Planted::kLinkToAFile},
                      PlantCase{"LogPipe", "TORVANEL.LOG", Planted::kNamedPipe},
                      PlantCase{"NewTopicsWorkFileLink", "NEWXREFS.$$$", Planted::kLinkToAFile},
                      PlantCase{"NewTopicsLink", "NEWXREFS.TXT", Planted::kLinkToAFile},
                      PlantCase{"NewTopicsDanglingLink", "NEWXREFS.TXT", Planted::kDanglingLink}),
    [](const ::testing::TestParamInfo<PlantCase>& info) { return info.param.label; });

// What stands under the name NEWXREFS.TXT that is no regular file.
enum class Special { kNamedPipe, kDirectory, kSocket };

struct SpecialCase {
  const char* label;
  Special what;
};

void PrintTo(const SpecialCase& c, std::ostream* os) {
  *os << c.label;
}

// Makes `what` under `path`; true when it was made.
bool MakeSpecial(Special what, const fs::path& path) {
  switch (what) {
    case Special::kNamedPipe:
      return mkfifo(path.c_str(), 0644) == 0;
    case Special::kDirectory:
      return mkdir(path.c_str(), 0755) == 0;
    case Special::kSocket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.native().size() >= sizeof address.sun_path) return false;
      std::strcpy(address.sun_path, path.c_str());
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0) return false;
      const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(fd);  // the socket's name stays
      return bound;
    }
  }
  return false;
}

bool IsSpecial(Special what, const fs::path& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  switch (what) {
    case Special::kNamedPipe:
      return S_ISFIFO(st.st_mode);
    case Special::kDirectory:
      return S_ISDIR(st.st_mode);
    case Special::kSocket:
      return S_ISSOCK(st.st_mode);
  }
  return false;
}

class OwnFilesSpecialNewTopics : public ::testing::TestWithParam<SpecialCase> {};

// NEWXREFS.TXT that is no regular file is never renamed over: the run ends
// with access denied where it would put the new text in its place. By then
// every help source is rewritten, the new text is complete in NEWXREFS.$$$
// and ADDREFS$.$$$ is empty; the top-most file is as it was and
// TORVANEL.$$$ never made.
TEST_P(OwnFilesSpecialNewTopics, IsRefusedWithAccessDeniedAndStaysWhatItWas) {
  if (TestingWindowsProgram() && GetParam().what != Special::kDirectory) {
    GTEST_SKIP() << "named pipes and sockets of the file system are POSIX matters";
  }
  static const CompleteRun run = [] {
    HelpTreeShape shape;
    shape.files = 6;
    shape.topics_per_file = 12;
    shape.shared_methods = 8;
    shape.seed = 3;
    return RunToCompletion(MakeHelpTree(shape), {"/E", "/N"});
  }();
  ASSERT_TRUE(run.expect.rewritten.count("NEWXREFS.TXT")) << "the tree must have duplicates";
  const SpecialCase& c = GetParam();
  ScratchDir dir;
  WriteFiles(dir.path(), run.tree.files);
  const fs::path special = dir.path() / "NEWXREFS.TXT";
  ASSERT_TRUE(MakeSpecial(c.what, special));

  ProgramRun program(dir.path(), run.args);
  const double start = NowSeconds();
  while (program.Running() && NowSeconds() - start < 30) SleepSeconds(0.02);
  ASSERT_FALSE(program.Running()) << "the run blocked on NEWXREFS.TXT";
  BinaryResult r = program.Wait();

  EXPECT_EQ(r.exit_code, 5) << r.output;
  EXPECT_NE(r.output.find("\nRuntime error 5 (file access denied) renaming \"NEWXREFS.$$$\" to "
                          "\"NEWXREFS.TXT\".\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(IsSpecial(c.what, special)) << "NEWXREFS.TXT must stay what it was";
  std::map<std::string, std::string> expected = run.expect.rewritten;
  expected["ADDREFS$.$$$"] = "";  // made for a next help source, kept as any early end keeps it
  expected["NEWXREFS.$$$"] = expected.at("NEWXREFS.TXT");
  expected.erase("NEWXREFS.TXT");
  expected[run.tree.top_name] = run.tree.files.at(run.tree.top_name);
  EXPECT_EQ(ReadFiles(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(OwnFiles, OwnFilesSpecialNewTopics,
                         ::testing::Values(SpecialCase{"NamedPipe", Special::kNamedPipe},
                                           SpecialCase{"Directory", Special::kDirectory},
                                           SpecialCase{"Socket", Special::kSocket}),
                         [](const ::testing::TestParamInfo<SpecialCase>& info) {
                           return info.param.label;
                         });

mode_t ModeOf(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// A work file that a failed run leaves behind is readable by its owner alone,
// even when an earlier run left it open to all;
// a replaced file gets its own mode back, and a new NEWXREFS.TXT the mode of
// any new file.
TEST(OwnFilesMode, WorkFilesArePrivateAndReplacedFilesKeepTheirMode) {
  const CompleteRun run = MakeSmallRun();
  {
    ScratchDir dir;
    WriteFiles(dir.path(), run.tree.files);
    dir.Write("ADDREFS$.$$$", "left by an earlier run\r\n");
    ASSERT_EQ(chmod((dir.path() / "ADDREFS$.$$$").c_str(), 0666), 0);
    fs::remove(dir.path() / run.tree.index_name);
    BinaryResult r = RunBinary(dir, run.args);
    ASSERT_EQ(r.exit_code, 1) << r.output;
    EXPECT_EQ(ModeOf(dir.path() / "ADDREFS$.$$$"), 0600u);
    EXPECT_EQ(dir.Read("ADDREFS$.$$$"), "");
  }
  ScratchDir dir;
  WriteFiles(dir.path(), run.tree.files);
  const std::string private_source = run.tree.sources.front();
  ASSERT_EQ(chmod((dir.path() / private_source).c_str(), 0640), 0);
  ASSERT_EQ(chmod((dir.path() / run.tree.top_name).c_str(), 0604), 0);
  BinaryResult r = RunBinary(dir, run.args);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadFiles(dir.path()), run.expect.rewritten);
  EXPECT_EQ(ModeOf(dir.path() / private_source), 0640u);
  EXPECT_EQ(ModeOf(dir.path() / run.tree.top_name), 0604u);
  EXPECT_EQ(ModeOf(dir.path() / "NEWXREFS.TXT"), 0666u & ~CurrentUmask());
}

// The run's own names, each of which an earlier run (or another user) may have left a file
// under.
const char* const kOwnNames[] = {"ADDREFS$.$$$", "TORVANEL.$$$", "NEWXREFS.$$$", "TORVANEL.DUP",
                                 "TORVANEL.LOG"};

// A hard link planted under each of the run's names is not written through: the file it
// shares its inode with keeps its text, and the run makes new files of its own.
TEST(OwnFilesFresh, AHardLinkUnderARunNameIsNotWrittenThrough) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "hard links are planted the POSIX way";
  const CompleteRun run = MakeSmallRun();
  ScratchDir outside;
  ScratchDir dir;
  WriteFiles(dir.path(), run.tree.files);
  const std::string precious = "someone else's text\r\n";
  for (const char* name : kOwnNames) {
    outside.Write(name, precious);
    fs::create_hard_link(outside.path() / name, dir.path() / name);
  }
  BinaryResult r = RunBinary(dir, run.args);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const char* name : kOwnNames) {
    EXPECT_EQ(outside.Read(name), precious) << name << " was written through";
    EXPECT_EQ(fs::hard_link_count(outside.path() / name), 1u) << name;
  }
  EXPECT_EQ(ReadFiles(dir.path()), run.expect.rewritten);
}

// A descriptor that was opened on a leftover work file before the run reads the leftover's
// text afterwards, never the rewrite of a private help source.
TEST(OwnFilesFresh, ADescriptorOnALeftoverWorkFileReadsNoNewText) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "descriptors are held the POSIX way";
  const CompleteRun run = MakeSmallRun();
  ScratchDir dir;
  WriteFiles(dir.path(), run.tree.files);
  ASSERT_EQ(chmod((dir.path() / run.tree.sources.front()).c_str(), 0600), 0);
  const std::string leftover = "left by an earlier run\r\n";
  dir.Write("ADDREFS$.$$$", leftover);
  ASSERT_EQ(chmod((dir.path() / "ADDREFS$.$$$").c_str(), 0644), 0);
  const int held = open((dir.path() / "ADDREFS$.$$$").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  BinaryResult r = RunBinary(dir, run.args);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::string seen(1 << 16, '\0');
  const ssize_t got = pread(held, seen.data(), seen.size(), 0);
  close(held);
  ASSERT_GE(got, 0);
  seen.resize(static_cast<size_t>(got));
  EXPECT_EQ(seen, leftover);
  EXPECT_EQ(ReadFiles(dir.path()), run.expect.rewritten);
}

// A read-only file left under one of the run's names stands in no run's way: the run makes
// a new file of its own there, with the mode of any new file.
TEST(OwnFilesFresh, AReadOnlyLeftoverIsMadeAnew) {
  const CompleteRun run = MakeSmallRun();
  ScratchDir dir;
  WriteFiles(dir.path(), run.tree.files);
  for (const char* name : kOwnNames) {
    dir.Write(name, "left over from an earlier run\r\n");
    ASSERT_EQ(chmod((dir.path() / name).c_str(), 0444), 0);
  }
  ChildSetup setup;
  setup.unprivileged = true;
  if (RunningAsRoot()) OpenTreeToEveryone(dir.path());
  for (const char* name : kOwnNames) ASSERT_EQ(chmod((dir.path() / name).c_str(), 0444), 0);
  BinaryResult r = RunProgram(dir.path(), run.args, setup);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadFiles(dir.path()), run.expect.rewritten);
  if (!TestingWindowsProgram()) {
    EXPECT_EQ(ModeOf(dir.path() / "TORVANEL.LOG"), 0666u & ~CurrentUmask());
  }
}

// A run refused at a read-only help source leaves a work file that is still private and
// in no one's way: the next run, once the file may be written, completes.
TEST(OwnFilesFresh, AWorkFileLeftAtAReadOnlyHelpSourceStopsNoLaterRun) {
  const CompleteRun run = MakeSmallRun();
  ScratchDir dir;
  WriteFiles(dir.path(), run.tree.files);
  const fs::path refused = dir.path() / run.tree.sources[1];
  ASSERT_EQ(chmod(refused.c_str(), 0444), 0);
  BinaryResult first = RunBinary(dir, run.args);
  ASSERT_EQ(first.exit_code, 5) << first.output;
  EXPECT_NE(first.output.find("Runtime error 5 (file access denied) renaming \"ADDREFS$.$$$\""),
            std::string::npos)
      << first.output;
  if (!TestingWindowsProgram()) {
    EXPECT_EQ(ModeOf(dir.path() / "ADDREFS$.$$$"), 0600u)
        << "the work file gets the help source's mode only when it is to replace it";
  }
  ASSERT_EQ(chmod(refused.c_str(), 0644), 0);
  BinaryResult second = RunBinary(dir, run.args);
  EXPECT_EQ(second.exit_code, 0) << second.output;
  std::map<std::string, std::string> expected = run.expect.rewritten;
  EXPECT_EQ(ReadFiles(dir.path()), expected);
}

}  // namespace

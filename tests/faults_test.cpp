// Never losing a file: the built program killed at many moments, stopped by
// signals, writing past a file-size limit, meeting read-only files and
// directories and running out of memory; and the program in this process
// with every file operation failing in turn. After each, every help source
// and the top-most file is its original or its complete rewrite.
//
// TORVANEL_LONG_FAULTS=1 runs the long form (more kills and signals).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "kit/files/dos_file.h"
#include "kit/files/posix_write_behind.h"
#include "kit/platform.h"
#include "run/run_reset.h"
#include "run/run_sequence.h"
#include "state/run_state.h"
#include "support/binary_run.h"
#include "support/failing_alloc.h"
#include "support/fault_run.h"
#include "support/help_tree.h"
#include "test_support/faulty_file_system.h"
#include "test_support/platform_scope.h"

namespace fs = std::filesystem;

namespace {

// A tree, the files a complete run gives, and how long that run took.
struct Prepared {
  TreeExpectation expect;
  double clean_seconds = 0;
  std::string clean_output;
};

Prepared Prepare(const std::map<std::string, std::string>& files,
                 const std::vector<std::string>& rewritable, const std::vector<std::string>& args) {
  Prepared p;
  p.expect.original = files;
  p.expect.rewritable.insert(rewritable.begin(), rewritable.end());
  ScratchDir dir;
  WriteFiles(dir.path(), files);
  double start = NowSeconds();
  BinaryResult r = RunProgram(dir.path(), args);
  p.clean_seconds = NowSeconds() - start;
  EXPECT_EQ(r.exit_code, 0) << r.output;
  p.clean_output = r.output;
  p.expect.rewritten = ReadFiles(dir.path());
  return p;
}

std::vector<std::string> Rewritable(const HelpTree& tree) {
  std::vector<std::string> names = tree.sources;
  names.push_back(tree.top_name);
  return names;
}

// The generated tree of the kill and signal tests: big enough that a run
// takes a while, with help sources in a subdirectory, long lines, old
// reference lines, duplicate methods and unused index items.
HelpTree KillTree() {
  HelpTreeShape shape;
  shape.files = 320;
  shape.topics_per_file = 120;
  shape.text_lines = 2;
  shape.shared_methods = 300;
  shape.extra_index_lines = 3000;
  shape.long_line_every = 40;
  shape.subdirectory = true;
  shape.seed = 7;
  return MakeHelpTree(shape);
}

// Runs the program in a fresh copy of the tree and sends `signal` after
// `delay` seconds.
struct SignalOutcome {
  BinaryResult result;
  bool sent = false;
  int term_signal = 0;
  std::vector<std::string> problems;
  int rewritten = 0;
};

SignalOutcome SignalAt(const Prepared& p, const std::vector<std::string>& args, int signal,
                       double delay) {
  SignalOutcome o;
  ScratchDir dir;
  WriteFiles(dir.path(), p.expect.original);
  ProgramRun run(dir.path(), args);
  SleepSeconds(delay);
  o.sent = run.Signal(signal);
  o.result = run.Wait();
  o.term_signal = run.TermSignal();
  auto now = ReadFiles(dir.path());
  o.problems = TreeProblems(p.expect, now);
  o.rewritten = CountRewritten(p.expect, now);
  return o;
}

// Runs the program in a fresh copy of the tree and kills it as soon as a file
// named `name` appears in the current directory (created or renamed there).
SignalOutcome KillWhenCreated(const Prepared& p, const std::vector<std::string>& args,
                              const std::string& name) {
  SignalOutcome o;
  ScratchDir dir;
  WriteFiles(dir.path(), p.expect.original);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_MOVED_TO);
  ProgramRun run(dir.path(), args);
  alignas(inotify_event) char buffer[8192];
  bool seen = false;
  while (!seen && run.Running()) {
    pollfd fd{watch, POLLIN, 0};
    if (poll(&fd, 1, 20) <= 0) continue;
    ssize_t n = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; n > 0 && at < n;) {
      auto* event = reinterpret_cast<inotify_event*>(buffer + at);
      if (event->len > 0 && name == event->name) seen = true;
      at += sizeof(inotify_event) + event->len;
    }
  }
  if (seen) o.sent = run.Signal(SIGKILL);
  close(watch);
  o.result = run.Wait();
  o.term_signal = run.TermSignal();
  auto now = ReadFiles(dir.path());
  o.problems = TreeProblems(p.expect, now);
  o.rewritten = CountRewritten(p.expect, now);
  return o;
}

// ---------------------------------------------------------------------------
// SIGKILL at many moments.

TEST(FaultsKill, SigkillAtMomentsSpreadOverTheRunLosesNoFile) {
  const HelpTree tree = KillTree();
  const std::vector<std::string> args = {tree.top_name, tree.index_name, "/E", "/N", "/L", "/D"};
  const Prepared p = Prepare(tree.files, Rewritable(tree), args);
  ASSERT_EQ(CountRewritten(p.expect, p.expect.rewritten), static_cast<int>(tree.sources.size()) + 1)
      << "every help source and the top-most file must change in a complete run";

  const int kills = LongFaults() ? 60 : 6;
  int landed = 0, mid_walk = 0;
  for (int i = 0; i < kills; ++i) {
    const double moment = p.clean_seconds * (i + 0.5) / kills;
    SignalOutcome o = SignalAt(p, args, SIGKILL, moment);
    EXPECT_TRUE(o.problems.empty()) << "SIGKILL after " << moment << " s:" << Joined(o.problems);
    if (o.sent && o.term_signal == SIGKILL) ++landed;
    if (o.rewritten > 0 && o.rewritten <= static_cast<int>(tree.sources.size())) ++mid_walk;
  }
  // On a busy machine a kill may come after a short run has ended; enough of
  // them must land for the test to mean something.
  EXPECT_GE(landed, kills / 3) << "kills must come while the program runs";
  EXPECT_GE(mid_walk, 1) << "some kill must come in the middle of the include walk";
}

TEST(FaultsKill, SigkillAsTheLateFilesAppearLosesNoFile) {
  const HelpTree tree = KillTree();
  const std::vector<std::string> args = {tree.top_name, tree.index_name, "/E", "/N", "/L", "/D"};
  const Prepared p = Prepare(tree.files, Rewritable(tree), args);
  const int rounds = LongFaults() ? 5 : 1;
  for (int round = 0; round < rounds; ++round) {
    for (const char* name : {"NEWXREFS.TXT", "TORVANEL.$$$", "ADDREFS$.$$$"}) {
      SignalOutcome o = KillWhenCreated(p, args, name);
      EXPECT_TRUE(o.sent) << name << " never appeared";
      EXPECT_TRUE(o.problems.empty())
          << "SIGKILL when " << name << " appeared:" << Joined(o.problems);
    }
  }
}

// ---------------------------------------------------------------------------
// SIGTERM, SIGHUP and SIGINT during a window-mode run (no terminal here; the
// terminal's restoration is tested where there is one).

TEST(FaultsSignals, TermHupAndIntEndTheRunAndLoseNoFile) {
  const HelpTree tree = KillTree();
  const std::vector<std::string> args = {tree.top_name, tree.index_name, "/N", "/L"};
  const Prepared p = Prepare(tree.files, Rewritable(tree), args);
  const int moments = LongFaults() ? 12 : 2;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    for (int i = 0; i < moments; ++i) {
      // Early enough in the run that the program is still working.
      const double moment = p.clean_seconds * (0.1 + 0.6 * i / std::max(1, moments - 1));
      SignalOutcome o = SignalAt(p, args, signal, moment);
      EXPECT_TRUE(o.problems.empty())
          << strsignal(signal) << " after " << moment << " s:" << Joined(o.problems);
      // A run may still finish in the moment the signal is sent; it then has
      // rewritten everything.
      if (o.sent && o.result.exit_code == 0) {
        EXPECT_EQ(o.rewritten, static_cast<int>(tree.sources.size()) + 1)
            << strsignal(signal) << " after " << moment << " s must end the run\n"
            << o.result.output;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Writes that fail: a file-size limit while each kind of file is written.

// `files` help sources F1.TXT ... of `topics` topics each, every topic the
// method Init of an object of its own (so each one leaves a duplicate
// record); `unused` index items that no topic uses; a BIG.TXT help source of
// about `big` bytes; and `padding` bytes of comment lines in the top-most file.
struct SmallTree {
  std::map<std::string, std::string> files;
  std::vector<std::string> rewritable;
  size_t record_bytes = 0;  // what TORVANEL.DUP holds after the walk
};

SmallTree MakeSmallTree(int files, int topics, int unused, size_t big, size_t padding) {
  SmallTree t;
  std::string top = "; Top-most file\r\n!TOPIC 1 Contents\r\n\x02Contents\r\n;\r\n";
  while (top.size() < padding) {
    top += "; " + std::string(70, 'x') + "\r\n";
  }
  std::string index = "Manual index\r\n\r\n";
  int number = 100;
  for (int f = 1; f <= files; ++f) {
    std::string name = "F" + std::to_string(f) + ".TXT";
    std::string text = "; unit F" + std::to_string(f) + "\r\n";
    for (int k = 0; k < topics; ++k) {
      std::string object = "Obj" + std::to_string(f) + "x" + std::to_string(k);
      text += "!TOPIC " + std::to_string(number) + " Init\r\n\x02Init\x05" + object +
              "\x05\r\nMakes the object.\r\n;\r\n";
      index += "{1} 2-" + std::to_string(100 + k) + " Init F" + std::to_string(f) + " " + object +
               "\r\n";
      t.record_bytes += ("INIT~" + object + "~" + std::to_string(number) + "\r\n").size();
      ++number;
    }
    top += "!INCLUDE " + name + "\r\n";
    t.files[name] = text;
    t.rewritable.push_back(name);
  }
  if (big > 0) {
    std::string text = "!TOPIC 9 Init\r\n\x02Init\x05Giant\x05\r\n";
    while (text.size() < big) text += "A long text about the giant object, line after line.\r\n";
    text += ";\r\n";
    index += "{3} 1-001 Init F0 Giant\r\n";
    top += "!INCLUDE BIG.TXT\r\n";
    t.files["BIG.TXT"] = text;
    t.rewritable.push_back("BIG.TXT");
  }
  for (int u = 0; u < unused; ++u) {
    index += "{2} 3-" + std::to_string(u % 1000) + " Unused" + std::to_string(u) + " F1 Gone\r\n";
  }
  t.files["TOP.TXT"] = top;
  t.rewritable.push_back("TOP.TXT");
  t.files["MANUAL.IDX"] = index;
  return t;
}

size_t Size(const std::map<std::string, std::string>& files, const std::string& name) {
  auto it = files.find(name);
  return it == files.end() ? 0 : it->second.size();
}

enum class Written { kHelpSource, kRecords, kListing, kNewTopics, kLog, kTopFile };

struct FileSizeCase {
  const char* name;
  int files, topics, unused;
  size_t big, padding;
  std::vector<std::string> switches;
  Written target;
  const char* reported;  // the file the report must name (in quotes)
};

void PrintTo(const FileSizeCase& c, std::ostream* os) {
  *os << c.name;
}

class FaultsFileSize : public testing::TestWithParam<FileSizeCase> {};

TEST_P(FaultsFileSize, WriteErrorNamesTheFileAndKeepsEveryHelpSource) {
  const FileSizeCase& c = GetParam();
  SmallTree t = MakeSmallTree(c.files, c.topics, c.unused, c.big, c.padding);
  std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N"};
  args.insert(args.end(), c.switches.begin(), c.switches.end());
  const Prepared p = Prepare(t.files, t.rewritable, args);
  const auto& done = p.expect.rewritten;

  // The sizes the files reach; the limit lies between the target's and that
  // of every file written before it or alongside it.
  size_t largest_source = 0;
  for (const std::string& name : t.rewritable) {
    if (name != "TOP.TXT" && !(c.target == Written::kHelpSource && name == "BIG.TXT")) {
      largest_source = std::max(largest_source, Size(done, name));
    }
  }
  size_t target = 0;
  size_t before = largest_source;
  switch (c.target) {
    case Written::kHelpSource:
      target = Size(done, "BIG.TXT");
      before = std::max(before, t.record_bytes);
      break;
    case Written::kRecords:
      target = t.record_bytes;
      break;
    case Written::kListing:
      target = Size(done, "TORVANEL.DUP");
      before = std::max(before, t.record_bytes);
      break;
    case Written::kNewTopics:
      target = Size(done, "NEWXREFS.TXT");
      before = std::max(before, t.record_bytes);
      break;
    case Written::kLog:
      target = Size(done, "TORVANEL.LOG");
      before = std::max(before, t.record_bytes);
      break;
    case Written::kTopFile:
      target = Size(done, "TOP.TXT");
      before = std::max({before, t.record_bytes, Size(done, "NEWXREFS.TXT")});
      break;
  }
  ASSERT_GT(target, before + 1000)
      << "the tree must make the target the first file to pass the limit";
  const long limit = static_cast<long>((target + before) / 2);

  ScratchDir dir;
  WriteFiles(dir.path(), t.files);
  ChildSetup setup;
  setup.file_size_limit = limit;
  BinaryResult r = RunProgram(dir.path(), args, setup);
  EXPECT_EQ(r.exit_code, 101) << r.output;
  EXPECT_NE(r.output.find("101"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(std::string("\"") + c.reported + "\""), std::string::npos)
      << "the report must name " << c.reported << ":\n"
      << r.output;
  auto now = ReadFiles(dir.path());
  EXPECT_TRUE(TreeProblems(p.expect, now).empty()) << Joined(TreeProblems(p.expect, now));
  if (c.target == Written::kHelpSource) {
    EXPECT_EQ(now["BIG.TXT"], t.files["BIG.TXT"]);
  }
  if (c.target == Written::kTopFile) {
    EXPECT_EQ(now["TOP.TXT"], t.files["TOP.TXT"]);
    EXPECT_EQ(CountRewritten(p.expect, now), static_cast<int>(t.rewritable.size()) - 1)
        << "every help source was rewritten before the top-most file";
  }
  if (c.target != Written::kHelpSource && c.target != Written::kRecords &&
      c.target != Written::kLog) {
    EXPECT_EQ(now["TOP.TXT"], t.files["TOP.TXT"]) << "the top-most file changes last";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultsFileSize,
    testing::Values(
        FileSizeCase{"HelpSource",
                     10,
                     5,
                     0,
                     200000,
                     0,
                     {},
                     Written::kHelpSource,
                     "ADDREFS$.$$$\" (the rewrite of \"BIG.TXT"},
        FileSizeCase{"DuplicateRecords", 30, 30, 0, 0, 0, {}, Written::kRecords, "TORVANEL.DUP"},
        FileSizeCase{
            "DuplicateListing", 30, 30, 0, 0, 0, {"/D"}, Written::kListing, "TORVANEL.DUP"},
        FileSizeCase{"NewTopics", 30, 30, 0, 0, 0, {}, Written::kNewTopics, "NEWXREFS.TXT"},
        FileSizeCase{"Log", 10, 5, 3000, 0, 0, {"/L"}, Written::kLog, "TORVANEL.LOG"},
        FileSizeCase{"TopFile",
                     10,
                     5,
                     0,
                     0,
                     100000,
                     {},
                     Written::kTopFile,
                     "TORVANEL.$$$\" (the rewrite of \"TOP.TXT"}),
    [](const testing::TestParamInfo<FileSizeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Read-only files and directories: access denied, exit code 5. Root ignores
// permission bits, so as root the program runs as the unprivileged user
// 65534 over a tree opened to everyone.

struct ReadOnlyCase {
  const char* name;
  const char* path;  // made read-only ("." is the current directory)
  bool directory;
  bool before_run;  // false: the path is a file the run creates, made read-only beforehand
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) {
  *os << c.name;
}

class FaultsReadOnly : public testing::TestWithParam<ReadOnlyCase> {};

TEST_P(FaultsReadOnly, AccessDeniedEndsWithFiveAndKeepsEveryHelpSource) {
  const ReadOnlyCase& c = GetParam();
  SmallTree t = MakeSmallTree(4, 5, 10, 0, 0);
  // Two help sources in a subdirectory.
  for (const char* moved : {"F3.TXT", "F4.TXT"}) {
    std::string name = std::string("HELP/") + moved;
    t.files[name] = t.files[moved];
    t.files.erase(moved);
    std::replace(t.rewritable.begin(), t.rewritable.end(), std::string(moved), name);
    std::string& top = t.files["TOP.TXT"];
    top.replace(top.find(std::string("!INCLUDE ") + moved), 9 + strlen(moved),
                std::string("!INCLUDE HELP\\") + moved);
  }
  if (!c.before_run) t.files[c.path] = "left over from an earlier run\r\n";
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N", "/L"};
  const Prepared p = Prepare(t.files, t.rewritable, args);

  ScratchDir dir;
  WriteFiles(dir.path(), t.files);
  ChildSetup setup;
  setup.unprivileged = true;
  if (RunningAsRoot()) OpenTreeToEveryone(dir.path());
  const fs::path target = dir.path() / c.path;
  fs::permissions(target,
                  c.directory
                      ? fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec
                      : fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  BinaryResult r = RunProgram(dir.path(), args, setup);
  fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(r.exit_code, 5) << r.output;
  EXPECT_NE(r.output.find("Runtime error 5 "), std::string::npos) << r.output;
  auto now = ReadFiles(dir.path());
  EXPECT_TRUE(TreeProblems(p.expect, now).empty()) << Joined(TreeProblems(p.expect, now));
  if (c.before_run && !c.directory) {
    EXPECT_EQ(now[c.path], t.files[c.path]) << "a read-only file is not replaced";
  }
  if (c.before_run && !c.directory && std::string(c.path) != "TOP.TXT") {
    // The run ends at the help source, before NEWXREFS.TXT and the top-most file.
    EXPECT_EQ(now["TOP.TXT"], t.files["TOP.TXT"]);
    EXPECT_FALSE(now.count("NEWXREFS.TXT"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultsReadOnly,
    testing::Values(ReadOnlyCase{"HelpDirectory", "HELP", true, true},
                    ReadOnlyCase{"CurrentDirectory", ".", true, true},
                    ReadOnlyCase{"HelpSource", "F2.TXT", false, true},
                    ReadOnlyCase{"HelpSourceInSubdirectory", "HELP/F4.TXT", false, true},
                    ReadOnlyCase{"TopFile", "TOP.TXT", false, true},
                    // A read-only TORVANEL.DUP or TORVANEL.LOG is made anew (own_files_test).
                    ReadOnlyCase{"OldNewTopics", "NEWXREFS.TXT", false, false}),
    [](const testing::TestParamInfo<ReadOnlyCase>& info) { return std::string(info.param.name); });

TEST(FaultsReadOnly, TheUnprivilegedUserReallyMeetsPermissionBits) {
  // Without this, a run as root would pass the cases above for the wrong reason.
  ScratchDir dir;
  dir.Write("TOP.TXT", "!INCLUDE A.TXT\r\n");
  dir.Write("A.TXT", "!TOPIC 1 A\r\n");
  if (RunningAsRoot()) OpenTreeToEveryone(dir.path());
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  ChildSetup setup;
  setup.unprivileged = true;
  BinaryResult r = RunProgram(dir.path(), {"TOP.TXT", "X.IDX", "/E", "/N"}, setup);
  fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(r.exit_code, 5) << r.output;
  EXPECT_FALSE(dir.Exists("ADDREFS$.$$$"));
}

// ---------------------------------------------------------------------------
// Memory that runs out: an address-space limit that the index does not fit in.

#if defined(__SANITIZE_ADDRESS__)
#define TORVANEL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVANEL_UNDER_ASAN 1
#endif
#endif

TEST(FaultsMemory, AnIndexThatDoesNotFitGivesOutOfMemory) {
#ifdef TORVANEL_UNDER_ASAN
  GTEST_SKIP() << "an address-space limit breaks AddressSanitizer's shadow memory";
#else
  // Names of seven characters are their own keys, so every line is an entry.
  const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string index;
  for (int i = 0; i < 600000; ++i) {
    std::string method;
    for (int k = 0, n = i; k < 5; ++k, n /= 36) method += digits[n % 36];
    index += "{1} 1-001 " + method + " U ----\r\n";
  }
  SmallTree t = MakeSmallTree(3, 4, 0, 0, 0);
  TreeExpectation expect;
  expect.original = t.files;
  const long limit = 16L << 20;
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N"};
  ChildSetup setup;
  setup.address_space_limit = limit;
  {
    ScratchDir dir;
    WriteFiles(dir.path(), t.files);
    BinaryResult r = RunProgram(dir.path(), args, setup);
    ASSERT_EQ(r.exit_code, 0) << "the limit must leave room for a small run\n" << r.output;
  }
  t.files["MANUAL.IDX"] = index;
  expect.original = t.files;
  ScratchDir dir;
  WriteFiles(dir.path(), t.files);
  BinaryResult r = RunProgram(dir.path(), args, setup);
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find(" Cause of Termination: Out of memory."), std::string::npos) << r.output;
  auto now = ReadFiles(dir.path());
  EXPECT_TRUE(TreeProblems(expect, now).empty()) << Joined(TreeProblems(expect, now));
#endif
}

// ---------------------------------------------------------------------------
// Every file operation failing in turn, in this process.

// Makes a scratch directory the current directory for the scope's lifetime.
class InScratchDir {
 public:
  InScratchDir() : saved_(fs::current_path()) { fs::current_path(dir.path()); }
  ~InScratchDir() {
    std::error_code ec;
    fs::current_path(saved_, ec);
  }
  ScratchDir dir;

 private:
  fs::path saved_;
};

const char* OpName(FileOp op) {
  switch (op) {
    case FileOp::kOpenForRead:
      return "open";
    case FileOp::kCreateForWrite:
      return "create";
    case FileOp::kRead:
      return "read";
    case FileOp::kWrite:
      return "write";
    case FileOp::kClose:
      return "close";
    case FileOp::kRemove:
      return "remove";
    case FileOp::kReplace:
      return "replace";
    case FileOp::kKind:
      return "kind";
    case FileOp::kListDirectory:
      return "list";
    case FileOp::kStartWriteBack:
      return "start write-back";
    case FileOp::kSync:
      return "sync";
    case FileOp::kCopyAttributes:
      return "copy attributes";
    case FileOp::kResolveLink:
      return "resolve link";
    case FileOp::kSyncDirectory:
      return "sync directory";
    case FileOp::kLockDirectory:
      return "lock directory";
    case FileOp::kCreateUnnamed:
      return "create unnamed";
    case FileOp::kNameUnnamed:
      return "name";
  }
  return "?";
}

// Every file a successful Replace put in place was complete and on stable
// storage: the writer of its source had been synced and closed without error,
// and nothing was written to it after that.
std::vector<std::string> PartialReplacements(const std::vector<FileOpRecord>& log) {
  std::vector<std::string> problems;
  std::map<std::string, bool>
      closed;  // path of a written file: closed cleanly since its last write
  std::map<std::string, bool> synced;  // path of a written file: synced since its last write
  std::map<std::string, int> writers;  // open write handles per path
  for (const FileOpRecord& r : log) {
    switch (r.op) {
      case FileOp::kCreateForWrite:
      case FileOp::kCreateUnnamed:
        if (r.result == 0) {
          ++writers[r.path];
          closed[r.path] = false;
          synced[r.path] = false;
        }
        break;
      case FileOp::kNameUnnamed:
        // The unnamed file goes on under its name.
        if (r.result == 0) {
          writers[r.to] += std::exchange(writers[r.path], 0);
          closed[r.to] = closed[r.path];
          synced[r.to] = synced[r.path];
        }
        break;
      case FileOp::kWrite:
        closed[r.path] = false;
        synced[r.path] = false;
        break;
      case FileOp::kSync:
        if (r.result == 0) synced[r.path] = true;
        break;
      case FileOp::kClose:
        if (writers[r.path] > 0) {
          --writers[r.path];
          if (r.result == 0) closed[r.path] = true;
        }
        break;
      case FileOp::kReplace:
        if (r.result == 0 && !(closed.count(r.path) && closed[r.path])) {
          problems.push_back(r.path + " put over " + r.to + " before it was complete");
        }
        if (r.result == 0 && !(synced.count(r.path) && synced[r.path])) {
          problems.push_back(r.path + " put over " + r.to + " before it was synced");
        }
        break;
      default:
        break;
    }
  }
  return problems;
}

// The directories of a complete run's replaced files that were not synced
// after the last replacement in them.
std::vector<std::string> UnsyncedDirectories(const std::vector<FileOpRecord>& log) {
  std::set<std::string> pending;
  for (const FileOpRecord& r : log) {
    if (r.op == FileOp::kReplace && r.result == 0) {
      pending.insert(fs::path(r.to).parent_path().string());
    } else if (r.op == FileOp::kSyncDirectory && r.result == 0) {
      pending.erase(r.path);
    }
  }
  return std::vector<std::string>(pending.begin(), pending.end());
}

std::map<std::string, std::string> SmallRunTree() {
  SmallTree t = MakeSmallTree(3, 4, 5, 0, 0);
  t.files["HELP/SUB.TXT"] =
      "; in a subdirectory\r\n!TOPIC 50 Init\r\n\x02Init\x05Sub\x05\r\nText.\r\n"
      "Text Reference: \x02Volume 9, page 9-999\x02\r\n;\r\n!TOPIC 51 Done\r\n\x02Done\r\n;\r\n";
  t.files["TOP.TXT"] += "!include help\\sub.txt\r\n";
  t.files["MANUAL.IDX"] += "{4} 1-050 Init Sub Sub\r\n{5} 0-000 Done Sub ----\r\n";
  return t.files;
}

// How the in-process runs sync: at once, or behind the run (the work file's
// sync left under way while the next help source is read, as the real file
// system does on its helper thread).
// kBehindNamed syncs behind with named work files only, as on a file
// system that makes no unnamed files or whose syncs take no time: one
// replacement at a time under way, the next work file made once it is done.
enum class SyncMode { kAtOnce, kBehind, kBehindNamed };

std::string SyncModeName(const testing::TestParamInfo<SyncMode>& info) {
  switch (info.param) {
    case SyncMode::kAtOnce:
      return "SyncAtOnce";
    case SyncMode::kBehind:
      return "SyncBehind";
    case SyncMode::kBehindNamed:
      return "SyncBehindNamed";
  }
  return "?";
}

// Whether operation `r`, made after an injected failure, belongs to
// finishing the replacement that was under way when the run ended: the work
// file's sync, close and rename, and the next work file's creation.
bool FinishesTheReplacementUnderWay(const FileOpRecord& r) {
  // An unnamed work file's path carries a "#" and its number.
  const bool work_file = fs::path(r.path).filename().string().starts_with("ADDREFS$.$$$");
  return ((r.op == FileOp::kSync || r.op == FileOp::kCreateForWrite || r.op == FileOp::kReplace ||
           r.op == FileOp::kNameUnnamed || r.op == FileOp::kCopyAttributes) &&
          work_file) ||
         r.op == FileOp::kResolveLink;
}

class FaultsEveryOperation : public testing::TestWithParam<SyncMode> {};

TEST_P(FaultsEveryOperation, EachFailingOperationLeavesOriginalsOrCompleteRewrites) {
  const bool behind = GetParam() != SyncMode::kAtOnce;
  const std::map<std::string, std::string> files = SmallRunTree();
  const std::vector<std::string> rewritable = {"TOP.TXT", "F1.TXT", "F2.TXT", "F3.TXT",
                                               "HELP/SUB.TXT"};
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N", "/L", "/D"};
  const Prepared p = Prepare(files, rewritable, args);
  ASSERT_EQ(CountRewritten(p.expect, p.expect.rewritten), 5);

  bool completed = false;
  std::map<FileOp, int> failed_kinds;
  for (long n = 1; n < 5000 && !completed; ++n) {
    InScratchDir here;
    WriteFiles(here.dir.path(), files);
    PlatformScope platform;
    // The handles the run before left open are dropped here, not counted
    // among this run's operations.
    ResetRunState();
    FaultyFilesScope faults;
    if (behind) faults.files.SyncBehind();
    if (GetParam() == SyncMode::kBehindNamed) faults.files.NoUnnamedFiles();
    faults.files.FailOperation(n, kDosWriteFault);
    const int exit_code = RunTorvanel(args);
    auto now = ReadFiles(here.dir.path());
    if (faults.files.FirstFailure() == 0) {
      completed = true;
      EXPECT_EQ(exit_code, 0) << platform.display.text;
      EXPECT_EQ(now, p.expect.rewritten) << "the run without a failure is a complete run";
      auto partial = PartialReplacements(faults.files.Log());
      EXPECT_TRUE(partial.empty()) << Joined(partial);
      EXPECT_TRUE(UnsyncedDirectories(faults.files.Log()).empty())
          << "unsynced:" << Joined(UnsyncedDirectories(faults.files.Log()));
      EXPECT_GT(n, 20) << "a run makes many file operations";
      break;
    }
    const FileOpRecord& failed = *std::find_if(faults.files.Log().begin(), faults.files.Log().end(),
                                               [](const FileOpRecord& r) { return r.injected; });
    ++failed_kinds[failed.op];
    const std::string where = "operation " + std::to_string(n) + " (" + OpName(failed.op) + " " +
                              failed.path + (failed.to.empty() ? "" : " -> " + failed.to) + ")";
    EXPECT_EQ(exit_code, kDosWriteFault) << where << "\n" << platform.display.text;
    EXPECT_NE(platform.display.run_time_error.find("Runtime error 101"), std::string::npos)
        << where << ": " << platform.display.run_time_error;
    auto problems = TreeProblems(p.expect, now);
    EXPECT_TRUE(problems.empty()) << where << Joined(problems);
    auto partial = PartialReplacements(faults.files.Log());
    EXPECT_TRUE(partial.empty()) << where << Joined(partial);
    for (const FileOpRecord& r : faults.files.AfterFailure()) {
      EXPECT_TRUE(r.op == FileOp::kClose || r.op == FileOp::kKind ||
                  r.op == FileOp::kListDirectory || (behind && FinishesTheReplacementUnderWay(r)))
          << where << ": after the failure the run still did " << OpName(r.op) << " " << r.path;
    }
  }
  EXPECT_TRUE(completed);
  for (FileOp op :
       {FileOp::kOpenForRead, FileOp::kCreateForWrite, FileOp::kRead, FileOp::kWrite,
        FileOp::kClose, FileOp::kRemove, FileOp::kReplace, FileOp::kSync, FileOp::kCopyAttributes,
        FileOp::kResolveLink, FileOp::kSyncDirectory, FileOp::kLockDirectory}) {
    EXPECT_GT(failed_kinds[op], 0) << "no " << OpName(op) << " was made to fail";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, FaultsEveryOperation,
                         testing::Values(SyncMode::kAtOnce, SyncMode::kBehind,
                                         SyncMode::kBehindNamed),
                         SyncModeName);

// The number (as FailOperation counts) of the first operation of `log` that
// passes `pick`; 0 when none does. Look-ups of names are not counted.
long OperationNumber(const std::vector<FileOpRecord>& log,
                     const std::function<bool(const FileOpRecord&)>& pick_given) {
  // A copy: a pick that counts what it has seen starts from nothing each time.
  std::function<bool(const FileOpRecord&)> pick = pick_given;
  long n = 0;
  for (const FileOpRecord& r : log) {
    if (r.op == FileOp::kKind || r.op == FileOp::kListDirectory) continue;
    ++n;
    if (pick(r)) return n;
  }
  return 0;
}

// The name of the file that `r` is made on: an unnamed file's is the name
// it is made for.
std::string FileNameOf(const FileOpRecord& r) {
  const std::string name = fs::path(r.path).filename().string();
  return name.substr(0, name.find('#'));
}

bool Named(const FileOpRecord& r, FileOp op, const std::string& file) {
  return r.op == op && FileNameOf(r) == file;
}

// Picks the `nth` operation `op` on `file` (from 1).
std::function<bool(const FileOpRecord&)> NthNamed(FileOp op, const std::string& file, int nth) {
  return [op, file, nth, seen = 0](const FileOpRecord& r) mutable {
    return Named(r, op, file) && ++seen == nth;
  };
}

// One in-process run of `files` in a scratch directory.
struct InProcessRun {
  int exit_code = 0;
  std::string report;  // the run-time error report, or the console text of a fatal error
  std::string console;
  std::map<std::string, std::string> files;
  std::vector<FileOpRecord> log;
};

// `fail` picks the operation made to fail, if any; `prepare` adds to the
// scratch directory once `files` are written; `teach` sets up the faulty file
// system further before the run. `action`, when given, is done in the scratch
// directory just before the operation that `act_at` picks.
InProcessRun RunInProcess(const std::map<std::string, std::string>& files,
                          const std::vector<std::string>& args, SyncMode mode,
                          const std::function<bool(const FileOpRecord&)>& fail = nullptr,
                          const std::function<void(const fs::path&)>& prepare = nullptr,
                          const std::function<void(FaultyFileSystem&)>& teach = nullptr,
                          const std::function<bool(const FileOpRecord&)>& act_at = nullptr,
                          const std::function<void()>& action = nullptr) {
  long fail_at = 0;
  long action_at = 0;
  if (fail || act_at) {
    const InProcessRun clean = RunInProcess(files, args, mode, nullptr, prepare);
    if (fail) {
      fail_at = OperationNumber(clean.log, fail);
      EXPECT_GT(fail_at, 0) << "the operation to fail was never made";
    }
    if (act_at) {
      action_at = OperationNumber(clean.log, act_at);
      EXPECT_GT(action_at, 0) << "the operation to act at was never made";
    }
  }
  InScratchDir here;
  WriteFiles(here.dir.path(), files);
  if (prepare) prepare(here.dir.path());
  PlatformScope platform;
  ResetRunState();
  FaultyFilesScope faults;
  if (mode != SyncMode::kAtOnce) faults.files.SyncBehind();
  if (mode == SyncMode::kBehindNamed) faults.files.NoUnnamedFiles();
  if (fail_at > 0) faults.files.FailOperation(fail_at, kDosWriteFault);
  if (action_at > 0) faults.files.BeforeOperation(action_at, action);
  if (teach) teach(faults.files);
  InProcessRun run;
  run.exit_code = RunTorvanel(args);
  run.report = platform.display.run_time_error.empty() ? platform.display.text
                                                       : platform.display.run_time_error;
  run.console = platform.display.text;
  run.files = ReadFiles(here.dir.path());
  run.log = faults.files.Log();
  return run;
}

// The index of the first record of `log` that passes `pick`, or the size.
size_t Position(const std::vector<FileOpRecord>& log,
                const std::function<bool(const FileOpRecord&)>& pick) {
  return static_cast<size_t>(std::find_if(log.begin(), log.end(), pick) - log.begin());
}

TEST(FaultsSyncBehind, TheReplacementGoesOnWhileTheNextHelpSourceIsRead) {
  const std::map<std::string, std::string> files = SmallRunTree();
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N", "/L", "/D"};
  const InProcessRun at_once = RunInProcess(files, args, SyncMode::kAtOnce);
  const InProcessRun behind = RunInProcess(files, args, SyncMode::kBehind);
  ASSERT_EQ(at_once.exit_code, 0) << at_once.report;
  EXPECT_EQ(behind.exit_code, 0) << behind.report;
  EXPECT_EQ(behind.files, at_once.files);
  EXPECT_TRUE(PartialReplacements(behind.log).empty()) << Joined(PartialReplacements(behind.log));
  EXPECT_TRUE(UnsyncedDirectories(behind.log).empty());

  auto replace_f1 = [](const FileOpRecord& r) {
    return r.op == FileOp::kReplace && fs::path(r.to).filename() == "F1.TXT";
  };
  auto open_f2 = [](const FileOpRecord& r) { return Named(r, FileOp::kOpenForRead, "F2.TXT"); };
  EXPECT_LT(Position(at_once.log, replace_f1), Position(at_once.log, open_f2));
  EXPECT_GT(Position(behind.log, replace_f1), Position(behind.log, open_f2))
      << "the rename of F1.TXT's rewrite waits until F2.TXT is being read";
  EXPECT_LT(Position(behind.log, replace_f1), behind.log.size());
}

// The help sources of `log` (F1.TXT, F2.TXT...) in the order their
// replacements were renamed, and the most that were opened for reading and
// not yet renamed over at any one time.
struct HelpSourcesOnTheirWay {
  std::vector<std::string> renamed;
  size_t most_at_once = 0;
};

HelpSourcesOnTheirWay OnTheirWay(const std::vector<FileOpRecord>& log) {
  HelpSourcesOnTheirWay way;
  std::set<std::string> open;
  for (const FileOpRecord& r : log) {
    const std::string to = fs::path(r.to).filename().string();
    if (r.op == FileOp::kOpenForRead && r.result == 0 && FileNameOf(r).starts_with("F")) {
      open.insert(FileNameOf(r));
      way.most_at_once = std::max(way.most_at_once, open.size());
    } else if (r.op == FileOp::kReplace && r.result == 0 && to.starts_with("F")) {
      open.erase(to);
      way.renamed.push_back(to);
    }
  }
  return way;
}

// Twelve help sources: up to kMaxReplacementsUnderWay of them are read and
// written before the first is renamed, and the renames keep include order.
TEST(FaultsSyncBehind, SeveralHelpSourcesAreOnTheirWayAtOnceAndReplacedInOrder) {
  const SmallTree t = MakeSmallTree(12, 2, 0, 0, 0);
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N", "/L", "/D"};
  const InProcessRun at_once = RunInProcess(t.files, args, SyncMode::kAtOnce);
  const InProcessRun behind = RunInProcess(t.files, args, SyncMode::kBehind);
  ASSERT_EQ(at_once.exit_code, 0) << at_once.report;
  EXPECT_EQ(behind.exit_code, 0) << behind.report;
  EXPECT_EQ(behind.files, at_once.files);
  EXPECT_EQ(behind.console, at_once.console);
  EXPECT_TRUE(PartialReplacements(behind.log).empty()) << Joined(PartialReplacements(behind.log));
  EXPECT_TRUE(UnsyncedDirectories(behind.log).empty());

  std::vector<std::string> include_order;
  for (int f = 1; f <= 12; ++f) include_order.push_back("F" + std::to_string(f) + ".TXT");
  const HelpSourcesOnTheirWay way_at_once = OnTheirWay(at_once.log);
  const HelpSourcesOnTheirWay way_behind = OnTheirWay(behind.log);
  EXPECT_EQ(way_at_once.renamed, include_order);
  EXPECT_EQ(way_behind.renamed, include_order);
  EXPECT_EQ(way_at_once.most_at_once, 1u);
  // The one read while the most are under way, waiting for the oldest.
  EXPECT_EQ(way_behind.most_at_once, kMaxReplacementsUnderWay + 1);
  // Each work file but the first is made unnamed and named just before its rename.
  EXPECT_EQ(std::count_if(behind.log.begin(), behind.log.end(),
                          [](const FileOpRecord& r) { return r.op == FileOp::kNameUnnamed; }),
            12);
}

// A help source stays locked until its own rename, however many are on
// their way with it: another run that opens it then must find it held.
TEST(FaultsSyncBehind, AHelpSourceStaysLockedUntilItsOwnRename) {
  const SmallTree t = MakeSmallTree(5, 2, 0, 0, 0);
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N"};
  std::vector<std::string> held;
  auto look = [&held] {
    for (const char* name : {"F2.TXT", "F3.TXT", "F4.TXT", "F5.TXT"}) {
      const int fd = open(name, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) held.push_back(name);
      close(fd);
    }
  };
  auto rename_f2 = [](const FileOpRecord& r) {
    return r.op == FileOp::kReplace && fs::path(r.to).filename() == "F2.TXT";
  };
  const InProcessRun run =
      RunInProcess(t.files, args, SyncMode::kBehind, nullptr, nullptr, nullptr, rename_f2, look);
  EXPECT_EQ(run.exit_code, 0) << run.report;
  EXPECT_EQ(held, (std::vector<std::string>{"F2.TXT", "F3.TXT", "F4.TXT", "F5.TXT"}))
      << "just before F2.TXT is renamed over, it and the help sources read after it are held";
}

// `files` with a comment of at least `bytes` at the end of each help source
// (F1.TXT, F2.TXT...): so large a last part of a rewrite is written on the
// helper thread.
std::map<std::string, std::string> WithLongTails(std::map<std::string, std::string> files,
                                                 size_t bytes) {
  for (auto& [name, text] : files) {
    if (!name.starts_with("F")) continue;
    const size_t end = text.size() + bytes;
    while (text.size() < end) text += "; " + std::string(76, 'x') + "\r\n";
  }
  return files;
}

// A help source read again while its own replacement is under way (named
// twice, in another letter case, or through a link) gets its new text.
TEST(FaultsSyncBehind, AHelpSourceReadAgainGetsItsRewrite) {
  std::map<std::string, std::string> files = SmallRunTree();
  files["TOP.TXT"] =
      "!INCLUDE F1.TXT\r\n!INCLUDE LINK.TXT\r\n!INCLUDE F2.TXT\r\n!INCLUDE f2.txt\r\n"
      "!INCLUDE F2.TXT\r\n";
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N"};
  auto link = [](const fs::path& dir) { fs::create_symlink("F1.TXT", dir / "LINK.TXT"); };
  const InProcessRun at_once = RunInProcess(files, args, SyncMode::kAtOnce, nullptr, link);
  const InProcessRun behind = RunInProcess(files, args, SyncMode::kBehind, nullptr, link);
  EXPECT_EQ(at_once.exit_code, 0) << at_once.console;
  EXPECT_EQ(behind.exit_code, 0) << behind.console;
  EXPECT_EQ(behind.files, at_once.files);
  ASSERT_TRUE(at_once.files.count("F1.TXT"));
  EXPECT_NE(at_once.files.at("F1.TXT"), files.at("F1.TXT"));
}

// An include that is another spelling of NEWXREFS.TXT (or a link to it) rewrites the old
// NEWXREFS.TXT as a help source; the new one is written after it and stays.
class FaultsIncludedNewxrefs : public testing::TestWithParam<bool> {};

TEST_P(FaultsIncludedNewxrefs, IsRewrittenBeforeTheNewOneIsWritten) {
  std::map<std::string, std::string> files = SmallRunTree();
  const std::string old_topics = "!TOPIC 900 Old\r\n\x02Old\x02\r\n;\r\nOld text.\r\n";
  files["NEWXREFS.TXT"] = old_topics;
  // Each the last include of its run: its rewrite is the one still under way at the walk's end.
  files["TOP.TXT"] += GetParam() ? "!INCLUDE LINK.TXT\r\n" : "!INCLUDE .\\NEWXREFS.TXT\r\n";
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N"};
  auto link = [](const fs::path& dir) { fs::create_symlink("NEWXREFS.TXT", dir / "LINK.TXT"); };
  const InProcessRun at_once = RunInProcess(files, args, SyncMode::kAtOnce, nullptr, link);
  const InProcessRun behind = RunInProcess(files, args, SyncMode::kBehind, nullptr, link);
  ASSERT_EQ(at_once.exit_code, 0) << at_once.console;
  EXPECT_EQ(behind.exit_code, 0) << behind.console;
  EXPECT_EQ(behind.files, at_once.files);

  // The generated topics are those of a tree without the old file.
  std::map<std::string, std::string> plain = SmallRunTree();
  const InProcessRun fresh = RunInProcess(plain, args, SyncMode::kAtOnce);
  ASSERT_EQ(fresh.exit_code, 0) << fresh.console;
  ASSERT_TRUE(fresh.files.count("NEWXREFS.TXT"));
  EXPECT_EQ(at_once.files.at("NEWXREFS.TXT"), fresh.files.at("NEWXREFS.TXT"));

  // The program itself, whose sync goes on behind on a helper thread, leaves the same tree.
  if (GetParam() && TestingWindowsProgram()) return;  // a POSIX link is a plain file to it
  ScratchDir dir;
  WriteFiles(dir.path(), files);
  link(dir.path());
  const BinaryResult r = RunBinary(dir, args);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::map<std::string, std::string> left = ReadFiles(dir.path());
  EXPECT_EQ(left, at_once.files);
}

INSTANTIATE_TEST_SUITE_P(Spellings, FaultsIncludedNewxrefs, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ThroughALink" : "DotBackslash");
                         });

// How another program changes a help source while the run rewrites it.
struct EditCase {
  const char* name;
  std::function<void()> edit;  // run in the scratch directory
};

class FaultsEditDuringTheRun : public testing::TestWithParam<EditCase> {};

// An edit of F1.TXT saved while its rewrite is on its way to the disk is kept: F1.TXT is
// not replaced and the run ends there with a fatal cause that names it, whether the sync
// goes on behind the walk or not.
TEST_P(FaultsEditDuringTheRun, IsKeptAndEndsTheRunAtThatFile) {
  const std::map<std::string, std::string> files = SmallRunTree();
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N", "/D"};
  const InProcessRun clean = RunInProcess(files, args, SyncMode::kAtOnce);
  ASSERT_EQ(clean.exit_code, 0) << clean.console;
  auto at_sync = NthNamed(FileOp::kSync, "ADDREFS$.$$$", 1);
  const InProcessRun at_once = RunInProcess(files, args, SyncMode::kAtOnce, nullptr, nullptr,
                                            nullptr, at_sync, GetParam().edit);
  const InProcessRun behind = RunInProcess(files, args, SyncMode::kBehind, nullptr, nullptr,
                                           nullptr, at_sync, GetParam().edit);
  for (const InProcessRun* run : {&at_once, &behind}) {
    EXPECT_EQ(run->exit_code, 1) << run->console;
    EXPECT_NE(run->console.find(
                  " Cause of Termination: Can't replace F1.TXT, it was changed during the run."),
              std::string::npos)
        << run->console;
    std::map<std::string, std::string> expected = files;
    expected["F1.TXT"] = files.at("F1.TXT") + "; an edit\r\n";
    expected["ADDREFS$.$$$"] = clean.files.at("F1.TXT");  // the rewrite, not renamed
    ASSERT_TRUE(run->files.count("TORVANEL.DUP"));
    expected["TORVANEL.DUP"] = run->files.at("TORVANEL.DUP");
    EXPECT_EQ(run->files, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, FaultsEditDuringTheRun,
    testing::Values(EditCase{"AppendedInPlace",
                             [] {
                               std::ofstream out("F1.TXT", std::ios::binary | std::ios::app);
                               out << "; an edit\r\n";
                             }},
                    EditCase{"SavedAsANewFile",
                             [] {
                               const std::string text = ReadFiles(".").at("F1.TXT");
                               {
                                 std::ofstream out("F1.NEW", std::ios::binary);
                                 out << text << "; an edit\r\n";
                               }
                               fs::rename("F1.NEW", "F1.TXT");
                             }}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// A help source that another run holds (from another directory, say) is not rewritten:
// the run ends at it, with the help sources before it replaced and the rest as they were.
TEST(FaultsAnotherRun, HoldingAHelpSourceEndsTheRunAtIt) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "the other run's lock is taken the POSIX way";
  const std::map<std::string, std::string> files = SmallRunTree();
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N"};
  const InProcessRun clean = RunInProcess(files, args, SyncMode::kAtOnce);
  ASSERT_EQ(clean.exit_code, 0) << clean.console;
  ScratchDir dir;
  WriteFiles(dir.path(), files);
  const int other_run = open((dir.path() / "F2.TXT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other_run, 0);
  ASSERT_EQ(flock(other_run, LOCK_EX | LOCK_NB), 0);
  const BinaryResult r = RunBinary(dir, args);
  close(other_run);
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find(" Cause of Termination: Can't include F2.TXT, another run of TORVANEL "
                          "is rewriting it."),
            std::string::npos)
      << r.output;
  std::map<std::string, std::string> expected = files;
  expected["F1.TXT"] = clean.files.at("F1.TXT");
  expected["ADDREFS$.$$$"] = "";
  expected["TORVANEL.DUP"] = ReadFiles(dir.path()).at("TORVANEL.DUP");
  EXPECT_EQ(ReadFiles(dir.path()), expected);
}

// A file system of `bytes` for the lifetime of the object (a tmpfs; root only).
class SmallFileSystem {
 public:
  explicit SmallFileSystem(size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = mount("tmpfs", dir.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount(dir.path().c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  ScratchDir dir;

 private:
  bool mounted_ = false;
};

// On a disk of any size from too small to ample, a run either completes or ends with a
// full disk (101) and every file as it was or as a complete run rewrote it; and once a
// size is enough, every larger one is: a run never needs more room than one that frees
// each old file before it writes the next.
TEST(FaultsFullDisk, MoreRoomNeverMakesARunFail) {
  if (!RunningAsRoot() || TestingWindowsProgram()) GTEST_SKIP() << "mounts a tmpfs as root";
  {
    SmallFileSystem probe(1 << 20);
    if (!probe.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  SmallTree t = MakeSmallTree(4, 6, 0, 600 << 10, 0);
  // The large help source first: the room it frees must be free before the next ones.
  std::string& top = t.files["TOP.TXT"];
  top.erase(top.find("!INCLUDE BIG.TXT\r\n"));
  top.insert(top.find("!INCLUDE F1.TXT"), "!INCLUDE BIG.TXT\r\n");
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N", "/D"};
  const Prepared p = Prepare(t.files, t.rewritable, args);
  size_t tree_bytes = 0;
  for (const auto& [name, text] : t.files) tree_bytes += (text.size() + 4095) / 4096 * 4096;
  const size_t step = LongFaults() ? 4096 : 16384;
  bool enough_seen = false;
  size_t first_enough = 0;
  for (size_t room = tree_bytes; room < tree_bytes + (2 << 20); room += step) {
    SmallFileSystem disk(room);
    ASSERT_TRUE(disk.mounted());
    WriteFiles(disk.dir.path(), t.files);
    const BinaryResult r = RunProgram(disk.dir.path(), args);
    const auto now = ReadFiles(disk.dir.path());
    EXPECT_TRUE(TreeProblems(p.expect, now).empty())
        << room << " bytes:" << Joined(TreeProblems(p.expect, now));
    if (r.exit_code == 0) {
      if (!enough_seen) first_enough = room;
      enough_seen = true;
      EXPECT_EQ(CountRewritten(p.expect, now), CountRewritten(p.expect, p.expect.rewritten));
    } else {
      EXPECT_EQ(r.exit_code, kDosWriteFault) << room << " bytes: " << r.output;
      EXPECT_FALSE(enough_seen) << room << " bytes fail, " << first_enough << " were enough";
    }
  }
  EXPECT_TRUE(enough_seen);
}

// A run that ends early leaves the same files and report whether the sync
// of the help source before went on behind it or not: the replacement under
// way is finished first, or its own failure is the one reported.
struct EarlyEndCase {
  const char* name;
  bool missing_include;                           // the second include names no file: a fatal error
  std::function<bool(const FileOpRecord&)> fail;  // the operation made to fail, if any
  int exit_code;
  const char* report_part;
  // The console shows the same lines. A failure of the replacement itself
  // shows while the next help source is under way: its status line may come
  // before the report.
  bool same_console;
};

class FaultsEarlyEnd : public testing::TestWithParam<EarlyEndCase> {};

TEST_P(FaultsEarlyEnd, LeavesTheFilesOfARunThatSyncsAtOnce) {
  const EarlyEndCase& c = GetParam();
  std::map<std::string, std::string> files = SmallRunTree();
  if (c.missing_include) {
    files["TOP.TXT"] = "!INCLUDE F1.TXT\r\n!INCLUDE MISSING.TXT\r\n!INCLUDE F2.TXT\r\n";
  }
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N", "/D"};
  const InProcessRun at_once = RunInProcess(files, args, SyncMode::kAtOnce, c.fail);
  EXPECT_EQ(at_once.exit_code, c.exit_code) << at_once.report;
  EXPECT_NE(at_once.report.find(c.report_part), std::string::npos) << at_once.report;
  for (SyncMode mode : {SyncMode::kBehind, SyncMode::kBehindNamed}) {
    const InProcessRun behind = RunInProcess(files, args, mode, c.fail);
    EXPECT_EQ(behind.exit_code, at_once.exit_code);
    EXPECT_EQ(behind.report, at_once.report);
    if (c.same_console) {
      EXPECT_EQ(behind.console, at_once.console);
    }
    EXPECT_EQ(behind.files, at_once.files);
    EXPECT_TRUE(behind.files.count("ADDREFS$.$$$")) << "the work file stays after an early end";
  }
}

const EarlyEndCase kEarlyEnds[] = {
    {"ReadOfTheNextHelpSourceFails", false,
     [](const FileOpRecord& r) { return Named(r, FileOp::kRead, "F2.TXT"); }, kDosWriteFault,
     "reading \"F2.TXT\"", true},
    {"SyncOfTheFirstRewriteFails", false,
     [](const FileOpRecord& r) { return Named(r, FileOp::kSync, "ADDREFS$.$$$"); }, kDosWriteFault,
     "syncing \"ADDREFS$.$$$\" (the rewrite of \"F1.TXT\")", false},
    {"CloseOfTheFirstRewriteFails", false,
     [](const FileOpRecord& r) { return Named(r, FileOp::kClose, "ADDREFS$.$$$"); }, kDosWriteFault,
     "closing \"ADDREFS$.$$$\" (the rewrite of \"F1.TXT\")", false},
    {"RenameOfTheFirstRewriteFails", false,
     [](const FileOpRecord& r) { return Named(r, FileOp::kReplace, "ADDREFS$.$$$"); },
     kDosWriteFault, "renaming \"ADDREFS$.$$$\" to \"F1.TXT\"", false},
    {"DuplicateRecordWriteFails", false,
     [](const FileOpRecord& r) { return Named(r, FileOp::kWrite, "TORVANEL.DUP"); }, kDosWriteFault,
     "writing \"TORVANEL.DUP\"", true},
    // The last help source (HELP\SUB.TXT) is replaced, or the run has ended at it, before
    // NEWXREFS.TXT is written and the top-most file rewritten.
    {"SyncOfTheLastRewriteFails", false, NthNamed(FileOp::kSync, "ADDREFS$.$$$", 4), kDosWriteFault,
     "syncing \"ADDREFS$.$$$\" (the rewrite of \"help\\sub.txt\")", false},
    {"RenameOfTheLastRewriteFails", false,
     [](const FileOpRecord& r) {
       return r.op == FileOp::kReplace && fs::path(r.to).filename() == "SUB.TXT";
     },
     kDosWriteFault, "renaming \"ADDREFS$.$$$\" to \"help\\sub.txt\"", false},
    {"IncludeNotFound", true, nullptr, 1, "Can't include MISSING.TXT, not found.", true},
    {"SyncFailsBeforeAnIncludeNotFound", true,
     [](const FileOpRecord& r) { return Named(r, FileOp::kSync, "ADDREFS$.$$$"); }, kDosWriteFault,
     "syncing \"ADDREFS$.$$$\" (the rewrite of \"F1.TXT\")", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, FaultsEarlyEnd, testing::ValuesIn(kEarlyEnds),
                         [](const testing::TestParamInfo<EarlyEndCase>& info) {
                           return std::string(info.param.name);
                         });

// A file system that keeps no locks: the run cannot keep a second run out,
// so it ends before it creates or changes any file.
TEST(FaultsNoLocks, ADirectoryThatCannotBeLockedEndsTheRunAtOnce) {
  const std::map<std::string, std::string> files = SmallRunTree();
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N", "/L", "/D"};
  const InProcessRun run = RunInProcess(files, args, SyncMode::kAtOnce, nullptr, nullptr,
                                        [](FaultyFileSystem& f) { f.NoLocks(); });
  EXPECT_EQ(run.exit_code, 1) << run.console;
  EXPECT_NE(run.console.find(" Cause of Termination: The current directory cannot be locked, so "
                             "TORVANEL cannot run here.\r\n"),
            std::string::npos)
      << run.console;
  EXPECT_EQ(run.files, files) << "no file may be created or changed";
  for (const FileOpRecord& r : run.log) {
    EXPECT_TRUE(r.op == FileOp::kOpenForRead || r.op == FileOp::kClose || r.op == FileOp::kKind ||
                r.op == FileOp::kListDirectory || r.op == FileOp::kLockDirectory)
        << "the run still did " << OpName(r.op) << " " << r.path;
  }
}

// A device that fails as the run looks for a file: the look-up's error ends
// the run with its run-time error report, never as "not found". What a run
// has done before that look-up stays done; nothing after it is begun.
struct LookUpCase {
  const char* name;
  const char* failing;  // the file whose look-ups fail
  const char* report;
  // The help sources rewritten by then; every other original is kept.
  std::vector<std::string> rewritten;
  // The run's own files left by then; the work file left empty.
  std::vector<std::string> own_files;
};

void PrintTo(const LookUpCase& c, std::ostream* os) {
  *os << c.name;
}

class FaultsLookUp : public testing::TestWithParam<LookUpCase> {};

TEST_P(FaultsLookUp, AnIoErrorIsTheRunTimeErrorOfTheLookUp) {
  const LookUpCase& c = GetParam();
  const std::map<std::string, std::string> files = SmallRunTree();
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N", "/D"};
  const InProcessRun complete = RunInProcess(files, args, SyncMode::kAtOnce);
  ASSERT_EQ(complete.exit_code, 0) << complete.report;
  std::map<std::string, std::string> expected = files;
  for (const std::string& name : c.rewritten) expected[name] = complete.files.at(name);
  for (const std::string& name : c.own_files) expected[name] = "";
  for (SyncMode mode : {SyncMode::kAtOnce, SyncMode::kBehind}) {
    const InProcessRun run =
        RunInProcess(files, args, mode, nullptr, nullptr,
                     [&c](FaultyFileSystem& f) { f.FailLookUpsOf(c.failing, kDosReadFault); });
    EXPECT_EQ(run.exit_code, kDosReadFault) << run.console;
    EXPECT_EQ(run.report, c.report) << run.console;
    EXPECT_EQ(run.files, expected);
  }
}

const LookUpCase kLookUps[] = {
    {"TopMostFile", "TOP.TXT", "Runtime error 100 (disk read error) finding \"TOP.TXT\".", {}, {}},
    {"IndexFile",
     "MANUAL.IDX",
     "Runtime error 100 (disk read error) finding \"MANUAL.IDX\".",
     {},
     {"ADDREFS$.$$$", "TORVANEL.DUP"}},
    {"SecondHelpSource",
     "F2.TXT",
     "Runtime error 100 (disk read error) finding \"F2.TXT\".",
     {"F1.TXT"},
     {"ADDREFS$.$$$", "TORVANEL.DUP"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FaultsLookUp, testing::ValuesIn(kLookUps),
                         [](const testing::TestParamInfo<LookUpCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Runs one after another in this process on the machine's own file system,
// whose helper thread syncs behind the run: what a failed run leaves must not
// reach the next one.

// What the helper thread's writes and syncs do in these tests: each fails
// with EIO while its flag is set, and the descriptor of every sync is noted.
struct JobFailures {
  std::atomic<bool> writes{false};
  std::atomic<bool> syncs{false};
  // While above 0, each write fails with ENOSPC, as on a full disk, and
  // counts it down.
  std::atomic<int> writes_without_room{0};
  std::mutex mutex;
  std::vector<int> synced;  // the descriptor of each sync asked for, in order
};

JobFailures& Jobs() {
  static JobFailures* jobs = new JobFailures;  // the helper thread may ask at any time
  return *jobs;
}

int CheckJob(int fd, bool sync) {
  JobFailures& jobs = Jobs();
  if (sync) {
    std::lock_guard<std::mutex> lock(jobs.mutex);
    jobs.synced.push_back(fd);
  }
  if (!sync && jobs.writes_without_room.fetch_sub(1) > 0) return ENOSPC;
  return (sync ? jobs.syncs.load() : jobs.writes.load()) ? EIO : 0;
}

// Sets the check of the helper thread's jobs for the scope's lifetime.
class JobCheckScope {
 public:
  JobCheckScope() {
    Jobs().writes = false;
    Jobs().syncs = false;
    Jobs().writes_without_room = 0;
    TakeSynced();
    SetBackgroundJobCheck(&CheckJob);
  }
  ~JobCheckScope() { SetBackgroundJobCheck(nullptr); }
  JobCheckScope(const JobCheckScope&) = delete;
  JobCheckScope& operator=(const JobCheckScope&) = delete;

  // The descriptors synced since the last call.
  std::vector<int> TakeSynced() {
    std::vector<int> synced;
    std::lock_guard<std::mutex> lock(Jobs().mutex);
    synced.swap(Jobs().synced);
    return synced;
  }
};

// Puts `files`, and nothing else, in `dir`.
void ResetDirectory(const fs::path& dir, const std::map<std::string, std::string>& files) {
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) fs::remove_all(entry);
  WriteFiles(dir, files);
}

// One run in the current directory on the machine's own file system.
InProcessRun RunOnOwnFiles(const fs::path& dir, const std::vector<std::string>& args) {
  PlatformScope platform;
  ResetRunState();
  InProcessRun run;
  run.exit_code = RunTorvanel(args);
  run.report = platform.display.run_time_error.empty() ? platform.display.text
                                                       : platform.display.run_time_error;
  run.console = platform.display.text;
  run.files = ReadFiles(dir);
  return run;
}

// The files in `dir` that a descriptor of this process is open on.
std::vector<std::string> FilesOpenIn(const fs::path& dir) {
  const std::string prefix = fs::canonical(dir).string() + "/";
  std::vector<std::string> open;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (!ec && target.compare(0, prefix.size(), prefix) == 0) open.push_back(target);
  }
  return open;
}

TEST(FaultsRunAfterRun, AFailedSyncIsNotToldOfTheNextFileUnderItsDescriptor) {
  const std::map<std::string, std::string> files = WithLongTails(SmallRunTree(), 100000);
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N", "/L", "/D"};
  const InProcessRun clean = RunInProcess(files, args, SyncMode::kAtOnce);
  ASSERT_EQ(clean.exit_code, 0) << clean.report;
  const InProcessRun write_fails =
      RunInProcess(files, args, SyncMode::kAtOnce,
                   [](const FileOpRecord& r) { return Named(r, FileOp::kWrite, "ADDREFS$.$$$"); });

  InScratchDir here;
  JobCheckScope jobs;
  // The last write of F1.TXT's rewrite fails, and its sync too: the write's
  // failure is the one reported.
  WriteFiles(here.dir.path(), files);
  Jobs().writes = true;
  Jobs().syncs = true;
  const InProcessRun failed = RunOnOwnFiles(here.dir.path(), args);
  EXPECT_EQ(failed.exit_code, kDosWriteFault);
  EXPECT_EQ(failed.report,
            "Runtime error 101 (disk write error) writing \"ADDREFS$.$$$\" (the rewrite of "
            "\"F1.TXT\").");
  EXPECT_EQ(failed.files, write_fails.files);
  const std::vector<int> first_syncs = jobs.TakeSynced();
  ASSERT_FALSE(first_syncs.empty()) << "the rewrite of F1.TXT was synced behind the run";

  Jobs().writes = false;
  Jobs().syncs = false;
  ResetDirectory(here.dir.path(), files);
  const InProcessRun next = RunOnOwnFiles(here.dir.path(), args);
  const std::vector<int> next_syncs = jobs.TakeSynced();
  // Several syncs go on at once: they end in any order.
  ASSERT_NE(std::find(next_syncs.begin(), next_syncs.end(), first_syncs.front()), next_syncs.end())
      << "a work file of the next run has the failed one's descriptor number";
  EXPECT_EQ(next.exit_code, 0) << next.report;
  EXPECT_EQ(next.files, clean.files);
}

// The helper thread's writes find the disk full: the run makes room (the
// replacements under way finished, their old files closed) and writes the
// rest, its sync after it, and ends as a run with room to spare.
TEST(FaultsRunAfterRun, AWriteThatFindsTheDiskFullIsDoneOnceTheRunHasMadeRoom) {
  SmallTree t = MakeSmallTree(12, 2, 0, 0, 0);
  t.files = WithLongTails(t.files, 100000);
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N", "/L", "/D"};
  const InProcessRun clean = RunInProcess(t.files, args, SyncMode::kAtOnce);
  ASSERT_EQ(clean.exit_code, 0) << clean.report;
  InScratchDir here;
  JobCheckScope jobs;
  for (int full : {1, 3, 1000}) {
    ResetDirectory(here.dir.path(), t.files);
    Jobs().writes_without_room = full;
    const InProcessRun run = RunOnOwnFiles(here.dir.path(), args);
    EXPECT_EQ(run.exit_code, 0) << full << " writes without room: " << run.report;
    EXPECT_EQ(run.files, clean.files) << full << " writes without room";
    EXPECT_LT(Jobs().writes_without_room.load(), full) << "no write found the disk full";
    EXPECT_FALSE(jobs.TakeSynced().empty());
  }
}

TEST(FaultsRunAfterRun, TheResetClosesTheHelpSourceOfAReplacementThatNeverCame) {
  const std::map<std::string, std::string> files = SmallRunTree();
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N"};
  const InProcessRun sync_fails =
      RunInProcess(files, args, SyncMode::kAtOnce,
                   [](const FileOpRecord& r) { return Named(r, FileOp::kSync, "ADDREFS$.$$$"); });

  InScratchDir here;
  JobCheckScope jobs;
  // F1.TXT is read through and closed for its replacement, whose sync fails.
  WriteFiles(here.dir.path(), files);
  Jobs().syncs = true;
  const InProcessRun failed = RunOnOwnFiles(here.dir.path(), args);
  EXPECT_EQ(failed.exit_code, kDosWriteFault);
  EXPECT_EQ(failed.report,
            "Runtime error 101 (disk write error) syncing \"ADDREFS$.$$$\" (the rewrite of "
            "\"F1.TXT\").");
  EXPECT_EQ(failed.files, sync_fails.files);
  EXPECT_EQ(failed.files.at("F1.TXT"), files.at("F1.TXT"));

  ResetRunState();
  EXPECT_EQ(FilesOpenIn(here.dir.path()), std::vector<std::string>{})
      << "no descriptor of the failed run stays open";
}

// ---------------------------------------------------------------------------
// Allocations failing in turn, each in a child of this process, so that a
// crash is seen as one.

struct AllocationOutcome {
  bool exited = false;  // ended by exit, not by a signal
  int exit_code = 0;
  int term_signal = 0;
  bool allocation_failed = false;  // the armed allocation was reached
  std::string console;             // what the run wrote to its console
};

// Runs the program with `args` in `dir` in a child, with the `n`-th
// allocation of at least `min_size` bytes failing.
AllocationOutcome RunWithFailingAllocation(const fs::path& dir,
                                           const std::vector<std::string>& args, long n,
                                           size_t min_size) {
  AllocationOutcome o;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return o;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    std::error_code ec;
    fs::current_path(dir, ec);
    std::string report;
    {
      PlatformScope platform;
      FailAllocation(n, min_size);
      const int code = RunTorvanel(args);
      const bool failed = AllocationFailed();
      FailAllocation(0);
      report = (failed ? "F" : "N") + platform.display.text;
      for (size_t done = 0; done < report.size();) {
        ssize_t w = write(pipe_fds[1], report.data() + done, report.size() - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
      }
      close(pipe_fds[1]);
      // Ends as main does: the static objects, the run's files among them,
      // are destroyed.
      std::exit(code);
    }
  }
  close(pipe_fds[1]);
  std::string got;
  char buffer[4096];
  ssize_t r;
  while ((r = read(pipe_fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, r);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  o.exited = WIFEXITED(status);
  o.exit_code = o.exited ? WEXITSTATUS(status) : 0;
  o.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (!got.empty()) {
    o.allocation_failed = got[0] == 'F';
    o.console = got.substr(1);
  }
  return o;
}

// Each allocation of at least `min_size` bytes failing in turn ends the run
// with "Out of memory." and exit code 1 (or lets it complete), never with a
// crash, and every help source is its original or its complete rewrite.
void SweepFailingAllocations(size_t min_size, long stride) {
  const std::map<std::string, std::string> files = SmallRunTree();
  const std::vector<std::string> rewritable = {"TOP.TXT", "F1.TXT", "F2.TXT", "F3.TXT",
                                               "HELP/SUB.TXT"};
  const std::vector<std::string> args = {"TOP.TXT", "MANUAL.IDX", "/E", "/N", "/L", "/D"};
  const Prepared p = Prepare(files, rewritable, args);
  bool completed = false;
  int out_of_memory = 0;
  for (long n = 1; n < 200000 && !completed; n += stride) {
    ScratchDir dir;
    WriteFiles(dir.path(), files);
    const AllocationOutcome o = RunWithFailingAllocation(dir.path(), args, n, min_size);
    const std::string where = "allocation " + std::to_string(n) + "\n" + o.console;
    ASSERT_TRUE(o.exited) << "ended by signal " << o.term_signal << " at " << where;
    auto now = ReadFiles(dir.path());
    if (!o.allocation_failed) {
      completed = true;
      EXPECT_EQ(o.exit_code, 0) << where;
      EXPECT_EQ(now, p.expect.rewritten) << "the run without a failure is a complete run";
      break;
    }
    if (o.exit_code == 0) {
      EXPECT_EQ(now, p.expect.rewritten)
          << "a run that got over the failure is complete, at " << where;
      continue;
    }
    ++out_of_memory;
    EXPECT_EQ(o.exit_code, 1) << where;
    EXPECT_NE(o.console.find(" Cause of Termination: Out of memory"), std::string::npos) << where;
    auto problems = TreeProblems(p.expect, now);
    EXPECT_TRUE(problems.empty()) << where << Joined(problems);
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(out_of_memory, 0) << "no failed allocation ended a run";
}

// The large buffers: the index reader's, each work file's (created anew
// after every help source), NEWXREFS.TXT's and the sort's.
TEST(FaultsMemory, EachLargeBufferFailingEndsWithOutOfMemory) {
  SweepFailingAllocations(kTextBufferSize, 1);
}

TEST(FaultsMemory, AllocationsFailingInTurnNeverCrash) {
  SweepFailingAllocations(0, LongFaults() ? 1 : 37);
}

}  // namespace

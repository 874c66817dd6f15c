// Power cuts: the built program runs on a scratch XFS file system on a loop
// device, which is shut down without writing its log (what a power cut leaves
// of it) at moments during and right after the run. After mounting it again,
// every help source, the top-most file and NEWXREFS.TXT is its original or its
// complete rewrite, and after a run that ended with exit code 0 every one is
// its complete rewrite.
//
// Needs root, a loop device and the XFS tools; the test says why and skips
// where any is missing. TORVANEL_LONG_FAULTS=1 cuts at many more moments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/binary_run.h"
#include "support/fault_run.h"
#include "support/help_tree.h"

namespace fs = std::filesystem;

namespace {

// The full path of system tool `name`, or "" when it is not installed.
std::string Tool(const std::string& name) {
  std::vector<std::string> dirs = {"/usr/sbin", "/sbin", "/usr/bin", "/bin"};
  if (const char* path = std::getenv("PATH")) {
    std::string all = path;
    for (size_t at = 0; at <= all.size();) {
      size_t end = all.find(':', at);
      if (end == std::string::npos) end = all.size();
      if (end > at) dirs.push_back(all.substr(at, end - at));
      at = end + 1;
    }
  }
  for (const std::string& dir : dirs) {
    fs::path candidate = fs::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A scratch XFS file system on a loop device, mounted below a scratch
// directory. The destructor unmounts it, detaches the loop device and removes
// the image, whatever happened before.
class XfsScratch {
 public:
  XfsScratch() {
    if (geteuid() != 0) {
      why_not_ = "needs root to attach a loop device and mount a file system";
      return;
    }
    for (const char* name : {"mkfs.xfs", "xfs_io", "losetup", "mount", "umount"}) {
      tools_[name] = Tool(name);
      if (tools_[name].empty()) {
        why_not_ = std::string(name) + " is not installed (the XFS tools come with xfsprogs)";
        return;
      }
    }
    std::string pattern = (fs::temp_directory_path() / "torvanel-xfs.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      why_not_ = "no scratch directory";
      return;
    }
    base_ = pattern;
    image_ = base_ / "image";
    mount_point_ = base_ / "mnt";
    fs::create_directory(mount_point_);
    {
      int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      bool sized = fd >= 0 && ftruncate(fd, 512L << 20) == 0;
      if (fd >= 0) close(fd);
      if (!sized) {
        why_not_ = "cannot make the image file";
        return;
      }
    }
    BinaryResult made = RunCommand({tools_["mkfs.xfs"], "-q", "-f", image_.string()});
    if (made.exit_code != 0) {
      why_not_ = "mkfs.xfs failed: " + made.output;
      return;
    }
    BinaryResult loop = RunCommand({tools_["losetup"], "--find", "--show", image_.string()});
    if (loop.exit_code != 0 || loop.output.rfind("/dev/", 0) != 0) {
      why_not_ = "no loop device: " + loop.output;
      return;
    }
    device_ = Trimmed(loop.output);
    if (!Mount()) why_not_ = "mounting " + device_ + " failed: " + last_output_;
  }

  ~XfsScratch() {
    if (mounted_) Unmount();
    if (mounted_) RunCommand({tools_["umount"], "-l", mount_point_.string()});
    if (!device_.empty()) RunCommand({tools_["losetup"], "-d", device_});
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
  }
  XfsScratch(const XfsScratch&) = delete;
  XfsScratch& operator=(const XfsScratch&) = delete;

  /// Empty when the file system is mounted and ready, else why not.
  const std::string& why_not() const { return why_not_; }
  const fs::path& mount_point() const { return mount_point_; }

  /// Shuts the file system down at once, without writing its log: what is
  /// not yet on the disk is lost, as in a power cut.
  bool CutPower() {
    BinaryResult r = RunCommand({tools_["xfs_io"], "-x", "-c", "shutdown", mount_point_.string()});
    last_output_ = r.output;
    return r.exit_code == 0;
  }

  /// Unmounts and mounts again, which replays what reached the log.
  bool Remount() { return Unmount() && Mount(); }

  const std::string& last_output() const { return last_output_; }

 private:
  bool Mount() {
    BinaryResult r = RunCommand({tools_["mount"], "-t", "xfs", device_, mount_point_.string()});
    last_output_ = r.output;
    mounted_ = r.exit_code == 0;
    return mounted_;
  }

  bool Unmount() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      BinaryResult r = RunCommand({tools_["umount"], mount_point_.string()});
      last_output_ = r.output;
      if (r.exit_code == 0) {
        mounted_ = false;
        return true;
      }
      SleepSeconds(0.1);  // a process that had files open there may still be ending
    }
    return false;
  }

  std::map<std::string, std::string> tools_;
  std::string why_not_;
  fs::path base_, image_, mount_point_;
  std::string device_;
  bool mounted_ = false;
  std::string last_output_;
};

// Writes `files` below `dir` and puts them on the disk, so that the cut can
// take nothing of the originals.
void WriteDurably(const fs::path& dir, const std::map<std::string, std::string>& files) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  WriteFiles(dir, files);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(syncfs(fd), 0);
  close(fd);
}

// Another program on the machine syncs a file of its own: the file system's
// log, with every rename the run made so far, goes to the disk (as it also
// does every few seconds by itself), but not the data of other files.
void SyncAnotherFile(const fs::path& mount_point) {
  int fd = open((mount_point / "other-program.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "x", 1), 1);
  ASSERT_EQ(fsync(fd), 0);
  close(fd);
}

// Waits until a file named `name` is created or renamed into `dir`, or the
// run ends; true when it appeared.
bool WaitForName(ProgramRun& run, const fs::path& dir, const std::string& name) {
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) return false;
  inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO);
  alignas(inotify_event) char buffer[8192];
  bool seen = false;
  while (!seen && run.Running()) {
    pollfd fd{watch, POLLIN, 0};
    if (poll(&fd, 1, 10) <= 0) continue;
    ssize_t n = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; n > 0 && at < n;) {
      auto* event = reinterpret_cast<inotify_event*>(buffer + at);
      if (event->len > 0 && name == event->name) seen = true;
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  return seen;
}

// When the power goes.
struct Moment {
  enum Kind { kAfterDelay, kWhenNameAppears, kAfterExit, kAfterExitAndAnotherSync } kind;
  double delay = 0;  // kAfterDelay: seconds after the start
  std::string name;  // kWhenNameAppears

  static Moment Of(Kind kind) { return Moment{kind, 0, {}}; }
  static Moment After(double seconds) { return Moment{kAfterDelay, seconds, {}}; }
  static Moment When(const std::string& appears) { return Moment{kWhenNameAppears, 0, appears}; }
  std::string Describe() const {
    switch (kind) {
      case kAfterDelay:
        return std::to_string(delay) + " s after the start";
      case kWhenNameAppears:
        return "when " + name + " appeared";
      case kAfterExit:
        return "right after the run ended";
      case kAfterExitAndAnotherSync:
        return "after the run ended and another program synced a file";
    }
    return {};
  }
};

struct CutOutcome {
  std::vector<std::string> problems;
  bool ended_with_zero = false;  // the run had ended with 0 before the cut
  int rewritten = 0;
};

CutOutcome CutAt(XfsScratch& xfs, const TreeExpectation& expect,
                 const std::vector<std::string>& args, const Moment& moment) {
  CutOutcome o;
  const fs::path dir = xfs.mount_point() / "tree";
  WriteDurably(dir, expect.original);
  {
    ProgramRun run(dir, args);
    switch (moment.kind) {
      case Moment::kAfterDelay:
        SleepSeconds(moment.delay);
        break;
      case Moment::kWhenNameAppears:
        WaitForName(run, dir, moment.name);
        break;
      case Moment::kAfterExit:
      case Moment::kAfterExitAndAnotherSync:
        while (run.Running()) SleepSeconds(0.005);
        break;
    }
    const bool ended = !run.Running();
    BinaryResult before_cut;
    if (ended) before_cut = run.Wait();
    if (moment.kind == Moment::kAfterExitAndAnotherSync) SyncAnotherFile(xfs.mount_point());
    EXPECT_TRUE(xfs.CutPower()) << "shutdown failed: " << xfs.last_output();
    BinaryResult r = ended ? before_cut : run.Wait();
    o.ended_with_zero = ended && r.exit_code == 0;
    if (ended) {
      EXPECT_EQ(r.exit_code, 0) << r.output;
    }
  }
  if (!xfs.Remount()) {
    o.problems.push_back("the file system did not mount again: " + xfs.last_output());
    return o;
  }
  auto now = ReadFiles(dir);
  o.problems = TreeProblems(expect, now);
  o.rewritten = CountRewritten(expect, now);
  return o;
}

TEST(FaultsPowerCut, EveryFileIsItsOriginalOrItsRewriteAfterACutAtAnyMoment) {
  XfsScratch xfs;
  if (!xfs.why_not().empty()) GTEST_SKIP() << "no scratch XFS file system: " << xfs.why_not();

  HelpTreeShape shape;
  shape.files = 240;
  shape.topics_per_file = 100;
  shape.text_lines = 2;
  shape.shared_methods = 200;
  shape.extra_index_lines = 1000;
  shape.subdirectory = true;
  shape.seed = 11;
  HelpTree tree = MakeHelpTree(shape);
  tree.files["NEWXREFS.TXT"] = "; left by an earlier run\r\n";
  const std::vector<std::string> args = {tree.top_name, tree.index_name, "/E", "/N", "/L", "/D"};

  TreeExpectation expect;
  expect.original = tree.files;
  expect.rewritable.insert(tree.sources.begin(), tree.sources.end());
  expect.rewritable.insert(tree.top_name);
  expect.rewritable.insert("NEWXREFS.TXT");
  {
    ScratchDir elsewhere;
    WriteFiles(elsewhere.path(), tree.files);
    BinaryResult r = RunBinary(elsewhere, args);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    expect.rewritten = ReadFiles(elsewhere.path());
  }
  const int all = static_cast<int>(expect.rewritable.size());
  ASSERT_EQ(CountRewritten(expect, expect.rewritten), all) << "a complete run changes every one";

  // The run's length on this file system, for the moments in between.
  double clean_seconds = 0;
  {
    const fs::path dir = xfs.mount_point() / "tree";
    WriteDurably(dir, expect.original);
    double start = NowSeconds();
    BinaryResult r = RunProgram(dir, args);
    clean_seconds = NowSeconds() - start;
    ASSERT_EQ(r.exit_code, 0) << r.output;
    ASSERT_EQ(ReadFiles(dir), expect.rewritten);
  }

  std::vector<Moment> moments = {
      Moment::Of(Moment::kAfterExit),
      Moment::Of(Moment::kAfterExitAndAnotherSync),
      Moment::When("NEWXREFS.TXT"),
      Moment::After(clean_seconds * 0.5),
  };
  if (LongFaults()) {
    for (const char* name : {"TORVANEL.$$$", "NEWXREFS.$$$", "TORVANEL.DUP"}) {
      moments.push_back(Moment::When(name));
    }
    for (int i = 0; i < 24; ++i) {
      moments.push_back(Moment::After(clean_seconds * (i + 0.5) / 20));
    }
    for (int i = 0; i < 3; ++i) {
      moments.push_back(Moment::Of(Moment::kAfterExit));
      moments.push_back(Moment::Of(Moment::kAfterExitAndAnotherSync));
    }
  }
  int mid_run = 0;
  for (const Moment& moment : moments) {
    CutOutcome o = CutAt(xfs, expect, args, moment);
    EXPECT_TRUE(o.problems.empty())
        << "power cut " << moment.Describe() << ":" << Joined(o.problems);
    if (o.ended_with_zero) {
      EXPECT_EQ(o.rewritten, all) << "power cut " << moment.Describe()
                                  << ": a run that ended with 0 must have kept its whole rewrite";
    } else if (o.rewritten > 0 && o.rewritten < all) {
      ++mid_run;
    }
    if (!o.problems.empty() && o.problems.front().find("did not mount") != std::string::npos) break;
  }
  if (LongFaults()) {
    EXPECT_GE(mid_run, 1) << "some cut must come in the middle of the run";
  }
}

}  // namespace

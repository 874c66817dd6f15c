/*
 * Starts the program as a child under chosen limits or without root's rights, and judges the files
 * it leaves. The ProgramRun constructor builds the argument strings, forks, and in the child sets
 * the limits before it drops privileges; output goes to a temporary file that Wait reads after the
 * end. Running, Wait and the destructor share the reaped flag, so that an ended child is not
 * waited for again. RunToCompletion records a tree before and after a run without faults, and
 * TreeProblems and CountRewritten compare later states with that record.
 */
#include "support/fault_run.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

[[noreturn]] void ChildFails(const char* what) {
  // Only async-signal-safe calls between fork and exec.
  ssize_t ignored = write(2, what, __builtin_strlen(what));
  (void)ignored;
  _exit(126);
}

// A copy of the program that the unprivileged user can surely execute (the
// build directory may lie below a home directory closed to others), made
// once per process and removed at its exit.
const std::string& UnprivilegedProgram() {
  static std::string path = [] {
    std::string pattern = (fs::temp_directory_path() / "torvanel-bin.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    fs::path dir = pattern;
    fs::copy_file(TORVANEL_BINARY, dir / "torvanel");
    // mkdtemp opens the directory to its owner alone, so others need these bits to reach the copy
    // inside.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "torvanel", fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
    // Static, because atexit takes a plain function pointer and the lambda given to it can
    // therefore capture nothing.
    static const std::string kept = dir.string();
    static const pid_t owner = getpid();
    // Removed by this process alone: a forked child that exits (the tests
    // of runs in this process) runs the handler too.
    std::atexit([] {
      if (getpid() != owner) return;
      std::error_code ec;
      fs::remove_all(kept, ec);
    });
    return (dir / "torvanel").string();
  }();
  return path;
}

}  // namespace

ProgramRun::ProgramRun(const fs::path& dir, const std::vector<std::string>& args,
                       const ChildSetup& setup) {
  // With a file in place of a pipe, the child cannot block on a full pipe while the parent sleeps
  // or sends signals.
  std::string pattern = (fs::temp_directory_path() / "torvanel-output.XXXXXX").string();
  int out = mkstemp(pattern.data());
  if (out < 0) throw std::runtime_error("mkstemp failed");
  output_path_ = pattern;

  // The Windows program's read-only attribute holds for every user.
  const bool drop = setup.unprivileged && geteuid() == 0 && !TestingWindowsProgram();
  std::string program = drop ? UnprivilegedProgram() : ProgramUnderTest();
  // execvp wants pointers to mutable characters, so the arguments are copied; the vectors stay
  // alive until the exec, and building them before the fork keeps allocation out of the child.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string where = dir.string();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setsid();  // no controlling terminal
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    // Both descriptors share one file offset, so the two streams follow each other in the file
    // instead of overwriting one another.
    dup2(out, 1);
    dup2(out, 2);
    if (chdir(where.c_str()) != 0) ChildFails("chdir failed\n");
    if (setup.file_size_limit >= 0) {
      // An ignored signal stays ignored across exec, so the setting reaches the program.
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      rlimit limit{static_cast<rlim_t>(setup.file_size_limit),
                   static_cast<rlim_t>(setup.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) ChildFails("setrlimit(RLIMIT_FSIZE) failed\n");
    }
    if (setup.address_space_limit >= 0) {
      rlimit limit{static_cast<rlim_t>(setup.address_space_limit),
                   static_cast<rlim_t>(setup.address_space_limit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) ChildFails("setrlimit(RLIMIT_AS) failed\n");
    }
    if (drop) {
      // The groups go first: after setuid the process no longer has the right to change them.
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
        ChildFails("cannot drop privileges to user 65534\n");
      }
      // Getting root back must fail here; if it worked, the permission bits would not bind the
      // program.
      if (setuid(0) == 0) ChildFails("privileges were not dropped\n");
    }
    execvp(program.c_str(), argv.data());
    ChildFails("exec failed\n");
  }
  close(out);
}

ProgramRun::~ProgramRun() {
  // A run that nobody waited for is killed and reaped, so neither a process nor a zombie outlives
  // the object.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (!output_path_.empty()) unlink(output_path_.c_str());
}

bool ProgramRun::Running() {
  if (reaped_) return false;
  // With WNOHANG the call returns 0 while the child runs, and its pid once it has ended; status_
  // then keeps the result for Wait.
  pid_t r = waitpid(pid_, &status_, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    return false;
  }
  return true;
}

bool ProgramRun::Signal(int signal) {
  // After reaping, the pid may pass to another process, so it must not be signalled. A child that
  // ends just after this check is still unreaped and keeps its pid.
  if (!Running()) return false;
  return kill(pid_, signal) == 0;
}

BinaryResult ProgramRun::Wait() {
  // When Running has already reaped the child, status_ holds its end, and another waitpid would
  // find no child.
  if (!reaped_) {
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  BinaryResult result;
  if (WIFEXITED(status_)) {
    result.exit_code = WEXITSTATUS(status_);
  } else {
    term_signal_ = WTERMSIG(status_);
    // SIGTERM (15), for example, gives 143.
    result.exit_code = 128 + term_signal_;
  }
  std::ifstream in(output_path_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  result.output = s.str();
  return result;
}

BinaryResult RunProgram(const fs::path& dir, const std::vector<std::string>& args,
                        const ChildSetup& setup) {
  ProgramRun run(dir, args, setup);
  return run.Wait();
}

void SleepSeconds(double seconds) {
  if (seconds <= 0) return;
  // 1.25 becomes 1 second and 250000000 nanoseconds. nanosleep writes the time left back into t,
  // so a signal does not lengthen the sleep.
  timespec t{static_cast<time_t>(seconds), static_cast<long>((seconds - (time_t)seconds) * 1e9)};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

double NowSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

bool RunningAsRoot() {
  return geteuid() == 0;
}

void OpenTreeToEveryone(const fs::path& dir) {
  // The iterator visits only what lies below dir, so dir itself is opened separately.
  fs::permissions(dir, fs::perms::all);
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    fs::permissions(e.path(), e.is_directory()
                                  ? fs::perms::all
                                  : fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::group_write |
                                        fs::perms::others_read | fs::perms::others_write);
  }
}

std::vector<std::string> TreeProblems(const TreeExpectation& expected,
                                      const std::map<std::string, std::string>& now) {
  std::vector<std::string> problems;
  for (const auto& [name, before] : expected.original) {
    auto it = now.find(name);
    if (it == now.end()) {
      problems.push_back(name + " is missing");
      continue;
    }
    // An unchanged file passes, whether or not it may be rewritten.
    if (it->second == before) continue;
    if (expected.rewritable.count(name)) {
      auto done = expected.rewritten.find(name);
      // With original "a" and rewrite "abc", both contents pass, but a partial "ab" is reported as
      // 2 bytes, original 1.
      if (done != expected.rewritten.end() && it->second == done->second) continue;
      problems.push_back(name + " is neither its original nor its complete rewrite (" +
                         std::to_string(it->second.size()) + " bytes, original " +
                         std::to_string(before.size()) + ")");
    } else {
      problems.push_back(name + " was changed");
    }
  }
  for (const auto& [name, bytes] : now) {
    if (expected.original.count(name) || expected.own_files.count(name)) continue;
    problems.push_back(name + " is not a file the run may leave");
  }
  return problems;
}

int CountRewritten(const TreeExpectation& expected, const std::map<std::string, std::string>& now) {
  int count = 0;
  for (const std::string& name : expected.rewritable) {
    auto it = now.find(name);
    auto done = expected.rewritten.find(name);
    auto before = expected.original.find(name);
    // A file whose rewrite equals its original is left out, since its content cannot show whether
    // it was replaced.
    if (it != now.end() && done != expected.rewritten.end() && before != expected.original.end() &&
        it->second == done->second && done->second != before->second) {
      ++count;
    }
  }
  return count;
}

bool LongFaults() {
  const char* v = std::getenv("TORVANEL_LONG_FAULTS");
  // Unset, empty and "0" mean no; any other value means yes.
  return v && *v && std::strcmp(v, "0") != 0;
}

std::string Joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& p : problems) text += "\n  " + p;
  return text;
}

CompleteRun RunToCompletion(HelpTree tree, const std::vector<std::string>& switches) {
  CompleteRun run;
  run.tree = std::move(tree);
  run.args = {run.tree.top_name, run.tree.index_name};
  run.args.insert(run.args.end(), switches.begin(), switches.end());
  // Taken from run.tree, because the parameter has been moved from.
  run.expect.original = run.tree.files;
  run.expect.rewritable.insert(run.tree.sources.begin(), run.tree.sources.end());
  run.expect.rewritable.insert(run.tree.top_name);
  ScratchDir dir;
  WriteFiles(dir.path(), run.tree.files);
  BinaryResult r = RunBinary(dir, run.args);
  // EXPECT, not ASSERT, as the function returns a value; a failed run is recorded and the function
  // goes on.
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // This also picks up files the program created, so rewritten can hold names that original lacks.
  run.expect.rewritten = ReadFiles(dir.path());
  return run;
}

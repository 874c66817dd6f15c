// Runs of the built program under faults: resource limits, a user without
// privileges, and signals at chosen moments; and the check that a tree holds
// every file as it was or as a complete run rewrote it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/binary_run.h"
#include "support/help_tree.h"

/// What the child gets before it executes the program.
struct ChildSetup {
  long file_size_limit = -1;      // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored; -1: none
  long address_space_limit = -1;  // RLIMIT_AS in bytes; -1: none
  /// Run as the unprivileged user 65534 when this process is root, so that
  /// permission bits hold (the tree must be open to that user).
  bool unprivileged = false;
};

/// A started run of the program in a directory, with no terminal.
class ProgramRun {
 public:
  ProgramRun(const std::filesystem::path& dir, const std::vector<std::string>& args,
             const ChildSetup& setup = {});
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t pid() const { return pid_; }
  /// True while the program has not ended (reaps it when it has).
  bool Running();
  /// Sends `signal` if the program still runs; true when it was sent.
  bool Signal(int signal);
  /// Waits for the end; exit code, or 128 + the signal that ended it.
  BinaryResult Wait();
  /// The signal that ended the program, 0 when it exited (after Wait).
  int TermSignal() const { return term_signal_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int term_signal_ = 0;
  std::string output_path_;
};

/// Runs the program in `dir` with `setup` to its end.
BinaryResult RunProgram(const std::filesystem::path& dir, const std::vector<std::string>& args,
                        const ChildSetup& setup = {});

/// Sleeps for `seconds` (fractions allowed).
void SleepSeconds(double seconds);

/// Seconds since an arbitrary start, monotonic.
double NowSeconds();

/// True when this process runs as root, which ignores permission bits.
bool RunningAsRoot();

/// Makes every directory and file below `dir` (and `dir`) readable and
/// writable by everyone, so that an unprivileged child can work in it.
void OpenTreeToEveryone(const std::filesystem::path& dir);

/// The kinds of file a check knows.
struct TreeExpectation {
  std::map<std::string, std::string> original;   // relative path to content before the run
  std::map<std::string, std::string> rewritten;  // after a complete run
  /// Files that may be either their original or their rewrite (help sources
  /// and the top-most file); every other original must stay as it was.
  std::set<std::string> rewritable;
  /// Names a run may leave in the current directory besides the originals.
  std::set<std::string> own_files = {"ADDREFS$.$$$", "TORVANEL.$$$", "TORVANEL.DUP", "NEWXREFS.TXT",
                                     "NEWXREFS.$$$", "TORVANEL.LOG", "TORVANEL.ARR"};
};

/// The problems found in `now` (empty when none): a rewritable file that is
/// neither its original nor its rewrite, any other original changed, an
/// original missing, or a file that is not one of the run's own.
std::vector<std::string> TreeProblems(const TreeExpectation& expected,
                                      const std::map<std::string, std::string>& now);

/// How many rewritable files are in their rewritten form (and differ from
/// their original).
int CountRewritten(const TreeExpectation& expected, const std::map<std::string, std::string>& now);

/// True when TORVANEL_LONG_FAULTS asks for the long form of the fault tests
/// (make faults-long).
bool LongFaults();

/// The problems one to a line, each indented, for a test's failure message.
std::string Joined(const std::vector<std::string>& problems);

/// A generated tree, the arguments of a run over it, and what a complete run
/// made of it.
struct CompleteRun {
  HelpTree tree;
  TreeExpectation expect;
  std::vector<std::string> args;
};

/// Runs the program over `tree` (its top-most file and index, then
/// `switches`) in a scratch directory, expects exit code 0 and records the
/// files it left; the help sources and the top-most file are the rewritable
/// ones.
CompleteRun RunToCompletion(HelpTree tree, const std::vector<std::string>& switches);

// The command line, the argument checks and the files of a run, through the
// built program with no terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/binary_run.h"
#include "support/split_run.h"

namespace {

// Compared with the whole output, so a changed usage text must be changed here to the byte,
// including the first empty line and the blank after "Optional Switches:".
const std::string kUsage =
    "\n"
    "TORVANEL 1.06 - page references and duplicate-method topics for OPRO help.\n"
    "\n"
    "Torvanel performs three major functions which will hopefully\n"
    "increase the functionality of your OPRO hypertext help.\n"
    "1. Add page references to all methods.\n"
    "2. Build new topics for duplicate methods which are linked to\n"
    "   the objects where the methods are defined.\n"
    "3. Link each method which exists in more than one object with\n"
    "   all the other objects where the method exists.\n"
    "\n"
    "Syntax:  TORVANEL topfile indexfile [optional switches]\n"
    "         Topfile is the topmost help file which INCLUDEs others.\n"
    "         Indexfile is the index distributed with opro.\n"
    "\n"
    "         Optional Switches: \n"
    "         /D  Duplicates Place duplicates in TORVANEL.DUP\n"
    "         /E  Emulate    Screen output will appear in opro's format.\n"
    "         /L  Log        Log a summary to TORVANEL.LOG.\n"
    "         /N  No Ask     Do not ask to press a key upon completion.\n"
    "         /T  Time       Time the execution.\n";

// The whole report, for tests that compare the entire output. The key prompt is not part of it; a
// case that expects the prompt appends it.
std::string FatalReport(const std::string& cause) {
  return "\n"
         " There was an error in processing your request.\n"
         "\n"
         "\n"
         " Cause of Termination: " +
         cause +
         "\n"
         "\n"
         "\n"
         " For syntax, please type TORVANEL at the command line.\n"
         "\n";
}

// The blanks up to the line end are part of what is compared.
const std::string kInitializing = "Initializing.                                \n";

TEST(CommandLine, NoArgumentsShowsUsageAndCreatesNothing) {
  ScratchDir dir;
  BinaryResult r = RunBinary(dir, {});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, kUsage);
  EXPECT_TRUE(dir.List().empty());
}

// INDEX.IDX does not exist and "/bogus" is no valid switch, yet the usage text is all that comes
// out: "/?" is acted on before either is checked. /l is taken, but no log is created.
TEST(CommandLine, UsageAfterTheFiles) {
  ScratchDir dir;
  dir.Write("TOP.TXT", "");
  // Valid switches before "/?" are taken; what follows it is not looked at.
  BinaryResult r = RunBinary(dir, {"TOP.TXT", "INDEX.IDX", "/l", "/?", "/bogus"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, kUsage);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"TOP.TXT"});
}

struct FatalCase {
  const char* name;
  std::vector<std::string> args;
  std::string expected_output;
};

// GoogleTest finds this overload through the namespace of the parameter's type; without it a
// failing case would show the parameter as raw bytes.
void PrintTo(const FatalCase& c, std::ostream* out) {
  *out << c.name;
}

class CommandLineFatal : public testing::TestWithParam<FatalCase> {};

// Neither INDEX.IDX nor A.TXT exists, so a run that got past the expected cause would end with a
// different one and fail the comparison.
TEST_P(CommandLineFatal, ReportsTheCauseAndEndsWithOne) {
  const FatalCase& c = GetParam();
  ScratchDir dir;
  dir.Write("TOP.TXT", "!INCLUDE A.TXT\r\n");
  BinaryResult r = RunBinary(dir, c.args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, c.expected_output);
  // None of these gets as far as creating the run's files.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"TOP.TXT"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineFatal,
    testing::Values(
        // Window mode without a terminal: the report, then the key prompt.
        FatalCase{"OneArgument",
                  {"TOP.TXT"},
                  FatalReport("Files not specified.") + " Please press a key. "},
        // The first two arguments are never switches.
        FatalCase{"SwitchAsOnlyArgument",
                  {"/E"},
                  FatalReport("Files not specified.") + " Please press a key. "},
        FatalCase{"MissingTopFile",
                  {"Missing.Txt", "INDEX.IDX", "/N"},
                  FatalReport("Top-most file \"Missing.Txt\" not found.")},
        FatalCase{"HelpAsTopFile",
                  {"/?", "INDEX.IDX", "/e"},
                  "\n" + kInitializing + FatalReport("Top-most file \"/?\" not found.")},
        // An invalid switch is reported as plain lines, with no window and no prompt.
        FatalCase{"InvalidSwitch",
                  {"TOP.TXT", "INDEX.IDX", "/x"},
                  FatalReport("Invalid parameter \"/x\"")},
        FatalCase{"InvalidSwitchStopsBeforeHelp",
                  {"TOP.TXT", "INDEX.IDX", "/LOG", "/?"},
                  FatalReport("Invalid parameter \"/LOG\"")},
        FatalCase{"CombinedSwitchesAreInvalid",
                  {"TOP.TXT", "INDEX.IDX", "/L/T"},
                  FatalReport("Invalid parameter \"/L/T\"")},
        // --help, -h and --version are answered only as the lone argument:
        // with others they are a file name or a switch like any word.
        FatalCase{"HelpAsTopFileOfARun",
                  {"--help", "INDEX.IDX", "/e"},
                  "\n" + kInitializing + FatalReport("Top-most file \"--help\" not found.")},
        FatalCase{"HelpAsSwitch",
                  {"TOP.TXT", "INDEX.IDX", "-h"},
                  FatalReport("Invalid parameter \"-h\"")},
        FatalCase{"HelpInCapitalsAlone",
                  {"--HELP"},
                  FatalReport("Files not specified.") + " Please press a key. "}),
    [](const testing::TestParamInfo<FatalCase>& info) { return info.param.name; });

struct LoneSwitchCase {
  const char* name;
  const char* arg;
  std::string expected_output;
};

void PrintTo(const LoneSwitchCase& c, std::ostream* out) {
  *out << c.name;
}

// What the program wrote where, run with a terminal of its own.
struct TerminalRun {
  int exit_code = -1;
  std::string out;       // what reached the pipe that is standard output
  std::string terminal;  // what reached the terminal
};

// Runs the program under test in `dir` as `torvanel ARGS | cat` typed at a
// shell: a terminal is its controlling terminal, standard input and
// standard error, and standard output is a pipe. A program still running
// after 20 s (one waiting for a key) is killed.
TerminalRun RunOnTerminalIntoAPipe(const ScratchDir& dir, const std::vector<std::string>& args) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo terminal";
    return {};
  }
  const std::string terminal_name = ptsname(master);
  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  std::vector<std::string> words{ProgramUnderTest()};
  words.insert(words.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int tty = open(terminal_name.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0) _exit(125);
    dup2(tty, 0);
    dup2(out[1], 1);
    dup2(tty, 2);
    for (int fd : {tty, out[0], out[1], master}) close(fd);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    setenv("LANG", "C.UTF-8", 1);
    setenv("TERM", "xterm", 1);
    unsetenv("LC_ALL");
    unsetenv("TMUX");
    ExecOrExit(words);
  }
  close(out[1]);
  TerminalRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int out_fd = out[0];
  int terminal_fd = master;
  while (out_fd >= 0) {
    if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {terminal_fd, POLLIN, 0}};
    if (poll(fds, 2, 100) <= 0) continue;
    char buffer[4096];
    if (fds[0].revents != 0) {
      const ssize_t n = read(out_fd, buffer, sizeof buffer);
      if (n > 0) {
        run.out.append(buffer, n);
      } else {
        close(out_fd);
        out_fd = -1;
      }
    }
    if (terminal_fd >= 0 && fds[1].revents != 0) {
      const ssize_t n = read(terminal_fd, buffer, sizeof buffer);
      if (n > 0) {
        run.terminal.append(buffer, n);
      } else {
        terminal_fd = -1;  // every other end is closed
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

class LoneSwitch : public testing::TestWithParam<LoneSwitchCase> {};

TEST_P(LoneSwitch, WritesItsAnswerToStandardOutputAndEndsWithZero) {
  const LoneSwitchCase& c = GetParam();
  ScratchDir dir;
  BinaryResult r = RunBinary(dir, {c.arg});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, c.expected_output);
  EXPECT_TRUE(dir.List().empty());
}

// From a shell on a terminal, `torvanel --help | less`: the answer goes to
// the pipe, not to the terminal, and no window is drawn there.
TEST_P(LoneSwitch, GoesToAPipeAlsoWhenATerminalIsThere) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "a POSIX terminal";
  const LoneSwitchCase& c = GetParam();
  ScratchDir dir;
  TerminalRun r = RunOnTerminalIntoAPipe(dir, {c.arg});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, c.expected_output);
  EXPECT_EQ(r.terminal, "");
  EXPECT_TRUE(dir.List().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LoneSwitch,
                         testing::Values(LoneSwitchCase{"Help", "--help", kUsage},
                                         LoneSwitchCase{"ShortHelp", "-h", kUsage},
                                         LoneSwitchCase{"Version", "--version", "torvanel 1.06\n"}),
                         [](const testing::TestParamInfo<LoneSwitchCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(LoneSwitchOutput, AStandardOutputThatTakesNothingEndsWith101) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "/dev/full";
  ScratchDir dir;
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  SplitRunOptions options;
  options.stdout_fd = full;
  SplitResult r = RunSplit(dir, {"--help"}, options);
  close(full);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.err, "TORVANEL: Runtime error 101 (disk write error) writing the standard output.\n");
}

struct DirectoryCase {
  const char* name;
  std::vector<std::string> args;
  std::string cause;
};

void PrintTo(const DirectoryCase& c, std::ostream* out) {
  *out << c.name;
}

class DirectoryNamed : public testing::TestWithParam<DirectoryCase> {};

// A directory is no file: under the name of the top-most file, the index or
// an include it is not found, as a missing file is.
TEST_P(DirectoryNamed, IsNotFound) {
  const DirectoryCase& c = GetParam();
  ScratchDir dir;
  const std::string top = DosLines({"!INCLUDE A.TXT", "!INCLUDE SUB"});
  dir.Write("TOP.TXT", top);
  dir.Write("A.TXT", DosLines({"!TOPIC 1 Init",
                               "\x02Init\x05"
                               "Circle\x05",
                               ";"}));
  dir.Write("I.IDX", DosLines({"{1} 2-014 Init A Circle"}));
  for (const char* name : {"HELP", "IDX", "SUB"}) {
    std::filesystem::create_directory(dir.path() / name);
  }
  BinaryResult r = RunBinary(dir, c.args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find(" Cause of Termination: " + c.cause + "\n"), std::string::npos)
      << r.output;
  EXPECT_EQ(dir.Read("TOP.TXT"), top);
  EXPECT_FALSE(dir.Exists("NEWXREFS.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryNamed,
                         testing::Values(DirectoryCase{"AsTheTopFile",
                                                       {"HELP", "I.IDX", "/E", "/N"},
                                                       "Top-most file \"HELP\" not found."},
                                         DirectoryCase{"AsTheIndex",
                                                       {"TOP.TXT", "IDX", "/E", "/N"},
                                                       "Index file \"IDX\" not found."},
                                         DirectoryCase{"AsAnInclude",
                                                       {"TOP.TXT", "I.IDX", "/E", "/N"},
                                                       "Can't include SUB, not found."}),
                         [](const testing::TestParamInfo<DirectoryCase>& info) {
                           return std::string(info.param.name);
                         });

// The index is looked for after the run's files are created, so this failure leaves them behind,
// including the work file ADDREFS$.$$$, which a complete run removes.
TEST(CommandLine, MissingIndexIsFoundOnlyAfterTheFilesAreCreated) {
  ScratchDir dir;
  dir.Write("TOP.TXT", "");
  BinaryResult r = RunBinary(dir, {"TOP.TXT", "none.idx", "/E", "/L"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find(" Cause of Termination: Index file \"none.idx\" not found.\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(dir.Exists("ADDREFS$.$$$"));
  EXPECT_TRUE(dir.Exists("TORVANEL.DUP"));
  // What the writers still held in their buffers is not written on this path.
  EXPECT_TRUE(dir.Exists("TORVANEL.LOG"));
}

// The five switches are given in lower case here, so the run also covers that they are accepted in
// either case.
TEST(CommandLine, RunWithoutIncludesLeavesAnEmptyDuplicateFile) {
  ScratchDir dir;
  dir.Write("TOP.TXT", "; nothing included\n");
  dir.Write("INDEX.IDX", "{1} 1-001 Init Shapes Circle\r\n");
  BinaryResult r = RunBinary(dir, {"TOP.TXT", "INDEX.IDX", "/e", "/l", "/n", "/d", "/t"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_FALSE(dir.Exists("ADDREFS$.$$$"));
  EXPECT_TRUE(dir.Exists("TORVANEL.DUP"));
  EXPECT_EQ(dir.Read("TORVANEL.DUP"), "");
  // rfind() with position 0 can match at the start alone, so this checks how the log begins and
  // leaves the rest open.
  EXPECT_EQ(dir.Read("TORVANEL.LOG")
                .rfind("The following are topics which are not in the index.\r\n\r\n", 0),
            0u);
  // The top-most file is only read when nothing was duplicated.
  EXPECT_EQ(dir.Read("TOP.TXT"), "; nothing included\n");
  EXPECT_NE(r.output.find(" No topics were cross referenced.\n"), std::string::npos) << r.output;
}

}  // namespace

/*
 * Each test forks a child that sets up signal handling and then raises a signal or makes a failing
 * write, so the test process itself survives. InChild returns the child's wait status and collects
 * what it wrote to a pipe, which stands in for the terminal. The tests read that status to tell a
 * death by signal from an ordinary exit, and use distinct exit codes to show which step went
 * wrong.
 */
#include "kit/terminal/terminal_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace {

// Runs `child` in a forked process and gives its wait status; what the child
// writes to the descriptor it is given comes back in `written`.
int InChild(void (*child)(int fd), std::string* written = nullptr) {
  int out[2];
  if (pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    child(out[1]);
    _exit(0);
  }
  // The parent must drop its own write end, or read would never report end of file and the loop
  // below would hang.
  close(out[1]);
  char buffer[256];
  ssize_t n;
  std::string got;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
  close(out[0]);
  int status = 0;
  // Waiting comes after draining the pipe, so a child with much output cannot block on a full pipe
  // while the parent waits for it.
  waitpid(pid, &status, 0);
  if (written) *written = got;
  return status;
}

// InChild takes a plain function pointer, so its lambdas cannot capture; the child gets this value
// through the memory copied by fork.
int signal_to_raise = 0;

struct EndingSignal {
  const char* name;
  int sig;
};

class TerminalSignalEnd : public ::testing::TestWithParam<EndingSignal> {};

TEST_P(TerminalSignalEnd, GivesTheTerminalBackThenEndsByTheSameSignal) {
  signal_to_raise = GetParam().sig;
  std::string written;
  const int status = InChild(
      [](int fd) {
        // A signal inherited as ignored would be skipped by the installer, so the default action
        // is set first.
        signal(signal_to_raise, SIG_DFL);
        InstallTerminalSignals();
        SetWindowModeExit(fd, "<back>");
        MarkWindowMode(true);
        // Core files of the deliberate faults are not wanted.
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        kill(getpid(), signal_to_raise);
        _exit(3);  // not reached when the signal ends the process
      },
      &written);
  // WTERMSIG means something only for a child that a signal ended, hence an assertion before it is
  // read.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), GetParam().sig);
  EXPECT_EQ(written, "<back>");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminalSignalEnd,
    ::testing::Values(EndingSignal{"Term", SIGTERM}, EndingSignal{"Hup", SIGHUP},
                      EndingSignal{"Int", SIGINT}, EndingSignal{"Quit", SIGQUIT},
                      EndingSignal{"Abrt", SIGABRT}, EndingSignal{"Segv", SIGSEGV},
                      EndingSignal{"Bus", SIGBUS}, EndingSignal{"Fpe", SIGFPE},
                      EndingSignal{"Ill", SIGILL}, EndingSignal{"Usr1", SIGUSR1},
                      EndingSignal{"Usr2", SIGUSR2}, EndingSignal{"Alrm", SIGALRM}),
    [](const ::testing::TestParamInfo<EndingSignal>& info) { return info.param.name; });

TEST(TerminalSignals, OutsideWindowModeOnlyTheSettingsComeBack) {
  std::string written;
  const int status = InChild(
      [](int fd) {
        InstallTerminalSignals();
        SetWindowModeExit(fd, "<back>");
        MarkWindowMode(true);
        // Switching the mode on and off again shows that the stored sequence alone is not enough
        // to get it written.
        MarkWindowMode(false);
        kill(getpid(), SIGUSR1);
      },
      &written);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGUSR1);
  EXPECT_EQ(written, "");
}

TEST(TerminalSignals, AnInheritedIgnoredSignalStaysIgnored) {
  const int status = InChild([](int fd) {
    signal(SIGQUIT, SIG_IGN);
    InstallTerminalSignals();
    SetWindowModeExit(fd, "<back>");
    MarkWindowMode(true);
    kill(getpid(), SIGQUIT);
    // Reaching this exit code proves that the ignored SIGQUIT did not end the child.
    _exit(7);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(TerminalSignals, AClosedPipeIsAFailedWrite) {
  const int status = InChild([](int) {
    IgnoreWriteSignals();
    int p[2];
    if (pipe(p) != 0) _exit(10);
    close(p[0]);
    const bool failed = write(p[1], "x", 1) < 0 && errno == EPIPE;
    _exit(failed ? 0 : 11);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminalSignals, AFileSizeLimitIsAFailedWrite) {
  const int status = InChild([](int) {
    IgnoreWriteSignals();
    char name[] = "/tmp/torvanel-fsize.XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) _exit(10);
    // The open descriptor keeps the file usable, and nothing is left in the directory however the
    // child ends.
    unlink(name);
    // The limit is four bytes: "abcd" fills the file exactly, and the fifth byte must fail.
    rlimit limit{4, 4};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(12);
    const bool first = write(fd, "abcd", 4) == 4;
    const bool failed = write(fd, "e", 1) < 0 && errno == EFBIG;
    _exit(first && failed ? 0 : 11);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

/*
 * Forks a child that wires its descriptors, limits and environment and then becomes the program,
 * while the parent gathers both output streams in one poll loop. Draining them together keeps the
 * child from blocking on one full pipe while the parent waits on the other. The child is reaped
 * only after both read ends are closed.
 */
#include "support/split_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "support/binary_run.h"

SplitResult RunSplit(const ScratchDir& dir, const std::vector<std::string>& args,
                     const SplitRunOptions& options) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();
    // Ignored signals stay ignored across exec, so both dispositions are set explicitly rather
    // than inherited from the test process.
    signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);  // as a shell starts a program
    signal(SIGXFSZ, SIG_DFL);
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(options.stdout_fd >= 0 ? options.stdout_fd : out[1], 1);
    // Descriptor 1 is already in place, so copying it acts as 2>&1, also when stdout_fd is given.
    dup2(options.stderr_apart ? err[1] : 1, 2);
    for (int fd : {out[0], out[1], err[0], err[1], null_in}) close(fd);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    if (options.file_size_limit > 0) {
      rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                   static_cast<rlim_t>(options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("TMUX");
    std::vector<std::string> words{TORVANEL_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    ExecOrExit(words);
  }
  // While the parent held a write end, read would never report end of file and the loop would not
  // finish.
  close(out[1]);
  close(err[1]);
  SplitResult result;
  int out_fd = out[0];
  int err_fd = err[0];
  int lines = 0;
  auto close_out = [&] {
    close(out_fd);
    out_fd = -1;
  };
  if (options.close_stdout_after_lines == 0 || options.stdout_fd >= 0) close_out();
  while (out_fd >= 0 || err_fd >= 0) {
    // poll skips negative descriptors, so a closed stream just drops out.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    char buffer[4096];
    if (out_fd >= 0 && fds[0].revents) {
      ssize_t n = read(out_fd, buffer, sizeof buffer);
      if (n <= 0) {
        close_out();
      } else {
        result.out.append(buffer, n);
        // Lines are counted per chunk: with a limit of 1, a read carrying three lines keeps all
        // three in `out` before closing.
        lines += static_cast<int>(std::count(buffer, buffer + n, '\n'));
        if (options.close_stdout_after_lines > 0 && lines >= options.close_stdout_after_lines) {
          close_out();
        }
      }
    }
    if (err_fd >= 0 && fds[1].revents) {
      ssize_t n = read(err_fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(err_fd);
        err_fd = -1;
      } else {
        result.err.append(buffer, n);
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.signalled = WIFSIGNALED(status);
  if (result.signalled) {
    result.signal = WTERMSIG(status);
  } else {
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

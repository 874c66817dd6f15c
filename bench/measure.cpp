// Runs one command and prints what it cost, on one line:
//   WALL_SECONDS USER_SECONDS SYSTEM_SECONDS PEAK_RSS_KB EXIT_CODE
// usage: measure [--tty] [--dir DIR] [--log FILE] [--result FILE] -- PROGRAM [ARGS...]
// Without --tty the command runs in a new session with no controlling
// terminal, standard input from /dev/null and its output to the --log FILE
// (or /dev/null); with --tty it keeps this process's terminal. With --result
// the line goes to FILE (written whole, then renamed into place) instead of
// standard output.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: measure [--tty] [--dir DIR] [--log FILE] [--result FILE] -- PROGRAM "
               "[ARGS...]\n");
  std::exit(2);
}

double Seconds(const timeval& t) {
  return t.tv_sec + t.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  bool tty = false;
  const char* dir = nullptr;
  const char* log = "/dev/null";
  const char* result = nullptr;
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tty") == 0) {
      tty = true;
    } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
      log = argv[++i];
    } else if (std::strcmp(argv[i], "--result") == 0 && i + 1 < argc) {
      result = argv[++i];
    } else if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    } else {
      Usage();
    }
  }
  if (i >= argc) Usage();
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    if (!tty) {
      setsid();
      int in = open("/dev/null", O_RDONLY);
      int out = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
    }
    if (dir && chdir(dir) != 0) _exit(126);
    execvp(argv[i], argv + i);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) {
    std::perror("wait4");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  double wall = (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  char line[128];
  std::snprintf(line, sizeof line, "%.4f %.4f %.4f %ld %d\n", wall, Seconds(usage.ru_utime),
                Seconds(usage.ru_stime), usage.ru_maxrss, code);
  if (!result) {
    std::fputs(line, stdout);
    return 0;
  }
  std::string partial = std::string(result) + ".part";
  FILE* out = std::fopen(partial.c_str(), "w");
  if (!out || std::fputs(line, out) < 0 || std::fclose(out) != 0 ||
      std::rename(partial.c_str(), result) != 0) {
    std::perror(result);
    return 2;
  }
  return 0;
}

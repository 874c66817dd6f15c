// Where standard error goes on a POSIX system, and the copy of a report there.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "kit/process/error_copy.h"
#include "kit/process/stream_output.h"

namespace {

int console_output = STDOUT_FILENO;

bool IsControllingTerminal(int fd) {
  if (!isatty(fd)) return false;
  // tcgetsid gives the session that the terminal controls; a terminal of another session does not
  // count.
  const pid_t session = tcgetsid(fd);
  return session >= 0 && session == getsid(0);
}

}  // namespace

void SetConsoleOutput(int fd) {
  console_output = fd;
}

bool SameOutput(int a, int b) {
  struct stat sa {
  }, sb{};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  // Duplicated descriptors and separate opens of one file share device and inode.
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) {
    // Two device nodes with different inodes can still name one device.
    if (sa.st_rdev == sb.st_rdev) return true;
    return IsControllingTerminal(a) && IsControllingTerminal(b);
  }
  return false;
}

void CopyToStandardError(std::string_view line) {
  struct stat st {};
  // fstat fails on a closed descriptor, and nothing is written then.
  if (fstat(STDERR_FILENO, &st) != 0) return;
  // With console_output at -1 the fstat in SameOutput fails, so the line is copied.
  if (SameOutput(STDERR_FILENO, console_output)) return;
  WriteToStream(STDERR_FILENO, StandardErrorLine(line));
}

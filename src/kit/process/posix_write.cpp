/*
 * Both writers share one loop, which keeps `*done` current after each write, so the count holds on
 * every return.
 */
#include "kit/process/posix_write.h"

#include <unistd.h>

#include <cerrno>

int WriteFully(int fd, const char* data, size_t size) {
  size_t done = 0;
  return WriteCounting(fd, data, size, &done);
}

int WriteCounting(int fd, const char* data, size_t size, size_t* done) {
  *done = 0;
  while (*done < size) {
    const ssize_t n = write(fd, data + *done, size - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // No errno belongs to this case; the negative value cannot be mistaken for one.
    if (n == 0) return kWroteNothing;
    *done += static_cast<size_t>(n);
  }
  return 0;
}

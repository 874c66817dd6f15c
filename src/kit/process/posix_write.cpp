#include "kit/process/posix_write.h"

#include <unistd.h>

#include <cerrno>

int WriteFully(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return kWroteNothing;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

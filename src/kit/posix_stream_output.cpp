// Output streams through write(2).
#include <unistd.h>

#include <cerrno>

#include "kit/stream_output.h"

// A short write goes on from the first byte not yet taken; a failure other than EINTR drops the
// rest without a report.
void WriteToStream(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

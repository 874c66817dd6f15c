// Output streams through write(2).
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "kit/process/run_end.h"
#include "kit/process/stream_output.h"

int WriteToStream(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A non-blocking descriptor that is full: wait without limit until it takes bytes, then write
    // again. If poll itself fails for a reason other than EINTR, its errno is the one reported
    // below.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (n == 0) return kDosWriteFault;
    if (n < 0) return DosErrorFromErrno(errno, true);
    done += static_cast<size_t>(n);
  }
  return kDosOk;
}

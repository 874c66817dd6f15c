#include "kit/files/posix_write_behind.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// One helper thread and one write at a time: the caller fills its next
// buffer meanwhile. A finished write's result waits for its descriptor's
// FinishBackgroundWrite. The thread is never joined and ends with the process.
class WriteBehind {
 public:
  int Start(int fd, const char* data, size_t size) {
    if (!Started()) return WriteFully(fd, data, size);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
    try {
      results_.reserve(results_.size() + 1);
    } catch (const std::bad_alloc&) {
      lock.unlock();
      return WriteFully(fd, data, size);
    }
    job_ = {fd, data, size};
    busy_ = true;
    wake_.notify_one();
    return 0;
  }

  int Finish(int fd) {
    if (owner_.load() != getpid()) return 0;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this, fd] { return !busy_ || job_.fd != fd; });
    for (size_t i = 0; i < results_.size(); ++i) {
      if (results_[i].first == fd) {
        const int err = results_[i].second;
        results_.erase(results_.begin() + static_cast<std::ptrdiff_t>(i));
        return err;
      }
    }
    return 0;
  }

 private:
  struct Job {
    int fd = -1;
    const char* data = nullptr;
    size_t size = 0;
  };

  // True when the helper thread runs in this process, starting it the first
  // time; a forked child has no such thread (and perhaps a mutex its
  // parent's thread held), so it writes by itself.
  bool Started() {
    const pid_t me = getpid();
    const pid_t owner = owner_.load();
    if (owner != 0) return owner == me;
    std::lock_guard<std::mutex> lock(start_mutex_);
    if (owner_.load() != 0) return owner_.load() == me;
    if (failed_) return false;
    // The thread starts with every signal blocked: the signals of the
    // terminal and of the keyboard are the main thread's, and a write past
    // the file-size limit then fails with EFBIG on the thread, as it would here.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    try {
      std::thread([this] { Run(); }).detach();
      owner_.store(me);
    } catch (const std::system_error&) {
      failed_ = true;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return !failed_;
  }

  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return busy_; });
        job = job_;
      }
      const int err = WriteFully(job.fd, job.data, job.size);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (err != 0) results_.emplace_back(job.fd, err);  // room was reserved by Start
        busy_ = false;
        job_.fd = -1;
      }
      done_.notify_all();
    }
  }

  std::atomic<pid_t> owner_{0};
  std::mutex start_mutex_;
  bool failed_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  bool busy_ = false;
  Job job_;
  std::vector<std::pair<int, int>> results_;  // descriptor, errno of a failed write
};

WriteBehind& Writer() {
  static WriteBehind* writer = new WriteBehind;  // never destroyed: its thread may run
  return *writer;
}

}  // namespace

int StartBackgroundWrite(int fd, const char* data, size_t size) {
  return Writer().Start(fd, data, size);
}

int FinishBackgroundWrite(int fd) {
  return Writer().Finish(fd);
}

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

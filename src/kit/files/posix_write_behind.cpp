#include "kit/files/posix_write_behind.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "kit/files/posix_helper_thread.h"

namespace {

// One helper thread doing the queued writes, write-back starts and syncs in
// order: the caller fills its next buffer meanwhile. A failed write's or
// sync's errno waits for its descriptor's FinishBackgroundWrite or
// FinishBackgroundSync, and is dropped when the descriptor is closed
// (ForgetBackgroundWork): a later file under the same number starts clean.
class WriteBehind {
 public:
  int Write(int fd, const char* data, size_t size) {
    if (!Running() || !Queue({fd, data, size, JobKind::kWrite})) return WriteFully(fd, data, size);
    return 0;
  }

  bool StartWriteBack(int fd) { return Running() && Queue({fd, nullptr, 0, JobKind::kWriteBack}); }

  bool StartSync(int fd) { return Running() && Queue({fd, nullptr, 0, JobKind::kSync}); }

  bool Running() {
    return thread_.Running([this] { Run(); });
  }

  int Finish(int fd) {
    if (!thread_.Mine()) return 0;
    std::unique_lock<std::mutex> lock(mutex_);
    WaitFor(fd, lock);
    return TakeFailure(failed_writes_, fd);
  }

  int FinishSync(int fd) {
    if (!thread_.Mine()) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return TakeFailure(failed_syncs_, fd);
  }

  void Forget(int fd) {
    if (!thread_.Mine()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    WaitFor(fd, lock);
    for (Failures* failures : {&failed_writes_, &failed_syncs_}) {
      std::erase_if(*failures, [fd](const std::pair<int, int>& f) { return f.first == fd; });
    }
  }

  void SetCheck(BackgroundJobCheck check) { check_.store(check); }

 private:
  enum class JobKind { kWrite, kWriteBack, kSync };
  struct Job {
    int fd = -1;
    const char* data = nullptr;
    size_t size = 0;
    JobKind kind = JobKind::kWrite;
  };
  using Failures = std::vector<std::pair<int, int>>;  // descriptor, errno

  // The errno kept for `fd` in `failures`, taken out; 0 when there is none.
  static int TakeFailure(Failures& failures, int fd) {
    for (size_t i = 0; i < failures.size(); ++i) {
      if (failures[i].first == fd) {
        const int err = failures[i].second;
        failures.erase(failures.begin() + static_cast<std::ptrdiff_t>(i));
        return err;
      }
    }
    return 0;
  }

  // Where the errno of a failed job of `kind` waits; none for a write-back
  // start, which never fails the file.
  Failures* FailuresOf(JobKind kind) {
    if (kind == JobKind::kWrite) return &failed_writes_;
    if (kind == JobKind::kSync) return &failed_syncs_;
    return nullptr;
  }

  bool Queue(const Job& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      // Room for the errno of every write or sync that may fail, made here:
      // the thread never allocates.
      if (Failures* failures = FailuresOf(job.kind)) {
        failures->reserve(failures->size() + queue_.size() + 2);
      }
      queue_.push_back(job);
    } catch (const std::bad_alloc&) {
      return false;
    }
    wake_.notify_one();
    return true;
  }

  // Waits, `lock` held, until no job for `fd` is queued or under way. A
  // write-back start not yet begun gives no head start any more: what comes
  // next, a sync or a close, takes the file as it is.
  void WaitFor(int fd, std::unique_lock<std::mutex>& lock) {
    for (auto job = queue_.begin(); job != queue_.end();) {
      job = job->fd == fd && job->kind == JobKind::kWriteBack ? queue_.erase(job) : job + 1;
    }
    done_.wait(lock, [this, fd] { return !Holds(fd); });
  }

  // The errno that the test check gives for `job`, 0 when it is to be done.
  int Checked(const Job& job) const {
    const BackgroundJobCheck check = check_.load();
    if (check == nullptr || job.kind == JobKind::kWriteBack) return 0;
    return check(job.fd, job.kind == JobKind::kSync);
  }

  // True while a job for `fd` is queued or under way.
  bool Holds(int fd) const {
    if (running_fd_ == fd) return true;
    for (const Job& job : queue_) {
      if (job.fd == fd) return true;
    }
    return false;
  }

  // Does `job`: 0 or the errno of its failure.
  static int Do(const Job& job) {
    switch (job.kind) {
      case JobKind::kWriteBack:
        // Only a head start: the sync that follows writes what this did not.
        sync_file_range(job.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        return 0;
      case JobKind::kWrite:
        return WriteFully(job.fd, job.data, job.size);
      case JobKind::kSync:
        return SyncData(job.fd);
    }
    return 0;
  }

  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        job = queue_.front();
        queue_.pop_front();
        running_fd_ = job.fd;
      }
      int err = Checked(job);
      if (err == 0) err = Do(job);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (err != 0) FailuresOf(job.kind)->emplace_back(job.fd, err);
        running_fd_ = -1;
      }
      done_.notify_all();
    }
  }

  HelperThread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job> queue_;
  int running_fd_ = -1;
  Failures failed_writes_;
  Failures failed_syncs_;
  std::atomic<BackgroundJobCheck> check_{nullptr};
};

WriteBehind& Writer() {
  static WriteBehind* writer = new WriteBehind;  // never destroyed: its thread may run
  return *writer;
}

}  // namespace

int StartBackgroundWrite(int fd, const char* data, size_t size) {
  return Writer().Write(fd, data, size);
}

bool StartBackgroundWriteBack(int fd) {
  return Writer().StartWriteBack(fd);
}

bool BackgroundWritesRunning() {
  return Writer().Running();
}

bool StartBackgroundSync(int fd) {
  return Writer().StartSync(fd);
}

int FinishBackgroundWrite(int fd) {
  return Writer().Finish(fd);
}

int FinishBackgroundSync(int fd) {
  return Writer().FinishSync(fd);
}

void ForgetBackgroundWork(int fd) {
  Writer().Forget(fd);
}

void SetBackgroundJobCheck(BackgroundJobCheck check) {
  Writer().SetCheck(check);
}

int SyncData(int fd) {
  int result;
  do {
    result = fdatasync(fd);
  } while (result != 0 && errno == EINTR);
  return result != 0 && errno != EINVAL ? errno : 0;
}

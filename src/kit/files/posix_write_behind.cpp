#include "kit/files/posix_write_behind.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "kit/files/posix_helper_thread.h"

namespace {

// The syncs that go on at once: a disk takes several files' syncs in one
// commit, and each waits mostly for the disk.
constexpr int kSyncThreads = 4;

// Syncs quicker than this are done by the caller.
constexpr int64_t kQuickSyncNs = 50000;
// How long the last syncs took, each -1 until one is noted there: the
// quickest of them tells what a sync costs here, whatever a busy machine
// adds to one now and then.
constexpr size_t kSyncsNoted = 8;
std::atomic<int64_t> g_sync_ns[kSyncsNoted] = {-1, -1, -1, -1, -1, -1, -1, -1};
std::atomic<size_t> g_syncs_done{0};

// True when the quickest of the last syncs took less than kQuickSyncNs.
bool QuickSyncs() {
  int64_t quickest = -1;
  for (const std::atomic<int64_t>& noted : g_sync_ns) {
    const int64_t ns = noted.load();
    if (ns < 0) return false;  // too few syncs yet to tell
    if (quickest < 0 || ns < quickest) quickest = ns;
  }
  return quickest < kQuickSyncNs;
}

// One helper thread doing the queued writes and write-back starts of every
// descriptor in order, while the caller fills its next buffer; a sync queued
// behind a descriptor's writes is handed on to one of the sync threads, so
// that the next file's writes go on meanwhile. A failed write's or sync's
// errno waits for its descriptor's FinishBackgroundWrite or
// FinishBackgroundSync, and is dropped when the descriptor is closed
// (ForgetBackgroundWork): a later file under the same number starts clean.
class WriteBehind {
 public:
  int Write(int fd, const char* data, size_t size) {
    if (!Running() || !Queue({fd, data, size, JobKind::kWrite})) return WriteFully(fd, data, size);
    return 0;
  }

  bool StartWriteBack(int fd) { return Running() && Queue({fd, nullptr, 0, JobKind::kWriteBack}); }

  bool StartSync(int fd) {
    if (!Running()) return false;
    StartSyncThreads();
    return Queue({fd, nullptr, 0, JobKind::kSync});
  }

  bool Running() {
    return thread_.Running([this] { Run(); });
  }

  int Finish(int fd) {
    if (!thread_.Mine()) return 0;
    std::unique_lock<std::mutex> lock(mutex_);
    WaitFor(fd, lock);
    DropStall(fd);
    return TakeFailure(failed_writes_, fd);
  }

  void Release(int fd) {
    if (!thread_.Mine()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this, fd] { return !HoldsWrite(fd); });
  }

  void Wait(int fd) {
    if (!thread_.Mine()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    WaitFor(fd, lock);
  }

  bool Done(int fd) {
    if (!thread_.Mine()) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    return !Holds(fd);
  }

  bool TakeStall(int fd, StalledWrite* stalled) {
    if (!thread_.Mine()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = stalls_.begin(); it != stalls_.end(); ++it) {
      if (it->first != fd) continue;
      *stalled = it->second;
      stalls_.erase(it);
      TakeFailure(failed_writes_, fd);
      return true;
    }
    return false;
  }

  void Keep(int fd, int err, bool sync) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Never allocates: the room for it was made when the stalled write (or
    // the sync behind it) was queued, and the stall's own failure is out.
    (sync ? failed_syncs_ : failed_writes_).emplace_back(fd, err);
  }

  bool WriteFailed(int fd) {
    if (!thread_.Mine()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(failed_writes_.begin(), failed_writes_.end(),
                       [fd](const std::pair<int, int>& f) { return f.first == fd; });
  }

  // False while syncs are quick and no job check wants to see them.
  bool SyncsWorthAThread() const { return check_.load() != nullptr || !QuickSyncs(); }

  int FinishSync(int fd) {
    if (!thread_.Mine()) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return TakeFailure(failed_syncs_, fd);
  }

  void Forget(int fd) {
    if (!thread_.Mine()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    WaitFor(fd, lock);
    DropStall(fd);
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

  // Starts the sync threads the first time; where none starts, the helper
  // thread syncs each file itself.
  void StartSyncThreads() {
    if (sync_threads_started_.load()) return;
    int running = 0;
    for (HelperThread& thread : sync_helpers_) {
      if (thread.Running([this] { RunSyncs(); })) ++running;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sync_threads_ = running;
    }
    sync_threads_started_.store(true);
  }

  bool Queue(const Job& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      // Room for the errno of every write or sync that may fail, and for
      // every stall, made here: the threads never allocate.
      if (Failures* failures = FailuresOf(job.kind)) {
        failures->reserve(failures->size() + queue_.size() + syncing_.size() + 2);
      }
      if (job.kind == JobKind::kWrite) stalls_.reserve(stalls_.size() + queue_.size() + 2);
      if (job.kind == JobKind::kSync) {
        syncing_.reserve(syncing_.size() + queue_.size() + 2);
        sync_queue_.reserve(syncing_.capacity());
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

  void DropStall(int fd) {
    std::erase_if(stalls_, [fd](const std::pair<int, StalledWrite>& s) { return s.first == fd; });
  }

  StalledWrite* StallOf(int fd) {
    for (auto& stall : stalls_) {
      if (stall.first == fd) return &stall.second;
    }
    return nullptr;
  }

  // The errno that the test check gives for `job`, 0 when it is to be done.
  int Checked(int fd, JobKind kind) const {
    const BackgroundJobCheck check = check_.load();
    if (check == nullptr || kind == JobKind::kWriteBack) return 0;
    return check(fd, kind == JobKind::kSync);
  }

  // True while a job for `fd` is queued or under way.
  bool Holds(int fd) const {
    if (running_.fd == fd) return true;
    if (std::find(syncing_.begin(), syncing_.end(), fd) != syncing_.end()) return true;
    return std::any_of(queue_.begin(), queue_.end(), [fd](const Job& job) { return job.fd == fd; });
  }

  // True while a write to `fd` is queued or under way.
  bool HoldsWrite(int fd) const {
    auto write_to = [fd](const Job& job) { return job.fd == fd && job.kind == JobKind::kWrite; };
    return write_to(running_) || std::any_of(queue_.begin(), queue_.end(), write_to);
  }

  // The next job for the helper thread, `lock` held: a sync goes to the
  // sync threads, and jobs behind a stalled write wait for the caller.
  bool TakeJob(Job* job) {
    while (!queue_.empty()) {
      *job = queue_.front();
      queue_.pop_front();
      if (StalledWrite* stall = StallOf(job->fd)) {
        if (job->kind == JobKind::kSync) stall->sync_wanted = true;
        continue;
      }
      // A quick sync is done here: handing it on would cost more.
      if (job->kind == JobKind::kSync && sync_threads_ > 0 && SyncsWorthAThread()) {
        syncing_.push_back(job->fd);
        sync_queue_.push_back(job->fd);
        sync_wake_.notify_one();
        continue;
      }
      return true;
    }
    return false;
  }

  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!TakeJob(&job)) {
          done_.notify_all();
          wake_.wait(lock, [this] { return !queue_.empty(); });
        }
        running_ = job;
      }
      int err = Checked(job.fd, job.kind);
      size_t done = 0;
      if (err == 0) {
        if (job.kind == JobKind::kWrite) {
          err = WriteCounting(job.fd, job.data, job.size, &done);
        } else if (job.kind == JobKind::kWriteBack) {
          // Only a head start: the sync that follows writes what this did not.
          sync_file_range(job.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        } else {
          err = SyncData(job.fd);
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (err != 0) {
          FailuresOf(job.kind)->emplace_back(job.fd, err);
          if (job.kind == JobKind::kWrite && NoRoomLeft(err)) {
            stalls_.emplace_back(job.fd, StalledWrite{job.data + done, job.size - done, false});
          }
        }
        running_ = Job{};
      }
      done_.notify_all();
    }
  }

  void RunSyncs() {
    for (;;) {
      int fd;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        sync_wake_.wait(lock, [this] { return !sync_queue_.empty(); });
        fd = sync_queue_.front();
        sync_queue_.erase(sync_queue_.begin());
      }
      int err = Checked(fd, JobKind::kSync);
      if (err == 0) err = SyncData(fd);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (err != 0) failed_syncs_.emplace_back(fd, err);
        syncing_.erase(std::find(syncing_.begin(), syncing_.end(), fd));
      }
      done_.notify_all();
    }
  }

  HelperThread thread_;
  HelperThread sync_helpers_[kSyncThreads];
  std::atomic<bool> sync_threads_started_{false};
  int sync_threads_ = 0;  // how many sync threads run
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable sync_wake_;
  std::condition_variable done_;
  std::deque<Job> queue_;
  Job running_;                  // the helper thread's job; fd -1 when none
  std::vector<int> sync_queue_;  // syncs for the sync threads to take
  std::vector<int> syncing_;     // descriptors whose sync is queued there or under way
  Failures failed_writes_;
  Failures failed_syncs_;
  std::vector<std::pair<int, StalledWrite>> stalls_;
  std::atomic<BackgroundJobCheck> check_{nullptr};
};

WriteBehind& Writer() {
  static WriteBehind* writer = new WriteBehind;  // never destroyed: its threads may run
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

void ReleaseBackgroundWrite(int fd) {
  Writer().Release(fd);
}

void WaitForBackgroundWork(int fd) {
  Writer().Wait(fd);
}

bool BackgroundWorkDone(int fd) {
  return Writer().Done(fd);
}

bool TakeStalledWrite(int fd, StalledWrite* stalled) {
  return Writer().TakeStall(fd, stalled);
}

void KeepBackgroundFailure(int fd, int err, bool sync) {
  Writer().Keep(fd, err, sync);
}

bool NoRoomLeft(int err) {
  return err == ENOSPC || err == EDQUOT;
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
  const auto start = std::chrono::steady_clock::now();
  int result;
  do {
    result = fdatasync(fd);
  } while (result != 0 && errno == EINTR);
  const int err = result != 0 && errno != EINVAL ? errno : 0;
  g_sync_ns[g_syncs_done.fetch_add(1) % kSyncsNoted].store(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count());
  return err;
}

bool SyncsWorthAThread() {
  return Writer().SyncsWorthAThread();
}

bool BackgroundWriteFailed(int fd) {
  return Writer().WriteFailed(fd);
}

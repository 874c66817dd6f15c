// The file system of this machine through the POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "kit/files/file_system.h"
#include "kit/files/posix_helper_thread.h"
#include "kit/files/posix_write_behind.h"
#include "kit/files/room_maker.h"
#include "kit/process/run_end.h"

namespace {

// True when `path` ("" for the current directory) is a directory.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ENOENT names a missing directory as "path not found", a missing file as
// "file not found".
int PathError(int err, const std::string& path, bool writing) {
  if (err == ENOENT && !IsDirectory(DirectoryOf(path))) return kDosPathNotFound;
  return DosErrorFromErrno(err, writing);
}

// A file with no write permission bit at all carries the read-only attribute:
// it is not truncated, deleted or replaced, whoever runs the program.
bool ReadOnlyMode(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool ReadOnlyFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && ReadOnlyMode(st);
}

// Whether root may write through the chain of links that starts at `path`:
// each link belongs to root or to the owner of the file at the chain's end,
// so that no other user's link leads root's write to a file not theirs.
bool LinksOfOwner(const std::string& path) {
  struct stat end;
  if (stat(path.c_str(), &end) != 0) return false;
  std::string at = path;
  std::vector<char> link(PATH_MAX);
  // As many links as the system follows in one name (its ELOOP limit).
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0) return false;
    if (!S_ISLNK(st.st_mode)) return true;
    if (st.st_uid != 0 && st.st_uid != end.st_uid) return false;
    const ssize_t size = readlink(at.c_str(), link.data(), link.size());
    if (size <= 0 || static_cast<size_t>(size) >= link.size()) return false;
    std::string next(link.data(), static_cast<size_t>(size));
    if (next.front() != '/') {
      const std::string dir = DirectoryOf(at);
      if (!dir.empty()) next = (dir == "/" ? dir : dir + "/") + next;
    }
    at = std::move(next);
  }
  return false;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Errors that say an extended attribute cannot be had or set here, which
// costs the copy that one attribute and nothing else.
bool AttributeNotCopyable(int err) {
  return err == ENOTSUP || err == EOPNOTSUPP || err == EPERM || err == EACCES || err == ENODATA;
}

// The names of the extended attributes of `path` (following a link), each
// ended by a NUL; empty where the file system keeps none.
int AttributeNames(const std::string& path, std::string* names) {
  for (;;) {
    ssize_t size = listxattr(path.c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : errno;
    names->resize(static_cast<size_t>(size));
    if (size == 0) return 0;
    ssize_t got = listxattr(path.c_str(), names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

// Copies the extended attributes of `path` to the open file `fd`; the ACLs
// are among them (system.posix_acl_access).
int CopyExtendedAttributes(const std::string& path, int fd) {
  std::string names;
  if (int err = AttributeNames(path, &names)) return err;
  std::string value;
  for (size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::strlen(name) + 1;
    ssize_t size;
    for (;;) {
      size = getxattr(path.c_str(), name, nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<size_t>(size));
      size = getxattr(path.c_str(), name, value.data(), value.size());
      if (size >= 0 || errno != ERANGE) break;
    }
    if (size < 0) {
      if (AttributeNotCopyable(errno)) continue;
      return errno;
    }
    if (fsetxattr(fd, name, value.data(), static_cast<size_t>(size), 0) != 0 &&
        !AttributeNotCopyable(errno)) {
      return errno;
    }
  }
  return 0;
}

int WriteError(int err) {
  if (err == 0) return kDosOk;
  return err == kWroteNothing ? kDosWriteFault : DosErrorFromErrno(err, true);
}

// The user may not write `path` (an existing file): no write bit for this
// user, or a file system mounted read-only.
int WriteRefused(const std::string& path) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  if (errno == EACCES || errno == EPERM) return kDosAccessDenied;
  if (errno == EROFS) return kDosWriteProtected;
  return 0;
}

FileVersion VersionFrom(const struct stat& st) {
  FileVersion v;
  v.id = FileIdentity{true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  v.size = static_cast<uint64_t>(st.st_size);
  v.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return v;
}

// Takes an exclusive lock on `fd` without waiting: 0, or the errno of the
// failure (EWOULDBLOCK while another holds it).
int TryExclusiveLock(int fd) {
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// The failures of flock on a file system that keeps no locks.
bool NoLocksKept(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL;
}

// Replace refuses `to`, an existing entry that lstat gave as `old_file`
// (access denied, or write-protected): a symbolic link or anything else that
// is no regular file, a read-only file, a file the user may not write; 0
// when it may be replaced.
int ReplaceRefused(const std::string& to, const struct stat& old_file) {
  // A link, or anything else that is no regular file, is never renamed over.
  if (!S_ISREG(old_file.st_mode) || ReadOnlyMode(old_file)) return kDosAccessDenied;
  return WriteRefused(to);
}

// Closes descriptors on a helper thread: the last close of a file that a
// rename has unlinked frees its blocks, which takes a while for a large file.
// The thread only ever closes read-only descriptors of replaced files; it is
// never joined and ends with the process.
class BackgroundCloser {
 public:
  void Add(const std::vector<int>& fds) {
    if (thread_.Running([this] { Run(); })) {
      std::lock_guard<std::mutex> lock(mutex_);
      try {
        queue_.insert(queue_.end(), fds.begin(), fds.end());
        wake_.notify_one();
        return;
      } catch (const std::bad_alloc&) {
      }
    }
    for (int fd : fds) close(fd);
  }

  /// Waits until every descriptor handed over is closed, so that the space
  /// of the files they held is free again.
  void WaitUntilDone() {
    if (!thread_.Mine()) return;
    std::vector<int> left;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // What the thread has not taken yet is closed here, without waiting
      // for the thread to wake; what it has taken, it finishes first.
      left.swap(queue_);
      done_.wait(lock, [this] { return !closing_; });
    }
    for (int fd : left) close(fd);
  }

 private:
  void Run() {
    std::vector<int> taken;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        closing_ = false;
        done_.notify_all();
        wake_.wait(lock, [this] { return !queue_.empty(); });
        taken.swap(queue_);
        closing_ = true;
      }
      for (int fd : taken) close(fd);
      taken.clear();
    }
  }

  HelperThread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<int> queue_;
  bool closing_ = false;  // the thread closes what it took from the queue
};

BackgroundCloser& Closer() {
  static BackgroundCloser* closer = new BackgroundCloser;  // never destroyed: its thread may run
  return *closer;
}

class PosixFiles : public FileSystem {
 public:
  int OpenForRead(const std::string& path, int* handle) override {
    // Without blocking, so that a FIFO with no writer does not hold the run;
    // the descriptor then tells what the name is.
    int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    struct stat st;
    if (fd < 0) {
      // A socket cannot be opened at all; it is still no regular file.
      const int err = errno;
      if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return kNotRegularFile;
      return PathError(err, path, false);
    }
    // O_NONBLOCK may stay: it changes nothing for a regular file.
    int err = 0;
    if (fstat(fd, &st) != 0) {
      err = DosErrorFromErrno(errno, false);
    } else if (!S_ISREG(st.st_mode)) {
      err = kNotRegularFile;
    }
    if (err != kDosOk) {
      close(fd);
      return err;
    }
    NoteOpened(fd, st);
    *handle = fd;
    return kDosOk;
  }

  int CreateForWrite(const std::string& path, int* handle, FileAccess access) override {
    const mode_t mode = access == FileAccess::kPrivate ? 0600 : 0666;
    // Always a new file, made exclusively: that follows no link and opens no
    // pipe put under the name. A regular file already there (a leftover of
    // any mode, or a hard link to a file elsewhere) is removed first, so
    // nothing is written into an old inode; a link or any other entry is
    // refused.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    int fd = -1;
    if (int err = OverLeftover(
            path, -1, [&] { return OpenRetrying(path.c_str(), flags, mode); }, &fd)) {
      return err;
    }
    if (fd < 0) {
      if (errno == EEXIST || errno == ELOOP) return kDosAccessDenied;
      return PathError(errno, path, true);
    }
    *handle = fd;
    return kDosOk;
  }

  int CreateUnnamed(const std::string& path, int* handle) override {
    const std::string dir = DirectoryOf(path);
    const char* in = dir.empty() ? "." : dir.c_str();
    const int fd = AgainWithRoom(
        -1, [in] { return OpenRetrying(in, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
    if (fd < 0) {
      // A file system (or kernel) without unnamed files: EOPNOTSUPP, or
      // EISDIR from one that does not know the flag.
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return kNoUnnamedFiles;
      return PathError(errno, path, true);
    }
    *handle = fd;
    return kDosOk;
  }

  int NameUnnamed(int handle, const std::string& path) override {
    // A regular file already under the name is removed first, as
    // CreateForWrite removes it; a link or any other entry is refused.
    int result = 0;
    if (int err = OverLeftover(
            path, handle, [&] { return LinkUnnamed(handle, path); }, &result)) {
      return err;
    }
    if (result != 0) {
      if (errno == EEXIST) return kDosAccessDenied;
      return PathError(errno, path, true);
    }
    return kDosOk;
  }

  int Read(int handle, char* buffer, size_t size, size_t* got) override {
    ssize_t n;
    do {
      n = read(handle, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      *got = 0;
      return DosErrorFromErrno(errno, false);
    }
    *got = static_cast<size_t>(n);
    return kDosOk;
  }

  uint64_t SizeOf(int handle) override {
    struct stat st;
    return fstat(handle, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }

  int Write(int handle, const char* data, size_t size) override {
    size_t done = 0;
    int err = WriteCounting(handle, data, size, &done);
    if (NoRoomLeft(err)) {
      FreeRoom(handle);
      err = WriteFully(handle, data + done, size - done);
    }
    return WriteError(err);
  }

  int StartWrite(int handle, const char* data, size_t size) override {
    return WriteError(StartBackgroundWrite(handle, data, size));
  }

  void ReleaseWrite(int handle) override {
    ReleaseBackgroundWrite(handle);
    RetryWithRoom(handle);
  }

  bool WorkDone(int handle) override { return BackgroundWorkDone(handle); }

  int FinishWrite(int handle) override {
    WaitWithRoom(handle);
    return WriteError(FinishBackgroundWrite(handle));
  }

  int StartWriteBack(int handle) override {
    if (StartBackgroundWriteBack(handle)) return kDosOk;
    if (sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE) == 0) return kDosOk;
    // Where the file system cannot start it early, Sync writes it all.
    if (errno == EINVAL || errno == ESPIPE || errno == ENOSYS) return kDosOk;
    return DosErrorFromErrno(errno, true);
  }

  int Sync(int handle) override {
    // Behind the writes queued for the file (a write-back start may still
    // be): one that failed is left for FinishWrite, and nothing is synced.
    WaitWithRoom(handle);
    if (BackgroundWriteFailed(handle)) return kDosOk;
    const int err = SyncData(handle);
    return err != 0 ? DosErrorFromErrno(err, true) : kDosOk;
  }

  bool SyncsBehind() override { return BackgroundWritesRunning(); }

  bool UnnamedFilesPay() override { return SyncsWorthAThread(); }

  int StartSync(int handle) override {
    // A quick sync of a file with nothing queued is done here; else it goes
    // behind the file's writes.
    if (!SyncsWorthAThread() && BackgroundWorkDone(handle)) return Sync(handle);
    if (StartBackgroundSync(handle)) return kDosOk;
    return Sync(handle);
  }

  int FinishSync(int handle) override {
    const int err = FinishBackgroundSync(handle);
    return err != 0 ? DosErrorFromErrno(err, true) : kDosOk;
  }

  int CopyAttributes(const std::string& original, int handle) override {
    struct stat st;
    if (lstat(original.c_str(), &st) != 0) {
      if (errno != ENOENT) return DosErrorFromErrno(errno, false);
      mode_t mask = umask(0);
      umask(mask);
      return fchmod(handle, 0666 & ~mask) == 0 ? kDosOk : DosErrorFromErrno(errno, true);
    }
    // A file that Replace would refuse (a link among them) gives nothing of
    // itself to the work file, which stays private.
    if (int err = ReplaceRefused(original, st)) return err;
    struct stat work;
    if (fstat(handle, &work) != 0) return DosErrorFromErrno(errno, true);
    // Owner and group first, where they differ: a change of owner clears
    // the set-id bits, so the mode is set after it.
    bool owner_changed = false;
    if (work.st_uid != st.st_uid || work.st_gid != st.st_gid) {
      owner_changed = true;
      if (fchown(handle, st.st_uid, st.st_gid) != 0) {
        if (errno != EPERM) return DosErrorFromErrno(errno, true);
        if (fchown(handle, static_cast<uid_t>(-1), st.st_gid) != 0 && errno != EPERM) {
          return DosErrorFromErrno(errno, true);
        }
      }
    }
    if (int err = CopyExtendedAttributes(original, handle)) return DosErrorFromErrno(err, true);
    if ((owner_changed || (work.st_mode & 07777) != (st.st_mode & 07777)) &&
        fchmod(handle, st.st_mode & 07777) != 0) {
      return DosErrorFromErrno(errno, true);
    }
    return kDosOk;
  }

  int VersionOf(int handle, FileVersion* version) override {
    // The file as it was opened: an edit since then, before its lock, is
    // seen by the check before its rename all the same.
    if (const struct stat* opened = Opened(handle)) {
      *version = VersionFrom(*opened);
      return kDosOk;
    }
    struct stat st;
    if (fstat(handle, &st) != 0) return DosErrorFromErrno(errno, false);
    *version = VersionFrom(st);
    return kDosOk;
  }

  int VersionAt(const std::string& path, FileVersion* version) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return PathError(errno, path, false);
    *version = VersionFrom(st);
    return kDosOk;
  }

  int LockForRewrite(int handle, bool* busy) override {
    const int err = TryExclusiveLock(handle);
    *busy = err == EWOULDBLOCK;
    if (err == 0 || *busy || NoLocksKept(err)) return kDosOk;
    return DosErrorFromErrno(err, false);
  }

  int Close(int handle) override {
    opened_.erase(handle);
    // Nothing of the helper thread's may use it after, and no failure of
    // this file may be told of the next one under its number.
    ForgetBackgroundWork(handle);
    // Linux releases the descriptor even when close is interrupted, so it is
    // never retried.
    if (close(handle) != 0 && errno != EINTR) return DosErrorFromErrno(errno, true);
    return kDosOk;
  }

  int CloseBeforeReplace(int handle) override {
    struct stat st;
    if (const struct stat* opened = Opened(handle)) {
      st = *opened;  // its identity is the descriptor's for good
      opened_.erase(handle);
    } else if (fstat(handle, &st) != 0) {
      return Close(handle);
    }
    try {
      replaced_.push_back(KeptFile{handle, st.st_dev, st.st_ino, st.st_size});
    } catch (const std::bad_alloc&) {
      return Close(handle);
    }
    return kDosOk;
  }

  void CloseReplacedFiles() override {
    for (const KeptFile& kept : replaced_) close(kept.fd);
    replaced_.clear();
  }

  int Remove(const std::string& path) override {
    if (ReadOnlyFile(path)) return kDosAccessDenied;
    if (unlink(path.c_str()) != 0) return PathError(errno, path, true);
    return kDosOk;
  }

  int Replace(const std::string& from, const std::string& to) override {
    struct stat old_file;
    const bool replacing = lstat(to.c_str(), &old_file) == 0;
    if (int err = replacing ? ReplaceRefused(to, old_file) : 0) return err;
    if (rename(from.c_str(), to.c_str()) != 0) {
      int err = errno;
      if (err == ENOENT) {
        struct stat st;
        return lstat(from.c_str(), &st) != 0 ? PathError(err, from, true)
                                             : PathError(err, to, true);
      }
      return DosErrorFromErrno(err, true);
    }
    if (replacing) ReleaseKeptFile(old_file);
    return kDosOk;
  }

  int ResolveLink(const std::string& path, std::string* target) override {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = path;
      return kDosOk;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return PathError(errno, path, false);
    *target = resolved;
    std::free(resolved);
    if (geteuid() == 0 && !LinksOfOwner(path)) return kDosAccessDenied;
    return kDosOk;
  }

  int SyncDirectory(const std::string& dir) override {
    const std::string path = dir.empty() ? "." : dir;
    int fd = OpenRetrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return PathError(errno, path, false);
    int result;
    do {
      result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    int err = result != 0 && errno != EINVAL ? errno : 0;
    close(fd);
    return err != 0 ? DosErrorFromErrno(err, true) : kDosOk;
  }

  int LockCurrentDirectory(DirectoryLockState* state) override {
    *state = DirectoryLockState::kLocked;
    int fd = OpenRetrying(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return DosErrorFromErrno(errno, false);
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int err = errno;
      close(fd);
      return DosErrorFromErrno(err, false);
    }
    // A later run in the same process and directory (the tests) holds it already.
    if (lock_fd_ >= 0 && st.st_dev == lock_dev_ && st.st_ino == lock_ino_) {
      close(fd);
      return kDosOk;
    }
    if (const int err = TryExclusiveLock(fd)) {
      close(fd);
      if (err == EWOULDBLOCK) {
        *state = DirectoryLockState::kBusy;
        return kDosOk;
      }
      if (NoLocksKept(err)) {
        *state = DirectoryLockState::kNoLocks;
        return kDosOk;
      }
      return DosErrorFromErrno(err, false);
    }
    // The descriptor stays open: the kernel drops the lock when the process ends.
    if (lock_fd_ >= 0) close(lock_fd_);
    lock_fd_ = fd;
    lock_dev_ = st.st_dev;
    lock_ino_ = st.st_ino;
    return kDosOk;
  }

  int LookUp(const std::string& path, PathKind* kind, FileIdentity* id) override {
    *kind = PathKind::kNone;
    if (id != nullptr) *id = FileIdentity{};
    if (path.empty()) return kDosOk;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      // Only a name that is not there is nothing; any other failure is the look-up's.
      return errno == ENOENT || errno == ENOTDIR ? kDosOk : DosErrorFromErrno(errno, false);
    }
    if (id != nullptr) {
      *id = FileIdentity{true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }
    *kind = S_ISDIR(st.st_mode) ? PathKind::kDirectory : PathKind::kFile;
    return kDosOk;
  }

  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    names->clear();
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(std::move(name));
    }
    closedir(d);
    return true;
  }

 private:
  // Removes a regular file under `path`, left by an earlier run or a hard
  // link to a file elsewhere; a link or any other entry is access denied.
  static int RemoveLeftover(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return kDosOk;
    if (!S_ISREG(st.st_mode)) return kDosAccessDenied;
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return PathError(errno, path, true);
    return kDosOk;
  }

  // Keeps what fstat told of `fd`, a file opened for reading, until it is
  // closed; short of memory nothing is kept.
  void NoteOpened(int fd, const struct stat& st) {
    try {
      opened_[fd] = st;
    } catch (const std::bad_alloc&) {
    }
  }

  // What fstat told of `fd` when it was opened, if it is kept.
  const struct stat* Opened(int fd) const {
    const auto it = opened_.find(fd);
    return it == opened_.end() ? nullptr : &it->second;
  }

  // Links the unnamed file `handle` under `path`: 0, or -1 and errno. The
  // descriptor's entry in /proc names it for linkat; linkat with
  // AT_EMPTY_PATH does it without /proc, for a privileged user.
  static int LinkUnnamed(int handle, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    int result = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
    if (result != 0 && errno == ENOENT) {
      result = linkat(handle, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    }
    return result;
  }

  // Does `attempt` (-1 and errno when it fails) and, when it found no room
  // left, makes room and does it once more.
  template <typename Attempt>
  static int AgainWithRoom(int handle, const Attempt& attempt) {
    int result = attempt();
    if (result < 0 && NoRoomLeft(errno)) {
      FreeRoom(handle);
      result = attempt();
    }
    return result;
  }

  // AgainWithRoom for an `attempt` that makes an entry under `path`
  // exclusively, into `*result`: when a regular file stood there, it is
  // removed and the attempt made again. 0, or the DOS error of the removal
  // (access denied for a link or any other entry).
  template <typename Attempt>
  static int OverLeftover(const std::string& path, int handle, const Attempt& attempt,
                          int* result) {
    *result = AgainWithRoom(handle, attempt);
    if (*result < 0 && errno == EEXIST) {
      if (int err = RemoveLeftover(path)) return err;
      *result = AgainWithRoom(handle, attempt);
    }
    return kDosOk;
  }

  // Waits for everything queued for `handle`, a write that found no room
  // done once more with room made.
  static void WaitWithRoom(int handle) {
    WaitForBackgroundWork(handle);
    if (RetryWithRoom(handle)) WaitForBackgroundWork(handle);
  }

  // Frees the room that a run replacing one file at a time would have freed
  // by now: the replacements left under way are finished, and the old files
  // they replaced are closed.
  static void FreeRoom(int handle) {
    MakeRoom(handle);
    Closer().WaitUntilDone();
  }

  // Once `handle`'s writes are waited for: when one stopped for want of
  // room, makes room and writes its rest here, then queues the sync it held
  // up; a failure waits for FinishWrite or FinishSync as the helper
  // thread's would. True when there was such a write.
  static bool RetryWithRoom(int handle) {
    StalledWrite stalled;
    if (!TakeStalledWrite(handle, &stalled)) return false;
    FreeRoom(handle);
    if (int err = WriteFully(handle, stalled.rest, stalled.size)) {
      KeepBackgroundFailure(handle, err, false);
    } else if (stalled.sync_wanted && !StartBackgroundSync(handle)) {
      if (int sync_err = SyncData(handle)) KeepBackgroundFailure(handle, sync_err, true);
    }
    return true;
  }

  // The descriptors that CloseBeforeReplace keeps of the file replaced by
  // the rename just done: their locks go now (another name of the old file
  // may be read next), and they are closed on the closer thread.
  void ReleaseKeptFile(const struct stat& replaced) {
    std::vector<int> fds;
    for (auto kept = replaced_.begin(); kept != replaced_.end();) {
      if (kept->dev != replaced.st_dev || kept->ino != replaced.st_ino) {
        ++kept;
        continue;
      }
      // A small file is freed at once (its close drops its lock): the
      // closer thread is for the large ones, whose blocks take a while to
      // free, and whose locks go now.
      if (kept->size < kCloseBehindSize) {
        close(kept->fd);
      } else {
        flock(kept->fd, LOCK_UN);
        try {
          fds.push_back(kept->fd);
        } catch (const std::bad_alloc&) {
          close(kept->fd);
        }
      }
      kept = replaced_.erase(kept);
    }
    if (!fds.empty()) Closer().Add(fds);
  }

  // A descriptor kept open until the rename over its file.
  struct KeptFile {
    int fd;
    dev_t dev;
    ino_t ino;
    off_t size;
  };
  // Replaced files at least this large are closed on the closer thread.
  static constexpr off_t kCloseBehindSize = off_t{64} << 10;
  std::vector<KeptFile> replaced_;
  std::unordered_map<int, struct stat> opened_;  // files open for reading
  int lock_fd_ = -1;
  dev_t lock_dev_ = 0;
  ino_t lock_ino_ = 0;
};

}  // namespace

FileSystem& PosixFileSystem() {
  // Never destroyed: handles still open at exit are closed through it.
  static PosixFiles* files = new PosixFiles;
  return *files;
}

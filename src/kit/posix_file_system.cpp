// The file system of this machine through the POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "kit/file_system.h"
#include "kit/run_end.h"

namespace {

// The directory part of `path` ("" for a bare name).
std::string DirectoryOf(const std::string& path) {
  // The root keeps its slash: "/a.txt" gives "/", "d/a.txt" gives "d" and "a.txt" gives "".
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  // An empty path means the current directory, which fits the "" that DirectoryOf gives for a bare
  // name.
  return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ENOENT names a missing directory as "path not found", a missing file as
// "file not found".
int PathError(int err, const std::string& path, bool writing) {
  // The stat behind IsDirectory can change errno, so the error comes in as a value. Without a
  // directory "no", "no/a.txt" gives 3; a missing "a.txt" gives 2.
  if (err == ENOENT && !IsDirectory(DirectoryOf(path))) return kDosPathNotFound;
  return DosErrorFromErrno(err, writing);
}

// A file with no write permission bit at all carries the read-only attribute:
// it is not truncated, deleted or replaced, whoever runs the program.
bool ReadOnlyFile(const std::string& path) {
  struct stat st;
  // stat follows links, so the target's bits decide. A missing file is not read-only, which lets
  // CreateForWrite go on to create it.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

class PosixFiles : public FileSystem {
 public:
  int OpenForRead(const std::string& path, int* handle) override {
    int fd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return PathError(errno, path, false);
    struct stat st;
    // open accepts a directory for reading, so it is turned away here as EISDIR, which becomes
    // error 5. The error is kept in err because close may change errno.
    int err = fstat(fd, &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
    if (err != 0) {
      close(fd);
      return DosErrorFromErrno(err, false);
    }
    *handle = fd;
    return kDosOk;
  }

  int CreateForWrite(const std::string& path, int* handle) override {
    // Must come before the open, whose O_TRUNC could already have emptied the file.
    if (ReadOnlyFile(path)) return kDosAccessDenied;
    int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return PathError(errno, path, true);
    *handle = fd;
    return kDosOk;
  }

  // A result of kDosOk with *got at 0 for a nonzero size is the end of the file. A short read is
  // passed on as it is, so callers must not take it for the end.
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

  int Write(int handle, const char* data, size_t size) override {
    // A short write moves on and tries the rest: if 60 of 100 bytes are taken, the next round
    // writes 40. On an error the bytes already taken stay written.
    while (size > 0) {
      ssize_t n = write(handle, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return DosErrorFromErrno(errno, true);
      }
      // Without this, a write that takes nothing would repeat for ever.
      if (n == 0) return kDosWriteFault;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return kDosOk;
  }

  int Close(int handle) override {
    // Linux releases the descriptor even when close is interrupted, so it is
    // never retried.
    if (close(handle) != 0 && errno != EINTR) return DosErrorFromErrno(errno, true);
    return kDosOk;
  }

  int Remove(const std::string& path) override {
    if (ReadOnlyFile(path)) return kDosAccessDenied;
    if (unlink(path.c_str()) != 0) return PathError(errno, path, true);
    return kDosOk;
  }

  int Replace(const std::string& from, const std::string& to) override {
    if (ReadOnlyFile(to)) return kDosAccessDenied;
    struct stat old_file;
    // With no file at `to`, or with a directory there, there are no permission bits to carry over
    // and the rename decides the outcome.
    if (stat(to.c_str(), &old_file) == 0 && !S_ISDIR(old_file.st_mode)) {
      // Gives the new file the permission bits of the one it replaces; the mask drops the file
      // type. Done before the rename, so that `to` does not appear with other bits in between.
      if (chmod(from.c_str(), old_file.st_mode & 07777) != 0) {
        return PathError(errno, from, true);
      }
    }
    if (rename(from.c_str(), to.c_str()) != 0) {
      int err = errno;
      // ENOENT from rename does not say which name is at fault. If `from` is gone the error is
      // about it, otherwise about `to`. lstat lets a dangling link count as an existing `from`,
      // and err is saved because lstat may change errno.
      if (err == ENOENT) {
        struct stat st;
        return lstat(from.c_str(), &st) != 0 ? PathError(err, from, true)
                                             : PathError(err, to, true);
      }
      return DosErrorFromErrno(err, true);
    }
    return kDosOk;
  }

  PathKind Kind(const std::string& path) override {
    struct stat st;
    // Unlike in IsDirectory, an empty path is nothing here, not the current directory. A dangling
    // link gives kNone too.
    if (path.empty() || stat(path.c_str(), &st) != 0) return PathKind::kNone;
    return S_ISDIR(st.st_mode) ? PathKind::kDirectory : PathKind::kFile;
  }

  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    // Cleared before the open, so a false return leaves an empty list and no old names.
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
};

}  // namespace

FileSystem& PosixFileSystem() {
  // Never destroyed: handles still open at exit are closed through it.
  static PosixFiles* files = new PosixFiles;
  return *files;
}

FileSystem& SystemFileSystem() {
  return PosixFileSystem();
}

std::string CurrentDirectoryKey() {
  char cwd[PATH_MAX];
  // A failure, such as a path longer than the buffer, gives an empty string.
  if (getcwd(cwd, sizeof cwd) == nullptr) return {};
  return cwd;
}

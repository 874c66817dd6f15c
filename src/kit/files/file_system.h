// The file layer below the DOS-style text files: host paths, raw bytes and
// DOS error numbers. Production code uses the machine's own (POSIX or Win32);
// tests wrap it to make chosen operations fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class PathKind { kNone, kFile, kDirectory };

/// What LockCurrentDirectory found.
enum class DirectoryLockState {
  kLocked,   // this run holds the directory
  kBusy,     // another process holds it; the lock was not taken
  kNoLocks,  // the file system keeps no locks: the directory cannot be locked
};

/// What OpenForRead gives, besides the DOS error numbers, for a name that is
/// not a regular file (a directory, FIFO, device or socket): nothing was read
/// from it and no descriptor is left open.
constexpr int kNotRegularFile = -1;

/// What CreateUnnamed gives where the system makes no unnamed files.
constexpr int kNoUnnamedFiles = -2;

/// Who may read a file that CreateForWrite makes.
enum class FileAccess {
  kShared,   // mode 0666 less the umask, as any new file
  kPrivate,  // mode 0600: a work file, given its final mode before it replaces a file
};

/// Which file a path leads to, where the system tells: the device and inode
/// on POSIX, the volume and file index on Windows.
struct FileIdentity {
  bool known = false;  // false for a path that names nothing, or when the system tells nothing
  uint64_t volume = 0;
  uint64_t file = 0;
};

/// True when both identities are known and are of one file.
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.file == b.file;
}

/// What a file was when the run read it: which file, its size and the time of
/// its last change. A rewrite replaces it only while the name still leads to
/// the same version.
struct FileVersion {
  FileIdentity id;  // id.known is false where the system tells nothing
  uint64_t size = 0;
  int64_t modified_ns = 0;
};

/// True when `a` is known and `b` is the same file, unchanged.
inline bool SameVersion(const FileVersion& a, const FileVersion& b) {
  return SameFile(a.id, b.id) && a.size == b.size && a.modified_ns == b.modified_ns;
}

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Each call returns 0 or a DOS error number (run_end.h).
  /// Opens only a regular file, and never waits for one: anything else gives
  /// kNotRegularFile.
  virtual int OpenForRead(const std::string& path, int* handle) = 0;
  /// Creates or truncates, never through a symbolic link: a link or any other
  /// entry that is not a regular file under the name is access denied (5) and
  /// nothing is written. A kPrivate file that existed is made 0600 as well.
  virtual int CreateForWrite(const std::string& path, int* handle, FileAccess access) = 0;
  /// `*got` 0 means the end of the file.
  virtual int Read(int handle, char* buffer, size_t size, size_t* got) = 0;
  /// The size in bytes of the open file `handle` where the system tells it
  /// at once; 0 otherwise. A hint for the room to make, never relied upon.
  virtual uint64_t SizeOf(int /*handle*/) { return 0; }
  virtual int Write(int handle, const char* data, size_t size) = 0;
  /// Begins writing `size` bytes from `data` to `handle`; they must stay as
  /// they are until FinishWrite(handle), which comes before any other call
  /// on `handle`. A file system may write them on a helper thread while the
  /// caller goes on; an error then shows at FinishWrite. The default is Write.
  virtual int StartWrite(int handle, const char* data, size_t size) {
    return Write(handle, data, size);
  }
  /// Waits for the write that StartWrite began on `handle` and gives its
  /// result (0 when it was written at once).
  virtual int FinishWrite(int /*handle*/) { return 0; }
  /// Waits until the bytes that StartWrite began on `handle` are no longer
  /// needed (written, or their write failed), so that the caller may fill
  /// that buffer again; a sync begun behind them may go on, and the result
  /// waits for FinishWrite. The default has nothing to wait for.
  virtual void ReleaseWrite(int /*handle*/) {}
  /// True when nothing that StartWrite or StartSync began on `handle` is
  /// still under way, so that FinishWrite would not wait. The default is
  /// true.
  virtual bool WorkDone(int /*handle*/) { return true; }
  /// True when work files made unnamed, so that several are on their way at
  /// once, save time: where syncs take next to none (a file system in
  /// memory), a named file costs less. The default is true.
  virtual bool UnnamedFilesPay() { return true; }
  /// Creates a new private (mode 0600) file without a name, on the file
  /// system and in the directory where `path` would be made, to be given
  /// the name `path` by NameUnnamed. kNoUnnamedFiles where the system makes
  /// no such files (the default): the caller then creates a named one.
  virtual int CreateUnnamed(const std::string& /*path*/, int* /*handle*/) {
    return kNoUnnamedFiles;
  }
  /// Gives the unnamed file `handle` (CreateUnnamed) the name `path`, which
  /// it was made for. A regular file under the name is removed first, as
  /// CreateForWrite removes it; a link or any other entry is access denied
  /// (5).
  virtual int NameUnnamed(int /*handle*/, const std::string& /*path*/) { return 5; }
  /// Starts writing what was written to `handle` so far to stable storage,
  /// without waiting for it, so that a later Sync has less to wait for.
  virtual int StartWriteBack(int handle) = 0;
  /// Puts the data written to `handle` on stable storage (and waits for it).
  virtual int Sync(int handle) = 0;
  /// True when StartSync may leave a sync under way on a helper thread in
  /// this process. The default is false.
  virtual bool SyncsBehind() { return false; }
  /// Begins Sync(handle) behind the writes begun on `handle` (StartWrite),
  /// for the caller to go on meanwhile: FinishWrite(handle) then waits for
  /// the sync as well and gives the writes' result, and FinishSync(handle)
  /// after it the sync's. Only where SyncsBehind; the default is Sync.
  virtual int StartSync(int handle) { return Sync(handle); }
  /// The result of the sync that StartSync began on `handle`, once
  /// FinishWrite(handle) has waited for it (0 when it was done at once).
  virtual int FinishSync(int /*handle*/) { return 0; }
  /// Gives the open file `handle` the permission bits of `original` and,
  /// where the running user may set them, its owner, group and extended
  /// attributes (ACLs included). When `original` does not exist, the
  /// permission bits of a new file (0666 less the umask). An `original` that
  /// is no regular file (a directory, FIFO, device or socket) is access
  /// denied (5): nothing is to be put in its place.
  virtual int CopyAttributes(const std::string& original, int handle) = 0;
  /// The version of the open file `handle`; an unknown one (the default)
  /// where the system tells nothing.
  virtual int VersionOf(int /*handle*/, FileVersion* version) {
    *version = FileVersion{};
    return 0;
  }
  /// The version of the file that `path` names (links followed); an error
  /// such as file not found when it names none.
  virtual int VersionAt(const std::string& /*path*/, FileVersion* version) {
    *version = FileVersion{};
    return 0;
  }
  /// Locks the open file `handle` against another run that would rewrite it,
  /// for as long as the handle is open; `*busy` tells that another holds it.
  /// Where files cannot be locked nothing is locked (the version check still
  /// holds). The default locks nothing.
  virtual int LockForRewrite(int /*handle*/, bool* busy) {
    *busy = false;
    return 0;
  }
  virtual int Close(int handle) = 0;
  /// Closes `handle`, a file read to its end that a Replace is about to put
  /// a new text in the place of. A file system may keep it open until that
  /// Replace is done and close it off the caller's thread, so that freeing
  /// the old file overlaps the caller's next work; a handle whose Replace
  /// never comes stays open (read only) until the process ends. The default
  /// is Close.
  virtual int CloseBeforeReplace(int handle) { return Close(handle); }
  /// Closes the handles that CloseBeforeReplace keeps open for a Replace
  /// that never came (the run before ended between the two), so that none
  /// of them is left to a later run. The default has none to close.
  virtual void CloseReplacedFiles() {}
  virtual int Remove(const std::string& path) = 0;
  /// Atomically puts `from` in the place of `to`. A `to` that the running
  /// user may not write, or with no write permission bit at all, is access
  /// denied (5); so is a `to` that is a symbolic link (the caller resolves a
  /// link it means to follow, ResolveLink) or anything else that is no
  /// regular file.
  virtual int Replace(const std::string& from, const std::string& to) = 0;
  /// The path of the file that `path` leads to, for writing it: when its
  /// last component is a symbolic link, the end of the chain of links;
  /// `path` itself otherwise (also when it does not exist). Fails for a link
  /// that leads nowhere and, when the running user is root, with access
  /// denied (5) for a chain in which a link belongs neither to root nor to
  /// the owner of the file at its end.
  virtual int ResolveLink(const std::string& path, std::string* target) = 0;
  /// Puts the entries of directory `dir` ("" is the current directory) on
  /// stable storage: names created, replaced and removed in it.
  virtual int SyncDirectory(const std::string& dir) = 0;
  /// Takes the lock that lets one run at a time use the current directory;
  /// the lock lasts until the process ends. `*state` tells whether it was
  /// taken, is held by another process, or cannot be had on this file
  /// system at all.
  virtual int LockCurrentDirectory(DirectoryLockState* state) = 0;
  /// Looks `path` up, links followed: `*kind` tells what it names and, when
  /// `id` is given, `*id` the identity of that file, known only for a path
  /// that exists; one look-up for both where the system allows. Gives 0,
  /// also for a path that names nothing (kNone), or the DOS error of a
  /// look-up that failed for another reason than "no such file or
  /// directory" (an I/O error), with kNone.
  virtual int LookUp(const std::string& path, PathKind* kind, FileIdentity* id) = 0;
  /// The kind LookUp tells; a failed look-up counts as kNone.
  PathKind Kind(const std::string& path) {
    PathKind kind = PathKind::kNone;
    LookUp(path, &kind, nullptr);
    return kind;
  }
  /// The kind and identity LookUp tells; a failed look-up counts as kNone.
  PathKind Identify(const std::string& path, FileIdentity* id) {
    PathKind kind = PathKind::kNone;
    LookUp(path, &kind, id);
    return kind;
  }
  /// The names in directory `dir` ("" is the current directory).
  virtual bool ListDirectory(const std::string& dir, std::vector<std::string>* names) = 0;
};

/// The directory part of a host path: "" for a bare name, "/" for a name in
/// the root directory.
inline std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

/// The file system of the machine the program runs on: PosixFileSystem on a
/// POSIX system, the Win32 one on Windows.
FileSystem& SystemFileSystem();

/// The real file system of a POSIX machine (not built on Windows).
FileSystem& PosixFileSystem();

/// The current directory as a text that tells directories apart (its host
/// path on a POSIX system); empty when it cannot be read.
std::string CurrentDirectoryKey();

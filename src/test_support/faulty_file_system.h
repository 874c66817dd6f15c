// A FileSystem for tests that wraps another one, counts and records every
// operation and makes chosen operations fail with a chosen DOS error number.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kit/files/file_system.h"
#include "kit/platform.h"
#include "kit/process/run_end.h"

enum class FileOp {
  kOpenForRead,
  kCreateForWrite,
  kRead,
  kWrite,
  kClose,
  kRemove,
  kReplace,
  kKind,
  kListDirectory,
  kStartWriteBack,
  kSync,
  kCopyAttributes,
  kResolveLink,
  kSyncDirectory,
  kLockDirectory,
  kCreateUnnamed,
  kNameUnnamed,
};

/// One operation as it was asked for and answered.
struct FileOpRecord {
  FileOp op;
  // For Read, Write and Close the path the handle was opened on; for a file
  // made by CreateUnnamed, until NameUnnamed, its path and "#" and a number
  // that tells it from others made for the same path.
  std::string path;
  std::string to;   // Replace and NameUnnamed only; CopyAttributes: the original
  size_t size = 0;  // bytes asked for by Read and Write
  int result = 0;   // the DOS error number returned, 0 for success
  bool injected = false;
};

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner);

  /// Operation number `n` (from 1) of those that can fail — every operation
  /// but Kind, Identify and ListDirectory — returns `dos_error` instead of
  /// being done.
  /// A failed Close still releases the handle, as a real one does.
  void FailOperation(long n, int dos_error);
  /// Once `bytes` have been written in all, every write fails with
  /// `dos_error`; the write that crosses the limit first writes its part up
  /// to it, as a full disk does.
  void FailWritesAfter(uint64_t bytes, int dos_error = kDosWriteFault);
  /// Runs `action` just before operation number `n` (counted as FailOperation
  /// counts) is done: another program's change to the files at that moment.
  void BeforeOperation(long n, std::function<void()> action) {
    action_at_ = n;
    action_ = std::move(action);
  }

  /// Every look-up (LookUp, Kind, Identify) of a path whose last component
  /// is `name` fails with `dos_error`, as a device that fails does.
  void FailLookUpsOf(const std::string& name, int dos_error) {
    failing_look_up_ = name;
    look_up_error_ = dos_error;
  }
  /// Makes LockCurrentDirectory tell that the file system keeps no locks,
  /// as one that does not support them does.
  void NoLocks() { no_locks_ = true; }

  /// Makes the file system sync behind its caller (SyncsBehind), without a
  /// thread: StartSync only notes the handle, and FinishSync does the Sync
  /// it stands for, recorded, counted and made to fail as a Sync is; a file
  /// with a sync so noted is not done (WorkDone). Work files may then be
  /// unnamed (CreateUnnamed), as on the machine's own file system.
  void SyncBehind() { sync_behind_ = true; }
  /// Makes CreateUnnamed tell that the file system makes no unnamed files,
  /// also while syncing behind.
  void NoUnnamedFiles() { no_unnamed_ = true; }

  /// Operations that can fail, done or failed so far.
  long Operations() const { return operations_; }
  long Count(FileOp op) const;
  /// The number of the first operation made to fail, 0 when none was.
  long FirstFailure() const { return first_failure_; }
  uint64_t BytesWritten() const { return bytes_written_; }
  const std::vector<FileOpRecord>& Log() const { return log_; }
  /// The records after the first injected failure.
  std::vector<FileOpRecord> AfterFailure() const;

  int OpenForRead(const std::string& path, int* handle) override;
  int CreateForWrite(const std::string& path, int* handle, FileAccess access) override;
  int Read(int handle, char* buffer, size_t size, size_t* got) override;
  /// Never fails: a hint, not an operation.
  uint64_t SizeOf(int handle) override { return inner_.SizeOf(handle); }
  int Write(int handle, const char* data, size_t size) override;
  int StartWriteBack(int handle) override;
  int Sync(int handle) override;
  bool SyncsBehind() override { return sync_behind_; }
  int StartSync(int handle) override;
  int FinishSync(int handle) override;
  bool WorkDone(int handle) override { return syncs_behind_.count(handle) == 0; }
  /// Only while syncing behind: else there are none, as on a file system
  /// without them.
  int CreateUnnamed(const std::string& path, int* handle) override;
  int NameUnnamed(int handle, const std::string& path) override;
  int CopyAttributes(const std::string& original, int handle) override;
  /// Not counted: looks at a file, as Kind does.
  int VersionOf(int handle, FileVersion* version) override {
    return inner_.VersionOf(handle, version);
  }
  int VersionAt(const std::string& path, FileVersion* version) override {
    return inner_.VersionAt(path, version);
  }
  int LockForRewrite(int handle, bool* busy) override {
    return inner_.LockForRewrite(handle, busy);
  }
  int Close(int handle) override;
  /// Counted and recorded as a Close; done by the inner file system, which
  /// may keep the file open until its replacement.
  int CloseBeforeReplace(int handle) override;
  /// Not counted: the inner file system's own cleanup.
  void CloseReplacedFiles() override { inner_.CloseReplacedFiles(); }
  int Remove(const std::string& path) override;
  int Replace(const std::string& from, const std::string& to) override;
  int ResolveLink(const std::string& path, std::string* target) override;
  int SyncDirectory(const std::string& dir) override;
  int LockCurrentDirectory(DirectoryLockState* state) override;
  /// Recorded as a kKind, being a look-up of what the path is.
  int LookUp(const std::string& path, PathKind* kind, FileIdentity* id) override;
  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override;

 private:
  // Counts a failable operation; gives the error to inject or 0.
  int Next();
  int Record(FileOp op, const std::string& path, int result, bool injected,
             const std::string& to = {}, size_t size = 0);
  std::string PathOf(int handle) const;
  // Close or CloseBeforeReplace (`close`, done by the inner file system),
  // counted and recorded as a Close.
  int CloseThrough(int handle, int (FileSystem::*close)(int));

  FileSystem& inner_;
  long operations_ = 0;
  long fail_at_ = 0;
  long action_at_ = 0;
  std::function<void()> action_;
  int fail_error_ = 0;
  long first_failure_ = 0;
  bool limit_writes_ = false;
  uint64_t write_limit_ = 0;
  int write_error_ = kDosWriteFault;
  uint64_t bytes_written_ = 0;
  bool sync_behind_ = false;
  bool no_unnamed_ = false;
  long unnamed_made_ = 0;  // files made by CreateUnnamed, to tell their paths apart
  bool no_locks_ = false;
  std::string failing_look_up_;
  int look_up_error_ = 0;
  std::set<int> syncs_behind_;  // handles whose StartSync waits for FinishSync
  std::map<int, std::string> handles_;
  std::vector<FileOpRecord> log_;
};

/// Installs a FaultyFileSystem over the current file system for its lifetime.
class FaultyFilesScope {
 public:
  FaultyFilesScope() : saved_(Services().files), files(*saved_) { Services().files = &files; }
  ~FaultyFilesScope() { Services().files = saved_; }
  FaultyFilesScope(const FaultyFilesScope&) = delete;
  FaultyFilesScope& operator=(const FaultyFilesScope&) = delete;

 private:
  FileSystem* saved_;

 public:
  FaultyFileSystem files;
};

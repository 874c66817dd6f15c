/*
 * Passes file operations on to the wrapped file system, makes the scripted ones fail and logs what
 * was asked and answered. A counted operation first takes its number from Next, which may run the
 * test's action and may give an error; except for a close, that error replaces the inner call, and
 * Record then logs the outcome and returns it. The handle map turns handle numbers back into paths
 * for the log, so opens fill it and closes take entries out. Look-ups and listings are logged
 * without being counted.
 */
#include "test_support/faulty_file_system.h"

#include <algorithm>

FaultyFileSystem::FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

// One operation fails, not all from `n` on: with n = 3 the third gives the error and the fourth is
// done again. A second call replaces the first.
void FaultyFileSystem::FailOperation(long n, int dos_error) {
  fail_at_ = n;
  fail_error_ = dos_error;
}

// The limit is held against the bytes written since this object was made, not since this call.
void FaultyFileSystem::FailWritesAfter(uint64_t bytes, int dos_error) {
  limit_writes_ = true;
  write_limit_ = bytes;
  write_error_ = dos_error;
}

long FaultyFileSystem::Count(FileOp op) const {
  return std::count_if(log_.begin(), log_.end(),
                       [op](const FileOpRecord& r) { return r.op == op; });
}

std::vector<FileOpRecord> FaultyFileSystem::AfterFailure() const {
  auto first =
      std::find_if(log_.begin(), log_.end(), [](const FileOpRecord& r) { return r.injected; });
  // Without a failure there is no record to step past, so `first + 1` may not be formed.
  if (first == log_.end()) return {};
  return std::vector<FileOpRecord>(first + 1, log_.end());
}

// The number is taken before the comparisons, so the first operation is 1 and the default 0 of
// both settings matches none.
int FaultyFileSystem::Next() {
  ++operations_;
  if (operations_ == action_at_ && action_) action_();
  return operations_ == fail_at_ ? fail_error_ : 0;
}

int FaultyFileSystem::Record(FileOp op, const std::string& path, int result, bool injected,
                             const std::string& to, size_t size) {
  // Writes refused by the byte limit count as injected too, under the number Next has just given
  // them.
  if (injected && first_failure_ == 0) first_failure_ = operations_;
  log_.push_back(FileOpRecord{op, path, to, size, result, injected});
  return result;
}

// An unknown or closed handle gives an empty path, so the operation on it can still be logged.
std::string FaultyFileSystem::PathOf(int handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? std::string() : it->second;
}

int FaultyFileSystem::OpenForRead(const std::string& path, int* handle) {
  if (int err = Next()) return Record(FileOp::kOpenForRead, path, err, true);
  int result = inner_.OpenForRead(path, handle);
  // Noted only on success, when the inner file system has set the handle; a reused number takes
  // the new path.
  if (result == 0) handles_[*handle] = path;
  return Record(FileOp::kOpenForRead, path, result, false);
}

int FaultyFileSystem::CreateForWrite(const std::string& path, int* handle, FileAccess access) {
  if (int err = Next()) return Record(FileOp::kCreateForWrite, path, err, true);
  int result = inner_.CreateForWrite(path, handle, access);
  if (result == 0) handles_[*handle] = path;
  return Record(FileOp::kCreateForWrite, path, result, false);
}

int FaultyFileSystem::CreateUnnamed(const std::string& path, int* handle) {
  // Answered before Next, so a refusal is neither logged nor counted and does not shift the
  // numbers of later operations.
  if (!sync_behind_ || no_unnamed_) return kNoUnnamedFiles;
  // The number goes up even if the creation then fails: two tries for OUT.TXT are logged as
  // OUT.TXT#1 and OUT.TXT#2.
  const std::string tag = path + "#" + std::to_string(++unnamed_made_);
  if (int err = Next()) return Record(FileOp::kCreateUnnamed, tag, err, true);
  int result = inner_.CreateUnnamed(path, handle);
  if (result == 0) handles_[*handle] = tag;
  return Record(FileOp::kCreateUnnamed, tag, result, false);
}

int FaultyFileSystem::NameUnnamed(int handle, const std::string& path) {
  // Read before the map changes, so the record leads from the old tag to the new path.
  const std::string tag = PathOf(handle);
  if (int err = Next()) return Record(FileOp::kNameUnnamed, tag, err, true, path);
  int result = inner_.NameUnnamed(handle, path);
  if (result == 0) handles_[handle] = path;
  return Record(FileOp::kNameUnnamed, tag, result, false, path);
}

int FaultyFileSystem::Read(int handle, char* buffer, size_t size, size_t* got) {
  if (int err = Next()) {
    *got = 0;
    return Record(FileOp::kRead, PathOf(handle), err, true, {}, size);
  }
  int result = inner_.Read(handle, buffer, size, got);
  return Record(FileOp::kRead, PathOf(handle), result, false, {}, size);
}

int FaultyFileSystem::Write(int handle, const char* data, size_t size) {
  if (int err = Next()) return Record(FileOp::kWrite, PathOf(handle), err, true, {}, size);
  // A write that just reaches the limit still succeeds. With a limit of 10 and 8 bytes written, a
  // write of 5 stores 2 and fails; the next one finds no room and stores nothing.
  if (limit_writes_ && bytes_written_ + size > write_limit_) {
    // The inner minimum keeps the unsigned subtraction from wrapping when the limit is set below
    // what is already written.
    size_t room = static_cast<size_t>(write_limit_ - std::min(write_limit_, bytes_written_));
    if (room > 0 && inner_.Write(handle, data, room) == 0) bytes_written_ += room;
    return Record(FileOp::kWrite, PathOf(handle), write_error_, true, {}, size);
  }
  int result = inner_.Write(handle, data, size);
  if (result == 0) bytes_written_ += size;
  return Record(FileOp::kWrite, PathOf(handle), result, false, {}, size);
}

int FaultyFileSystem::StartWriteBack(int handle) {
  if (int err = Next()) return Record(FileOp::kStartWriteBack, PathOf(handle), err, true);
  return Record(FileOp::kStartWriteBack, PathOf(handle), inner_.StartWriteBack(handle), false);
}

int FaultyFileSystem::Sync(int handle) {
  if (int err = Next()) return Record(FileOp::kSync, PathOf(handle), err, true);
  return Record(FileOp::kSync, PathOf(handle), inner_.Sync(handle), false);
}

int FaultyFileSystem::StartSync(int handle) {
  // Without syncing behind, the work is done here and counted once; FinishSync then finds no noted
  // handle and does nothing.
  if (!sync_behind_) return Sync(handle);
  syncs_behind_.insert(handle);
  return kDosOk;
}

int FaultyFileSystem::FinishSync(int handle) {
  // Taking the handle out of the set makes the Sync happen once however often this is called, and
  // ends the wait before the result is known, so WorkDone holds even if the Sync fails.
  return syncs_behind_.erase(handle) > 0 ? Sync(handle) : kDosOk;
}

int FaultyFileSystem::CopyAttributes(const std::string& original, int handle) {
  if (int err = Next()) return Record(FileOp::kCopyAttributes, PathOf(handle), err, true, original);
  return Record(FileOp::kCopyAttributes, PathOf(handle), inner_.CopyAttributes(original, handle),
                false, original);
}

int FaultyFileSystem::Close(int handle) {
  return CloseThrough(handle, &FileSystem::Close);
}

// The path is fetched first because the log needs it after the entry is gone. A noted sync is
// dropped with the handle, so a later file given the same number does not inherit it.
int FaultyFileSystem::CloseThrough(int handle, int (FileSystem::*close)(int)) {
  std::string path = PathOf(handle);
  handles_.erase(handle);
  syncs_behind_.erase(handle);
  int err = Next();
  // A failed close still releases the handle, as a real one does.
  if (err) {
    // A plain Close whichever close was asked for; its own result is dropped in favour of the
    // injected error.
    inner_.Close(handle);
    return Record(FileOp::kClose, path, err, true);
  }
  return Record(FileOp::kClose, path, (inner_.*close)(handle), false);
}

int FaultyFileSystem::CloseBeforeReplace(int handle) {
  return CloseThrough(handle, &FileSystem::CloseBeforeReplace);
}

int FaultyFileSystem::Remove(const std::string& path) {
  if (int err = Next()) return Record(FileOp::kRemove, path, err, true);
  return Record(FileOp::kRemove, path, inner_.Remove(path), false);
}

int FaultyFileSystem::Replace(const std::string& from, const std::string& to) {
  // An injected failure leaves both files as they were, since the inner file system is not called.
  if (int err = Next()) return Record(FileOp::kReplace, from, err, true, to);
  return Record(FileOp::kReplace, from, inner_.Replace(from, to), false, to);
}

int FaultyFileSystem::LookUp(const std::string& path, PathKind* kind, FileIdentity* id) {
  const size_t slash = path.find_last_of('/');
  // Compares exactly what follows the last slash: for DIR/A.TXT the comparison starts at index 4
  // and sees A.TXT. A path without a slash is compared whole.
  if (!failing_look_up_.empty() && path.compare(slash == std::string::npos ? 0 : slash + 1,
                                                std::string::npos, failing_look_up_) == 0) {
    *kind = PathKind::kNone;
    if (id != nullptr) *id = FileIdentity{};
    return Record(FileOp::kKind, path, look_up_error_, true);
  }
  return Record(FileOp::kKind, path, inner_.LookUp(path, kind, id), false);
}

bool FaultyFileSystem::ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  bool ok = inner_.ListDirectory(dir, names);
  // The record holds 0 whatever the listing gave; success is told by the return value alone.
  Record(FileOp::kListDirectory, dir, 0, false);
  return ok;
}

int FaultyFileSystem::ResolveLink(const std::string& path, std::string* target) {
  if (int err = Next()) return Record(FileOp::kResolveLink, path, err, true);
  int result = inner_.ResolveLink(path, target);
  // The target is logged only on success, the one case in which it is taken as set.
  return Record(FileOp::kResolveLink, path, result, false, result == 0 ? *target : std::string());
}

int FaultyFileSystem::SyncDirectory(const std::string& dir) {
  if (int err = Next()) return Record(FileOp::kSyncDirectory, dir, err, true);
  return Record(FileOp::kSyncDirectory, dir, inner_.SyncDirectory(dir), false);
}

int FaultyFileSystem::LockCurrentDirectory(DirectoryLockState* state) {
  *state = DirectoryLockState::kLocked;
  // Comes before the no-locks answer, so that answer also uses up an operation number and can
  // itself be made to fail.
  if (int err = Next()) return Record(FileOp::kLockDirectory, ".", err, true);
  if (no_locks_) {
    *state = DirectoryLockState::kNoLocks;
    return Record(FileOp::kLockDirectory, ".", kDosOk, false);
  }
  return Record(FileOp::kLockDirectory, ".", inner_.LockCurrentDirectory(state), false);
}

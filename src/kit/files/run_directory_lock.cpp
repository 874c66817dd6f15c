/*
 * Asks the file system for the lock: an error code ends the run, other outcomes return as state.
 */
#include "kit/files/run_directory_lock.h"

#include "kit/platform.h"
#include "kit/process/run_end.h"

DirectoryLockState TakeRunDirectoryLock() {
  DirectoryLockState state = DirectoryLockState::kLocked;
  const int err = Services().files->LockCurrentDirectory(&state);
  if (err != kDosOk) FailFileOperation(err, "locking", ".");
  return state;
}

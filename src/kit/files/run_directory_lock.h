// The lock that lets one run at a time use the current directory.
#pragma once

#include "kit/files/file_system.h"

/// Takes the lock of the current directory through Services().files, held
/// until the process ends, and tells whether it was taken, is held by another
/// process, or cannot be had on this file system (which keeps no locks). A
/// failure ends the run (locking ".").
DirectoryLockState TakeRunDirectoryLock();

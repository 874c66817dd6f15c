// Puts the program's files in memory for the length of a test.
#pragma once

#include "kit/files/file_system.h"
#include "kit/platform.h"
#include "test_support/memory_file_system.h"

/// Installs a fresh MemoryFileSystem as the platform's file system; the one
/// before comes back at the end. Declare it after a PlatformScope.
class MemoryFilesScope {
 public:
  MemoryFilesScope() : saved_(Services().files) { Services().files = &disk; }
  ~MemoryFilesScope() { Services().files = saved_; }
  MemoryFilesScope(const MemoryFilesScope&) = delete;
  MemoryFilesScope& operator=(const MemoryFilesScope&) = delete;

  /// `disk.files` holds every file by name, before and after the code runs.
  MemoryFileSystem disk;

 private:
  FileSystem* saved_;
};

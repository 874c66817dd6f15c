// The file system a POSIX machine runs the program on, and the key of its
// current directory.
#include <unistd.h>

#include <climits>
#include <string>

#include "kit/files/file_system.h"

FileSystem& SystemFileSystem() {
  return PosixFileSystem();
}

std::string CurrentDirectoryKey() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return {};
  return cwd;
}

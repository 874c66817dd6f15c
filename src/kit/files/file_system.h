// The file layer below the DOS-style text files: host paths, raw bytes and
// DOS error numbers. Production code uses the POSIX one; tests wrap it to
// make chosen operations fail.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class PathKind { kNone, kFile, kDirectory };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Each call returns 0 or a DOS error number (run_end.h).
  virtual int OpenForRead(const std::string& path, int* handle) = 0;
  /// Creates or truncates.
  virtual int CreateForWrite(const std::string& path, int* handle) = 0;
  /// `*got` 0 means the end of the file.
  virtual int Read(int handle, char* buffer, size_t size, size_t* got) = 0;
  virtual int Write(int handle, const char* data, size_t size) = 0;
  virtual int Close(int handle) = 0;
  virtual int Remove(const std::string& path) = 0;
  /// Atomically puts `from` in the place of `to`; an existing `to` keeps its
  /// permission bits in the new file.
  virtual int Replace(const std::string& from, const std::string& to) = 0;
  virtual PathKind Kind(const std::string& path) = 0;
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

/// The real file system of this machine.
FileSystem& PosixFileSystem();

// The file layer below the DOS-style text files: host paths, raw bytes and
// DOS error numbers. Production code uses the machine's own (POSIX or Win32);
// tests wrap it to make chosen operations fail.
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

/// The file system of the machine the program runs on: PosixFileSystem on a
/// POSIX system, the Win32 one on Windows.
FileSystem& SystemFileSystem();

/// The real file system of a POSIX machine (not built on Windows).
FileSystem& PosixFileSystem();

/// The current directory as a text that tells directories apart (its host
/// path on a POSIX system); empty when it cannot be read.
std::string CurrentDirectoryKey();

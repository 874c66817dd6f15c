// A file system held in memory, so that fuzz targets run the program's file
// code on their inputs without touching the disk.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/files/file_system.h"

class MemoryFileSystem : public FileSystem {
 public:
  /// Path (with "/") to content: set before a run, read after it. A
  /// directory exists when a file lies below it or it is named in
  /// `directories`. As on POSIX, an open handle stays on its file when the
  /// file's name is replaced or removed.
  std::map<std::string, std::string> files;
  std::vector<std::string> directories;

  int OpenForRead(const std::string& path, int* handle) override;
  int CreateForWrite(const std::string& path, int* handle, FileAccess access) override;
  int Read(int handle, char* buffer, size_t size, size_t* got) override;
  int Write(int handle, const char* data, size_t size) override;
  /// Memory is as stable as it gets: the syncs only check the handle.
  int StartWriteBack(int handle) override;
  int Sync(int handle) override;
  /// Files in memory carry no attributes: checks the handle.
  int CopyAttributes(const std::string& original, int handle) override;
  int Close(int handle) override;
  int Remove(const std::string& path) override;
  int Replace(const std::string& from, const std::string& to) override;
  /// There are no links: every path is its own target.
  int ResolveLink(const std::string& path, std::string* target) override;
  int SyncDirectory(const std::string& dir) override;
  /// One process: the lock is always free.
  int LockCurrentDirectory(DirectoryLockState* state) override;
  /// Never fails. There are no links: one file, one name; a file's identity
  /// is that name's (a directory's is not known).
  int LookUp(const std::string& path, PathKind* kind, FileIdentity* id) override;
  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override;

  /// Handles still open.
  size_t OpenHandles() const { return open_.size(); }

 private:
  // A file's bytes and the name that leads to it ("" once unlinked).
  struct Inode {
    std::string bytes;
    std::string name;
  };
  struct Open {
    std::shared_ptr<Inode> inode;
    bool writing = false;
    size_t position = 0;
  };
  bool IsDirectory(const std::string& path) const;
  /// The inode of an existing name, made from `files` on first use.
  std::shared_ptr<Inode> InodeOf(const std::string& path);
  void Unlink(const std::string& path);
  std::map<int, Open> open_;
  std::map<std::string, std::shared_ptr<Inode>> inodes_;
  int next_handle_ = 3;
};

// Placeholder until this file is written; replaced by its owner.
#include "kit/file_system.h"
namespace {
class Posix : public FileSystem {
  int OpenForRead(const std::string&, int*) override { return 2; }
  int CreateForWrite(const std::string&, int*) override { return 5; }
  int Read(int, char*, size_t, size_t* got) override { *got = 0; return 0; }
  int Write(int, const char*, size_t) override { return 101; }
  int Close(int) override { return 0; }
  int Remove(const std::string&) override { return 2; }
  int Replace(const std::string&, const std::string&) override { return 2; }
  PathKind Kind(const std::string&) override { return PathKind::kNone; }
  bool ListDirectory(const std::string&, std::vector<std::string>*) override { return false; }
};
}  // namespace
FileSystem& PosixFileSystem() { static Posix p; return p; }

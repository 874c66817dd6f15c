/*
 * Keeps a whole file system in memory for tests. The `files` map holds the bytes under each name,
 * and an inode made at the first open holds them again for the handles, so an open file outlives
 * its name as on a POSIX system. Writes go to both copies while the name exists. Directories are
 * either listed or follow from the paths of the files in them. Paths are normalised on entry,
 * because the maps are searched by exact text.
 */
#include "test_support/memory_file_system.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kit/process/run_end.h"

namespace {

// Leading "./" dropped and trailing slashes kept as one: as on a real file
// system, "A.TXT/" names a directory, so a file A.TXT is not found under it.
std::string Normal(std::string path) {
  while (path.size() > 2 && path.compare(0, 2, "./") == 0) path.erase(0, 2);
  while (path.size() > 2 && path.compare(path.size() - 2, 2, "//") == 0) path.pop_back();
  // Two-character paths are left alone, so "./" stays as it is and AsDirectory makes "." of it.
  return path;
}

std::string AsDirectory(std::string path) {
  path = Normal(std::move(path));
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A bare name gives an empty parent, which IsDirectory takes as the current directory.
std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

bool MemoryFileSystem::IsDirectory(const std::string& raw) const {
  std::string path = AsDirectory(raw);
  if (path.empty() || path == ".") return true;
  if (std::find(directories.begin(), directories.end(), path) != directories.end()) return true;
  std::string prefix = path + "/";
  // Names are sorted, so if a file lies under the directory, the first name not below "DIR/"
  // begins with it; one look is enough.
  auto it = files.lower_bound(prefix);
  return it != files.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

std::shared_ptr<MemoryFileSystem::Inode> MemoryFileSystem::InodeOf(const std::string& path) {
  auto it = inodes_.find(path);
  if (it != inodes_.end()) return it->second;
  // `files[path]` adds an empty file when the name is new, which CreateForWrite relies on.
  auto inode = std::make_shared<Inode>(Inode{files[path], path});
  inodes_[path] = inode;
  return inode;
}

void MemoryFileSystem::Unlink(const std::string& path) {
  auto it = inodes_.find(path);
  if (it != inodes_.end()) {
    // With its name cleared, an inode still held by a handle can be read and written, but no
    // longer changes `files`.
    it->second->name.clear();
    inodes_.erase(it);
  }
  files.erase(path);
}

int MemoryFileSystem::OpenForRead(const std::string& raw, int* handle) {
  std::string path = Normal(raw);
  if (IsDirectory(path)) return kNotRegularFile;
  // For "A.TXT/" the parent is "A.TXT", a file and not a directory, so the answer is that the path
  // was not found.
  if (!files.count(path)) return IsDirectory(ParentOf(path)) ? kDosFileNotFound : kDosPathNotFound;
  *handle = next_handle_++;
  open_[*handle] = Open{InodeOf(path), false, 0};
  return kDosOk;
}

int MemoryFileSystem::CreateForWrite(const std::string& raw, int* handle, FileAccess) {
  std::string path = Normal(raw);
  if (IsDirectory(path)) return kDosAccessDenied;
  if (!IsDirectory(ParentOf(path))) return kDosPathNotFound;
  // Handles already open on the file share this inode and see it emptied.
  std::shared_ptr<Inode> inode = InodeOf(path);  // an existing file is truncated in place
  inode->bytes.clear();
  files[path].clear();
  *handle = next_handle_++;
  open_[*handle] = Open{inode, true, 0};
  return kDosOk;
}

int MemoryFileSystem::Read(int handle, char* buffer, size_t size, size_t* got) {
  *got = 0;
  auto it = open_.find(handle);
  if (it == open_.end() || it->second.writing) return kDosNotOpenForInput;
  const std::string& bytes = it->second.inode->bytes;
  // The position may lie past the end after a truncation: at position 10 of 4 bytes the inner
  // minimum makes this 0 instead of wrapping.
  size_t n = std::min(size, bytes.size() - std::min(bytes.size(), it->second.position));
  if (n) std::memcpy(buffer, bytes.data() + it->second.position, n);
  it->second.position += n;
  *got = n;
  return kDosOk;
}

int MemoryFileSystem::Write(int handle, const char* data, size_t size) {
  auto it = open_.find(handle);
  if (it == open_.end() || !it->second.writing) return kDosNotOpenForOutput;
  Inode& inode = *it->second.inode;
  inode.bytes.append(data, size);
  // A file removed or replaced while open has no name, and indexing with it would add an entry
  // under the empty name.
  if (!inode.name.empty()) files[inode.name].append(data, size);
  return kDosOk;
}

// Bytes are in place as soon as Write returns, so only the handle is checked; Sync and
// CopyAttributes answer the same way.
int MemoryFileSystem::StartWriteBack(int handle) {
  auto it = open_.find(handle);
  return it != open_.end() && it->second.writing ? kDosOk : kDosNotOpenForOutput;
}

int MemoryFileSystem::Sync(int handle) {
  return StartWriteBack(handle);
}

// The original is not looked at, so a missing one is no error here.
int MemoryFileSystem::CopyAttributes(const std::string&, int handle) {
  return StartWriteBack(handle);
}

int MemoryFileSystem::Close(int handle) {
  // A second close of the same handle finds nothing to erase and gives the error.
  return open_.erase(handle) ? kDosOk : kDosFileNotOpen;
}

int MemoryFileSystem::Remove(const std::string& raw) {
  std::string path = Normal(raw);
  if (IsDirectory(path)) return kDosAccessDenied;
  if (!files.count(path)) return kDosFileNotFound;
  Unlink(path);
  return kDosOk;
}

int MemoryFileSystem::Replace(const std::string& raw_from, const std::string& raw_to) {
  std::string from = Normal(raw_from), to = Normal(raw_to);
  if (!files.count(from)) return kDosFileNotFound;
  if (IsDirectory(to)) return kDosAccessDenied;
  if (!IsDirectory(ParentOf(to))) return kDosPathNotFound;
  // Leaves the map entry in place, and with it the identity LookUp gives for the file.
  if (from == to) return kDosOk;
  // Must come before the bytes are moved out, since a new inode copies them from `files`.
  std::shared_ptr<Inode> moved = InodeOf(from);
  std::string bytes = std::move(files[from]);
  Unlink(from);
  Unlink(to);
  // Set after Unlink(from), which clears it; handles open for writing then go on under the new
  // name. Readers of the replaced file keep its old bytes.
  moved->name = to;
  inodes_[to] = moved;
  files[to] = std::move(bytes);
  return kDosOk;
}

int MemoryFileSystem::ResolveLink(const std::string& path, std::string* target) {
  *target = path;
  return kDosOk;
}

int MemoryFileSystem::SyncDirectory(const std::string& dir) {
  return IsDirectory(dir) ? kDosOk : kDosPathNotFound;
}

int MemoryFileSystem::LockCurrentDirectory(DirectoryLockState* state) {
  *state = DirectoryLockState::kLocked;
  return kDosOk;
}

int MemoryFileSystem::LookUp(const std::string& raw, PathKind* kind, FileIdentity* id) {
  *kind = PathKind::kNone;
  if (id != nullptr) *id = FileIdentity{};
  const std::string path = Normal(raw);
  // IsDirectory would take the empty path as the current directory, so it is answered here as
  // naming nothing. A missing path is likewise a success with kind kNone.
  if (path.empty()) return kDosOk;
  auto it = files.find(path);
  if (it != files.end()) {
    *kind = PathKind::kFile;
    // The entry of the name in `files`: it stays where it is while the name exists.
    if (id != nullptr) *id = FileIdentity{true, 0, reinterpret_cast<uintptr_t>(&*it)};
  } else if (IsDirectory(path)) {
    *kind = PathKind::kDirectory;
  }
  return kDosOk;
}

bool MemoryFileSystem::ListDirectory(const std::string& raw, std::vector<std::string>* names) {
  names->clear();
  std::string dir = AsDirectory(raw);
  // Paths in the current directory are kept without "./", so its prefix has to be empty.
  if (dir == ".") dir.clear();
  if (!IsDirectory(dir)) return false;
  std::string prefix = dir.empty() ? std::string() : dir + "/";
  auto add = [&](const std::string& path) {
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) return;
    std::string rest = path.substr(prefix.size());
    // Only the first component counts: listing DIR, the file DIR/SUB/A.TXT gives SUB, once however
    // many files lie below it.
    std::string name = rest.substr(0, rest.find('/'));
    if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
  };
  for (const auto& [path, bytes] : files) add(path);
  for (const std::string& d : directories) add(d);
  return true;
}

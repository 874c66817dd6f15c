// The file system of a Windows machine through the wide-character Win32 calls.
// Host paths are code page 437 bytes (as the help sources name their files)
// and reach the system as the glyphs of those bytes; "/" and "\" both
// separate. Windows finds a name in any letter case by itself.
#include <windows.h>
// After windows.h:
#include <aclapi.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "kit/cp437.h"
#include "kit/file_system.h"
#include "kit/run_end.h"
#include "kit/win32_files.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile take a 32-bit count: without this cap a size of exactly 4 GiB would be
// cast to 0.
constexpr DWORD kChunk = 1u << 30;  // the most one ReadFile or WriteFile is asked for

// Has to run straight after the failing call, before another Win32 call replaces the thread's last
// error.
int LastError(bool writing) {
  return DosErrorFromWin32(GetLastError(), writing);
}

// False for a missing path or a directory as well, so that the call that follows reports its own
// error for those.
bool ReadOnlyFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Hands out small integers for Win32 handles: a number is an index into handles_, and
// INVALID_HANDLE_VALUE there marks a free slot. Methods return kDosOk or a DOS error number, apart
// from Kind and ListDirectory.
class Win32Files : public FileSystem {
 public:
  int OpenForRead(const std::string& path, int* handle) override {
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError(false);
    *handle = Keep(file);
    return kDosOk;
  }

  int CreateForWrite(const std::string& path, int* handle) override {
    const std::wstring wide = WidePath(path);
    if (ReadOnlyFile(wide)) return kDosAccessDenied;
    // Write sharing is left out, so no second writer can open the file while this handle lives;
    // CREATE_ALWAYS empties a file that is there.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError(true);
    *handle = Keep(file);
    return kDosOk;
  }

  // May deliver less than `size`, at most 1 GiB a call. End of input is kDosOk with `*got` 0, and
  // `*got` is 0 on the error returns too.
  int Read(int handle, char* buffer, size_t size, size_t* got) override {
    *got = 0;
    HANDLE file = Lookup(handle);
    if (file == INVALID_HANDLE_VALUE) return kDosNotOpenForInput;
    DWORD n = 0;
    if (!ReadFile(file, buffer, static_cast<DWORD>(std::min<size_t>(size, kChunk)), &n, nullptr)) {
      const DWORD err = GetLastError();
      // A pipe whose writer has closed its end counts as end of input, not as an error.
      if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return kDosOk;
      return DosErrorFromWin32(err, false);
    }
    *got = n;
    return kDosOk;
  }

  int Write(int handle, const char* data, size_t size) override {
    HANDLE file = Lookup(handle);
    if (file == INVALID_HANDLE_VALUE) return kDosNotOpenForOutput;
    // A write may be taken in part, so the rest is sent from where it stopped; 2.5 GiB takes at
    // least three calls. Size 0 makes no call.
    while (size > 0) {
      DWORD n = 0;
      if (!WriteFile(file, data, static_cast<DWORD>(std::min<size_t>(size, kChunk)), &n, nullptr)) {
        return LastError(true);
      }
      if (n == 0) return kDosWriteFault;
      data += n;
      size -= n;
    }
    return kDosOk;
  }

  int Close(int handle) override {
    HANDLE file = Lookup(handle);
    if (file == INVALID_HANDLE_VALUE) return kDosFileNotOpen;
    // The slot is freed before CloseHandle, so the number is given up even when closing fails.
    handles_[static_cast<size_t>(handle)] = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) return LastError(true);
    return kDosOk;
  }

  int Remove(const std::string& path) override {
    const std::wstring wide = WidePath(path);
    if (ReadOnlyFile(wide)) return kDosAccessDenied;
    if (!DeleteFileW(wide.c_str())) return LastError(true);
    return kDosOk;
  }

  // The source is flushed and given its attributes before the move, so a failure in those steps
  // leaves the old target in place. Its writer must have closed it: FlushFileToDisk opens it
  // without write sharing and would meet a sharing violation.
  int Replace(const std::string& from, const std::string& to) override {
    const std::wstring source = WidePath(from);
    const std::wstring target = WidePath(to);
    if (ReadOnlyFile(target)) return kDosAccessDenied;
    // The new text reaches the disk before its name does, and it keeps the
    // attributes of the file it replaces.
    if (int err = FlushFileToDisk(source); err != kDosOk) return err;
    const DWORD old_attributes = GetFileAttributesW(target.c_str());
    if (old_attributes != INVALID_FILE_ATTRIBUTES &&
        (old_attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      if (!SetFileAttributesW(source.c_str(), KeptAttributes(old_attributes))) {
        return LastError(true);
      }
    }
    // Without MOVEFILE_COPY_ALLOWED this is a rename, so both paths must be on one volume;
    // MOVEFILE_WRITE_THROUGH makes it return after the move has reached the disk.
    if (!MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return LastError(true);
    }
    return kDosOk;
  }

  PathKind Kind(const std::string& path) override {
    if (path.empty()) return PathKind::kNone;
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kNone;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kDirectory : PathKind::kFile;
  }

  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    names->clear();
    std::wstring pattern = dir.empty() ? std::wstring(L".") : WidePath(dir);
    if (pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    // Nothing matched in a directory that exists, as in an empty drive root, which has no "."
    // entry: success with an empty list. Other errors, such as a missing path, give false.
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
      std::u16string_view wide(reinterpret_cast<const char16_t*>(entry.cFileName));
      bool exact = false;
      std::string name = Cp437FromUtf16(wide, '?', &exact);
      // A name that code page 437 cannot spell cannot be asked for either.
      if (exact && name != "." && name != "..") names->push_back(std::move(name));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return true;
  }

 private:
  int Keep(HANDLE file) {
    for (size_t i = 0; i < handles_.size(); ++i) {
      if (handles_[i] == INVALID_HANDLE_VALUE) {
        handles_[i] = file;
        return static_cast<int>(i);
      }
    }
    handles_.push_back(file);
    return static_cast<int>(handles_.size() - 1);
  }

  HANDLE Lookup(int handle) const {
    // The sign is tested before the cast, which would turn -1 into a huge index. A closed number
    // reads INVALID_HANDLE_VALUE from its slot.
    if (handle < 0 || static_cast<size_t>(handle) >= handles_.size()) return INVALID_HANDLE_VALUE;
    return handles_[static_cast<size_t>(handle)];
  }

  std::vector<HANDLE> handles_;
};

}  // namespace

std::wstring WidePath(std::string_view path) {
  std::u16string text = Cp437ToUtf16(path);
  std::wstring wide(text.begin(), text.end());
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

std::string NarrowText(std::wstring_view text) {
  return Cp437FromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()), '?');
}

DWORD KeptAttributes(DWORD attributes) {
  // FILE_ATTRIBUTE_NORMAL is valid only by itself, so it is returned just when nothing else is
  // kept; hidden plus read-only gives hidden.
  const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

int FlushFileToDisk(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError(true);
  const bool flushed = FlushFileBuffers(file) != 0;
  const int err = flushed ? kDosOk : LastError(true);
  CloseHandle(file);
  return err;
}

bool IsDiskFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  // Directories and links can report FILE_TYPE_DISK as well, so the attributes decide.
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// OPEN_ALWAYS leaves an existing file's bytes alone until the checks have passed, and the checks
// and the truncation use one handle, so both concern the same file whatever happens to the name.
// `*file` is set on success alone, and the caller then closes it.
int CreateRunFile(const std::string& path, HANDLE* file) {
  const std::wstring wide = WidePath(path);
  // Opened as it is: a link or junction under the name is not followed.
  HANDLE opened = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastError(true);
  BY_HANDLE_FILE_INFORMATION info;
  if (!IsDiskFile(opened) || !GetFileInformationByHandle(opened, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    CloseHandle(opened);
    return kDosAccessDenied;
  }
  FILE_END_OF_FILE_INFO empty{};
  if (!SetFileInformationByHandle(opened, FileEndOfFileInfo, &empty, sizeof empty)) {
    const int err = LastError(true);
    CloseHandle(opened);
    return err;
  }
  *file = opened;
  return kDosOk;
}

int LockDirectory(const std::string& dir, DirectoryLock* lock) {
  const std::wstring wide = dir.empty() ? std::wstring(L".") : WidePath(dir);
  // Held without FILE_SHARE_DELETE: the directory cannot be renamed or
  // removed while the run uses it.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError(false);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    const int err = LastError(false);
    CloseHandle(handle);
    return err;
  }
  // One mutex per directory, named by the directory's identity (volume and
  // file index), whatever path leads to it; the system drops it with the
  // process, however the process ends.
  wchar_t name[96];
  // The Global prefix makes the name common to the logon sessions of the machine, so runs in
  // different sessions meet on it.
  swprintf(name, sizeof name / sizeof name[0], L"Global\\torvanel-dir-%08lx-%08lx%08lx",
           static_cast<unsigned long>(info.dwVolumeSerialNumber),
           static_cast<unsigned long>(info.nFileIndexHigh),
           static_cast<unsigned long>(info.nFileIndexLow));
  // Created but not acquired: the mutex's existence is the hold, and it lasts until the last
  // handle to it is closed. Failures other than a held directory leave `*lock` as it was.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) {
    const int err = LastError(false);
    CloseHandle(handle);
    return err;
  }
  // CreateMutexW succeeds for an existing name too, so the last error tells the cases apart and
  // must be read at once. Closing this handle leaves the other holder's mutex alive.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    CloseHandle(handle);
    lock->held_elsewhere = true;
    return kDosAccessDenied;
  }
  lock->directory = handle;
  lock->mutex = mutex;
  lock->held_elsewhere = false;
  return kDosOk;
}

void UnlockDirectory(DirectoryLock* lock) {
  // DirectoryLock's defaults mark both handles as not held, so a second call closes nothing.
  if (lock->mutex != nullptr) CloseHandle(lock->mutex);
  if (lock->directory != INVALID_HANDLE_VALUE) CloseHandle(lock->directory);
  *lock = DirectoryLock{};
}

int CopySecurity(const std::wstring& from, const std::wstring& to) {
  constexpr SECURITY_INFORMATION kWhat =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  // These three point into `descriptor`, which is therefore freed after their last use.
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD err = GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, kWhat, &owner, &group, &dacl,
                                    nullptr, &descriptor);
  if (err != ERROR_SUCCESS) return DosErrorFromWin32(err, false);
  // The owner may be set only with the right privilege; the rest first.
  err = SetNamedSecurityInfoW(const_cast<wchar_t*>(to.c_str()), SE_FILE_OBJECT,
                              GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                              group, dacl, nullptr);
  if (err == ERROR_SUCCESS) {
    // The result is not looked at: a refused owner change still leaves the copy a success.
    SetNamedSecurityInfoW(const_cast<wchar_t*>(to.c_str()), SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr, nullptr);
  }
  LocalFree(descriptor);
  return err == ERROR_SUCCESS ? kDosOk : DosErrorFromWin32(err, true);
}

FileSystem& SystemFileSystem() {
  // Never destroyed: handles still open at exit are closed through it.
  static Win32Files* files = new Win32Files;
  return *files;
}

std::string CurrentDirectoryKey() {
  // The first call counts the ending null and the second does not: for `C:\docs` size is 8, length
  // 7 and the key 14 bytes. If the directory changed to a longer one in between, length comes back
  // at least as large as size, and the key is empty.
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring dir(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, dir.data());
  if (length == 0 || length >= size) return {};
  dir.resize(length);
  // UTF-16 units as bytes: no two directories share a key.
  return std::string(reinterpret_cast<const char*>(dir.data()), dir.size() * sizeof(wchar_t));
}

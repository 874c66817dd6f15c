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

#include "kit/files/busy_retry.h"
#include "kit/files/file_system.h"
#include "kit/files/long_path.h"
#include "kit/files/win32_files.h"
#include "kit/process/run_end.h"
#include "kit/text/cp437.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kChunk = 1u << 30;  // the most one ReadFile or WriteFile is asked for

int LastError(bool writing) {
  return DosErrorFromWin32(GetLastError(), writing);
}

// Refused because another program holds the file open (an editor, an
// indexer, a virus scanner on a file just closed): worth another try.
bool Busy(DWORD err) {
  return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
}

// A rename or delete over a file that another program holds open without
// delete sharing is refused as "access denied".
bool BusyOrDenied(DWORD err) {
  return Busy(err) || err == ERROR_ACCESS_DENIED;
}

// CreateFileW, tried again for about a second while the file is busy.
HANDLE OpenRetried(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags) {
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD err = ERROR_SUCCESS;
  RetryWhileBusy([&] {
    file = CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
    err = GetLastError();
    return file == INVALID_HANDLE_VALUE && Busy(err);
  });
  if (file == INVALID_HANDLE_VALUE) SetLastError(err);
  return file;
}

// DeleteFileW, tried again for about a second while the file is busy.
bool DeleteRetried(const std::wstring& path) {
  DWORD err = ERROR_SUCCESS;
  RetryWhileBusy([&] {
    err = DeleteFileW(path.c_str()) ? ERROR_SUCCESS : GetLastError();
    return BusyOrDenied(err);
  });
  if (err == ERROR_SUCCESS) return true;
  SetLastError(err);
  return false;
}

bool ReadOnlyFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool IsReparsePoint(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The wide name of a directory for the calls that open one: "" is the
// current directory and a bare drive ("C:") its root.
std::wstring DirectoryPath(const std::string& dir) {
  if (dir.empty()) return L".";
  std::wstring wide = WidePath(dir);
  if (wide.size() == 2 && wide[1] == L':') wide += L'\\';
  return wide;
}

// Opens `path` (links followed) to ask for what it is; directories too.
HANDLE OpenForQuery(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The volume and file index of the open `file`.
bool IdentityOf(HANDLE file, FileIdentity* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  id->known = true;
  id->volume = info.dwVolumeSerialNumber;
  id->file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// The volume, file index, size and last write time of the open `file`.
bool VersionOfHandle(HANDLE file, FileVersion* version) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  *version = FileVersion{};
  version->id.known = true;
  version->id.volume = info.dwVolumeSerialNumber;
  version->id.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  version->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  version->modified_ns =
      static_cast<int64_t>(((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                            info.ftLastWriteTime.dwLowDateTime) *
                           100);
  return true;
}

// The final path of the open file in host form: the drive path without the
// "\\?\" prefix ("\\?\UNC\server" as "//server"), "/" separating. False when
// the system gives none or a character of it has no code page 437 byte.
bool HostPathOf(HANDLE file, std::string* path) {
  std::wstring wide(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(
        file, wide.data(), static_cast<DWORD>(wide.size()), VOLUME_NAME_DOS);
    if (length == 0) return false;
    if (length < wide.size()) {
      wide.resize(length);
      break;
    }
    wide.resize(length + 1);
  }
  if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    wide = L"\\\\" + wide.substr(8);
  } else if (wide.rfind(L"\\\\?\\", 0) == 0) {
    wide = wide.substr(4);
  }
  bool exact = false;
  std::string narrow = NarrowText(wide, &exact);
  if (!exact) return false;
  std::replace(narrow.begin(), narrow.end(), '\\', '/');
  *path = std::move(narrow);
  return true;
}

// The errors that say a name is not there.
bool NotThere(DWORD err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME;
}

class Win32Files : public FileSystem {
 public:
  int OpenForRead(const std::string& path, int* handle) override {
    const std::wstring wide = WidePath(path);
    HANDLE file =
        OpenRetried(wide, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      // A directory cannot be opened as a file; it is still no regular file.
      const DWORD attributes = GetFileAttributesW(wide.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return kNotRegularFile;
      }
      return PathError(err, path, false);
    }
    // A device (NUL, CON, a serial port) or a pipe is never read as a text.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(file);
      return kNotRegularFile;
    }
    *handle = Keep(file);
    return kDosOk;
  }

  // Never through a link or junction: the name is opened as it is, and a
  // reparse point, directory, device or read-only file there is error 5.
  // Windows has no file mode: a private work file gets the access list that
  // the directory gives a new file, like every other file, and
  // CopyAttributes gives it the replaced file's list before the replacement.
  int CreateForWrite(const std::string& path, int* handle, FileAccess) override {
    const std::wstring wide = WidePath(path);
    // Always a new file: a file under the name (a leftover of any attribute,
    // or a hard link to a file elsewhere) is deleted first; a reparse point
    // or a directory is refused.
    const DWORD existing = GetFileAttributesW(wide.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES) {
      if ((existing & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return kDosAccessDenied;
      }
      if ((existing & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(wide.c_str(), existing & ~DWORD{FILE_ATTRIBUTE_READONLY});
      }
      if (!DeleteRetried(wide) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        return PathError(GetLastError(), path, true);
      }
    }
    // With the right to change its access list (CopyAttributes), which the
    // creator of a file has; a file of another user may be written without it.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (const DWORD access : {DWORD{GENERIC_WRITE | WRITE_DAC}, DWORD{GENERIC_WRITE}}) {
      file = OpenRetried(wide, access, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
      if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_EXISTS || IsReparsePoint(wide)) return kDosAccessDenied;
      return PathError(err, path, true);
    }
    if (!IsDiskFile(file)) {  // a device name
      CloseHandle(file);
      return kDosAccessDenied;
    }
    *handle = Keep(file);
    return kDosOk;
  }

  int Read(int handle, char* buffer, size_t size, size_t* got) override {
    *got = 0;
    HANDLE file = Lookup(handle);
    if (file == INVALID_HANDLE_VALUE) return kDosNotOpenForInput;
    DWORD n = 0;
    if (!ReadFile(file, buffer, static_cast<DWORD>(std::min<size_t>(size, kChunk)), &n, nullptr)) {
      const DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return kDosOk;
      return DosErrorFromWin32(err, false);
    }
    *got = n;
    return kDosOk;
  }

  uint64_t SizeOf(int handle) override {
    HANDLE file = Lookup(handle);
    LARGE_INTEGER size;
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size) || size.QuadPart < 0) return 0;
    return static_cast<uint64_t>(size.QuadPart);
  }

  int Write(int handle, const char* data, size_t size) override {
    HANDLE file = Lookup(handle);
    if (file == INVALID_HANDLE_VALUE) return kDosNotOpenForOutput;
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

  // Windows has no call that starts the write-back of a file without
  // waiting for it; the cache manager writes it behind lazily, and Sync
  // waits for what is left.
  int StartWriteBack(int handle) override {
    return Lookup(handle) == INVALID_HANDLE_VALUE ? kDosNotOpenForOutput : kDosOk;
  }

  int Sync(int handle) override {
    HANDLE file = Lookup(handle);
    if (file == INVALID_HANDLE_VALUE) return kDosNotOpenForOutput;
    if (!FlushFileBuffers(file)) return LastError(true);
    return kDosOk;
  }

  // The replaced file's hidden, system, archive and not-indexed attributes
  // and its access list, group and owner (as far as the user may set them).
  // With no original, the work file keeps what a new file gets.
  int CopyAttributes(const std::string& original, int handle) override {
    HANDLE file = Lookup(handle);
    if (file == INVALID_HANDLE_VALUE) return kDosNotOpenForOutput;
    const std::wstring wide = WidePath(original);
    // A file that Replace would refuse gives nothing of itself to the work file.
    if (IsReparsePoint(wide) || ReadOnlyFile(wide)) return kDosAccessDenied;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return kDosOk;
      return DosErrorFromWin32(err, false);
    }
    // Nothing is put in the place of a directory.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kDosAccessDenied;
    FILE_BASIC_INFO basic{};  // times of 0 are left as they are
    basic.FileAttributes = KeptAttributes(attributes);
    if (!SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) {
      return LastError(true);
    }
    return CopySecurity(wide, file);
  }

  int VersionOf(int handle, FileVersion* version) override {
    HANDLE file = Lookup(handle);
    if (file == INVALID_HANDLE_VALUE) return kDosFileNotOpen;
    return VersionOfHandle(file, version) ? kDosOk : LastError(false);
  }

  int VersionAt(const std::string& path, FileVersion* version) override {
    HANDLE file = OpenForQuery(WidePath(path));
    if (file == INVALID_HANDLE_VALUE) return PathError(GetLastError(), path, false);
    const bool known = VersionOfHandle(file, version);
    const int err = known ? kDosOk : LastError(false);
    CloseHandle(file);
    return err;
  }

  // One byte far beyond any file's end is locked: readers of the file are
  // not stopped, another run's lock of the same byte is.
  int LockForRewrite(int handle, bool* busy) override {
    *busy = false;
    HANDLE file = Lookup(handle);
    if (file == INVALID_HANDLE_VALUE) return kDosFileNotOpen;
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFE;
    at.OffsetHigh = 0x7FFFFFFF;
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      return kDosOk;
    }
    const DWORD err = GetLastError();
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
      *busy = true;
      return kDosOk;
    }
    // A file system that keeps no locks: the version check still holds.
    if (err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION) return kDosOk;
    return DosErrorFromWin32(err, false);
  }

  int Close(int handle) override {
    HANDLE file = Lookup(handle);
    if (file == INVALID_HANDLE_VALUE) return kDosFileNotOpen;
    handles_[static_cast<size_t>(handle)] = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) return LastError(true);
    return kDosOk;
  }

  int Remove(const std::string& path) override {
    const std::wstring wide = WidePath(path);
    if (ReadOnlyFile(wide)) return kDosAccessDenied;
    if (!DeleteRetried(wide)) return PathError(GetLastError(), path, true);
    return kDosOk;
  }

  // The new text was synced before its handle was closed; the rename itself
  // is written through. A file that another program holds open is tried
  // again for about a second; "access denied" after that is error 5.
  int Replace(const std::string& from, const std::string& to) override {
    const std::wstring source = WidePath(from);
    const std::wstring target = WidePath(to);
    if (IsReparsePoint(target) || ReadOnlyFile(target)) return kDosAccessDenied;
    DWORD err = ERROR_SUCCESS;
    RetryWhileBusy([&] {
      if (MoveFileExW(source.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        err = ERROR_SUCCESS;
        return false;
      }
      err = GetLastError();
      return BusyOrDenied(err);
    });
    if (err != ERROR_SUCCESS) {
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
        return GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES
                   ? PathError(err, from, true)
                   : PathError(err, to, true);
      }
      return DosErrorFromWin32(err, true);
    }
    return kDosOk;
  }

  // A name that is a reparse point (a symbolic link, a junction) leads to the
  // final path of what it points to; any other name is left as it is.
  int ResolveLink(const std::string& path, std::string* target) override {
    const std::wstring wide = WidePath(path);
    if (!IsReparsePoint(wide)) {
      *target = path;
      return kDosOk;
    }
    HANDLE file = OpenForQuery(wide);
    if (file == INVALID_HANDLE_VALUE) return PathError(GetLastError(), path, false);
    std::string resolved;
    const bool named = HostPathOf(file, &resolved);
    CloseHandle(file);
    // A final path that code page 437 cannot spell cannot be renamed onto:
    // the link itself is given, which Replace refuses.
    *target = named ? resolved : path;
    return kDosOk;
  }

  // Windows keeps a directory's entries in the file system's journal and
  // MoveFileExW writes the rename through, so a directory needs no sync of
  // its own; where the file system takes one (FlushFileBuffers on the
  // directory), it gets it. A directory that may not be opened for it, or a
  // file system that has no such flush, costs nothing.
  int SyncDirectory(const std::string& dir) override {
    const std::wstring wide = DirectoryPath(dir);
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if (err == ERROR_ACCESS_DENIED) return kDosOk;
      return PathError(err, dir, false);
    }
    int result = kDosOk;
    if (!FlushFileBuffers(handle)) {
      const DWORD err = GetLastError();
      if (err != ERROR_ACCESS_DENIED && err != ERROR_INVALID_FUNCTION &&
          err != ERROR_INVALID_PARAMETER && err != ERROR_NOT_SUPPORTED) {
        result = DosErrorFromWin32(err, true);
      }
    }
    CloseHandle(handle);
    return result;
  }

  int LockCurrentDirectory(DirectoryLockState* state) override {
    *state = DirectoryLockState::kLocked;
    const int err = LockDirectory("", &lock_);
    if (err != kDosOk) return err;
    if (lock_.held_elsewhere) *state = DirectoryLockState::kBusy;
    return kDosOk;
  }

  // A name that has no attributes for a reason other than its absence (a
  // device or pipe, as Wine shows the host's) is there when it can be opened;
  // when it cannot, that failure is the look-up's. The identity is the volume
  // and file index of whatever the name opens (links followed).
  int LookUp(const std::string& path, PathKind* kind, FileIdentity* id) override {
    *kind = PathKind::kNone;
    if (id != nullptr) *id = FileIdentity{};
    if (path.empty()) return kDosOk;
    const std::wstring wide = WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD err = GetLastError();
      if (NotThere(err)) return kDosOk;
      HANDLE file = OpenForQuery(wide);
      if (file == INVALID_HANDLE_VALUE) {
        const DWORD open_err = GetLastError();
        return NotThere(open_err) ? kDosOk : DosErrorFromWin32(open_err, false);
      }
      if (id != nullptr && !IdentityOf(file, id)) *id = FileIdentity{};
      CloseHandle(file);
      *kind = PathKind::kFile;
      return kDosOk;
    }
    *kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kDirectory : PathKind::kFile;
    if (id == nullptr) return kDosOk;
    HANDLE file = OpenForQuery(wide);
    if (file == INVALID_HANDLE_VALUE) return kDosOk;
    if (!IdentityOf(file, id)) *id = FileIdentity{};
    CloseHandle(file);
    return kDosOk;
  }

  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    names->clear();
    std::wstring pattern = DirectoryPath(dir);
    if (pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
      bool exact = false;
      std::string name = NarrowText(entry.cFileName, &exact);
      // A name that code page 437 cannot spell cannot be asked for either.
      if (exact && name != "." && name != "..") names->push_back(std::move(name));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return true;
  }

 private:
  // ERROR_PATH_NOT_FOUND and ERROR_FILE_NOT_FOUND as the POSIX side tells
  // them apart: a missing directory is "path not found".
  int PathError(DWORD err, const std::string& path, bool writing) {
    const std::string dir = DirectoryOf(path);
    if (err == ERROR_FILE_NOT_FOUND && !dir.empty() && Kind(dir) != PathKind::kDirectory) {
      return kDosPathNotFound;
    }
    return DosErrorFromWin32(err, writing);
  }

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
    if (handle < 0 || static_cast<size_t>(handle) >= handles_.size()) return INVALID_HANDLE_VALUE;
    return handles_[static_cast<size_t>(handle)];
  }

  std::vector<HANDLE> handles_;
  DirectoryLock lock_;
};

}  // namespace

std::wstring WidePath(std::string_view path) {
  std::u16string text = Cp437ToUtf16(path);
  std::wstring wide(text.begin(), text.end());
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // A name whose full path is too long for a classic name is given as that
  // full path in the long form ("." and ".." resolved first, which the long
  // form leaves as they are); a short one as it is.
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size < kLongPathFrom) return wide;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  const std::u16string long_form =
      LongPathForm(std::u16string_view(reinterpret_cast<const char16_t*>(full.data()), length));
  if (long_form.size() == length) return wide;
  return std::wstring(long_form.begin(), long_form.end());
}

std::string NarrowText(std::wstring_view text, bool* exact) {
  return Cp437FromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()), '?', exact);
}

DWORD KeptAttributes(DWORD attributes) {
  const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

bool IsDiskFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

int LockDirectory(const std::string& dir, DirectoryLock* lock) {
  lock->held_elsewhere = false;
  // Held without FILE_SHARE_DELETE: the directory cannot be renamed or
  // removed while the run uses it.
  HANDLE handle =
      CreateFileW(DirectoryPath(dir).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError(false);
  FileIdentity id;
  if (!IdentityOf(handle, &id)) {
    const int err = LastError(false);
    CloseHandle(handle);
    return err;
  }
  // A later run in the same process and directory holds it already.
  if (lock->mutex != nullptr && lock->volume == id.volume && lock->index == id.file) {
    CloseHandle(handle);
    return kDosOk;
  }
  // One mutex per directory, named by the directory's identity (volume and
  // file index), whatever path leads to it; the system drops it with the
  // last handle, when the process ends however it ends. The tests' holder
  // (tests/windows/win32_hold.cpp) names it the same way.
  wchar_t name[96];
  swprintf(name, sizeof name / sizeof name[0], L"Global\\torvanel-dir-%08lx-%016llx",
           static_cast<unsigned long>(id.volume), static_cast<unsigned long long>(id.file));
  SetLastError(ERROR_SUCCESS);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  // A mutex made by another user's run exists and may not be opened by this
  // user: the directory is busy all the same.
  if (mutex == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
    CloseHandle(handle);
    lock->held_elsewhere = true;
    return kDosOk;
  }
  if (mutex == nullptr) {
    const int err = LastError(false);
    CloseHandle(handle);
    return err;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    CloseHandle(handle);
    lock->held_elsewhere = true;
    return kDosOk;
  }
  UnlockDirectory(lock);
  lock->directory = handle;
  lock->mutex = mutex;
  lock->volume = static_cast<DWORD>(id.volume);
  lock->index = id.file;
  return kDosOk;
}

void UnlockDirectory(DirectoryLock* lock) {
  if (lock->mutex != nullptr) CloseHandle(lock->mutex);
  if (lock->directory != INVALID_HANDLE_VALUE) CloseHandle(lock->directory);
  *lock = DirectoryLock{};
}

int CopySecurity(const std::wstring& from, HANDLE to) {
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD err = GetNamedSecurityInfoW(
      from.c_str(), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
      &group, &dacl, nullptr, &descriptor);
  // A file system without access lists (FAT) has nothing to copy.
  if (err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION) return kDosOk;
  if (err != ERROR_SUCCESS) return DosErrorFromWin32(err, false);
  err = SetSecurityInfo(to, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                        nullptr);
  // Group and owner only where the user may set them; the owner needs a
  // handle of its own with that right.
  if (err == ERROR_SUCCESS) {
    SetSecurityInfo(to, SE_FILE_OBJECT, GROUP_SECURITY_INFORMATION, nullptr, group, nullptr,
                    nullptr);
    HANDLE owner_handle = ReOpenFile(to, WRITE_OWNER, kShareAll, 0);
    if (owner_handle != INVALID_HANDLE_VALUE) {
      SetSecurityInfo(owner_handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr,
                      nullptr, nullptr);
      CloseHandle(owner_handle);
    }
  }
  LocalFree(descriptor);
  if (err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION) return kDosOk;
  return err == ERROR_SUCCESS ? kDosOk : DosErrorFromWin32(err, true);
}

FileSystem& SystemFileSystem() {
  // Never destroyed: handles still open at exit are closed through it.
  static Win32Files* files = new Win32Files;
  return *files;
}

std::string CurrentDirectoryKey() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring dir(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, dir.data());
  if (length == 0 || length >= size) return {};
  dir.resize(length);
  // UTF-16 units as bytes: no two directories share a key.
  return std::string(reinterpret_cast<const char*>(dir.data()), dir.size() * sizeof(wchar_t));
}

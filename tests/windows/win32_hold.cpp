// A test helper for the Windows program, run under Wine beside it: holds a
// file open the way another program would, or a run's directory mutex the way
// another user's run would, and says "held" on standard output once it does.
//
//   torvanel_test_hold file PATH none|read DIR MS
//     opens PATH sharing nothing, or sharing reading only (no delete), waits
//     until a run holds directory DIR, and lets PATH go MS ms after that.
//   torvanel_test_hold mutex DIR MS
//     makes the mutex of directory DIR with an access list that lets no one
//     open it (as another user's would be) and holds it for MS ms.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

// The name of the mutex that a run holds for directory `dir`: its volume and
// file index, as the program names it.
bool MutexName(const wchar_t* dir, wchar_t* name, size_t size) {
  HANDLE handle =
      CreateFileW(dir, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!known) return false;
  const unsigned long long index =
      (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  swprintf(name, size, L"Global\\torvanel-dir-%08lx-%016llx",
           static_cast<unsigned long>(info.dwVolumeSerialNumber), index);
  return true;
}

void SayHeld() {
  std::fputs("held\n", stdout);
  std::fflush(stdout);
}

int HoldFile(const wchar_t* path, const wchar_t* share, const wchar_t* dir, int ms) {
  wchar_t name[96];
  if (!MutexName(dir, name, sizeof name / sizeof name[0])) return 2;
  const DWORD mode = std::wcscmp(share, L"read") == 0 ? FILE_SHARE_READ : 0;
  HANDLE file = CreateFileW(path, GENERIC_READ, mode, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  SayHeld();
  // The run takes its directory's mutex first of all.
  for (int waited = 0;; waited += 5) {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (mutex != nullptr) {
      CloseHandle(mutex);
      break;
    }
    if (waited > 60000) return 3;
    Sleep(5);
  }
  Sleep(static_cast<DWORD>(ms));
  CloseHandle(file);
  return 0;
}

int HoldMutex(const wchar_t* dir, int ms) {
  wchar_t name[96];
  if (!MutexName(dir, name, sizeof name / sizeof name[0])) return 2;
  SECURITY_DESCRIPTOR descriptor;
  ACL empty;
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !InitializeAcl(&empty, sizeof empty, ACL_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, &empty, FALSE)) {
    return 2;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  HANDLE mutex = CreateMutexW(&attributes, FALSE, name);
  if (mutex == nullptr) return 2;
  SayHeld();
  Sleep(static_cast<DWORD>(ms));
  CloseHandle(mutex);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 6 && std::wcscmp(argv[1], L"file") == 0) {
    return HoldFile(argv[2], argv[3], argv[4], _wtoi(argv[5]));
  }
  if (argc == 4 && std::wcscmp(argv[1], L"mutex") == 0) return HoldMutex(argv[2], _wtoi(argv[3]));
  std::fputs("usage: torvanel_test_hold file PATH none|read DIR MS | mutex DIR MS\n", stderr);
  return 2;
}

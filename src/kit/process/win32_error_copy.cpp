// Where standard error goes on Windows, and the copy of a report there. A
// process has at most one console, so a standard error that is a console is
// the console the window and the console's text are shown on.
#include <io.h>
#include <windows.h>

#include <cstring>

#include "kit/process/error_copy.h"
#include "kit/process/stream_output.h"

namespace {

int console_output = kStandardOutput;

HANDLE StreamHandle(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  if (handle == -1 || handle == -2) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(handle);
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// True when both handles refer to one kernel object (one pipe, one open
// file); the call is there from Windows 10 on, so it is looked up.
bool SameObject(HANDLE a, HANDLE b) {
  using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
  static const Compare compare = [] {
    HMODULE module = GetModuleHandleW(L"kernelbase.dll");
    if (module == nullptr) module = GetModuleHandleW(L"kernel32.dll");
    return module == nullptr ? nullptr
                             : reinterpret_cast<Compare>(reinterpret_cast<void (*)()>(
                                   GetProcAddress(module, "CompareObjectHandles")));
  }();
  return a == b || (compare != nullptr && compare(a, b));
}

// True when the system gives both handles one identity: the same volume and
// file number (a file, or a pipe where the system numbers pipes).
bool SameIdentity(HANDLE a, HANDLE b) {
  if (GetFileType(a) != GetFileType(b)) return false;
  FILE_ID_INFO ia{}, ib{};
  if (GetFileInformationByHandleEx(a, FileIdInfo, &ia, sizeof ia) &&
      GetFileInformationByHandleEx(b, FileIdInfo, &ib, sizeof ib)) {
    static constexpr FILE_ID_128 kNoId{};
    return ia.VolumeSerialNumber == ib.VolumeSerialNumber &&
           std::memcmp(&ia.FileId, &ib.FileId, sizeof ia.FileId) == 0 &&
           std::memcmp(&ia.FileId, &kNoId, sizeof kNoId) != 0;
  }
  BY_HANDLE_FILE_INFORMATION fa, fb;
  return GetFileType(a) == FILE_TYPE_DISK && GetFileInformationByHandle(a, &fa) &&
         GetFileInformationByHandle(b, &fb) && fa.dwVolumeSerialNumber == fb.dwVolumeSerialNumber &&
         fa.nFileIndexHigh == fb.nFileIndexHigh && fa.nFileIndexLow == fb.nFileIndexLow;
}

}  // namespace

void SetConsoleOutput(int fd) {
  console_output = fd;
}

bool SameOutput(int a, int b) {
  HANDLE ha = StreamHandle(a);
  HANDLE hb = StreamHandle(b);
  if (ha == INVALID_HANDLE_VALUE || hb == INVALID_HANDLE_VALUE) return false;
  if (IsConsole(ha) && IsConsole(hb)) return true;
  return SameObject(ha, hb) || SameIdentity(ha, hb);
}

void CopyToStandardError(std::string_view line) {
  HANDLE error = StreamHandle(kStandardError);
  if (error == INVALID_HANDLE_VALUE || error == nullptr) return;
  // The console shows the line already: the window's report, or the
  // console's text.
  if (IsConsole(error)) return;
  if (SameOutput(kStandardError, console_output)) return;
  WriteToStream(kStandardError, StandardErrorLine(line));
}

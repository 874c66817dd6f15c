// Output streams on Windows: the stream's own handle, written with WriteFile,
// so no line end is translated.
#include <io.h>
#include <windows.h>

#include "kit/process/run_end.h"
#include "kit/process/stream_output.h"

int WriteToStream(int fd, std::string_view bytes) {
  const intptr_t os_handle = _get_osfhandle(fd);
  if (os_handle == -1 || os_handle == -2) return kDosWriteFault;
  HANDLE stream = reinterpret_cast<HANDLE>(os_handle);
  const char* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    DWORD n = 0;
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (!WriteFile(stream, data, chunk, &n, nullptr))
      return DosErrorFromWin32(GetLastError(), true);
    if (n == 0) return kDosWriteFault;
    data += n;
    size -= n;
  }
  return kDosOk;
}

// Ending the run and the run-time error report of a failed file operation.
#include "kit/process/run_end.h"

#include "kit/platform.h"
#include "kit/process/error_copy.h"
#include "kit/screen/display.h"

namespace {

// The words in brackets of a report. The results are string literals, so the pointer stays valid;
// a number without a case gets the general wording.
const char* ErrorMeaning(int dos_error) {
  switch (dos_error) {
    case kDosFileNotFound:
      return "file not found";
    case kDosPathNotFound:
      return "path not found";
    case kDosTooManyOpenFiles:
      return "too many open files";
    case kDosAccessDenied:
      return "file access denied";
    case kDosNotSameDevice:
      return "not same device";
    case kDosReadFault:
      return "disk read error";
    case kDosWriteFault:
      return "disk write error";
    case kDosFileNotOpen:
      return "file not open";
    case kDosNotOpenForInput:
      return "file not open for input";
    case kDosNotOpenForOutput:
      return "file not open for output";
    case kDosWriteProtected:
      return "disk is write-protected";
    default:
      return "input/output error";
  }
}

// "Runtime error 101 (disk write error) writing ", up to the file's name.
std::string ReportHead(int dos_error, std::string_view operation) {
  // Ends in a space, so the caller adds the quoted file name or the words for an output directly.
  return "Runtime error " + std::to_string(dos_error) + " (" + ErrorMeaning(dos_error) + ") " +
         std::string(operation) + " ";
}

// What SettleBeforeRunEnd calls: run state (ForgetSettleBeforeRunEnd).
void (*settle_before_run_end)() = nullptr;

}  // namespace

// As an exception it runs the destructors of every frame up to its handler, so it must not pass
// through a noexcept function or leave a thread's own function.
void EndRun(int exit_code) {
  throw RunEnd{exit_code};
}

// A later call replaces the earlier function; the slot holds one.
void SetSettleBeforeRunEnd(void (*settle)()) {
  settle_before_run_end = settle;
}

// The slot is not emptied by the call, so a second call runs the same function again.
void SettleBeforeRunEnd() {
  if (settle_before_run_end != nullptr) settle_before_run_end();
}

void ForgetSettleBeforeRunEnd() {
  settle_before_run_end = nullptr;
}

// The codes stand as plain numbers with their names beside them, so this compiles without the
// Windows headers. Code 32 gives 5 and code 112 gives 101 whatever `writing` says; code 31 has no
// case and gives 101 when writing, else 100.
int DosErrorFromWin32(uint32_t err, bool writing) {
  switch (err) {
    case 0:  // ERROR_SUCCESS
      return kDosOk;
    case 2:     // ERROR_FILE_NOT_FOUND
    case 1168:  // ERROR_NOT_FOUND
      return kDosFileNotFound;
    case 3:     // ERROR_PATH_NOT_FOUND
    case 15:    // ERROR_INVALID_DRIVE
    case 53:    // ERROR_BAD_NETPATH
    case 67:    // ERROR_BAD_NET_NAME
    case 123:   // ERROR_INVALID_NAME
    case 161:   // ERROR_BAD_PATHNAME
    case 206:   // ERROR_FILENAME_EXCED_RANGE
    case 267:   // ERROR_DIRECTORY
    case 1921:  // ERROR_CANT_RESOLVE_FILENAME (a loop of links)
      return kDosPathNotFound;
    case 4:  // ERROR_TOO_MANY_OPEN_FILES
      return kDosTooManyOpenFiles;
    case 5:     // ERROR_ACCESS_DENIED
    case 12:    // ERROR_INVALID_ACCESS
    case 16:    // ERROR_CURRENT_DIRECTORY
    case 32:    // ERROR_SHARING_VIOLATION
    case 33:    // ERROR_LOCK_VIOLATION
    case 65:    // ERROR_NETWORK_ACCESS_DENIED
    case 80:    // ERROR_FILE_EXISTS
    case 82:    // ERROR_CANNOT_MAKE
    case 145:   // ERROR_DIR_NOT_EMPTY
    case 183:   // ERROR_ALREADY_EXISTS
    case 303:   // ERROR_DELETE_PENDING
    case 1314:  // ERROR_PRIVILEGE_NOT_HELD
    case 1920:  // ERROR_CANT_ACCESS_FILE
    case 6009:  // ERROR_FILE_READ_ONLY
      return kDosAccessDenied;
    case 17:  // ERROR_NOT_SAME_DEVICE
      return kDosNotSameDevice;
    case 19:  // ERROR_WRITE_PROTECT
      return kDosWriteProtected;
    case 29:    // ERROR_WRITE_FAULT
    case 39:    // ERROR_HANDLE_DISK_FULL
    case 109:   // ERROR_BROKEN_PIPE
    case 112:   // ERROR_DISK_FULL
    case 232:   // ERROR_NO_DATA (the reader of a pipe has gone)
    case 665:   // ERROR_FILE_SYSTEM_LIMITATION
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED
    case 1816:  // ERROR_NOT_ENOUGH_QUOTA
      return kDosWriteFault;
    // Stays 100 even when `writing` is true, unlike the default.
    case 30:  // ERROR_READ_FAULT
      return kDosReadFault;
    default:
      return writing ? kDosWriteFault : kDosReadFault;
  }
}

std::string RunTimeErrorText(int dos_error, std::string_view operation, std::string_view file,
                             std::string_view target, std::string_view rewrite_of) {
  // Error 5, "renaming", "ADDREFS$.$$$" and target "SHAPES.TXT" give: Runtime error 5 (file access
  // denied) renaming "ADDREFS$.$$$" to "SHAPES.TXT". An empty `target` or `rewrite_of` leaves its
  // part out, and the full stop comes last in each case.
  std::string text = ReportHead(dos_error, operation) + "\"" + std::string(file) + "\"";
  if (!target.empty()) text += " to \"" + std::string(target) + "\"";
  if (!rewrite_of.empty()) text += " (the rewrite of \"" + std::string(rewrite_of) + "\")";
  return text + ".";
}

// `output` is a description, not a file name, so it gets no quotes.
std::string OutputErrorText(int dos_error, std::string_view output) {
  return ReportHead(dos_error, "writing") + std::string(output) + ".";
}

void FailFileOperation(int dos_error, std::string_view operation, std::string_view file,
                       std::string_view target, std::string_view rewrite_of) {
  // Comes first because it may end the run with its own failure, and then this report is not made.
  // The string views are read only afterwards, so their text must outlive this call.
  SettleBeforeRunEnd();
  const std::string report = RunTimeErrorText(dos_error, operation, file, target, rewrite_of);
  Services().display->ShowRunTimeError(report);
  // After the display, which has then shown the line even if this copy cannot be written.
  CopyToStandardError(report);
  // The DOS number becomes the exit code: a disk write error ends the run with 101.
  EndRun(dos_error);
}

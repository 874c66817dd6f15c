// Ending the run and the run-time error report of a failed file operation.
#include "kit/run_end.h"

#include <cerrno>

#include "kit/error_copy.h"
#include "kit/platform.h"
#include "kit/screen/display.h"

namespace {

// Gives string literals, so the pointer stays valid without an owner. A number without a case
// still gets a text, so the parentheses in a report are never empty.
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
  return "Runtime error " + std::to_string(dos_error) + " (" + ErrorMeaning(dos_error) + ") " +
         std::string(operation) + " ";
}

}  // namespace

// Throwing, unlike a call to exit, runs the destructors of the frames between here and the
// catcher.
void EndRun(int exit_code) {
  throw RunEnd{exit_code};
}

// Takes the error as an argument and does not read errno, so the caller has to pick it up before
// another call changes it. The flag counts only in the default case: EIO gives 101 when writing
// and 100 when reading, while ENOSPC gives 101 either way.
int DosErrorFromErrno(int err, bool writing) {
  switch (err) {
    case 0:
      return kDosOk;
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return kDosAccessDenied;
    case EXDEV:
      return kDosNotSameDevice;
    case EROFS:
      return kDosWriteProtected;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
    case EPIPE:
      return kDosWriteFault;
    default:
      return writing ? kDosWriteFault : kDosReadFault;
  }
}

// An empty target or rewrite_of leaves its part out. With 17, "renaming", "A" and target "B" the
// text is: Runtime error 17 (not same device) renaming "A" to "B".
std::string RunTimeErrorText(int dos_error, std::string_view operation, std::string_view file,
                             std::string_view target, std::string_view rewrite_of) {
  std::string text = ReportHead(dos_error, operation) + "\"" + std::string(file) + "\"";
  if (!target.empty()) text += " to \"" + std::string(target) + "\"";
  if (!rewrite_of.empty()) text += " (the rewrite of \"" + std::string(rewrite_of) + "\")";
  return text + ".";
}

// Unlike a file name, the output's description stands without quotes, as in: writing the standard
// output.
std::string OutputErrorText(int dos_error, std::string_view output) {
  return ReportHead(dos_error, "writing") + std::string(output) + ".";
}

void FailFileOperation(int dos_error, std::string_view operation, std::string_view file,
                       std::string_view target, std::string_view rewrite_of) {
  // Built once, so the display and standard error get the same wording. Both must have it before
  // EndRun, which throws; nothing after that call would run.
  const std::string report = RunTimeErrorText(dos_error, operation, file, target, rewrite_of);
  Services().display->ShowRunTimeError(report);
  CopyToStandardError(report);
  EndRun(dos_error);
}

// Ending the run: every way the run stops early unwinds to main with its exit
// code. Nothing on that path closes, deletes or renames a file.
#pragma once

#include <string>
#include <string_view>

/// Thrown to end the run; main turns it into the process exit code.
struct RunEnd {
  int exit_code;
};

[[noreturn]] void EndRun(int exit_code);

/// DOS / run-time library error numbers used for failed file operations.
enum DosError : int {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosNotSameDevice = 17,
  kDosReadFault = 100,
  kDosWriteFault = 101,
  kDosWriteProtected = 150,
};

/// Maps an errno value to the nearest DOS error number; `writing` picks
/// 101 over 100 for a plain I/O error.
int DosErrorFromErrno(int err, bool writing);

/// The text of the run-time error report for a failed file operation.
std::string RunTimeErrorText(int dos_error, std::string_view operation, std::string_view file);

/// Reports a failed file operation through the display and ends the run with
/// the error number as exit code.
[[noreturn]] void FailFileOperation(int dos_error, std::string_view operation,
                                    std::string_view file);

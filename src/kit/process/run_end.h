// Ending the run: every way the run stops early unwinds to main with its exit
// code. Nothing on that path closes, deletes or renames a file, but for the
// replacement of a help source that was under way already (see
// SetSettleBeforeRunEnd).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// Thrown to end the run; main turns it into the process exit code.
struct RunEnd {
  int exit_code;
};

[[noreturn]] void EndRun(int exit_code);

/// Thrown where a file that the run was about to replace was changed or
/// moved since the run read it (an edit saved meanwhile, another run): the
/// file is not replaced, and the run ends with a fatal cause that names it.
struct ReplacedFileChanged {
  std::string dos_name;
};

/// Sets what must be finished before the run ends early: the replacement of
/// a help source that a helper thread was syncing, which the run would have
/// finished before it went on. FailFileOperation and the fatal error report
/// call it first. One slot of run state: the replacement sets it when it
/// leaves a file under way (kit/files/replacement), ForgetSettleBeforeRunEnd
/// empties it in the run's reset.
void SetSettleBeforeRunEnd(void (*settle)());
/// Calls what SetSettleBeforeRunEnd set, if anything; it may end the run
/// itself with the report of its own failure.
void SettleBeforeRunEnd();
/// Empties the slot of SetSettleBeforeRunEnd (run start).
void ForgetSettleBeforeRunEnd();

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
  kDosFileNotOpen = 103,
  kDosNotOpenForInput = 104,
  kDosNotOpenForOutput = 105,
  kDosWriteProtected = 150,
};

/// Maps an errno value to the nearest DOS error number: ENOENT 2, ENOTDIR 3,
/// EMFILE 4, EACCES / EPERM / EISDIR 5, EXDEV 17, EROFS 150, a full disk
/// 101; `writing` picks 101 over 100 for a plain I/O error.
int DosErrorFromErrno(int err, bool writing);

/// Maps a Win32 error code (GetLastError) to the nearest DOS error number.
/// Codes 2 to 5 and 17 are the DOS numbers already; a bad name, drive or
/// network path 3; sharing and lock violations, existing names and
/// directories 5; a write-protected medium 150; a full disk or quota 101;
/// `writing` picks 101 over 100 for a plain I/O error.
int DosErrorFromWin32(uint32_t err, bool writing);

/// The one-line run-time error report for a failed file operation, without a
/// line end: Runtime error 101 (disk write error) writing "ADDREFS$.$$$".
/// `operation` is the verb of the operation ("opening", "creating", "reading",
/// "writing", "closing", "deleting", "renaming"). A rename also names the
/// file it was to replace, `target`: ... renaming "ADDREFS$.$$$" to "SHAPES.TXT".
/// A work file that holds the rewrite of a help source names that source,
/// `rewrite_of`: ... writing "ADDREFS$.$$$" (the rewrite of "SHAPES.TXT").
std::string RunTimeErrorText(int dos_error, std::string_view operation, std::string_view file,
                             std::string_view target = {}, std::string_view rewrite_of = {});

/// The run-time error report of a failed write to an output that is no file,
/// named in words: Runtime error 101 (disk write error) writing the standard
/// output.
std::string OutputErrorText(int dos_error, std::string_view output);

/// Reports a failed file operation through the display (ShowRunTimeError) and
/// ends the run with the error number as exit code. Closes, deletes and
/// renames nothing.
[[noreturn]] void FailFileOperation(int dos_error, std::string_view operation,
                                    std::string_view file, std::string_view target = {},
                                    std::string_view rewrite_of = {});

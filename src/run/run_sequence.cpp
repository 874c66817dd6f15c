#include "run/run_sequence.h"

#include <new>
#include <string>

#include "index/index_preread.h"
#include "index/key_table.h"
#include "kit/files/dos_file.h"
#include "kit/files/dos_name.h"
#include "kit/files/run_directory_lock.h"
#include "kit/platform.h"
#include "kit/process/clock.h"
#include "kit/process/run_end.h"
#include "kit/screen/console.h"
#include "kit/screen/display.h"
#include "kit/text/text.h"
#include "log/run_log.h"
#include "rewrite/include_walk.h"
#include "run/final_report.h"
#include "run/run_reset.h"
#include "run/usage.h"
#include "state/fatal_error.h"
#include "state/run_state.h"
#include "state/status_display.h"

namespace {

void ParseSwitches(const std::vector<std::string>& args) {
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string upper = UpperText(arg);
    if (upper == "/L") {
      Options.LogResults = true;
    } else if (upper == "/T") {
      Options.TimeExecution = true;
    } else if (upper == "/E") {
      Options.EmulateMode = true;
    } else if (upper == "/N") {
      Options.AskForKey = false;
    } else if (upper == "/D") {
      Options.ListDuplicates = true;
    } else if (arg == "/?") {
      ShowUsage();
    } else {
      Options.EmulateMode = true;
      FatalError("Invalid parameter \"" + arg + "\"");
    }
  }
}

void OpenRunFiles(const std::vector<std::string>& args) {
  RunFiles& files = Files();
  if (args.size() < 2) FatalError("Files not specified.");
  const std::string quoted_top = "Top-most file \"" + files.TopFileName + "\"";
  if (!FileFound(files.TopFileName)) FatalError(quoted_top + " not found.");
  if (IsRunFile(files.TopFileName)) FatalError(quoted_top + " is one of Torvanel's own files.");
  if (!files.TopFile.OpenIfRegular(files.TopFileName)) {
    FatalError(quoted_top + " is not a regular file.");
  }
  // Two runs in one directory would share the work files: the second one
  // stops before it creates or truncates any file. Where the directory
  // cannot be locked, nothing keeps a second run out, so no run starts.
  switch (TakeRunDirectoryLock()) {
    case DirectoryLockState::kLocked:
      break;
    case DirectoryLockState::kBusy:
      FatalError("Another run of TORVANEL is using this directory.");
    case DirectoryLockState::kNoLocks:
      FatalError("The current directory cannot be locked, so TORVANEL cannot run here.");
  }
  files.WorkFile.Create(files.WorkFileName, FileAccess::kPrivate);
  files.IndexFileName = Fit(args[1]);
  if (Options.LogResults) {
    files.LogFile.Create(kLogFileName);
    files.LogFile.WriteLine("The following are topics which are not in the index.");
    files.LogFile.WriteLine("");
  }
  files.DuplicateFile.Create(kDuplicateFileName);
}

}  // namespace

void ShowUsage() {
  for (const std::string& line : UsageLines()) ConsoleWriteLine(line);
  EndRun(1);
}

void StartRun(const std::vector<std::string>& args) {
  if (args.empty()) ShowUsage();
  ResetRunState();
  Files().TopFileName = Fit(args[0]);
  ParseSwitches(args);
  FlushKeyboard();
  if (Options.EmulateMode) {
    ConsoleWriteLine();
  } else {
    // The window's opening shows its stages with pauses between them; the
    // index is read meanwhile.
    if (args.size() >= 2) StartIndexPreread(Fit(args[1]));
    OpenStatusWindow();
  }
  ShowStatus("Initializing.", kStatusAction);
  {
    const IndexPrereadPause pause;
    OpenRunFiles(args);
  }
  if (Options.TimeExecution) Totals.StartTime = ClockMs();
}

void FinishRun() {
  RunFiles& files = Files();
  if (Options.LogResults) {
    if (!Totals.AbortRequested) {
      LogUnmatchedIndexItems();
      WriteLogSummary();
    }
    files.LogFile.Close();
    ReleaseIndexHeap();
  }
  // An aborted walk leaves the duplicate records unclosed; keep what it wrote.
  if (files.DuplicateFile.IsOpen()) files.DuplicateFile.Close();
  // The renames and new names of the run stand after a power cut, before the
  // report says the run is done.
  SyncChangedDirectories();
  ShowLastReport(ShowFinalReport);
  if (files.WorkFile.IsOpen()) files.WorkFile.Close();
  if (FileExists(files.WorkFileName)) DeleteFile(files.WorkFileName);
}

// Runs `step`; a file found changed before its replacement ends the run with
// the fatal cause that names it.
template <typename Step>
void EndingAtAChangedFile(Step&& step) {
  std::string changed;
  try {
    step();
    return;
  } catch (const ReplacedFileChanged& c) {
    changed = c.dos_name;
  }
  FatalError("Can't replace " + changed + ", it was changed during the run.");
}

int RunTorvanel(const std::vector<std::string>& args) {
  // A run never changes directory.
  const CurrentDirectoryKept current_directory;
  int exit_code = 0;
  try {
    bool out_of_memory = false;
    try {
      EndingAtAChangedFile([&] {
        ResetConsole();
        StartRun(args);
        WalkIncludes();
        FinishRun();
      });
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
    // Reported outside the handler: a second failed allocation while the
    // report is made then unwinds like the first instead of ending the process.
    if (out_of_memory) FatalError("Out of memory.");
  } catch (const RunEnd& end) {
    exit_code = end.exit_code;
  }
  // A run that ended before its scan leaves no reading of the index behind.
  DropIndexPreread();
  try {
    // An end of the run that did not report through FailFileOperation or
    // FatalError (a failed console) still finishes a replacement under way.
    EndingAtAChangedFile([] { SettleBeforeRunEnd(); });
  } catch (const RunEnd& end) {
    if (exit_code == 0) exit_code = end.exit_code;
  }
  try {
    Services().display->Flush();
  } catch (const RunEnd& end) {
    // The console failed: nothing the run wrote there was seen.
    exit_code = end.exit_code;
  }
  return exit_code;
}

#include "state/fatal_error.h"

#include <string>

#include "kit/process/error_copy.h"
#include "kit/process/run_end.h"
#include "kit/screen/console.h"
#include "kit/text/text.h"
#include "state/status_display.h"

void FatalError(std::string_view cause) {
  SettleBeforeRunEnd();
  const std::string cause_line = "Cause of Termination: " + Fit(cause);
  // Before the console's lines: a console that cannot be written to ends the
  // run at its first line, and the cause is still told.
  CopyToStandardError(cause_line);
  ShowLastReport([&] {
    ConsoleWriteLine();
    ConsoleWriteLine(" There was an error in processing your request.");
    ConsoleWriteLine();
    ConsoleWriteLine();
    ConsoleWriteLine(" " + cause_line);
    ConsoleWriteLine();
    ConsoleWriteLine();
    ConsoleWriteLine(" For syntax, please type TORVANEL at the command line.");
    ConsoleWriteLine();
  });
  EndRun(1);
}

/*
 * Reports the cause of a fatal error on the console and on standard error, then ends the run
 * through EndRun.
 */
#include "run/fatal_error.h"

#include <string>

#include "kit/error_copy.h"
#include "kit/run_end.h"
#include "kit/screen/console.h"
#include "kit/text/text.h"
#include "run/run_state.h"
#include "run/status_display.h"

void FatalError(std::string_view cause) {
  // Comes first so that a file replacement under way is finished before the run ends.
  SettleBeforeRunEnd();
  if (!Options.EmulateMode) ClearTextWindow();
  ConsoleWriteLine();
  ConsoleWriteLine(" There was an error in processing your request.");
  ConsoleWriteLine();
  ConsoleWriteLine();
  // The cut applies to the cause alone; the label comes on top.
  const std::string cause_line = "Cause of Termination: " + Fit(cause);
  ConsoleWriteLine(" " + cause_line);
  ConsoleWriteLine();
  ConsoleWriteLine();
  ConsoleWriteLine(" For syntax, please type TORVANEL at the command line.");
  ConsoleWriteLine();
  CopyToStandardError(cause_line);
  if (!Options.EmulateMode) CloseStatusWindow();
  EndRun(1);
}

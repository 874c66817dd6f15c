#include "run/fatal_error.h"

#include <string>

#include "kit/run_end.h"
#include "kit/screen/console.h"
#include "kit/text/text.h"
#include "run/run_state.h"
#include "run/status_display.h"

void FatalError(std::string_view cause) {
  if (!Options.EmulateMode) ClearTextWindow();
  ConsoleWriteLine();
  ConsoleWriteLine(" There was an error in processing your request.");
  ConsoleWriteLine();
  ConsoleWriteLine();
  ConsoleWriteLine(" Cause of Termination: " + Fit(cause));
  ConsoleWriteLine();
  ConsoleWriteLine();
  ConsoleWriteLine(" For syntax, please type TORVANEL at the command line.");
  ConsoleWriteLine();
  if (!Options.EmulateMode) CloseStatusWindow();
  EndRun(1);
}

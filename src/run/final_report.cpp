/*
 * Prints the closing report of a run from the global Totals and Options, in one of three forms:
 * aborted, nothing referenced or completed. The counts are read as they stand, so the report must
 * come after the walk has finished or stopped.
 */
#include "run/final_report.h"

#include <string>

#include "kit/process/clock.h"
#include "kit/screen/console.h"
#include "kit/text/text.h"
#include "state/run_state.h"

namespace {

void WriteCount(std::string_view label, int32_t value, std::string_view tail = {}) {
  std::string line(label);
  line += FormatNumber(value);
  line += tail;
  ConsoleWriteLine(line);
}

void ShowAborted() {
  ConsoleWriteLine(" The process was aborted.");
  ConsoleWriteLine();
  WriteCount(" Topics in Index File    : ", Totals.IndexItemCount);
  WriteCount(" Topics Cross Referenced : ", Totals.ReferencedCount, " (prior to abort)");
  ConsoleWriteLine();
  if (Options.LogResults) ConsoleWriteLine(" Request to log results was not processed.");
  if (Options.TimeExecution) ConsoleWriteLine(" Request to time execution was not processed.");
}

void ShowNothingReferenced() {
  ConsoleWriteLine(" No topics were cross referenced.");
  ConsoleWriteLine();
  ConsoleWriteLine(" Check: ");
  ConsoleWriteLine("   1) Specification of files");
  ConsoleWriteLine("   2) Structure of the index file");
  ConsoleWriteLine("   3) Documentation");
}

void ShowCompleted() {
  std::string line = " Cross referencing completed successfully";
  // The clock is read here, so the time covers everything up to the report itself.
  if (Options.TimeExecution) {
    const Elapsed elapsed = ElapsedBetween(Totals.StartTime, ClockMs());
    line +=
        " in " + FormatNumber(elapsed.minutes) + " min, " + FormatNumber(elapsed.seconds) + " sec";
  }
  if (Options.LogResults) line += ", log created";
  line += ".";
  ConsoleWriteLine(line);
  ConsoleWriteLine();
  WriteCount(" Topics in Index File    : ", Totals.IndexItemCount);
  WriteCount(" Total !TOPICs Found     : ", Totals.TopicCount);
  WriteCount(" Topics Cross Referenced : ", Totals.ReferencedCount);
  WriteCount(" Duplicate Methods Found : ", DuplicateMethodTopics());
}

}  // namespace

// The unsigned subtraction avoids signed overflow. From 23:59:50 to 0:00:10 the difference is
// -86,380,000 ms, so -86,380 seconds, which gives -1439 minutes and a rest of -40 seconds; both
// parts carry the sign.
Elapsed ElapsedBetween(int32_t start_ms, int32_t now_ms) {
  // 32-bit wrap-around subtraction, then divisions that cut towards zero.
  const auto elapsed =
      static_cast<int32_t>(static_cast<uint32_t>(now_ms) - static_cast<uint32_t>(start_ms));
  const int32_t whole_seconds = elapsed / 1000;
  const int32_t minutes = whole_seconds / 60;
  return {minutes, whole_seconds - 60 * minutes};
}

void ShowFinalReport() {
  ConsoleWriteLine();
  // The abort is tested first, so a run aborted before its first reference reports the abort and
  // not the list of things to check.
  if (Totals.AbortRequested) {
    ShowAborted();
  } else if (Totals.ReferencedCount == 0) {
    ShowNothingReferenced();
  } else {
    ShowCompleted();
  }
  ConsoleWriteLine();
}

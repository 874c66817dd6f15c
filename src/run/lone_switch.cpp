/*
 * Builds the whole answer to a lone help or version word as one string, so one write and one error
 * check cover it.
 */
#include "run/lone_switch.h"

#include "kit/process/error_copy.h"
#include "kit/process/run_end.h"
#include "kit/process/stream_output.h"
#include "run/usage.h"
#include "state/program_version.h"

int AnswerLoneSwitch(const std::vector<std::string>& args) {
  // RunProgram returns a result of 0 or more as the exit code, so -1 is what lets a run start.
  if (args.size() != 1) return -1;
  const std::string& arg = args[0];
  std::string text;
  if (arg == "--help" || arg == "-h") {
    for (const std::string& line : UsageLines()) text += line + "\n";
  } else if (arg == "--version") {
    text = "torvanel " + std::string(kProgramVersion) + "\n";
  } else {
    return -1;
  }
  const int error = WriteToStream(kStandardOutput, text);
  if (error != kDosOk) {
    WriteToStream(kStandardError, StandardErrorLine(OutputErrorText(error, "the standard output")));
  }
  return error;
}

// The lone arguments that ask about the program instead of starting a run:
// a run needs two file names, so one argument alone is never a run.
#pragma once

#include <string>
#include <vector>

/// When `args` is the one word `--help` or `-h`, writes the usage screen's
/// lines to standard output, each ended by LF; when it is `--version`, writes
/// "torvanel " and the version and LF. Either gives 0, or, when standard
/// output takes nothing, the DOS error of the failed write after its
/// run-time error line on standard error. Any other `args`: -1, and nothing
/// is written. Standard output is written whatever it is (a terminal, a
/// file, a pipe), so `torvanel --help | less` works.
int AnswerLoneSwitch(const std::vector<std::string>& args);

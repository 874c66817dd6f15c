// The program's entry: chooses the terminal (or console) or the headless
// platform, keeps the screen safe on every way out and runs the program.
#pragma once

/// Runs TORVANEL with the process's arguments and gives the exit code.
/// On a POSIX system the arguments are `argv`; on a terminal (standard
/// output, else the controlling terminal) the display and keyboard are the
/// terminal's. On Windows the arguments are the words of the process's
/// command line; with a console the display and keyboard are the console's.
/// With neither, the headless ones. The terminal or console is given back as
/// it was on every way out: the end of the run, an exception that escapes
/// it, exit(), and SIGTERM, SIGHUP or SIGINT (on Windows the console's close,
/// log-off and shut-down events). A lone `--help`, `-h` or `--version` is
/// answered on standard output first (AnswerLoneSwitch), before any terminal
/// or console is looked for.
int RunProgram(int argc, char** argv);

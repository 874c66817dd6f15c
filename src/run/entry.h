// The program's entry: chooses the terminal or the headless platform, keeps
// the terminal safe on every way out and runs the program.
#pragma once

/// Runs TORVANEL with the process's arguments and gives the exit code. On a
/// terminal (standard output, else the controlling terminal) the display and
/// keyboard are the terminal's; with none, the headless ones. The terminal is
/// given back as it was on every way out: the end of the run, an exception
/// that escapes it, exit(), and SIGTERM, SIGHUP or SIGINT.
int RunProgram(int argc, char** argv);

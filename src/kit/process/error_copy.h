// Why a run failed, also on standard error: a batch script that redirects
// standard error captures the cause of a fatal error or the line of a
// run-time error, which the console shows on the terminal (or on standard
// output when there is none).
#pragma once

#include <string>
#include <string_view>

/// Names the open file that the console's text goes to: the terminal the
/// program draws on, or standard output (the start-up value) without one;
/// -1 when it goes to none of the process's descriptors (a Windows console,
/// which CopyToStandardError recognises by itself).
void SetConsoleOutput(int fd);

/// True when `a` and `b` show the same place: the same open file, pipe or
/// device, or both the process's controlling terminal (one may be /dev/tty).
bool SameOutput(int a, int b);

/// "TORVANEL: ", `line` and a line end: a line as it goes to standard error.
std::string StandardErrorLine(std::string_view line);

/// Writes StandardErrorLine(`line`) to standard error, unless
/// standard error is where the console's text goes (or is closed). A failed
/// write is ignored: the console has shown the line already.
void CopyToStandardError(std::string_view line);

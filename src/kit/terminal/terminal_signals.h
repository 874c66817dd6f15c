// The terminal's way back on a sudden exit. Every signal that ends the
// process gets a handler that gives the terminal back (leaves the alternate
// screen, puts the kept settings back) before the process ends by that same
// signal; SIGWINCH notes a resize for the display. SIGPIPE and SIGXFSZ are
// ignored, so a closed pipe or a file-size limit comes back as a failed write.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string_view>

/// Ignores SIGPIPE and SIGXFSZ: a write to a closed pipe fails with EPIPE and
/// a write past the file-size limit with EFBIG, and the run reports it.
void IgnoreWriteSignals();

/// Installs the handlers of the signals that end the process: SIGTERM,
/// SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL,
/// SIGUSR1, SIGUSR2 and SIGALRM (the fault signals on a stack of their own,
/// so that a stack overflow still gives the terminal back), and SIGWINCH,
/// which restarts interrupted system calls. Call before curses starts, so
/// that curses installs none of its own. A signal that the process inherited
/// as ignored stays ignored.
void InstallTerminalSignals();

/// Keeps `saved`, the settings of the terminal open as `fd`, to be put back
/// on the way out (at most two terminals are kept).
void KeepTerminalSettings(int fd, const termios& saved);

/// What a sudden exit writes to `fd` while window mode is on: the terminal's
/// sequences that leave the alternate screen and reset attributes and cursor.
void SetWindowModeExit(int fd, std::string_view sequence);

/// Tells the exit path whether window mode is on.
void MarkWindowMode(bool on);

/// Gives the terminal back: the window-mode exit sequence when window mode is
/// on, then the kept settings of every terminal. Async-signal-safe; after the
/// first call it does nothing.
void RestoreTerminalNow();

/// True once for every resize since the last call.
bool TakeTerminalResize();

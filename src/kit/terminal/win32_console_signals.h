// The Windows console's way back on every exit, and its control events:
// Ctrl-C is a key (a console that still turns Ctrl-C into a control event,
// as Wine's console on a terminal does, gives it as one); Ctrl-Break, the
// closing of the console window, log-off and shut-down give the console
// back (the screen that was there, the input mode) and end the process at
// once, with the status STATUS_CONTROL_C_EXIT.
#pragma once

#include <windows.h>

/// Installs the console control handler.
void InstallConsoleControlHandler();

/// Keeps the console input `input` and the mode it had, to be put back.
void KeepConsoleInput(HANDLE input, DWORD mode);

/// Tells the exit path which screen buffer to make active again while
/// window mode shows `window` (nullptr: window mode is off).
void MarkWindowBuffer(HANDLE user_buffer, HANDLE window);

/// Gives the console back: the user's screen buffer active again and the
/// input mode as it was. Safe from any thread; after the first call it does
/// nothing.
void RestoreConsoleNow();

/// The number of Ctrl-C control events since the last call.
int TakeInterruptKeys();

/// An event that is signalled on each Ctrl-C control event (for waits on
/// the keyboard).
HANDLE InterruptEvent();

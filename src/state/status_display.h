// The status window, the plain lines of emulate mode and the keyboard prompts.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

/// Line codes of ShowStatus; add 100 for the highlighted form.
enum StatusLine : int16_t {
  kStatusAction = 2,
  kStatusRemark = 3,
  kStatusFile = 5,
  kStatusList = 10,
  kStatusHighlight = 100,
};

/// Shows `text` on status line `code` (window row = code, column 19, padded to
/// 45, 0x1E or 0x1F when code > 100) or, for code 10, as the newest line of the
/// four-line list (rows 7 to 10, column 2). In emulate mode codes 2 and 5 become
/// console lines padded to 45 and every other code shows nothing. Without an
/// open window and outside emulate mode nothing is shown.
void ShowStatus(std::string_view text, int16_t code);
/// Enters the display's window mode and draws the status window with its
/// headers, shadow and the labels of rows 2 and 3; its interior becomes the
/// console's text window. A window left open by an earlier run is dropped.
void OpenStatusWindow();
/// With AskForKey, writes " Please press a key. " at the cursor and waits for
/// one whole key; then closes the window, restores the screen and console
/// beneath it and leaves window mode. Does nothing when no window is open.
void CloseStatusWindow();
/// Shows a run's last report, which `write` writes to the console: in window
/// mode in the cleared window, its text kept for the display to show again
/// once the window is gone (Display::KeepReport), and the window then closed.
void ShowLastReport(const std::function<void()>& write);
/// The labels of rows 5 and 6 for the include walk.
void ShowReferenceLabels();
/// The labels of rows 5 and 6 for the duplicate-method topics.
void ShowDuplicateLabels();
/// Reads the waiting key, shows the suspend prompt, waits for one whole key and
/// resumes; A or a sets Totals.AbortRequested.
void SuspendRun();
/// Discards every key already waiting.
void FlushKeyboard();
/// True while the status window is open.
bool StatusWindowOpen();
/// Forgets the status window without drawing anything (run start): a window
/// that an earlier run in the process left up no longer counts as open.
void ForgetStatusWindow();

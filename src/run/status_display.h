// The status window, the plain lines of emulate mode and the keyboard prompts.
#pragma once

#include <cstdint>
#include <string_view>

/// Line codes of ShowStatus; add 100 for the highlighted form.
enum StatusLine : int16_t {
  kStatusAction = 2,
  kStatusRemark = 3,
  kStatusFile = 5,
  kStatusList = 10,
  kStatusHighlight = 100,
};

void ShowStatus(std::string_view text, int16_t code);
void OpenStatusWindow();
void CloseStatusWindow();
void ShowReferenceLabels();
void ShowDuplicateLabels();
void SuspendRun();
void FlushKeyboard();
/// True while the status window is open.
bool StatusWindowOpen();

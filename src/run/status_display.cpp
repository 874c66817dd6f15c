// Placeholder until this file is written; replaced by its owner.
#include "run/status_display.h"
void ShowStatus(std::string_view, int16_t) {}
void OpenStatusWindow() {}
void CloseStatusWindow() {}
void ShowReferenceLabels() {}
void ShowDuplicateLabels() {}
void SuspendRun() {}
void FlushKeyboard() {}
bool StatusWindowOpen() { return false; }

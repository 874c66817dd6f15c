// Placeholder until this file is written; replaced by its owner.
#include "kit/text_window.h"
void OpenFramedWindow(FramedWindow& w, const WindowSpec& s) { w.spec = s; w.open = true; }
void CloseFramedWindow(FramedWindow& w) { w.open = false; }
void WriteInWindow(const FramedWindow&, int, int, std::string_view, uint8_t) {}

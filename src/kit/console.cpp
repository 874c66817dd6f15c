// Placeholder until this file is written; replaced by its owner.
#include "kit/console.h"
ConsoleState& Console() { static ConsoleState c; return c; }
void ResetConsole() {}
void ConsoleWrite(std::string_view) {}
void ConsoleWriteLine(std::string_view) {}
void ClearTextWindow() {}
void ScrollRegionUp(int, int, int, int, int) {}

// The Windows console's input mode while a run reads its keys. The values
// are the console's own flags (ENABLE_PROCESSED_INPUT and the rest); the
// mode as the console reported it gives everything back, QuickEdit and
// insert mode included, as it carries ENABLE_EXTENDED_FLAGS when it reports
// them.
#pragma once

#include <cstdint>

/// The mode for a run on a console whose mode was `user_mode`: every key a
/// key (no Ctrl-C processing, line editing or echo), no window, mouse or
/// terminal-sequence input, and QuickEdit off, so a mouse click in the
/// window cannot freeze the run on its next write. QuickEdit is turned off
/// only on a console that reports it (ENABLE_EXTENDED_FLAGS in `user_mode`),
/// as only then can it be given back.
uint32_t RunInputMode(uint32_t user_mode);

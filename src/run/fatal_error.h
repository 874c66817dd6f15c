#pragma once

#include <string_view>

/// Writes the fatal error report with `cause` (cut to 255 bytes), closes the
/// status window in window mode and ends the run with exit code 1.
[[noreturn]] void FatalError(std::string_view cause);

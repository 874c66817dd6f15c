#pragma once

#include <string_view>

/// Copies the cause line (`cause` cut to 255 bytes) to standard error, writes
/// the fatal error report to the console, and in window mode hands it to the
/// display to keep (Display::KeepReport) and closes the status window; ends
/// the run with exit code 1.
[[noreturn]] void FatalError(std::string_view cause);

// Bytes written straight to one of the process's output streams (standard
// output, or a file the tests open), untranslated.
#pragma once

#include <string_view>

/// The descriptor of standard output.
constexpr int kStandardOutput = 1;

/// Writes `bytes` whole to the stream open as descriptor `fd`, exactly as
/// given (no line-end translation), retrying interrupted writes. A stream
/// that takes nothing more (closed, broken) loses the rest: there is nowhere
/// else to show it.
void WriteToStream(int fd, std::string_view bytes);

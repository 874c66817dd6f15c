// Bytes written straight to one of the process's output streams (standard
// output, standard error, or a file the tests open), untranslated.
#pragma once

#include <string_view>

/// The descriptors of standard output and standard error.
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

/// Writes `bytes` whole to the stream open as descriptor `fd`, exactly as
/// given (no line-end translation), again after an interrupted write and,
/// on a stream that does not block, once it takes more. Gives 0, or the DOS
/// error number of the write that failed or took nothing (101 for a stream
/// that is closed or gone); the rest of `bytes` is then lost.
int WriteToStream(int fd, std::string_view bytes);

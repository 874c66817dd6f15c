// The long form of a Windows path, which the system takes whole.
#pragma once

#include <string>
#include <string_view>

/// From this length on a full Windows path is given in its long form: a
/// classic name has at most 259 characters, and a directory's must leave room
/// for a file name of 8.3 characters.
inline constexpr size_t kLongPathFrom = 248;

/// The full Windows path `full` ("C:\dir\name" or "\\server\share\name") as
/// "\\?\C:\dir\name" or "\\?\UNC\server\share\name", in which the system takes
/// names of up to 32767 characters as they are, when it has kLongPathFrom
/// characters or more; a shorter path, and one of another form (a device,
/// a path in the long form already), as it is.
std::u16string LongPathForm(std::u16string_view full);

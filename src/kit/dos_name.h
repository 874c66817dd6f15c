// DOS file names on a POSIX file system: a backslash separates directories and
// a name with no exact match finds the entry whose name matches without
// regard to letter case, component by component.
#pragma once

#include <string>
#include <string_view>

class FileSystem;

/// The host path for `dos_name`: separators turned into "/", every component
/// that has no exact match replaced by an existing case-insensitive match.
/// Components that match nothing are kept as written (so a new file is created
/// under the name given). A drive prefix such as C: is kept and so not found.
std::string ResolveDosName(FileSystem& files, std::string_view dos_name);

/// True when `name` names something that exists and is not a directory;
/// false for the empty name.
bool FileExists(std::string_view name);

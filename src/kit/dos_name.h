// DOS file names on a POSIX file system: a backslash separates directories and
// a name with no exact match finds the entry whose name matches without
// regard to letter case, component by component.
#pragma once

#include <string>
#include <string_view>

class FileSystem;

/// The host path for `dos_name`: "\" and "/" both separate, a leading one
/// makes the path absolute; every component that has no exact match is
/// replaced by an existing case-insensitive match (ASCII and the code page 437
/// case map; the lowest name when several match). Components that match
/// nothing are kept as written (so a new file is created under the name given),
/// "." and ".." are kept. A drive prefix such as C: is kept and so not found.
std::string ResolveDosName(FileSystem& files, std::string_view dos_name);

/// True when `name`, resolved the DOS way through Services().files, names
/// something that exists and is not a directory (a named pipe counts); false
/// for the empty name.
bool FileExists(std::string_view name);

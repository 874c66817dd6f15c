// Placeholder until this file is written; replaced by its owner.
#include "kit/dos_name.h"
std::string ResolveDosName(FileSystem&, std::string_view n) { return std::string(n); }
bool FileExists(std::string_view) { return false; }

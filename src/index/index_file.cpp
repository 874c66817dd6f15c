// Placeholder until this file is written; replaced by its owner.
#include "index/index_file.h"
bool IsIndexLine(std::string_view) { return false; }
IndexLine ParseIndexLine(std::string_view) { return {}; }
void ScanIndexFile() {}
std::string MethodKey(std::string_view) { return {}; }
void AddMultiObjectKey(std::string_view) {}
bool HasMultiObjectKey(std::string_view) { return false; }
void ClearMultiObjectKeys() {}

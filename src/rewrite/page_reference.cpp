// Placeholder until this file is written; replaced by its owner.
#include "rewrite/page_reference.h"
void InsertPageReference() {}
void RecordDuplicate(std::string_view, std::string_view) {}

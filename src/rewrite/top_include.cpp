// Placeholder until this file is written; replaced by its owner.
#include "rewrite/top_include.h"
void InsertTopInclude() {}

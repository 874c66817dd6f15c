// Placeholder until this file is written; replaced by its owner.
#include "dups/sort_duplicates.h"
void SortDuplicates() {}

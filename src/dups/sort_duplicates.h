#pragma once

void SortDuplicates();

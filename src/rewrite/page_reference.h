#pragma once

#include <string>
#include <string_view>

void InsertPageReference();
void RecordDuplicate(std::string_view method, std::string_view object);

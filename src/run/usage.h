// The text of the usage screen.
#pragma once

#include <string>
#include <vector>

/// The lines of the usage screen, without line ends.
const std::vector<std::string>& UsageLines();

// The program's version and the text of its usage screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The version of TORVANEL, as the usage screen, the status window and
/// `--version` give it.
inline constexpr std::string_view kProgramVersion = "1.06";

/// The lines of the usage screen, without line ends.
const std::vector<std::string>& UsageLines();

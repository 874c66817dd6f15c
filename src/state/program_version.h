// The program's version, as the usage screen, the status window and
// `--version` give it.
#pragma once

#include <string_view>

/// The version of TORVANEL.
inline constexpr std::string_view kProgramVersion = "1.06";

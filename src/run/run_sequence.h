// The run from the command line to the exit code.
#pragma once

#include <string>
#include <vector>

/// Runs the program with `args` (the words after the program name) on the
/// installed platform services and gives the exit code.
int RunTorvanel(const std::vector<std::string>& args);

void StartRun(const std::vector<std::string>& args);
void FinishRun();
[[noreturn]] void ShowUsage();

// The line that goes to standard error: the same on every system.
#include "kit/process/error_copy.h"

std::string StandardErrorLine(std::string_view line) {
  std::string text = "TORVANEL: ";
  text.append(line);
  text += '\n';
  return text;
}

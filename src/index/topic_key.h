#pragma once

#include <string>
#include <string_view>

/// The key of an upper-case dotted name: the name itself up to 7 bytes, else
/// 7 bytes folded from it.
std::string TopicKey(std::string_view name);

/// Key order: unsigned bytes, a key that begins another sorts first.
bool KeyLess(std::string_view a, std::string_view b);

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// A key of at most 7 bytes, held in place (no heap string).
struct ShortKey {
  char bytes[7] = {};
  uint8_t size = 0;
  std::string_view View() const { return {bytes, size}; }
};

/// The key of an upper-case dotted name: the name itself up to 7 bytes, else
/// 7 bytes folded from it.
std::string TopicKey(std::string_view name);
/// The same key in place.
ShortKey ShortTopicKey(std::string_view name);

/// Key order: unsigned bytes, a key that begins another sorts first.
bool KeyLess(std::string_view a, std::string_view b);

#include "index/topic_key.h"

#include <cstdint>

#include "kit/text/text.h"

std::string TopicKey(std::string_view name) {
  name = name.substr(0, kMaxText);
  const size_t n = name.size();
  if (n <= 7) return std::string(name);

  auto code = [&](size_t i) { return static_cast<unsigned char>(name[i - 1]); };
  uint16_t a = code(2);
  uint8_t b = code(n);
  uint16_t c = 0;
  for (size_t i = 1; i <= n; ++i) {
    const uint16_t p = static_cast<uint16_t>(i * code(i));
    a ^= p;
    b ^= static_cast<uint8_t>(p & 0xFF);
    c = static_cast<uint16_t>(i * static_cast<uint16_t>(b + a));
  }
  const char key[7] = {
      static_cast<char>(n),      static_cast<char>(code(1)), static_cast<char>(a & 0xFF),
      static_cast<char>(a >> 8), static_cast<char>(b),       static_cast<char>(c & 0xFF),
      static_cast<char>(c >> 8),
  };
  return std::string(key, sizeof key);
}

bool KeyLess(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Placeholder until this file is written; replaced by its owner.
#include "index/topic_key.h"
std::string TopicKey(std::string_view n) { return std::string(n.substr(0, 7)); }
bool KeyLess(std::string_view a, std::string_view b) { return a < b; }

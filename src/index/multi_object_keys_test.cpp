#include "index/multi_object_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "index/topic_key.h"
#include "state/run_state.h"
#include "test_support/index_tables.h"

namespace {

// Leading separators are skipped and the first word ends at the next one. "Constructor" exceeds
// seven bytes, so its expected key comes from TopicKey.
TEST(MethodKeyTest, MethodKeys) {
  const std::pair<std::string, std::string> cases[] = {
      {"Paint", "PAINT  "},
      {"paint", "PAINT  "},
      {"Draw.Border", "DRAW   "},
      {" ..init", "INIT   "},
      {"Init Done", "INIT   "},
      {"", "       "},
      {"Constructor", TopicKey("CONSTRUCTOR")},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(MethodKey(text), key) << text;
}

class MultiObjectKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Totals = {};
    ClearMultiObjectKeys();
  }
  void TearDown() override { ClearMultiObjectKeys(); }
};

TEST_F(MultiObjectKeysTest, MultiObjectKeysCompareAllSevenBytes) {
  AddMultiObjectKey("Paint");
  AddMultiObjectKey("PAINT");
  EXPECT_EQ(Totals.MultiKeyCount, 1);
  EXPECT_TRUE(HasMultiObjectKey("PAINT  "));
  EXPECT_FALSE(HasMultiObjectKey("PAINT"));
  // Differs from the held key in the seventh byte only, and the next one in the sixth.
  EXPECT_FALSE(HasMultiObjectKey("PAINT X"));
  EXPECT_FALSE(HasMultiObjectKey("PAINTS "));
  ClearMultiObjectKeys();
  EXPECT_FALSE(HasMultiObjectKey("PAINT  "));
}

TEST_F(MultiObjectKeysTest, EveryMultiObjectKeyIsKeptPastTheCounterRange) {
  constexpr int kKeys = 65537;
  for (int i = 0; i < kKeys; ++i) {
    const std::string n = std::to_string(i);
    std::string method(1, 'M');
    method.append(6 - n.size(), '0');
    method += n;
    AddMultiObjectKey(method);
  }
  EXPECT_EQ(Totals.MultiKeyCount, 1);  // 16-bit counter
  EXPECT_TRUE(HasMultiObjectKey(MethodKey("M000000")));
  EXPECT_TRUE(HasMultiObjectKey(MethodKey("M000625")));
  EXPECT_TRUE(HasMultiObjectKey(MethodKey("M065536")));
  EXPECT_FALSE(HasMultiObjectKey(MethodKey("M065537")));
}

}  // namespace

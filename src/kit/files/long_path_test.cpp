/*
 * Runs LongPathForm over a table of paths on both sides of kLongPathFrom, including forms that
 * must come back unchanged at any length.
 */
#include "kit/files/long_path.h"

#include <gtest/gtest.h>

namespace {

TEST(KitLongPath, LongDriveAndShareNamesTakeTheLongFormAndNothingElseDoes) {
  const std::u16string tail(kLongPathFrom, u'a');
  const std::u16string short_tail(kLongPathFrom - 10, u'a');
  // The drive's three characters count too: 3 + 245 is 248 and takes the prefix, 3 + 244 below
  // does not.
  const std::u16string at_limit = u"C:\\" + std::u16string(kLongPathFrom - 3, u'a');
  const std::u16string below_limit = u"C:\\" + std::u16string(kLongPathFrom - 4, u'a');
  struct Case {
    const char* name;
    std::u16string full;
    std::u16string expected;
  };
  const Case cases[] = {
      {"short drive path", u"C:\\" + short_tail, u"C:\\" + short_tail},
      {"long drive path", u"C:\\" + tail, u"\\\\?\\C:\\" + tail},
      {"drive path of the limit's length", at_limit, u"\\\\?\\" + at_limit},
      {"drive path one short of the limit", below_limit, below_limit},
      {"long path on drive z", u"z:\\" + tail, u"\\\\?\\z:\\" + tail},
      {"long share path", u"\\\\server\\share\\" + tail, u"\\\\?\\UNC\\server\\share\\" + tail},
      {"short share path", u"\\\\server\\" + short_tail, u"\\\\server\\" + short_tail},
      {"long form already", u"\\\\?\\C:\\" + tail, u"\\\\?\\C:\\" + tail},
      {"device path", u"\\\\.\\" + tail, u"\\\\.\\" + tail},
      {"drive-relative name", u"C:" + tail, u"C:" + tail},
      {"relative name", tail, tail},
  };
  for (const Case& c : cases) {
    // Tells which row failed, as all rows share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LongPathForm(c.full), c.expected);
  }
}

}  // namespace

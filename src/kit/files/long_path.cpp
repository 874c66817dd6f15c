/*
 * Chooses the form from the length and the first three characters alone, without asking the system
 * whether the path exists.
 */
#include "kit/files/long_path.h"

std::u16string LongPathForm(std::u16string_view full) {
  if (full.size() < kLongPathFrom) return std::u16string(full);
  const bool drive = full.size() >= 3 && full[1] == u':' && full[2] == u'\\' &&
                     ((full[0] >= u'A' && full[0] <= u'Z') || (full[0] >= u'a' && full[0] <= u'z'));
  if (drive) return u"\\\\?\\" + std::u16string(full);
  const bool share = full.size() >= 3 && full[0] == u'\\' && full[1] == u'\\' && full[2] != u'?' &&
                     full[2] != u'.' && full[2] != u'\\';
  // The two leading backslashes are dropped, since the prefix ends in one of its own.
  if (share) return u"\\\\?\\UNC\\" + std::u16string(full.substr(2));
  return std::u16string(full);
}

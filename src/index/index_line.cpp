#include "index/index_line.h"

#include <algorithm>
#include <cstring>

#include "index/topic_key.h"
#include "kit/text/text.h"

namespace {

/// "." + object, "" for an object holding "----", "." for no object.
std::string_view ObjectPartOf(std::string_view object, std::string& buffer) {
  if (object.empty()) return ".";
  if (object.find("----") != std::string_view::npos) return {};
  buffer.assign(1, '.');
  buffer.append(object);
  return buffer;
}

/// Unit + "." + method + object part, cut to 255 bytes, into `out`.
void BuildDottedName(const IndexFields& fields, std::string_view object_part, std::string& out) {
  out.assign(fields.unit);
  out += '.';
  out.append(fields.method);
  out.append(object_part);
  if (out.size() > kMaxText) out.resize(kMaxText);
}

}  // namespace

bool IsIndexLine(std::string_view trimmed) {
  return !trimmed.empty() && trimmed.front() == '{';
}

IndexFields SplitIndexLine(std::string_view trimmed) {
  IndexFields fields;
  fields.volume_word = NthWordView(1, trimmed, " {}");
  // The page: the second and third words between blanks and "-", run together
  // and cut to 255 bytes.
  std::string_view major = NthWordView(2, trimmed, " -");
  std::string_view minor = NthWordView(3, trimmed, " -");
  char digits[kMaxText];
  const size_t major_size = std::min(major.size(), kMaxText);
  const size_t minor_size = std::min(minor.size(), kMaxText - major_size);
  if (major_size > 0) std::memcpy(digits, major.data(), major_size);
  if (minor_size > 0) std::memcpy(digits + major_size, minor.data(), minor_size);
  const ParsedNumber page = ParseUnsigned(std::string_view(digits, major_size + minor_size));
  fields.page = page.ok ? page.value : 0;
  // Method, unit and object: the third to fifth words between blanks.
  std::string_view rest = trimmed;
  std::string_view* targets[] = {nullptr, nullptr, &fields.method, &fields.unit, &fields.object};
  for (std::string_view* target : targets) {
    size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    const size_t end = std::min(rest.find(' '), rest.size());
    if (target != nullptr) *target = rest.substr(0, end);
    rest.remove_prefix(end);
  }
  return fields;
}

IndexLine ParseIndexLine(std::string_view trimmed) {
  const IndexFields fields = SplitIndexLine(trimmed);
  IndexLine line;
  line.VolumeWord = std::string(fields.volume_word);
  line.Page = fields.page;
  line.MethodName = std::string(fields.method);
  line.UnitName = std::string(fields.unit);
  line.ObjectName = std::string(fields.object);
  std::string buffer;
  line.ObjectPart = std::string(ObjectPartOf(fields.object, buffer));
  BuildDottedName(fields, line.ObjectPart, line.DottedName);
  return line;
}

std::string IndexFieldsKey(const IndexFields& fields) {
  // Reused from call to call: the scan makes no allocation for a line.
  static std::string object_part_buffer;
  static std::string dotted;
  BuildDottedName(fields, ObjectPartOf(fields.object, object_part_buffer), dotted);
  MakeUpperCase(dotted);
  return TopicKey(dotted);
}

std::string IndexLineKey(const IndexLine& line) {
  return IndexFieldsKey(
      IndexFields{line.VolumeWord, line.MethodName, line.UnitName, line.ObjectName, line.Page});
}

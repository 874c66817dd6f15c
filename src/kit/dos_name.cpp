// DOS file names on a POSIX file system.
#include "kit/dos_name.h"

#include <vector>

#include "kit/file_system.h"
#include "kit/platform.h"
#include "kit/text.h"

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string Join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(name);
  return path;
}

// The entry of `dir` whose name equals `name` without regard to letter case;
// the lowest such name when there are several, so the choice does not depend
// on the directory's order. Empty when none matches.
std::string FindCaseInsensitive(FileSystem& files, const std::string& dir, std::string_view name) {
  std::vector<std::string> names;
  if (!files.ListDirectory(dir, &names)) return {};
  const std::string wanted = UpperText(name);
  std::string best;
  for (const std::string& entry : names) {
    if (entry.size() != wanted.size() || UpperText(entry) != wanted) continue;
    if (best.empty() || entry < best) best = entry;
  }
  return best;
}

}  // namespace

std::string ResolveDosName(FileSystem& files, std::string_view dos_name) {
  std::string path;
  if (!dos_name.empty() && IsSeparator(dos_name.front())) path.push_back('/');
  bool searching = true;
  size_t pos = 0;
  while (pos < dos_name.size()) {
    size_t end = pos;
    while (end < dos_name.size() && !IsSeparator(dos_name[end])) ++end;
    std::string_view component = dos_name.substr(pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    std::string exact = Join(path, component);
    if (!searching || component == "." || component == ".." ||
        files.Kind(exact) != PathKind::kNone) {
      path = std::move(exact);
      continue;
    }
    std::string match = FindCaseInsensitive(files, path, component);
    if (match.empty()) {
      searching = false;  // nothing below a missing component can exist
      path = std::move(exact);
    } else {
      path = Join(path, match);
    }
  }
  if (!dos_name.empty() && IsSeparator(dos_name.back()) && !path.empty() && path.back() != '/') {
    path += '/';
  }
  return path;
}

bool FileExists(std::string_view name) {
  if (name.empty()) return false;
  FileSystem& files = *Services().files;
  return files.Kind(ResolveDosName(files, name)) == PathKind::kFile;
}

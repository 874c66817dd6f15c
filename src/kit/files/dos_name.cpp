// DOS file names on the host file system.
#include "kit/files/dos_name.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/files/file_system.h"
#include "kit/platform.h"
#include "kit/process/run_end.h"
#include "kit/text/text.h"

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

// The names of one directory as (upper-case name, real name): the first entry
// at or after (U, "") is the lowest real name whose upper case is U.
using Listing = std::set<std::pair<std::string, std::string>>;

// A directory as the cache knows it: the current directory for a relative
// path (empty for an absolute one) and the path as ResolveDosName built it.
using ListingKey = std::pair<std::string, std::string>;

// What the look-up of one host path told: its kind and, where `identified`,
// its identity.
struct LookedUp {
  PathKind kind = PathKind::kNone;
  bool identified = false;
  FileIdentity id;
};

// The look-ups of the paths whose last component has one upper case, by path.
using LookUps = std::map<std::string, LookedUp>;

// The listings read so far, for one FileSystem. Only a miss of the exact name
// looks at them; the kit's own create, delete and replace keep them true.
//
// While a CurrentDirectoryKept lives, the look-ups of host paths are kept as
// well, by the upper case of their last component. A file the kit creates or
// removes sets the look-up of its path and drops those of every other path
// that ends in its name in any letter case. A kind stays true when the kit
// writes a file anew (it only ever puts a regular file in a regular file's
// place), an identity does not: the kit resolves a name (ResolveDosName)
// before it creates or replaces the file, and that drops the identities kept
// for the paths ending in the name.
struct ListingCache {
  FileSystem* files = nullptr;
  std::map<ListingKey, Listing> dirs;
  std::unordered_map<std::string, LookUps> looked_up;
};

ListingCache& Cache() {
  static ListingCache* cache = new ListingCache;  // never destroyed: used up to exit
  return *cache;
}

// The cache of `files`, emptied first when it held another file system's listings.
ListingCache& CacheFor(FileSystem& files) {
  ListingCache& cache = Cache();
  if (cache.files != &files) {
    cache.dirs.clear();
    cache.looked_up.clear();
    cache.files = &files;
  }
  return cache;
}

// The current directory's key while a CurrentDirectoryKept lives: empty
// until a name needs it (or while it cannot be read). Made on first use, so
// that a CurrentDirectoryKept allocates nothing; never freed: used up to exit.
int kept_holders = 0;
std::string* kept_key = nullptr;

// True while look-ups are kept: while a CurrentDirectoryKept lives, relative
// paths are of one directory.
bool KeepingLookUps() {
  return kept_holders > 0;
}

std::string CurrentKey() {
  if (kept_holders == 0) return CurrentDirectoryKey();
  if (kept_key == nullptr) kept_key = new std::string;
  if (kept_key->empty()) *kept_key = CurrentDirectoryKey();
  return *kept_key;
}

std::optional<ListingKey> KeyOf(const std::string& dir) {
  if (!dir.empty() && dir.front() == '/') return ListingKey{std::string(), dir};
  std::string cwd = CurrentKey();
  if (cwd.empty()) return std::nullopt;
  return ListingKey{std::move(cwd), dir};
}

// The directory part of a path that ResolveDosName gave, as it was when the
// last component was looked up.
bool Holds(const Listing& listing, const std::string& upper, const std::string& name) {
  return listing.count({upper, name}) != 0;
}

std::string LowestMatch(const Listing& listing, const std::string& upper) {
  auto it = listing.lower_bound({upper, std::string()});
  if (it == listing.end() || it->first != upper) return {};
  return it->second;
}

// The entry of `dir` whose name equals `name` without regard to letter case;
// the lowest such name when there are several, so the choice does not depend
// on the directory's order. Empty when none matches.
std::string FindCaseInsensitive(FileSystem& files, const std::string& dir, std::string_view name) {
  const std::string wanted = UpperText(name);
  ListingCache& cache = CacheFor(files);
  std::optional<ListingKey> key = KeyOf(dir);
  if (key) {
    auto it = cache.dirs.find(*key);
    if (it != cache.dirs.end()) return LowestMatch(it->second, wanted);
  }
  std::vector<std::string> names;
  if (!files.ListDirectory(dir, &names)) return {};
  Listing listing;
  for (std::string& entry : names) {
    std::string upper = UpperText(entry);
    listing.emplace(std::move(upper), std::move(entry));
  }
  std::string match = LowestMatch(listing, wanted);
  if (key) cache.dirs.emplace(std::move(*key), std::move(listing));
  return match;
}

// Keeps the listings true after `path` appeared (`created`) or went away.
// The listing of its own directory is changed; another listing may name the
// same directory by another path, so it is forgotten unless it shows that it
// cannot be that directory (or is that directory and needs no change): it
// already holds the new name, or does not hold the removed one.
void NoteChange(FileSystem& files, const std::string& path, bool created) {
  ListingCache& cache = CacheFor(files);
  const std::string dir = DirectoryOf(path);
  const std::string name = path.substr(dir.empty() ? 0 : path.find_last_of('/') + 1);
  const std::string upper = UpperText(name);
  if (name.empty()) {
    cache.looked_up.clear();
  } else if (KeepingLookUps()) {
    LookUps& same_name = cache.looked_up[upper];
    same_name.clear();
    same_name[path] = LookedUp{created ? PathKind::kFile : PathKind::kNone, false, {}};
  }
  if (cache.dirs.empty()) return;
  std::optional<ListingKey> key = KeyOf(dir);
  if (!key || name.empty()) {
    cache.dirs.clear();
    return;
  }
  for (auto it = cache.dirs.begin(); it != cache.dirs.end();) {
    Listing& listing = it->second;
    if (it->first == *key) {
      if (created) {
        listing.emplace(upper, name);
      } else {
        listing.erase({upper, name});
      }
      ++it;
    } else if (Holds(listing, upper, name) != created) {
      it = cache.dirs.erase(it);
    } else {
      ++it;
    }
  }
}

// The upper case of the last component of host path `path`.
std::string UpperLastName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return UpperText(std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1));
}

// FileSystem::LookUp of `path` (its identity when `identify`), answered from
// the kept look-ups where they tell it. While look-ups are kept, each one
// asks for the identity as well, for an IdentifyDosName that follows; a
// failed look-up is never kept.
int LookUpPath(FileSystem& files, const std::string& path, bool identify, PathKind* kind,
               FileIdentity* id) {
  if (!KeepingLookUps() || path.empty()) {
    return files.LookUp(path, kind, identify ? id : nullptr);
  }
  ListingCache& cache = CacheFor(files);
  LookUps& same_name = cache.looked_up[UpperLastName(path)];
  auto it = same_name.find(path);
  if (it != same_name.end()) {
    const LookedUp& kept = it->second;
    if (!identify || kept.identified || kept.kind == PathKind::kNone) {
      *kind = kept.kind;
      if (identify) *id = kept.kind == PathKind::kNone ? FileIdentity{} : kept.id;
      return 0;
    }
  }
  FileIdentity found_id;
  const int error = files.LookUp(path, kind, &found_id);
  if (error != 0) {
    if (it != same_name.end()) same_name.erase(it);
    return error;
  }
  if (identify) *id = found_id;
  same_name[path] = LookedUp{*kind, true, found_id};
  return 0;
}

// Drops the kept identities of the paths that end in the last component of
// `path` in any letter case (all of them for a path ending in "/"): the
// caller of ResolveDosName may be about to put another file there.
void ForgetIdentities(FileSystem& files, const std::string& path) {
  ListingCache& cache = CacheFor(files);
  const auto forget = [](LookUps& same_name) {
    for (auto& [kept_path, kept] : same_name) kept.identified = false;
  };
  if (path.empty() || path.back() == '/') {
    for (auto& [upper, same_name] : cache.looked_up) forget(same_name);
    return;
  }
  auto it = cache.looked_up.find(UpperLastName(path));
  if (it != cache.looked_up.end()) forget(it->second);
}

// A DOS name resolved, and what the resolution learnt of the path it gives.
struct Resolution {
  std::string path;
  bool found = false;  // as ResolveDosName's `*found`
  // The last look-up was of `path` itself: `kind` is what it told and, when
  // it was an Identify, `id` the identity.
  bool looked_up = false;
  bool identified = false;
  PathKind kind = PathKind::kNone;
  FileIdentity id;
  // The DOS error of a look-up that failed for another reason than "no such
  // file"; the resolution ended there, the rest of the path kept as written.
  int error = 0;
};

// ResolveDosName; with `identify`, the last component is looked up with
// Identify instead of Kind.
Resolution Resolve(FileSystem& files, std::string_view dos_name, bool identify) {
  Resolution r;
  std::string& path = r.path;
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
    r.looked_up = r.identified = false;
    if (!searching) {
      path = std::move(exact);
      r.found = false;
      continue;
    }
    if (component == "." || component == "..") {
      path = std::move(exact);
      r.found = true;
      continue;
    }
    const bool last = dos_name.find_first_not_of("\\/", pos) == std::string_view::npos;
    r.identified = identify && last;
    r.error = LookUpPath(files, exact, r.identified, &r.kind, &r.id);
    r.looked_up = true;
    if (r.error != 0) {
      searching = false;  // what is below it cannot be told
      path = std::move(exact);
      r.found = false;
      continue;
    }
    if (r.kind != PathKind::kNone) {
      path = std::move(exact);
      r.found = true;
      continue;
    }
    std::string match = FindCaseInsensitive(files, path, component);
    if (match.empty()) {
      searching = false;  // nothing below a missing component can exist
      path = std::move(exact);
      r.found = false;
    } else {
      path = Join(path, match);
      r.found = true;
      r.looked_up = r.identified = false;
    }
  }
  if (!dos_name.empty() && IsSeparator(dos_name.back()) && !path.empty() && path.back() != '/') {
    path += '/';
    r.looked_up = r.identified = false;
  }
  return r;
}

}  // namespace

std::string ResolveDosName(FileSystem& files, std::string_view dos_name, bool* found) {
  Resolution r = Resolve(files, dos_name, false);
  ForgetIdentities(files, r.path);
  if (found != nullptr) *found = r.found;
  return std::move(r.path);
}

std::string ResolveDosName(FileSystem& files, std::string_view dos_name) {
  return ResolveDosName(files, dos_name, nullptr);
}

FileIdentity IdentifyDosName(FileSystem& files, std::string_view dos_name) {
  Resolution r = Resolve(files, dos_name, true);
  if (!r.identified) {
    PathKind kind = PathKind::kNone;
    LookUpPath(files, r.path, true, &kind, &r.id);
  }
  return r.id;
}

namespace {

// FileExists; `*error` the DOS error of a look-up that failed on the way, 0
// when none did.
bool LookForFile(std::string_view name, int* error) {
  *error = 0;
  if (name.empty()) return false;
  FileSystem& files = *Services().files;
  Resolution r = Resolve(files, name, false);
  if (r.error == 0 && !r.looked_up) r.error = LookUpPath(files, r.path, false, &r.kind, &r.id);
  *error = r.error;
  return r.error == 0 && r.kind == PathKind::kFile;
}

}  // namespace

bool FileExists(std::string_view name) {
  int error = 0;
  return LookForFile(name, &error);
}

bool FileFound(std::string_view name) {
  int error = 0;
  const bool found = LookForFile(name, &error);
  if (error != 0) FailFileOperation(error, "finding", name);
  return found;
}

void ForgetDirectoryListings() {
  ListingCache& cache = Cache();
  cache.dirs.clear();
  cache.looked_up.clear();
  cache.files = nullptr;
}

void NoteFileCreated(FileSystem& files, const std::string& path) {
  NoteChange(files, path, true);
}

void NoteFileRemoved(FileSystem& files, const std::string& path) {
  NoteChange(files, path, false);
}

CurrentDirectoryKept::CurrentDirectoryKept() {
  ++kept_holders;
}

CurrentDirectoryKept::~CurrentDirectoryKept() {
  if (--kept_holders != 0) return;
  if (kept_key != nullptr) kept_key->clear();
  Cache().looked_up.clear();
}

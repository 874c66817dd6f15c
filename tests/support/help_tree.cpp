/*
 * Builds a synthetic help tree in memory from a seeded generator, and copies such trees to and
 * from disk. MakeHelpTree names units and objects, scatters the shared method names, then tops the
 * objects up with unique ones; topics and index items come from the same pass and so agree on
 * names. The files are rendered afterwards, when the topic numbers that cross-references need
 * exist. One Random runs through the whole build, so adding, dropping or moving a draw shifts the
 * ones that follow.
 */
#include "support/help_tree.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "index/topic_key.h"
#include "kit/text/text.h"

namespace fs = std::filesystem;

namespace {

const char* const kVerbs[] = {"Init",   "Done",  "Draw",   "Load",    "Store",  "Show",   "Hide",
                              "Move",   "Size",  "Open",   "Close",   "Read",   "Write",  "Get",
                              "Set",    "Put",   "Clear",  "Reset",   "Select", "Update", "Insert",
                              "Delete", "Find",  "Scroll", "Paint",   "Copy",   "Paste",  "Print",
                              "Handle", "Valid", "Redraw", "Execute", "Focus",  "Enable", "Disable",
                              "Append", "Sort",  "Count",  "Zoom",    "Click"};
const char* const kNouns[] = {
    "Frame",  "Window",  "Buffer", "Cursor", "Border", "Item",     "Field",  "List",    "Header",
    "Footer", "Column",  "Row",    "Label",  "Button", "Shadow",   "Colors", "Attr",    "Text",
    "Line",   "Page",    "Block",  "Mark",   "Node",   "Tree",     "Event",  "Command", "Key",
    "Mouse",  "Screen",  "Region", "Rect",   "Point",  "Origin",   "Title",  "Hint",    "Help",
    "Stream", "File",    "Record", "Index",  "Array",  "Heap",     "Queue",  "Stack",   "String",
    "Number", "Date",    "Time",   "Clock",  "Timer",  "Menu",     "Dialog", "Editor",  "Viewer",
    "Picker", "Printer", "Port",   "Modem",  "Drive",  "Directory"};
const char* const kSyllables[] = {
    "ka", "lo", "mi", "ra", "te", "su", "no", "vi", "de", "ba", "go", "pu", "ze", "fi", "ha", "jo",
    "ke", "la", "mo", "ni", "pe", "ri", "sa", "to", "vu", "wa", "xe", "yo", "be", "ci", "da", "fe",
    "gi", "hu", "ji", "ku", "li", "ma", "ne", "po", "ro", "si", "ta", "ve", "wo", "zu", "bo", "du"};
constexpr int kSyllableCount = sizeof kSyllables / sizeof kSyllables[0];
const char* const kWords[] = {"the",    "object", "draws", "its",    "frame",   "on",     "screen",
                              "when",   "called", "by",    "owner",  "returns", "true",   "if",
                              "valid",  "buffer", "must",  "be",     "set",     "before", "this",
                              "method", "see",    "also",  "fields", "are",     "kept",   "in",
                              "memory", "until",  "done",  "is",     "a",       "list",   "of",
                              "items",  "with",   "keys",  "for",    "every",   "window", "colour"};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

struct Topic {
  std::string method;
  std::string object;  // empty for a procedure of the unit
  int number = 0;
  bool listed = true;
};

struct Unit {
  std::string name;  // mixed case, as the index writes it
  std::string file;  // relative host path
  std::string include_name;
  std::vector<std::string> objects;
  std::vector<Topic> topics;
};

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  // Plain remainder of the engine's output, whose sequence the C++ standard fixes, unlike that of
  // its distributions. The result lies in 0 to n - 1, and n == 0 gives 0 without a draw.
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : engine_() % n; }
  bool OneIn(int n) { return n > 0 && Below(static_cast<uint32_t>(n)) == 0; }

 private:
  std::mt19937 engine_;
};

std::string Capital(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// A word of `count` syllables spelling `n` in base kSyllableCount.
std::string SyllableWord(uint64_t n, int count) {
  std::string word;
  for (int i = 0; i < count; ++i) {
    // Lowest digit first: 50 with two syllables takes digit 2, "mi", then digit 1, "lo", and gives
    // "Milo". As the syllables are distinct and two letters long, numbers below 48 to the power of
    // `count` give distinct words; higher digits are dropped.
    word += kSyllables[n % kSyllableCount];
    n /= kSyllableCount;
  }
  return Capital(word);
}

std::string UnitName(int i) {
  // Two syllables and a digit or two keep every name within 8 characters.
  std::string name = SyllableWord(static_cast<uint64_t>(i) % (kSyllableCount * kSyllableCount), 2);
  // Goes up by one every 2304 units, when the syllable pairs start over: unit 1 is "Loka0" and
  // unit 2305 is "Loka1".
  int rest = i / (kSyllableCount * kSyllableCount);
  name += std::to_string(rest);
  return name.size() > 8 ? name.substr(0, 8) : name;
}

std::string TextLine(Random& random, int words) {
  std::string line;
  for (int i = 0; i < words; ++i) {
    if (i) line += ' ';
    line += kWords[random.Below(kWordCount)];
  }
  // Relies on the entries of kWords starting with a lower-case letter; unlike Capital it does not
  // check. With no words the line is just a full stop.
  if (!line.empty()) line[0] = static_cast<char>(line[0] - 'a' + 'A');
  return line + ".";
}

std::string PageText(Random& random) {
  if (random.OneIn(100)) return "0-000";
  char page[16];
  snprintf(page, sizeof page, "%u-%03u", 1 + random.Below(40), random.Below(1000));
  return page;
}

void AddLine(std::string& out, const std::string& line) {
  out += line;
  out += "\r\n";
}

std::string TopicText(const Topic& t, const std::vector<Topic>& unit_topics, Random& random,
                      const HelpTreeShape& shape, uint64_t serial) {
  std::string out;
  AddLine(out, "!TOPIC " + std::to_string(t.number) + " " + t.method);
  if (t.object.empty()) {
    AddLine(out, "\x02" + t.method);
  } else {
    AddLine(out, "\x02" + t.method + "\x05" + t.object + "\x05");
  }
  // Uniform over 0 to twice text_lines, so the mean is text_lines: a setting of 1 gives 0, 1 or 2
  // lines.
  int lines = shape.text_lines <= 0 ? 0 : static_cast<int>(random.Below(2 * shape.text_lines + 1));
  for (int i = 0; i < lines; ++i) AddLine(out, TextLine(random, 4 + random.Below(8)));
  if (shape.long_line_every > 0 && serial % shape.long_line_every == 0) {
    // The minimum length follows the serial, so the long lines differ in size: topic 10 gets at
    // least 310 characters, and the minimum is back at 300 for topic 3000.
    std::string line = "Long:";
    while (line.size() < 300 + serial % 3000) line += " " + TextLine(random, 10);
    AddLine(out, line);
  }
  if (random.OneIn(4) && !unit_topics.empty()) {
    const Topic& other = unit_topics[random.Below(static_cast<uint32_t>(unit_topics.size()))];
    // Five digits and the terminator fit, since numbers stop at 64000. Topic 1000 is written 01000
    // here but 1000 on its !TOPIC line.
    char number[8];
    snprintf(number, sizeof number, "%05d", other.number);
    AddLine(out, std::string("See also: \x04") + number + "\x05" + other.method + "\x05");
  }
  if (t.listed && shape.old_reference_every > 0 && random.OneIn(shape.old_reference_every)) {
    AddLine(out, "");
    AddLine(out, "Text Reference: \x02Volume 1, page 1-001\x02");
  }
  AddLine(out, ";");
  return out;
}

// Five fields parted by single spaces, such as "{3} 12-045 Draw Kaka0 FrameKaka". The ---- keeps
// the count at five for a procedure, and the kKeySorted branch of MakeHelpTree reads the line back
// by these positions.
std::string IndexLineText(Random& random, const std::string& method, const std::string& unit,
                          const std::string& object) {
  std::string line = "{" + std::to_string(1 + random.Below(9)) + "} " + PageText(random) + " " +
                     method + " " + unit + " " + (object.empty() ? "----" : object);
  return line;
}

struct IndexItem {
  std::string line;
  // The space after the method sorts below letters and digits, so DRAW comes before DRAWFRAME; an
  // empty object leaves the key ending in a space, ahead of the same method and unit with an
  // object.
  std::string sort_key;  // method, unit, object in upper case
};

}  // namespace

HelpTree MakeHelpTree(const HelpTreeShape& shape) {
  Random random(shape.seed);
  HelpTree tree;
  const int per_object = 25;
  // 50 topics give 2 objects. At least one is kept, because the code below picks from the objects
  // and shares topics out among them.
  const int objects_per_unit = std::max(1, shape.topics_per_file / per_object);

  std::vector<Unit> units(std::max(1, shape.files));
  std::set<std::string> taken_objects;
  for (size_t u = 0; u < units.size(); ++u) {
    Unit& unit = units[u];
    unit.name = UnitName(static_cast<int>(u));
    std::string file = UpperText(unit.name) + ".TXT";
    unit.file = shape.subdirectory ? "HELP/" + file : file;
    std::string written = random.OneIn(8) ? LowerText(file) : file;
    unit.include_name = shape.subdirectory ? "HELP\\" + written : written;
    for (int o = 0; o < objects_per_unit; ++o) {
      // The second half numbers the objects through the whole tree, so names stay distinct for the
      // first 2304. With two objects per unit, unit 1 gets "ListMika" and "HeaderRaka".
      unit.objects.push_back(std::string(kNouns[(u * 7 + o) % (sizeof kNouns / sizeof kNouns[0])]) +
                             SyllableWord(u * objects_per_unit + o, 2));
    }
  }

  // Shared methods, each in 2 or more objects spread over the units.
  std::set<std::string> shared_upper;
  std::vector<std::string> shared;
  const int verb_count = sizeof kVerbs / sizeof kVerbs[0];
  const int noun_count = sizeof kNouns / sizeof kNouns[0];
  // Bare verbs come first, then verb and noun, then such pairs with a number: s = 3 is "Load", s =
  // 40 "InitFrame", s = 2440 "InitFrame1". The loop counts accepted names rather than s, so a name
  // that is taken, ignoring case, is passed over without shrinking the total.
  for (int s = 0; static_cast<int>(shared.size()) < shape.shared_methods; ++s) {
    std::string name = s < verb_count ? kVerbs[s]
                                      : std::string(kVerbs[s % verb_count]) +
                                            kNouns[(s / verb_count - 1) % noun_count] +
                                            (s >= verb_count * (noun_count + 1)
                                                 ? std::to_string(s / (verb_count * noun_count))
                                                 : "");
    if (shared_upper.insert(UpperText(name)).second) shared.push_back(name);
  }
  int topic_number = 1000;
  // Hands out 1000 to 64000 and then starts over, so numbers repeat once a tree uses more than
  // 63001 of them. The Contents topic's number 1 lies outside the range.
  auto next_number = [&topic_number]() {
    int n = topic_number++;
    if (topic_number > 64000) topic_number = 1000;
    return n;
  };
  std::vector<std::vector<std::vector<std::string>>> methods_of(units.size());
  for (size_t u = 0; u < units.size(); ++u) methods_of[u].resize(units[u].objects.size());
  for (const std::string& name : shared) {
    int count = 2 + static_cast<int>(random.Below(std::max(1, shape.max_objects_per_shared - 1)));
    for (int c = 0; c < count; ++c) {
      size_t u = random.Below(static_cast<uint32_t>(units.size()));
      size_t o = random.Below(static_cast<uint32_t>(units[u].objects.size()));
      auto& list = methods_of[u][o];
      // The same object can be drawn twice for one name. The repeat is dropped, which keeps method
      // names distinct within an object, so a name can reach fewer objects than `count`.
      if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
    }
  }

  // Unique methods fill every object up to its share of topics; a few
  // procedures of the unit have no object.
  uint64_t unique = 0;
  // The counter runs on across the units, so names do not recur until 4,423,680 values are used
  // up: 0 gives "InitKakaka", 40 gives "InitLokaka". Names that match a shared method, ignoring
  // case, are skipped, which keeps the two kinds apart.
  auto unique_method = [&]() {
    for (;;) {
      std::string name =
          std::string(kVerbs[unique % verb_count]) + SyllableWord(unique / verb_count, 3);
      ++unique;
      if (!shared_upper.count(UpperText(name))) return name;
    }
  };
  std::vector<IndexItem> index;
  for (size_t u = 0; u < units.size(); ++u) {
    Unit& unit = units[u];
    int target = std::max(1, shape.topics_per_file - 2 + static_cast<int>(random.Below(5)));
    int procedures = std::max(0, target / 10);
    for (int p = 0; p < procedures; ++p) {
      Topic t;
      t.method = unique_method();
      t.number = next_number();
      t.listed = !random.OneIn(20);
      unit.topics.push_back(t);
    }
    int remaining = target - procedures;
    for (size_t o = 0; o < unit.objects.size(); ++o) {
      auto& list = methods_of[u][o];
      // Splits what is left over the objects still to come, so the last one takes the rounding: 45
      // over two objects gives 22 and 23. Shared methods are kept even past the share, and then
      // later objects get fewer; a negative remainder adds no unique methods.
      int share = remaining / static_cast<int>(unit.objects.size() - o);
      while (static_cast<int>(list.size()) < share) list.push_back(unique_method());
      remaining -= static_cast<int>(list.size());
      for (const std::string& m : list) {
        Topic t;
        t.method = m;
        t.object = unit.objects[o];
        t.number = next_number();
        t.listed = shared_upper.count(UpperText(m)) || !random.OneIn(20);
        unit.topics.push_back(t);
      }
    }
    for (const Topic& t : unit.topics) {
      if (!t.listed) continue;
      index.push_back(
          {IndexLineText(random, t.method, unit.name, t.object),
           UpperText(t.method) + " " + UpperText(unit.name) + " " + UpperText(t.object)});
    }
  }
  for (int e = 0; e < shape.extra_index_lines; ++e) {
    const Unit& unit = units[random.Below(static_cast<uint32_t>(units.size()))];
    // A fresh name from the same counter, so no method topic carries it.
    std::string method = unique_method();
    std::string object = random.OneIn(5) ? "" : unit.objects[random.Below(unit.objects.size())];
    index.push_back({IndexLineText(random, method, unit.name, object),
                     UpperText(method) + " " + UpperText(unit.name) + " " + UpperText(object)});
  }

  // Help sources.
  uint64_t serial = 0;
  for (const Unit& unit : units) {
    std::string out;
    AddLine(out, "; Help for the " + unit.name + " unit.");
    AddLine(out, "; Generated text; every topic ends with a comment line.");
    AddLine(out, "!TOPIC " + std::to_string(next_number()) + " " + unit.name);
    AddLine(out, "\x02" + unit.name + " unit");
    AddLine(out, TextLine(random, 12));
    AddLine(out, ";");
    for (const Topic& t : unit.topics) out += TopicText(t, unit.topics, random, shape, ++serial);
    // Has to precede the move of `out` into the map.
    tree.source_bytes += out.size();
    // One more for the unit's own topic; the Contents topic of the top-most file is not counted.
    tree.topics += unit.topics.size() + 1;
    tree.sources.push_back(unit.file);
    tree.files[unit.file] = std::move(out);
  }

  // The top-most file.
  tree.top_name = "HELP.TXT";
  std::vector<std::string>& top = tree.top_lines;
  top.push_back("; Top-most help source: includes every unit.");
  top.push_back("!TOPIC 1 Contents");
  top.push_back("\x02Contents");
  for (size_t u = 0; u < units.size(); u += std::max<size_t>(1, units.size() / 50)) {
    top.push_back("  \x04" +
                  std::to_string(units[u].topics.empty() ? 1 : units[u].topics[0].number) + "\x05" +
                  units[u].name + "\x05");
  }
  top.push_back(";");
  for (const Unit& unit : units) top.push_back("!INCLUDE " + unit.include_name);
  top.push_back("; end of the help");
  std::string top_text;
  for (const std::string& line : top) AddLine(top_text, line);
  tree.files[tree.top_name] = top_text;

  // The manual index.
  switch (shape.order) {
    case IndexOrder::kManual:
      std::sort(index.begin(), index.end(),
                [](const IndexItem& a, const IndexItem& b) { return a.sort_key < b.sort_key; });
      break;
    case IndexOrder::kKeySorted: {
      std::vector<std::pair<std::string, size_t>> keys;
      for (size_t i = 0; i < index.size(); ++i) {
        std::istringstream words(index[i].line);
        std::string volume, page, method, unit, object;
        words >> volume >> page >> method >> unit >> object;
        std::string dotted = unit + "." + method + (object == "----" ? "" : "." + object);
        keys.push_back({TopicKey(UpperText(dotted)), i});
      }
      std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        // Equal keys fall back to their position before the sort, since std::sort does not keep
        // the order of equals.
        return KeyLess(a.first, b.first) || (!KeyLess(b.first, a.first) && a.second < b.second);
      });
      std::vector<IndexItem> sorted;
      sorted.reserve(index.size());
      for (const auto& k : keys) sorted.push_back(std::move(index[k.second]));
      index = std::move(sorted);
      break;
    }
    case IndexOrder::kShuffled:
      std::sort(index.begin(), index.end(),
                [](const IndexItem& a, const IndexItem& b) { return a.sort_key < b.sort_key; });
      // Fisher-Yates shuffle from the end, drawing from the tree's own generator. The sort before
      // it makes the starting order independent of the order in which the units added their items.
      for (size_t i = index.size(); i > 1; --i) {
        std::swap(index[i - 1], index[random.Below(static_cast<uint32_t>(i))]);
      }
      break;
  }
  tree.index_name = "MANUAL.IDX";
  std::string index_text;
  AddLine(index_text, "OPRO manual index");
  AddLine(index_text, "");
  // No sort key starts with a zero byte, so the first item opens a section too.
  char section = 0;
  for (const IndexItem& item : index) {
    if (shape.order == IndexOrder::kManual && item.sort_key[0] != section) {
      section = item.sort_key[0];
      AddLine(index_text, "");
      AddLine(index_text, std::string("; ") + section);
    }
    AddLine(index_text, item.line);
  }
  tree.index_lines = index.size();
  tree.files[tree.index_name] = std::move(index_text);
  return tree;
}

void WriteFiles(const fs::path& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) {
    fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Also catches a file that did not open, because a write to such a stream leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + p.string());
  }
}

std::map<std::string, std::string> ReadFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    // Forward slashes on every platform, so the keys compare equal to those of HelpTree::files.
    files[fs::relative(e.path(), dir).generic_string()] = s.str();
  }
  return files;
}

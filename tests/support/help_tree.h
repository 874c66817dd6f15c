// Generated help trees that look like a real OPRO help: a top-most file that
// includes one help source per unit, topics per object method with title,
// text, cross-reference and comment lines, and a manual index that lists most
// of those methods (sorted by method, as the printed manuals are), with many
// methods defined in several objects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

/// The order of the manual index's entry lines.
enum class IndexOrder {
  kManual,     // by method name, then unit and object, as printed
  kKeySorted,  // ascending by tree key: the worst order for an unbalanced tree
  kShuffled,   // a random permutation of the same lines
};

struct HelpTreeShape {
  int files = 20;            // included help sources (units)
  int topics_per_file = 50;  // average method topics per unit
  int text_lines = 1;        // average lines of text per topic
  int shared_methods = 40;   // method names that several objects define
  int max_objects_per_shared = 6;
  int extra_index_lines = 0;     // index items that no topic uses
  int long_line_every = 0;       // every n-th topic carries a line of over 255 bytes (0: none)
  int old_reference_every = 10;  // every n-th indexed topic already has a reference line
  bool subdirectory = false;     // help sources in HELP\, named with a backslash
  IndexOrder order = IndexOrder::kManual;
  uint32_t seed = 1;
};

struct HelpTree {
  std::string top_name;                // as given on the command line
  std::string index_name;              // as given on the command line
  std::vector<std::string> top_lines;  // without line ends
  /// Relative host path (with "/") to content, every file of the tree.
  std::map<std::string, std::string> files;
  std::vector<std::string> sources;  // relative host paths of the included help sources
  uint64_t source_bytes = 0;         // bytes of the included help sources
  uint64_t topics = 0;
  uint64_t index_lines = 0;
};

/// Builds the tree in memory.
HelpTree MakeHelpTree(const HelpTreeShape& shape);

/// Writes every file of `files` below `dir` (directories made as needed).
void WriteFiles(const std::filesystem::path& dir, const std::map<std::string, std::string>& files);

/// Every regular file below `dir`, relative host path to content.
std::map<std::string, std::string> ReadFiles(const std::filesystem::path& dir);

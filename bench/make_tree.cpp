// Writes a large generated help tree for the benchmarks:
//   make_tree DIR [--files N] [--topics-per-file N] [--text-lines N]
//                 [--shared N] [--max-objects N] [--extra-index N]
//                 [--long-line-every N] [--order manual|sorted|shuffled]
//                 [--seed N] [--subdir] [--index-only NAME]
// With --index-only only the manual index is written, under NAME, so that
// indexes of the same lines in different orders can sit beside one tree.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "support/help_tree.h"

namespace {

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: make_tree DIR [--files N] [--topics-per-file N] [--text-lines N]\n"
               "                 [--shared N] [--max-objects N] [--extra-index N]\n"
               "                 [--long-line-every N] [--order manual|sorted|shuffled]\n"
               "                 [--seed N] [--subdir] [--index-only NAME]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  // A switch in the place of the directory (make_tree --help) is no tree to make.
  if (argc < 2 || argv[1][0] == '-') Usage();
  std::filesystem::path dir = argv[1];
  HelpTreeShape shape;
  std::string index_only;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    auto number = [&]() { return std::atoi(value().c_str()); };
    if (arg == "--files") {
      shape.files = number();
    } else if (arg == "--topics-per-file") {
      shape.topics_per_file = number();
    } else if (arg == "--text-lines") {
      shape.text_lines = number();
    } else if (arg == "--shared") {
      shape.shared_methods = number();
    } else if (arg == "--max-objects") {
      shape.max_objects_per_shared = number();
    } else if (arg == "--extra-index") {
      shape.extra_index_lines = number();
    } else if (arg == "--long-line-every") {
      shape.long_line_every = number();
    } else if (arg == "--seed") {
      shape.seed = static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
    } else if (arg == "--subdir") {
      shape.subdirectory = true;
    } else if (arg == "--index-only") {
      index_only = value();
    } else if (arg == "--order") {
      std::string order = value();
      if (order == "manual") {
        shape.order = IndexOrder::kManual;
      } else if (order == "sorted") {
        shape.order = IndexOrder::kKeySorted;
      } else if (order == "shuffled") {
        shape.order = IndexOrder::kShuffled;
      } else {
        Usage();
      }
    } else {
      Usage();
    }
  }
  HelpTree tree = MakeHelpTree(shape);
  if (!index_only.empty()) {
    WriteFiles(dir, {{index_only, tree.files[tree.index_name]}});
  } else {
    WriteFiles(dir, tree.files);
  }
  std::printf("%zu help sources, %.1f MB of help sources, %llu topics, %llu index lines\n",
              tree.sources.size(), tree.source_bytes / 1e6,
              static_cast<unsigned long long>(tree.topics),
              static_cast<unsigned long long>(tree.index_lines));
  return 0;
}

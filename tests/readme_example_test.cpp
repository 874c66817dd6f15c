// The example of the help format, as the README shows it: its shell commands
// make a small help tree in a scratch directory and run the program over it,
// and what they write is what the README shows under them. The man page
// shows the same commands and the same result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/binary_run.h"

namespace {

namespace fs = std::filesystem;

std::string ReadSourceFile(const std::string& name) {
  std::ifstream in(fs::path(TORVANEL_SOURCE_DIR) / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text from the line `start` up to the line `end` (or the end of
// `text`), without either; empty when `start` is not there.
std::string Between(const std::string& text, const std::string& start, const std::string& end,
                    size_t from = 0) {
  const size_t begin = text.find(start, from);
  if (begin == std::string::npos) return {};
  const size_t body = begin + start.size();
  const size_t stop = text.find(end, body);
  return text.substr(body, stop == std::string::npos ? std::string::npos : stop - body);
}

struct Example {
  std::string commands;  // the shell commands, each line ended by LF
  std::string result;    // what they write
};

// The first ```sh block of the README's section on the help format and the
// ```text block after it.
Example ReadmeExample() {
  const std::string section =
      Between(ReadSourceFile("README.md"), "\n## The help format\n", "\n## ");
  Example example;
  example.commands = Between(section, "\n```sh\n", "```\n");
  const size_t after = section.find("\n```sh\n") + example.commands.size();
  example.result = Between(section, "\n```text\n", "```\n", after);
  return example;
}

// The man page's two example blocks (.EX to .EE) in its section on the help
// format, as the reader sees them.
std::vector<std::string> ManPageExampleBlocks() {
  const std::string section =
      Between(ReadSourceFile("doc/torvanel.1"), "\n.SH HELP FORMAT\n", "\n.SH ");
  std::vector<std::string> blocks;
  size_t from = 0;
  while (blocks.size() < 2) {
    const size_t start = section.find("\n.EX\n", from);
    if (start == std::string::npos) break;
    std::string roff = Between(section, "\n.EX\n", ".EE\n", start);
    from = start + roff.size() + 1;
    std::string shown;
    for (size_t i = 0; i < roff.size(); ++i) {
      if (roff[i] == '\\' && i + 1 < roff.size()) {
        const char escaped = roff[++i];
        if (escaped == 'e') shown += '\\';
        if (escaped == '-') shown += '-';
        // \& is nothing: it only keeps a line from being read as a request.
      } else {
        shown += roff[i];
      }
    }
    blocks.push_back(shown);
  }
  return blocks;
}

// Each line without the blanks at its end (the status lines are padded).
std::string WithoutTrailingBlanks(const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

TEST(ReadmeExample, TheCommandsWriteWhatTheReadmeShows) {
  const Example example = ReadmeExample();
  ASSERT_NE(example.commands.find("torvanel "), std::string::npos) << example.commands;
  ASSERT_FALSE(example.result.empty());
  ScratchDir dir;
  fs::create_directories(dir.path() / "bin");
  fs::create_directories(dir.path() / "tmp");
  fs::create_symlink(fs::absolute(ProgramUnderTest()), dir.path() / "bin" / "torvanel");
  dir.Write("example.sh", example.commands);
  const char* path = std::getenv("PATH");
  BinaryResult r = RunCommand(
      {"env",
       "PATH=" + (dir.path() / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
       "TMPDIR=" + (dir.path() / "tmp").string(), "sh", "-e", (dir.path() / "example.sh").string()},
      dir.path().string());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(WithoutTrailingBlanks(r.output), example.result);
}

TEST(ReadmeExample, TheManPageShowsTheSameExample) {
  const Example example = ReadmeExample();
  const std::vector<std::string> blocks = ManPageExampleBlocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], example.commands);
  EXPECT_EQ(blocks[1], example.result);
}

}  // namespace

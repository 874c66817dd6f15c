/*
 * Checks how DOS names become host paths, first on a directory tree held in memory and then on a
 * real disk. ResolveDosName needs just Kind and ListDirectory from the file system it is given, so
 * the in-memory tree answers these from one map. FileExists takes its file system from Services(),
 * which is why the disk tests also set up a platform.
 */
#include "kit/dos_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "kit/file_system.h"
#include "support/binary_run.h"
#include "test_support/faulty_file_system.h"
#include "test_support/platform_scope.h"

namespace {

// A directory tree in memory, enough for name resolution.
class TreeFiles : public FileSystem {
 public:
  std::map<std::string, PathKind> entries;  // path -> kind; "" is the current directory
  // Name resolution opens and changes no file, so these calls just report failure, apart from
  // Close.
  int OpenForRead(const std::string&, int*) override { return kDosFileNotFound; }
  int CreateForWrite(const std::string&, int*) override { return kDosAccessDenied; }
  int Read(int, char*, size_t, size_t*) override { return kDosReadFault; }
  int Write(int, const char*, size_t) override { return kDosWriteFault; }
  int Close(int) override { return 0; }
  int Remove(const std::string&) override { return kDosFileNotFound; }
  int Replace(const std::string&, const std::string&) override { return kDosFileNotFound; }
  PathKind Kind(const std::string& path) override {
    auto it = entries.find(path);
    return it == entries.end() ? PathKind::kNone : it->second;
  }
  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    names->clear();
    // The current directory has no entry of its own, so "" is let through without a look at its
    // kind.
    if (!dir.empty() && Kind(dir) != PathKind::kDirectory) return false;
    std::string prefix = dir.empty() ? "" : dir + "/";
    for (const auto& [path, kind] : entries) {
      // Keeps direct children only: the text must go on past the prefix and hold no further slash.
      // For "help" the prefix is "help/", which admits help/shapes.txt; for "" that same entry is
      // left out because of its slash.
      if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
          path.find('/', prefix.size()) == std::string::npos) {
        names->push_back(path.substr(prefix.size()));
      }
    }
    return true;
  }
};

TEST(DosNameResolve, RelativeNamesTable) {
  // The names starting with \x84 and \x8E are split into two literals because the B or b that
  // follows is a hex digit and would be read as part of the escape.
  TreeFiles tree;
  tree.entries = {{"PART1.TXT", PathKind::kFile},
                  {"help", PathKind::kDirectory},
                  {"help/shapes.txt", PathKind::kFile},
                  {"Mixed.Txt", PathKind::kFile},
                  {"MIXED.TXT", PathKind::kFile},
                  {"mixed.txt", PathKind::kFile},
                  {"\x84"
                   "BC.TXT",
                   PathKind::kFile}};
  // HELP\SHAPES.TXT goes one component at a time: HELP has no exact entry, so the listing of ""
  // supplies help, and the listing of help then supplies shapes.txt. After a component without a
  // match, as in NoDir\x.txt or C:\PART1.TXT, the rest is joined as written and not looked up.
  // MiXeD.tXt fits three entries, and MIXED.TXT wins because upper-case letters have lower codes.
  struct Case {
    std::string dos, host;
  } cases[] = {
      {"PART1.TXT", "PART1.TXT"},
      {"part1.txt", "PART1.TXT"},
      {"Part1.Txt", "PART1.TXT"},
      {"HELP\\SHAPES.TXT", "help/shapes.txt"},
      {"help/Shapes.TXT", "help/shapes.txt"},
      {"help\\\\shapes.txt", "help/shapes.txt"},
      {"Mixed.Txt", "Mixed.Txt"},  // an exact match wins
      {"mixed.txt", "mixed.txt"},
      {"MiXeD.tXt", "MIXED.TXT"},  // several matches: the lowest name
      {"\x8E"
       "bc.txt",
       "\x84"
       "BC.TXT"},  // code page 437 letters match their other case
      {"NEW.TXT", "NEW.TXT"},
      {"help\\New.Txt", "help/New.Txt"},
      {"NoDir\\x.txt", "NoDir/x.txt"},
      {"C:PART1.TXT", "C:PART1.TXT"},
      {"C:\\PART1.TXT", "C:/PART1.TXT"},
      {"help\\", "help/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveDosName(tree, c.dos), c.host) << c.dos;
}

class DosNameOnDisk : public ::testing::Test {
 protected:
  std::string Root() const { return dir.path().string(); }
  ScratchDir dir;
  PlatformScope platform;
};

TEST_F(DosNameOnDisk, ResolvesComponentsCaseInsensitively) {
  dir.Write("PART1.TXT", "x");
  dir.Write("help/shapes.txt", "y");
  FileSystem& files = PosixFileSystem();
  EXPECT_EQ(ResolveDosName(files, Root() + "/part1.txt"), Root() + "/PART1.TXT");
  EXPECT_EQ(ResolveDosName(files, Root() + "\\HELP\\SHAPES.TXT"), Root() + "/help/shapes.txt");
  EXPECT_EQ(ResolveDosName(files, Root() + "\\help\\NEW.TXT"), Root() + "/help/NEW.TXT");
  // The ".." stays in the path instead of cancelling Help, and the search for Part1.txt then lists
  // help/.. on the disk.
  EXPECT_EQ(ResolveDosName(files, Root() + "\\Help\\..\\Part1.txt"), Root() + "/help/../PART1.TXT");
}

TEST_F(DosNameOnDisk, ExactMatchIsPreferred) {
  dir.Write("Part.txt", "1");
  // Needs a disk that tells letter case apart; elsewhere both writes would reach the same file.
  dir.Write("PART.TXT", "2");
  FileSystem& files = PosixFileSystem();
  EXPECT_EQ(ResolveDosName(files, Root() + "/Part.txt"), Root() + "/Part.txt");
  EXPECT_EQ(ResolveDosName(files, Root() + "/PART.TXT"), Root() + "/PART.TXT");
  EXPECT_EQ(ResolveDosName(files, Root() + "/part.txt"), Root() + "/PART.TXT");
}

TEST_F(DosNameOnDisk, FileExistsTable) {
  dir.Write("PART1.TXT", "x");
  dir.Write("help/shapes.txt", "y");
  // FileExists asks for the kind of the path and does not open it; opening a pipe that has no
  // writer for reading could block the test.
  ASSERT_EQ(mkfifo((dir.path() / "pipe.txt").c_str(), 0600), 0);
  // With "C:" in front, the first component matches nothing and the path is no longer absolute, so
  // even an existing file is not found. A name below part1.txt fails because a file has no entries
  // to list.
  struct Case {
    std::string name;
    bool exists;
  } cases[] = {
      {Root() + "/PART1.TXT", true},
      {Root() + "\\part1.txt", true},
      {Root() + "\\HELP\\Shapes.Txt", true},
      {Root() + "\\PIPE.TXT", true},  // a named pipe exists
      {Root() + "\\help", false},     // a directory is no file
      {Root() + "\\help\\", false},
      {Root(), false},
      {Root() + "\\missing.txt", false},
      {Root() + "\\nodir\\part1.txt", false},
      {Root() + "\\part1.txt\\x", false},
      {"C:" + Root() + "/PART1.TXT", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
}

TEST_F(DosNameOnDisk, FileExistsGoesThroughTheServicesFileSystem) {
  dir.Write("PART1.TXT", "x");
  // No failure is requested here; the scope serves to count the calls that pass through it.
  FaultyFilesScope faulty;
  // The lower-case spelling matters: an exact name would be settled by Kind alone and leave the
  // ListDirectory count at 0.
  EXPECT_TRUE(FileExists(Root() + "/part1.txt"));
  EXPECT_GT(faulty.files.Count(FileOp::kListDirectory), 0);
  EXPECT_GT(faulty.files.Count(FileOp::kKind), 0);
}

}  // namespace

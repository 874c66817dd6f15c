#include "kit/files/dos_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kit/files/dos_file.h"
#include "kit/files/file_system.h"
#include "kit/process/run_end.h"
#include "kit/text/text.h"
#include "support/binary_run.h"
#include "test_support/faulty_file_system.h"
#include "test_support/platform_scope.h"

namespace {

// A directory tree in memory, enough for name resolution.
class TreeFiles : public FileSystem {
 public:
  std::map<std::string, PathKind> entries;  // path -> kind; "" is the current directory
  int OpenForRead(const std::string&, int*) override { return kDosFileNotFound; }
  int CreateForWrite(const std::string&, int*, FileAccess) override { return kDosAccessDenied; }
  int Read(int, char*, size_t, size_t*) override { return kDosReadFault; }
  int Write(int, const char*, size_t) override { return kDosWriteFault; }
  int StartWriteBack(int) override { return kDosWriteFault; }
  int Sync(int) override { return kDosWriteFault; }
  int CopyAttributes(const std::string&, int) override { return kDosWriteFault; }
  int Close(int) override { return 0; }
  int Remove(const std::string&) override { return kDosFileNotFound; }
  int Replace(const std::string&, const std::string&) override { return kDosFileNotFound; }
  int ResolveLink(const std::string& path, std::string* target) override {
    *target = path;
    return kDosOk;
  }
  int SyncDirectory(const std::string&) override { return kDosWriteFault; }
  int LockCurrentDirectory(DirectoryLockState* state) override {
    *state = DirectoryLockState::kLocked;
    return kDosOk;
  }
  int LookUp(const std::string& path, PathKind* kind, FileIdentity* id) override {
    *kind = PathKind::kNone;
    if (id != nullptr) *id = FileIdentity{};
    auto it = entries.find(path);
    if (it == entries.end()) return kDosOk;
    *kind = it->second;
    if (id != nullptr) *id = FileIdentity{true, 0, reinterpret_cast<uintptr_t>(&*it)};
    return kDosOk;
  }
  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    names->clear();
    if (!dir.empty() && Kind(dir) != PathKind::kDirectory) return false;
    std::string prefix = dir.empty() ? "" : dir + "/";
    for (const auto& [path, kind] : entries) {
      if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
          path.find('/', prefix.size()) == std::string::npos) {
        names->push_back(path.substr(prefix.size()));
      }
    }
    return true;
  }
};

TEST(DosNameResolve, RelativeNamesTable) {
  TreeFiles tree;
  // The three spellings of mixed.txt sort by byte value, capitals first, so MIXED.TXT is the
  // lowest. The string with \x84 is written in two pieces because B and C are hex digits and would
  // otherwise be read as part of the escape.
  tree.entries = {{"PART1.TXT", PathKind::kFile},
                  {"help", PathKind::kDirectory},
                  {"help/shapes.txt", PathKind::kFile},
                  {"Mixed.Txt", PathKind::kFile},
                  {"MIXED.TXT", PathKind::kFile},
                  {"mixed.txt", PathKind::kFile},
                  {"\x84"
                   "BC.TXT",
                   PathKind::kFile}};
  // NoDir and C: match nothing, which ends the search: what follows is appended as written, with
  // only the separators changed. A doubled separator gives an empty component, which is skipped.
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

// Tests here write their files before they resolve the first name, since ScratchDir::Write does
// not tell the kept listings about a new file.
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
  // The ".." stays in the path instead of being folded away, so Part1.txt is looked up in the
  // directory named "help/..".
  EXPECT_EQ(ResolveDosName(files, Root() + "\\Help\\..\\Part1.txt"), Root() + "/help/../PART1.TXT");
}

// Needs a host file system that tells letter cases apart, as both files must exist side by side.
// For part.txt neither is exact, and PART.TXT wins because 'A' sorts before 'a'.
TEST_F(DosNameOnDisk, ExactMatchIsPreferred) {
  dir.Write("Part.txt", "1");
  dir.Write("PART.TXT", "2");
  FileSystem& files = PosixFileSystem();
  EXPECT_EQ(ResolveDosName(files, Root() + "/Part.txt"), Root() + "/Part.txt");
  EXPECT_EQ(ResolveDosName(files, Root() + "/PART.TXT"), Root() + "/PART.TXT");
  EXPECT_EQ(ResolveDosName(files, Root() + "/part.txt"), Root() + "/PART.TXT");
}

TEST_F(DosNameOnDisk, FileExistsTable) {
  dir.Write("PART1.TXT", "x");
  dir.Write("help/shapes.txt", "y");
  ASSERT_EQ(mkfifo((dir.path() / "pipe.txt").c_str(), 0600), 0);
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

// The wrong letter case forces both kinds of call: Kind misses on part1.txt, the directory is
// listed, and Kind is asked again about the path that was matched.
TEST_F(DosNameOnDisk, FileExistsGoesThroughTheServicesFileSystem) {
  dir.Write("PART1.TXT", "x");
  FaultyFilesScope faulty;
  EXPECT_TRUE(FileExists(Root() + "/part1.txt"));
  EXPECT_GT(faulty.files.Count(FileOp::kListDirectory), 0);
  EXPECT_GT(faulty.files.Count(FileOp::kKind), 0);
}

// The directory listings kept for misses.
class DosNameListings : public DosNameOnDisk {
 protected:
  // The listings outlive a test, so one left by an earlier test could change the number of
  // directory reads counted here.
  void SetUp() override { ForgetDirectoryListings(); }
  // The cache knows a file system by its address. Forgetting it here keeps a later object at the
  // same address from being taken for one that has ended with its test.
  void TearDown() override { ForgetDirectoryListings(); }

  // Makes an empty file through the kit, so that the kept listings are told of it, unlike with
  // dir.Write.
  static void Create(const std::string& name) {
    TextWriter out;
    out.Create(name);
    out.Close();
  }

  // One random step through the kit: a file created, deleted or replaced
  // under a name picked from `names` in a directory picked from `dirs`.
  static void RandomStep(std::mt19937& random, const std::vector<std::string>& dirs,
                         const std::vector<std::string>& names) {
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    const std::string where = pick(dirs) + "/" + pick(names);
    const std::string to = pick(dirs) + "/" + pick(names);
    switch (random() % 3) {
      case 0:
        Create(where);
        break;
      case 1:
        if (FileExists(where)) DeleteFile(where);
        break;
      default:
        if (FileExists(where)) ReplaceFile(where, to);
        break;
    }
  }
};

TEST_F(DosNameListings, ADirectoryIsReadOnceForAllItsMisses) {
  for (int i = 0; i < 50; ++i) dir.Write("FILE" + std::to_string(i) + ".TXT", "x");
  FaultyFilesScope faulty;
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(ResolveDosName(faulty.files, Root() + "/file" + std::to_string(i) + ".txt"),
              Root() + "/FILE" + std::to_string(i) + ".TXT");
    EXPECT_EQ(ResolveDosName(faulty.files, Root() + "/new" + std::to_string(i) + ".txt"),
              Root() + "/new" + std::to_string(i) + ".txt");
  }
  // The miss on file0.txt reads the directory; the other 99 names, including the 50 that match
  // nothing, are answered from that listing.
  EXPECT_EQ(faulty.files.Count(FileOp::kListDirectory), 1);
  // Another file system's misses read its own listing.
  FaultyFilesScope other;
  EXPECT_EQ(ResolveDosName(other.files, Root() + "/file7.txt"), Root() + "/FILE7.TXT");
  EXPECT_EQ(other.files.Count(FileOp::kListDirectory), 1);
}

TEST_F(DosNameListings, OwnCreateDeleteAndReplaceKeepTheListingTrue) {
  dir.Write("Part1.TXT", "old\r\n");
  const std::string root = Root();
  // This miss reads the directory, so the later answers depend on the kit having updated the
  // listing.
  EXPECT_EQ(ResolveDosName(PosixFileSystem(), root + "/WORK.$$$"), root + "/WORK.$$$");
  Create(root + "/Work.$$$");  // created under the name given
  EXPECT_EQ(ResolveDosName(PosixFileSystem(), root + "/WORK.$$$"), root + "/Work.$$$");
  // Both names are in the wrong letter case. The target is found as Part1.TXT and keeps that
  // spelling, so only Work.$$$ leaves the listing.
  ReplaceFile(root + "/work.$$$", root + "/PART1.TXT");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"Part1.TXT"});
  EXPECT_EQ(ResolveDosName(PosixFileSystem(), root + "/WORK.$$$"), root + "/WORK.$$$");
  EXPECT_EQ(ResolveDosName(PosixFileSystem(), root + "/part1.txt"), root + "/Part1.TXT");
  ReplaceFile(root + "/Part1.TXT", root + "/Moved.Txt");  // a new name appears
  EXPECT_EQ(ResolveDosName(PosixFileSystem(), root + "/MOVED.TXT"), root + "/Moved.Txt");
  EXPECT_EQ(ResolveDosName(PosixFileSystem(), root + "/part1.txt"), root + "/part1.txt");
  DeleteFile(root + "/moved.txt");
  EXPECT_EQ(ResolveDosName(PosixFileSystem(), root + "/MOVED.TXT"), root + "/MOVED.TXT");
  EXPECT_FALSE(FileExists(root + "/moved.txt"));
  EXPECT_TRUE(dir.List().empty());
}

TEST_F(DosNameListings, AFileMadeByAnotherIsSeenAfterTheListingsAreForgotten) {
  EXPECT_EQ(ResolveDosName(PosixFileSystem(), Root() + "/late.txt"), Root() + "/late.txt");
  dir.Write("LATE.TXT", "x");  // behind the kit's back, after the directory was read
  // Without this the listing read above, which has no LATE.TXT, would still answer and the name
  // would come back as late.txt.
  ForgetDirectoryListings();
  EXPECT_EQ(ResolveDosName(PosixFileSystem(), Root() + "/late.txt"), Root() + "/LATE.TXT");
}

TEST_F(DosNameListings, RelativeNamesAreKeptApartByCurrentDirectory) {
  ScratchDir other;
  dir.Write("ONE.TXT", "1");
  other.Write("One.Txt", "2");
  // The current directory belongs to the whole process, so it is put back for the tests that
  // follow.
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Both look-ups list the directory "", so only the current directory in the key keeps the two
  // listings apart.
  EXPECT_EQ(ResolveDosName(PosixFileSystem(), "one.txt"), "ONE.TXT");
  std::filesystem::current_path(other.path());
  EXPECT_EQ(ResolveDosName(PosixFileSystem(), "one.txt"), "One.Txt");
  std::filesystem::current_path(saved);
}

// While a run keeps the current directory, relative names resolve in the
// directory it had when they were first needed; once no one keeps it, in
// the current one again.
TEST_F(DosNameListings, AKeptCurrentDirectoryHoldsUntilTheLastKeeperEnds) {
  ScratchDir other;
  dir.Write("ONE.TXT", "1");
  other.Write("One.Txt", "2");
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    CurrentDirectoryKept run;
    // The keeper's constructor reads nothing; this first miss fixes the kept directory.
    EXPECT_EQ(ResolveDosName(PosixFileSystem(), "one.txt"), "ONE.TXT");
    { CurrentDirectoryKept nested; }
    std::filesystem::current_path(other.path());
    // The nested keeper's end lowered the count from 2 to 1, which leaves the kept directory in
    // place. The exact name misses in the new directory, and the listing of the old one answers.
    EXPECT_EQ(ResolveDosName(PosixFileSystem(), "one.txt"), "ONE.TXT");
  }
  EXPECT_EQ(ResolveDosName(PosixFileSystem(), "one.txt"), "One.Txt");
  {
    // The count had reached 0, which cleared the kept directory, so this keeper reads the current
    // one anew.
    CurrentDirectoryKept next_run;
    EXPECT_EQ(ResolveDosName(PosixFileSystem(), "one.txt"), "One.Txt");
  }
  std::filesystem::current_path(saved);
}

// Random create, delete and replace through the kit, in a directory that is
// also named by other paths (a sub-directory's "..", "."): after every step
// each name in every letter case and through every path resolves as a fresh
// read of the directory gives it.
TEST_F(DosNameListings, KeptListingsAgreeWithTheDirectoryThroughEverySpelling) {
  dir.Write("sub/KEEP", "");
  const std::string root = Root();
  const std::vector<std::string> dirs = {root, root + "/sub/..", root + "/.", root + "/sub"};
  const std::vector<std::string> names = {"a.txt", "A.TXT", "A.txt", "b.txt", "B.TXT", "c.TXT"};
  auto expected = [&](const std::string& d, const std::string& name) {
    if (std::filesystem::exists(d + "/" + name)) return d + "/" + name;
    std::string best;
    for (const auto& entry : std::filesystem::directory_iterator(d)) {
      std::string real = entry.path().filename().string();
      if (UpperText(real) == UpperText(name) && (best.empty() || real < best)) best = real;
    }
    return d + "/" + (best.empty() ? name : best);
  };
  std::mt19937 random(20240611);
  for (int step = 0; step < 400; ++step) {
    RandomStep(random, dirs, names);
    for (const std::string& d : dirs) {
      for (const std::string& name : names) {
        ASSERT_EQ(ResolveDosName(PosixFileSystem(), d + "/" + name), expected(d, name))
            << "step " << step;
      }
    }
  }
}

// While a run keeps the current directory, a path is looked up once for all
// the questions asked of it (found, what it is, which file) and a directory
// on the way once for all names below it; a look-up that failed is asked
// again. Without a keeper every question looks again.
TEST_F(DosNameListings, AKeptDirectoryLooksUpEachPathOnce) {
  dir.Write("A.TXT", "a");
  dir.Write("sub/B.TXT", "b");
  dir.Write("sub/C.TXT", "c");
  const std::string root = Root();
  const auto ask = [&] {
    EXPECT_TRUE(FileFound(root + "/A.TXT"));
    EXPECT_TRUE(IdentifyDosName(*Services().files, root + "/A.TXT").known);
    EXPECT_EQ(ResolveDosName(*Services().files, root + "/A.TXT"), root + "/A.TXT");
    EXPECT_TRUE(FileExists(root + "\\sub\\B.TXT"));
    EXPECT_TRUE(FileExists(root + "\\sub\\C.TXT"));
    EXPECT_FALSE(FileExists(root + "\\sub\\D.TXT"));
  };
  // The components of the scratch root are looked up on the way to each name.
  const long on_the_way = static_cast<long>(std::count(root.begin(), root.end(), '/'));
  for (bool kept : {true, false}) {
    ForgetDirectoryListings();
    std::optional<CurrentDirectoryKept> keep;
    if (kept) keep.emplace();
    FaultyFilesScope faulty;
    ask();
    ask();
    // Kept: each directory and name once, and A.TXT again in the second round
    // for its identity, which the ResolveDosName of the first dropped. Not
    // kept: six names, each with every directory on its way, twice.
    const long look_ups = kept ? on_the_way + 6 : 2 * (6 * on_the_way + 9);
    EXPECT_EQ(faulty.files.Count(FileOp::kKind), look_ups) << "kept " << kept;
  }
  ForgetDirectoryListings();
  CurrentDirectoryKept keep;
  FaultyFilesScope faulty;
  faulty.files.FailLookUpsOf("A.TXT", kDosReadFault);
  int code = 0;
  try {
    FileFound(root + "/A.TXT");
  } catch (const RunEnd& end) {
    code = end.exit_code;
  }
  EXPECT_EQ(code, kDosReadFault);
  faulty.files.FailLookUpsOf("none", kDosReadFault);
  EXPECT_TRUE(FileFound(root + "/A.TXT"));
  ForgetDirectoryListings();
}

// The random walk above with look-ups kept: after every create, delete and
// replace through the kit, each name through every path is found, resolved
// and identified as the files are.
TEST_F(DosNameListings, KeptLookUpsAgreeWithTheFilesThroughEverySpelling) {
  dir.Write("sub/KEEP", "");
  const std::string root = Root();
  const std::vector<std::string> dirs = {root, root + "/sub/..", root + "/.", root + "/sub"};
  const std::vector<std::string> names = {"a.txt", "A.TXT", "A.txt", "b.txt", "B.TXT", "c.TXT"};
  const CurrentDirectoryKept keep;
  std::mt19937 random(20240612);
  for (int step = 0; step < 300; ++step) {
    RandomStep(random, dirs, names);
    for (const std::string& d : dirs) {
      for (const std::string& name : names) {
        const std::string dos = d + "/" + name;
        const std::string path = ResolveDosName(PosixFileSystem(), dos);
        struct stat st;
        const bool exists = stat(path.c_str(), &st) == 0;
        ASSERT_EQ(FileExists(dos), exists) << dos << " step " << step;
        const FileIdentity id = IdentifyDosName(PosixFileSystem(), dos);
        ASSERT_EQ(id.known, exists) << dos << " step " << step;
        if (exists) {
          ASSERT_EQ(id.file, static_cast<uint64_t>(st.st_ino)) << dos << " step " << step;
        }
      }
    }
  }
}

}  // namespace

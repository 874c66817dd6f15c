// What a replaced help source keeps: its owner and group, its extended
// attributes and ACLs, its symbolic link; and a file that the running user
// may not write is never replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/binary_run.h"
#include "support/fault_run.h"
#include "support/help_tree.h"

namespace fs = std::filesystem;

namespace {

// A small tree with duplicate methods (or `files` in its place), and what a
// complete run makes of it.
CompleteRun MakeSmallRun(const std::map<std::string, std::string>& files = {}) {
  HelpTreeShape shape;
  shape.files = 4;
  shape.topics_per_file = 10;
  shape.shared_methods = 6;
  shape.seed = 5;
  HelpTree tree = MakeHelpTree(shape);
  if (!files.empty()) tree.files = files;
  return RunToCompletion(std::move(tree), {"/E", "/N"});
}

TEST(ReplacedFiles, KeepTheirOwnerAndGroup) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can give a file to another user";
  const CompleteRun run = MakeSmallRun();
  ScratchDir dir;
  WriteFiles(dir.path(), run.tree.files);
  const fs::path source = dir.path() / run.tree.sources[1];
  const fs::path top = dir.path() / run.tree.top_name;
  ASSERT_EQ(chown(source.c_str(), 12345, 23456), 0);
  ASSERT_EQ(chmod(source.c_str(), 02640), 0);
  ASSERT_EQ(chown(top.c_str(), 4321, 4321), 0);
  BinaryResult r = RunBinary(dir, run.args);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadFiles(dir.path()), run.expect.rewritten);
  struct stat st;
  ASSERT_EQ(stat(source.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 23456u);
  EXPECT_EQ(st.st_mode & 07777, 02640u) << "the set-group-ID bit survives the change of owner";
  ASSERT_EQ(stat(top.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4321u);
}

// An access ACL as the kernel keeps it in system.posix_acl_access: owner rw,
// user 1234 rw, group r, mask rw, others r.
std::string AccessAcl() {
  std::string acl;
  auto put16 = [&](uint16_t v) {
    acl.append({static_cast<char>(v & 0xff), static_cast<char>(v >> 8)});
  };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) acl.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  put32(2);  // version
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  } entries[] = {{0x01, 6, 0xffffffff},
                 {0x02, 6, 1234},
                 {0x04, 4, 0xffffffff},
                 {0x10, 6, 0xffffffff},
                 {0x20, 4, 0xffffffff}};
  for (const Entry& e : entries) {
    put16(e.tag);
    put16(e.perm);
    put32(e.id);
  }
  return acl;
}

std::string Attribute(const fs::path& path, const char* name) {
  char value[256];
  ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("(none)") : std::string(value, static_cast<size_t>(n));
}

TEST(ReplacedFiles, KeepTheirExtendedAttributesAndAcls) {
  const CompleteRun run = MakeSmallRun();
  ScratchDir dir;
  WriteFiles(dir.path(), run.tree.files);
  const fs::path source = dir.path() / run.tree.sources[2];
  const std::string note = "kept by the rewrite";
  if (setxattr(source.c_str(), "user.torvanel-note", note.data(), note.size(), 0) != 0) {
    GTEST_SKIP() << "the file system of " << dir.path() << " keeps no user attributes";
  }
  const std::string acl = AccessAcl();
  if (setxattr(source.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "the file system of " << dir.path() << " keeps no ACLs";
  }
  const std::string acl_before = Attribute(source, "system.posix_acl_access");
  BinaryResult r = RunBinary(dir, run.args);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadFiles(dir.path()), run.expect.rewritten);
  EXPECT_EQ(Attribute(source, "user.torvanel-note"), note);
  EXPECT_EQ(Attribute(source, "system.posix_acl_access"), acl_before);
}

// The directory and every file in it are open to all, so only the access
// check on the file itself stops the rename.
TEST(ReplacedFiles, AFileTheUserMayNotWriteIsAccessDeniedAndKept) {
  if (!RunningAsRoot()) {
    GTEST_SKIP() << "needs root, to make a file that has write bits but is not the user's";
  }
  const CompleteRun run = MakeSmallRun();
  ScratchDir dir;
  WriteFiles(dir.path(), run.tree.files);
  OpenTreeToEveryone(dir.path());
  const std::string locked = run.tree.sources[1];
  ASSERT_EQ(chmod((dir.path() / locked).c_str(), 0644), 0);  // root's, with a write bit
  ChildSetup setup;
  setup.unprivileged = true;
  BinaryResult r = RunProgram(dir.path(), run.args, setup);
  EXPECT_EQ(r.exit_code, 5) << r.output;
  EXPECT_NE(r.output.find("Runtime error 5 (file access denied)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\"" + locked + "\""), std::string::npos) << r.output;
  auto now = ReadFiles(dir.path());
  EXPECT_EQ(now.at(locked), run.tree.files.at(locked));
  EXPECT_TRUE(TreeProblems(run.expect, now).empty()) << Joined(TreeProblems(run.expect, now));
}

// An included name and the top-most file that are symbolic links: the files
// they lead to get the rewrite, and the links stay links.
TEST(ReplacedFiles, ALinkNamedAsAHelpSourceStaysAndItsTargetIsRewritten) {
  const CompleteRun run = MakeSmallRun();
  const std::string linked = run.tree.sources[0];
  ScratchDir dir;
  WriteFiles(dir.path(), run.tree.files);
  fs::create_directories(dir.path() / "store");
  fs::rename(dir.path() / linked, dir.path() / "store/unit.txt");
  fs::create_symlink("store/unit.txt", dir.path() / linked);
  fs::rename(dir.path() / run.tree.top_name, dir.path() / "store/top.txt");
  fs::create_symlink(dir.path() / "store/top.txt", dir.path() / run.tree.top_name);
  BinaryResult r = RunBinary(dir, run.args);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const std::string& name : {linked, run.tree.top_name}) {
    EXPECT_TRUE(fs::is_symlink(dir.path() / name)) << name << " must stay a link";
  }
  EXPECT_EQ(fs::read_symlink(dir.path() / linked), "store/unit.txt");
  EXPECT_EQ(dir.Read("store/unit.txt"), run.expect.rewritten.at(linked));
  EXPECT_EQ(dir.Read("store/top.txt"), run.expect.rewritten.at(run.tree.top_name));
  for (const std::string& source : run.tree.sources) {
    EXPECT_EQ(dir.Read(source), run.expect.rewritten.at(source)) << source;
  }
}

// Who owns an included name that is a link, and the file it leads to.
struct LinkOwnerCase {
  const char* label;
  uid_t link_owner;
  uid_t target_owner;
  bool followed;  // whether a run by root rewrites the file the link leads to
  // When set, the link leads to the file through a second link of this owner.
  std::optional<uid_t> middle_owner = std::nullopt;
};

void PrintTo(const LinkOwnerCase& c, std::ostream* os) {
  *os << c.label;
}

constexpr uid_t kRoot = 0;
constexpr uid_t kOtherUser = 65534;

class ReplacedFilesRootLink : public testing::TestWithParam<LinkOwnerCase> {};

// A run by root writes through a link only when the link, and each link
// after it, belongs to root or to the owner of the file it leads to. The link is the first included
// name, so a refused link ends the run before any help source is replaced: every file is as it was,
// and the work file holds that source's complete rewrite.
TEST_P(ReplacedFilesRootLink, IsFollowedOnlyWhenItsOwnerMayWriteTheTarget) {
  if (!RunningAsRoot()) GTEST_SKIP() << "the rule is for runs by root";
  if (TestingWindowsProgram()) GTEST_SKIP() << "owners of symbolic links are a POSIX matter";
  static const CompleteRun run = MakeSmallRun();
  const LinkOwnerCase& c = GetParam();
  const std::string linked = run.tree.sources[0];
  ScratchDir outside;
  outside.Write("unit.txt", run.tree.files.at(linked));
  const fs::path target = outside.path() / "unit.txt";
  ASSERT_EQ(chown(target.c_str(), c.target_owner, c.target_owner), 0);
  ScratchDir dir;
  WriteFiles(dir.path(), run.tree.files);
  fs::path first = target;
  if (c.middle_owner) {
    first = outside.path() / "middle.txt";
    fs::create_symlink("unit.txt", first);
    ASSERT_EQ(lchown(first.c_str(), *c.middle_owner, *c.middle_owner), 0);
  }
  const fs::path link = dir.path() / linked;
  fs::remove(link);
  fs::create_symlink(first, link);
  ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);

  BinaryResult r = RunBinary(dir, run.args);

  EXPECT_TRUE(fs::is_symlink(link)) << linked << " must stay a link";
  EXPECT_EQ(fs::read_symlink(link), first);
  fs::remove(link);  // the other files are compared without it
  if (c.followed) {
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(outside.Read("unit.txt"), run.expect.rewritten.at(linked));
    std::map<std::string, std::string> expected = run.expect.rewritten;
    expected.erase(linked);
    EXPECT_EQ(ReadFiles(dir.path()), expected);
    return;
  }
  EXPECT_EQ(r.exit_code, 5) << r.output;
  EXPECT_NE(r.output.find("\nRuntime error 5 (file access denied) renaming \"ADDREFS$.$$$\" to \"" +
                          linked + "\".\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(outside.Read("unit.txt"), run.tree.files.at(linked));
  std::map<std::string, std::string> expected = run.tree.files;
  expected.erase(linked);
  expected["ADDREFS$.$$$"] = run.expect.rewritten.at(linked);
  expected["TORVANEL.DUP"] = "";
  EXPECT_EQ(ReadFiles(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, ReplacedFilesRootLink,
    testing::Values(LinkOwnerCase{"AnotherUsersLinkToRootsFile", kOtherUser, kRoot, false},
                    LinkOwnerCase{"RootsLinkToRootsFile", kRoot, kRoot, true},
                    LinkOwnerCase{"RootsLinkToAnotherUsersFile", kRoot, kOtherUser, true},
                    LinkOwnerCase{"TheTargetOwnersLink", kOtherUser, kOtherUser, true},
                    LinkOwnerCase{"RootsLinkThroughAnotherUsersLink", kRoot, kRoot, false,
                                  kOtherUser},
                    LinkOwnerCase{"RootsLinkThroughRootsLink", kRoot, kRoot, true, kRoot}),
    [](const testing::TestParamInfo<LinkOwnerCase>& info) { return info.param.label; });

}  // namespace

// torvanel-preview over small help trees: the diff and the summary of what a
// run would change, the tree left as it was, the refusal of names outside the
// current directory, the temporary copy removed, also after a signal, and the
// list of --why: the topics without a page reference and the index items that
// no topic used, with their likely reasons.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/binary_run.h"
#include "support/help_tree.h"

namespace {

namespace fs = std::filesystem;

// Keeps the two streams apart, because the tests compare standard output to the byte but only
// search standard error for messages. The exit code follows ExitCode, so an end by a signal also
// gives a plain number.
struct PreviewResult {
  int exit_code = -1;
  std::string out;  // standard output: the diff or the summary
  std::string err;  // standard error: the program's report, the preview's messages
};

/// Starts torvanel-preview with `args` in `dir`, with no terminal, its
/// temporary directory under `tmpdir`, the built program as TORVANEL, and
/// standard output and error into files in `logs`.
pid_t StartPreview(const fs::path& dir, const std::vector<std::string>& args,
                   const fs::path& tmpdir, const fs::path& logs,
                   const std::string& program = TORVANEL_BINARY) {
  // The child sends its output to files, not pipes, so the parent can simply wait for it: no pipe
  // can fill up and block the preview.
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A new session has no controlling terminal, so nothing in the child can ask a question on
    // /dev/tty. It also puts the preview in a process group of its own, apart from the test's.
    setsid();
    int in = open("/dev/null", O_RDONLY);
    int out = open((logs / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((logs / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The log files are opened before this change of directory, so a relative `logs` would still
    // mean the test's own directory. _exit skips the exit handlers and the unflushed buffers that
    // fork copied from the test program.
    if (chdir(dir.c_str()) != 0) _exit(126);
    // Set in the child only, so the test's own environment stays as it is. TMPDIR is what lets
    // TearDown find a copy that was left behind.
    setenv("TMPDIR", tmpdir.c_str(), 1);
    setenv("TORVANEL", program.c_str(), 1);
    // The preview is a script handed to sh as its argument, so it runs even without its execute
    // bit.
    std::vector<std::string> argv = {"sh", TORVANEL_PREVIEW};
    argv.insert(argv.end(), args.begin(), args.end());
    ExecOrExit(argv);
  }
  return pid;
}

// Follows the shell's convention: an exit with 2 gives 2, and death by SIGTERM (15) gives 143. A
// process that a signal kills and one that catches it and exits with 128 + 15 look the same here.
int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// A help tree to preview, a directory outside it, and the preview's
/// temporary directory, which must be empty again after every run.
class Preview : public testing::Test {
 protected:
  // Three topics and three index items that match one to one, so a plain run leaves nothing
  // unmatched; tests that need a gap change this tree first. The second include is in small
  // letters with a backslash, while the file is HELP/EDITORS.TXT, so each run also has to match
  // such names.
  void SetUp() override {
    tree_.Write("TOP.TXT", DosLines({"; the top-most file", "!INCLUDE SHAPES.TXT",
                                     "!include help\\editors.txt"}));
    // The title strings are split because a hex escape takes every hex digit that follows:
    // "\x05Circle" would be read as \x05C, the single byte 0x5C, and then "ircle".
    tree_.Write("SHAPES.TXT", DosLines({"!TOPIC 100 Init",
                                        "\x02Init\x05"
                                        "Circle\x05",
                                        "Makes a circle.", ";", "!TOPIC 101 Init",
                                        "\x02Init\x05"
                                        "Square\x05",
                                        "Makes a square.", ";"}));
    tree_.Write("HELP/EDITORS.TXT", DosLines({"!TOPIC 200 Init",
                                              "\x02Init\x05"
                                              "Editor\x05",
                                              "Opens an editor.", ";"}));
    // The number in braces becomes the volume and the next field the page: "{1} 2-014 Init Shapes
    // Circle" gives the topic Circle.Init of SHAPES.TXT the reference "Volume 1, page 2-014". The
    // word before the last is the unit, which must match the help source's file name.
    tree_.Write("MANUAL.IDX",
                DosLines({"{1} 2-014 Init Shapes Circle", "{1} 2-020 Init Shapes Square",
                          "{2} 4-101 Init Editors Editor"}));
    // No include line names this file, so it must not turn up in a diff.
    tree_.Write("NOTES.TXT", "not a help source\n");
  }
  // Runs after each test of this fixture and of PreviewRefuses, also when an ASSERT ended the test
  // early. One check at the end is enough for a test with several runs, since a copy left by any
  // of them would still be there.
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(tmp_.path())) << "the temporary copy is left behind";
  }

  // Waits for the end before it reads the logs, so both are complete. StartPreview truncates them
  // on each start, so a second Run in the same test sees nothing of the first.
  PreviewResult Run(const std::vector<std::string>& args) {
    int status = 0;
    waitpid(StartPreview(tree_.path(), args, tmp_.path(), logs_.path()), &status, 0);
    return {ExitCode(status), logs_.Read("out"), logs_.Read("err")};
  }

  // Four separate directories: with the logs or the temporary copy inside the tree, the
  // comparisons of the tree before and after would find them as changes.
  ScratchDir tree_;
  ScratchDir outside_;
  ScratchDir tmp_;
  ScratchDir logs_;
};

TEST_F(Preview, DiffShowsTheChangesOfTheRunAndLeavesTheTreeAsItWas) {
  const auto before = ReadFiles(tree_.path());
  PreviewResult r = Run({"TOP.TXT", "MANUAL.IDX", "/D"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find(" Cross referencing completed successfully."), std::string::npos) << r.err;
  // The wanted lines end in \r\n, so the diff must keep the DOS line ends of the sources.
  // NEWXREFS.TXT is not in the tree beforehand; the run makes it and adds its include line to the
  // top-most file.
  for (const char* want :
       {"--- a/SHAPES.TXT\t", "+++ b/SHAPES.TXT\t",
        "+Text Reference: \x02Volume 1, page 2-014\x02\r\n",
        "+Text Reference: \x02Volume 1, page 2-020\x02\r\n", "+++ b/HELP/EDITORS.TXT\t",
        "+Text Reference: \x02Volume 2, page 4-101\x02\r\n", "+++ b/NEWXREFS.TXT\t",
        "+!INCLUDE NEWXREFS.TXT\r\n", "--- a/TOP.TXT\t"}) {
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("NOTES.TXT"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(tree_.path().string()), std::string::npos) << "labels a/ and b/ only";
  EXPECT_EQ(ReadFiles(tree_.path()), before);
}

// The expected summary is not written down but worked out: the program itself runs on a second
// directory with the same bytes, and the files before and after are compared.
TEST_F(Preview, SummaryNamesWhatARealRunChanges) {
  // A leftover that the real run deletes, so that the summary has a "deleted" line to show.
  tree_.Write("ADDREFS$.$$$", "left by an earlier run\r\n");
  const auto before = ReadFiles(tree_.path());
  PreviewResult r = Run({"--summary", "TOP.TXT", "MANUAL.IDX", "/L"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFiles(tree_.path()), before);

  ScratchDir real;
  WriteFiles(real.path(), before);
  BinaryResult run = RunBinary(real, {"TOP.TXT", "MANUAL.IDX", "/E", "/N", "/L"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const auto after = ReadFiles(real.path());
  // The map sorts by path, and the lines are compared as one string, so the summary must list its
  // files in this order too, whatever happened to each. A file with the same bytes before and
  // after gets no entry.
  std::map<std::string, std::string> want;  // path -> what happened to it
  for (const auto& [path, bytes] : after) {
    auto old = before.find(path);
    if (old == before.end())
      want[path] = "new";
    else if (old->second != bytes)
      want[path] = "changed";
  }
  for (const auto& [path, bytes] : before) {
    if (!after.contains(path)) want[path] = "deleted";
  }
  std::string lines;
  for (const auto& [path, what] : want) lines += what + " " + path + "\n";
  EXPECT_EQ(r.out, lines);
  // The expected lines come from a run, so a run that changed nothing would agree with an empty
  // summary. These three checks demand at least one line of each kind: changed, deleted and new.
  EXPECT_NE(lines.find("changed HELP/EDITORS.TXT\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("deleted ADDREFS$.$$$\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("new TORVANEL.LOG\n"), std::string::npos) << lines;
}

// SHAPES.TXT is included before the missing file, so it is already rewritten when the run stops.
// The preview must show this half-done state, with TOP.TXT still unchanged, and hand on the
// program's exit code 1.
TEST_F(Preview, AFailedRunShowsWhatItLeavesAndPassesItsExitCodeOn) {
  tree_.Write("TOP.TXT", DosLines({"!INCLUDE SHAPES.TXT", "!INCLUDE MISSING.TXT"}));
  const auto before = ReadFiles(tree_.path());
  PreviewResult summary = Run({"-s", "TOP.TXT", "MANUAL.IDX"});
  EXPECT_EQ(summary.exit_code, 1) << summary.err;
  EXPECT_NE(summary.err.find("Cause of Termination: Can't include MISSING.TXT, not found."),
            std::string::npos)
      << summary.err;
  EXPECT_EQ(summary.out, "new ADDREFS$.$$$\nchanged SHAPES.TXT\nnew TORVANEL.DUP\n");

  // The work file and the records file are empty: a unified diff has no lines
  // for them, so they are named below it.
  PreviewResult diff = Run({"TOP.TXT", "MANUAL.IDX"});
  EXPECT_EQ(diff.exit_code, 1) << diff.err;
  EXPECT_NE(diff.out.find("+++ b/SHAPES.TXT\t"), std::string::npos) << diff.out;
  // The newline in front makes sure that the first of these begins a line, and the single string
  // that the second follows it directly.
  EXPECT_NE(diff.out.find("\nNew empty file b/ADDREFS$.$$$\nNew empty file b/TORVANEL.DUP\n"),
            std::string::npos)
      << diff.out;
  EXPECT_EQ(ReadFiles(tree_.path()), before);
}

TEST_F(Preview, AnIndexOutsideAndALinkInsideAreTakenAsTheProgramTakesThem) {
  // The index is only read, so it may lie outside; a link to a directory of
  // the tree keeps the run inside the copy.
  outside_.Write("MANUAL.IDX", tree_.Read("MANUAL.IDX"));
  // Without the copy in the tree, only the index outside can give the run its page numbers.
  fs::remove(tree_.path() / "MANUAL.IDX");
  // The link's target is relative, so in a copy of the tree it leads to the copy's own HELP and
  // not back to the original. The diff is expected to name the real path, HELP/EDITORS.TXT, not
  // ALIAS.
  fs::create_directory_symlink("HELP", tree_.path() / "ALIAS");
  tree_.Write("TOP.TXT", DosLines({"!INCLUDE alias\\EDITORS.TXT"}));
  const auto before = ReadFiles(tree_.path());
  // The path climbs one level, which works because the scratch directories are siblings. The file
  // name is in small letters while the file is MANUAL.IDX, so the index is also looked up without
  // regard to case.
  const std::string index = "../" + outside_.path().filename().string() + "/manual.idx";
  PreviewResult r = Run({"TOP.TXT", index});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("+++ b/HELP/EDITORS.TXT\t"), std::string::npos) << r.err << r.out;
  EXPECT_NE(r.out.find("+Text Reference: \x02Volume 2, page 4-101\x02\r\n"), std::string::npos)
      << r.err << r.out;
  EXPECT_EQ(ReadFiles(tree_.path()), before);
}

// One way for a run to reach a file outside the tree: through an include line, a link or the name
// of the top-most file.
struct OutsideCase {
  const char* name;
  std::string include;       // the include line's name, expanded by Expand
  std::string link;          // a link made in the tree, "NAME>TARGET" (TARGET expanded), or empty
  bool top_outside = false;  // the top-most file is named by its absolute path outside
};

// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const OutsideCase& c, std::ostream* os) {
  *os << c.name;
}

// Preview already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PreviewRefuses : public Preview, public testing::WithParamInterface<OutsideCase> {};

/// `text` with "@" replaced by the outside directory's path and "%" by its name.
std::string Expand(std::string text, const fs::path& outside) {
  // Only the first mark of each kind is replaced: "@/OTHER.TXT" becomes the full path of OTHER.TXT
  // outside, and "../%/OTHER.TXT" the same file reached from a sibling directory. Text without a
  // mark comes back unchanged.
  if (auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, outside.string());
  if (auto at = text.find('%'); at != std::string::npos) {
    text.replace(at, 1, outside.filename().string());
  }
  return text;
}

TEST_P(PreviewRefuses, ANameOutsideTheCurrentDirectory) {
  const OutsideCase& c = GetParam();
  // A complete topic, so that OTHER.TXT is a real help source that a run could work on, not merely
  // a name that exists.
  outside_.Write("OTHER.TXT", DosLines({"!TOPIC 1 Init",
                                        "\x02Init\x05"
                                        "Circle\x05",
                                        ";"}));
  outside_.Write("TOP.TXT", DosLines({"!INCLUDE SHAPES.TXT"}));
  outside_.Write("TORVANEL.LOG", "someone else's log\r\n");
  tree_.Write("TOP.TXT",
              DosLines({"!INCLUDE SHAPES.TXT", "!INCLUDE " + Expand(c.include, outside_.path())}));
  if (!c.link.empty()) {
    // "OUT>@" is split at position 3: the link is named OUT and its target, once expanded, is the
    // outside directory.
    const size_t gt = c.link.find('>');
    fs::create_symlink(Expand(c.link.substr(gt + 1), outside_.path()),
                       tree_.path() / c.link.substr(0, gt));
  }
  const auto before = ReadFiles(tree_.path());
  const auto outside_before = ReadFiles(outside_.path());
  const std::string top = c.top_outside ? (outside_.path() / "TOP.TXT").string() : "TOP.TXT";
  // /L is given in every case because the one with a linked torvanel.log needs it: only a run that
  // writes a log would write through that link.
  PreviewResult r = Run({top, "MANUAL.IDX", "/L"});
  // Exit code 2 tells a refusal by the preview from the 1 of a program run that failed.
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("torvanel-preview: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("refuses to run"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Initializing."), std::string::npos) << "the program never ran\n" << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFiles(tree_.path()), before);
  EXPECT_EQ(ReadFiles(outside_.path()), outside_before);
}

// The case names become part of the test names, so they must be unique and hold only letters and
// digits. ClimbingBackInside ends at a file of the tree and is refused all the same: a step up
// with ".." is enough.
INSTANTIATE_TEST_SUITE_P(
    Names, PreviewRefuses,
    testing::Values(OutsideCase{"ClimbingInclude", "..\\OTHER.TXT", ""},
                    OutsideCase{"ClimbingBackInside", "HELP\\..\\SHAPES.TXT", ""},
                    OutsideCase{"AbsoluteInclude", "@/OTHER.TXT", ""},
                    OutsideCase{"IncludeThroughALinkedDirectory", "out\\other.txt", "OUT>@"},
                    OutsideCase{"IncludeThatIsALink", "ELSEWHERE.TXT", "ELSEWHERE.TXT>@/OTHER.TXT"},
                    OutsideCase{"IncludeThatIsARelativeLinkOut", "UP.TXT", "UP.TXT>../%/OTHER.TXT"},
                    OutsideCase{"TopFileOutside", "SHAPES.TXT", "", true},
                    OutsideCase{"RunFileThatIsALink", "SHAPES.TXT", "torvanel.log>@/TORVANEL.LOG"}),
    [](const testing::TestParamInfo<OutsideCase>& info) { return std::string(info.param.name); });

TEST_F(Preview, ASignalEndsThePreviewAndRemovesTheCopy) {
  // A stand-in for the program that tells where it runs and then waits.
  ScratchDir bin;
  // The process id is written under another name and then renamed, so the test never sees a
  // half-written file. exec keeps the id, so the number in the file is that of the sleep itself.
  bin.Write("slow", "#!/bin/sh\necho $$ >started.tmp\nmv started.tmp started\nexec sleep 600\n");
  fs::permissions(bin.path() / "slow", fs::perms::owner_all);
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const auto before = ReadFiles(tree_.path());
    pid_t preview = StartPreview(tree_.path(), {"TOP.TXT", "MANUAL.IDX"}, tmp_.path(), logs_.path(),
                                 (bin.path() / "slow").string());
    fs::path started;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (started.empty() && std::chrono::steady_clock::now() < deadline) {
      // The copy's name is not known beforehand, so every entry of the temporary directory is
      // tried. The file appears in its "tree" directory because the program runs in the copy.
      for (const auto& e : fs::directory_iterator(tmp_.path())) {
        if (fs::exists(e.path() / "tree" / "started")) started = e.path() / "tree" / "started";
      }
      if (started.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(started.empty()) << "the program never started";
    std::ifstream pid_file(started);
    pid_t program = 0;
    pid_file >> program;
    // If no number could be read, `program` is 0, and kill with 0 would address the test's own
    // process group, so the check below would mean nothing.
    ASSERT_GT(program, 0);
    kill(preview, signal);
    int status = 0;
    waitpid(preview, &status, 0);
    EXPECT_EQ(ExitCode(status), 128 + signal);
    EXPECT_TRUE(fs::is_empty(tmp_.path()));
    // Signal 0 sends nothing and only asks whether the process exists. One that has ended but was
    // not waited for still counts as existing, so a failure here proves both.
    EXPECT_NE(kill(program, 0), 0) << "the program was ended and waited for";
    EXPECT_EQ(ReadFiles(tree_.path()), before);
  }
}

// --- Why no reference ------------------------------------------------------

/// Replaces the first `from` in file `name` of `dir` by `to`.
void Replace(const ScratchDir& dir, const std::string& name, const std::string& from,
             const std::string& to) {
  // Only the first match is replaced. The ASSERT leaves this function, not the calling test: the
  // file stays as it was, the test is marked as failed and goes on.
  std::string text = dir.Read(name);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " in " << name;
  text.replace(at, from.size(), to);
  dir.Write(name, text);
}

// Each entry of `listed` is searched for as one piece of the output, so an entry that runs on into
// the next line also proves that no reason stands in between. `counts` must be the whole last
// line.
struct WhyCase {
  const char* name;
  std::function<void(const ScratchDir&)> plant;  // the cause, planted in the demo tree
  std::vector<std::string> listed;  // entries of the list, each with the reasons below it
  std::string counts;               // the last line
};

/// Makes `tree` a copy of the demo tree of examples/.
void UseDemoTree(const ScratchDir& tree) {
  // Clears what SetUp or the case before left, so that causes planted earlier cannot add up.
  for (const auto& e : fs::directory_iterator(tree.path())) fs::remove_all(e.path());
  fs::copy(fs::path(TORVANEL_SOURCE_DIR) / "examples", tree.path(), fs::copy_options::recursive);
}

// The demo's own unmatched pair, which no cause explains: the topic Shapes
// (an overview, not in the index) and the index's Rotate, which has no topic.
const std::string kDemoTopic = "  SHAPES.TXT line 2: Shapes\n";
// In most cases these two are followed directly by the next entry or a blank line, which shows
// that they got no reason. Only the byte-order mark case gives them one.
const std::string kDemoItem = "  MANUAL.IDX line 12: Rotate (Shapes)\n";

const std::string kNested =
    "SCREEN.TXT is named in editors.txt line 18, an included file, and only the !INCLUDE lines "
    "of the top-most file are followed\n";
const std::string kBom =
    "SHAPES.TXT is named in DEMO.TXT line 7, which starts with a byte-order mark, so it is no "
    "!INCLUDE line\n";
const std::string kTab =
    "MANUAL.IDX line 13 holds a tab between its fields, and only spaces separate them\n";

// The demo tree with one cause planted in it, case by case.
const std::vector<WhyCase> kWhyCases = {
    WhyCase{"NoCause",
            [](const ScratchDir&) {},
            {"Topics that got no page reference:\n" + kDemoTopic +
             "\nIndex items that no topic used:\n" + kDemoItem + "\n"},
            "topics without a page reference: 1 (0 with a likely reason); index items that "
            "no topic used: 1 (0 with a likely reason)."},
    // The help source renamed: the index still lists its topics under SCREEN.
    WhyCase{
        "UnitIsNotTheFileName",
        [](const ScratchDir& t) {
          // File and include line change together, so the source is still found and only the index
          // disagrees. Clear and Beep lose their references, which with the demo's own pair makes
          // 3 on each side, 2 of them explained.
          fs::rename(t.path() / "SCREEN.TXT", t.path() / "DISPLAY.TXT");
          Replace(t, "DEMO.TXT", "!INCLUDE SCREEN.TXT", "!INCLUDE DISPLAY.TXT");
        },
        {kDemoTopic + "  DISPLAY.TXT line 2: Clear\n      the index lists it under SCREEN "
                      "(MANUAL.IDX line 14); the topic is in DISPLAY.TXT (line 2)\n"
                      "  DISPLAY.TXT line 6: Beep\n      the index lists it under SCREEN "
                      "(MANUAL.IDX line 15); the topic is in DISPLAY.TXT (line 6)\n",
         kDemoItem + "  MANUAL.IDX line 14: Clear (Screen)\n      the index lists it under SCREEN "
                     "(MANUAL.IDX line 14); the topic is in DISPLAY.TXT (line 2)\n"},
        "topics without a page reference: 3 (2 with a likely reason); index items that "
        "no topic used: 3 (2 with a likely reason)."},
    WhyCase{"TabsBetweenIndexFields",
            [](const ScratchDir& t) {
              // The words stay the same and only the separators change, so the topic and its index
              // item both go unmatched and both get the same reason.
              Replace(t, "MANUAL.IDX", "{2} 4-145 Scroll Editors Viewer",
                      "{2}\t4-145\tScroll\tEditors\tViewer");
            },
            {kDemoTopic + "  editors.txt line 14: Viewer.Scroll\n      " + kTab,
             kDemoItem + "  MANUAL.IDX line 13: Viewer.Scroll (Editors)\n      " + kTab},
            "topics without a page reference: 2 (1 with a likely reason); index items that "
            "no topic used: 2 (1 with a likely reason)."},
    // SCREEN.TXT included from EDITORS.TXT instead of the top-most file.
    WhyCase{"IncludeInAnIncludedFile",
            [](const ScratchDir& t) {
              // The line goes together with its \r\n, so no empty line stays behind in DEMO.TXT.
              Replace(t, "DEMO.TXT", "!INCLUDE SCREEN.TXT\r\n", "");
              t.Write("EDITORS.TXT", t.Read("EDITORS.TXT") + "!INCLUDE SCREEN.TXT\r\n");
            },
            {kDemoTopic + "  SCREEN.TXT line 2: Clear\n      " + kNested +
                 "  SCREEN.TXT line 6: Beep\n      " + kNested,
             "  MANUAL.IDX line 15: Beep (Screen)\n      " + kNested},
            "topics without a page reference: 3 (2 with a likely reason); index items that "
            "no topic used: 3 (2 with a likely reason)."},
    // A byte-order mark in front of the first include line, as one part
    // of a top-most file put together from several.
    WhyCase{"ByteOrderMarkInFrontOfAnInclude",
            [](const ScratchDir& t) {
              // With these three bytes in front, the line no longer begins with "!", so the whole
              // of SHAPES.TXT drops out. The demo's own unmatched pair belongs to that file and
              // now has a reason too, hence 6 of 6.
              Replace(t, "DEMO.TXT", "!INCLUDE SHAPES.TXT", "\xEF\xBB\xBF!INCLUDE SHAPES.TXT");
            },
            {"  SHAPES.TXT line 2: Shapes\n      " + kBom +
                 "  SHAPES.TXT line 6: Circle.Init\n      " + kBom,
             "  MANUAL.IDX line 3: Circle.Init (Shapes)\n      " + kBom,
             "  MANUAL.IDX line 12: Rotate (Shapes)\n      " + kBom},
            "topics without a page reference: 6 (6 with a likely reason); index items that "
            "no topic used: 6 (6 with a likely reason)."},
    WhyCase{"NoTitleLine",
            [](const ScratchDir& t) {
              Replace(t, "SCREEN.TXT",
                      "\x02"
                      "Clear\r\n",
                      "");
            },
            {"  SCREEN.TXT line 2: Clear\n      the topic in SCREEN.TXT line 2 has no title "
             "line (one that begins with the byte 0x02) before the next !TOPIC in line 5\n"},
            "topics without a page reference: 2 (1 with a likely reason); index items that "
            "no topic used: 2 (0 with a likely reason)."},
    WhyCase{"CaretTypedForTheTitleByte",
            [](const ScratchDir& t) {
              // Two visible characters take the place of one byte, so no line moves. The index
              // item Clear is expected to be followed by a blank line: only the topic gets the
              // reason.
              Replace(t, "SCREEN.TXT",
                      "\x02"
                      "Clear",
                      "^BClear");
            },
            {"  SCREEN.TXT line 2: Clear\n      SCREEN.TXT line 3 begins with the two "
             "characters ^B, not the byte 0x02, so the topic has no title line\n",
             "  MANUAL.IDX line 14: Clear (Screen)\n\n"},
            "topics without a page reference: 2 (1 with a likely reason); index items that "
            "no topic used: 2 (0 with a likely reason)."},
};

TEST_F(Preview, WhyNamesTheLikelyReasonWithItsFileAndLine) {
  for (const WhyCase& c : kWhyCases) {
    SCOPED_TRACE(c.name);
    UseDemoTree(tree_);
    c.plant(tree_);
    // Taken after the cause is planted, so the comparison at the end covers the preview alone.
    const auto before = ReadFiles(tree_.path());
    PreviewResult r = Run({"--why", "DEMO.TXT", "MANUAL.IDX"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("completed successfully, log created."), std::string::npos)
        << "the run has /L\n"
        << r.err;
    for (const std::string& entry : c.listed) {
      EXPECT_NE(r.out.find(entry), std::string::npos) << entry << "\n" << r.out;
    }
    // The search starts before the final newline, or it would find that one: in "a\nbc\n" it
    // starts at index 3, finds the newline at 1 and yields "bc\n". Output of a single line has no
    // earlier newline; npos + 1 is then 0, which takes it whole.
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_EQ(last, c.counts + "\n") << r.out;
    EXPECT_EQ(ReadFiles(tree_.path()), before);
  }
}

TEST_F(Preview, WhyListsNothingWhenEveryTopicGotItsReference) {
  const std::string counts =
      "topics without a page reference: 0 (0 with a likely reason); index items that no topic "
      "used: 0 (0 with a likely reason).\n";
  PreviewResult r = Run({"--why", "TOP.TXT", "MANUAL.IDX"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The whole output is compared, so with nothing to list even the two headings must be absent.
  EXPECT_EQ(r.out, counts);
  // --why runs with /L by itself; an /l from the user, here in a small letter, must not change the
  // list.
  PreviewResult given = Run({"--why", "TOP.TXT", "MANUAL.IDX", "/l", "/D"});
  EXPECT_EQ(given.out, counts) << given.err;
}

TEST_F(Preview, EveryPreviewEndsWithTheShortFormOfTheList) {
  const std::string all_used =
      "\ntorvanel-preview: every topic got a page reference and every index item was used.\n";
  // A preview without --why and /L still ends with the counts, but neither its messages nor its
  // diff may mention a log that the user's own run would not write.
  PreviewResult diff = Run({"TOP.TXT", "MANUAL.IDX"});
  EXPECT_EQ(diff.exit_code, 0) << diff.err;
  EXPECT_TRUE(diff.err.ends_with(all_used)) << diff.err;
  EXPECT_EQ(diff.err.find("log created"), std::string::npos) << "the shown run has no /L";
  EXPECT_EQ(diff.out.find("TORVANEL.LOG"), std::string::npos) << diff.out;

  // One topic is in a file that the index calls by another name.
  tree_.Write("TOP.TXT", DosLines({"!INCLUDE SHAPE.TXT", "!include help\\editors.txt"}));
  // The index still lists Circle and Square under Shapes, so 2 topics and 2 items go unmatched,
  // while Editor keeps its reference. The suggested command repeats the two file names but not -s
  // or /L.
  fs::rename(tree_.path() / "SHAPES.TXT", tree_.path() / "SHAPE.TXT");
  const std::string short_form =
      "\ntorvanel-preview: topics without a page reference: 2 (2 with a likely reason); index "
      "items that no topic used: 2 (2 with a likely reason); torvanel-preview --why TOP.TXT "
      "MANUAL.IDX lists them.\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-s", "TOP.TXT", "MANUAL.IDX"},
        std::vector<std::string>{"TOP.TXT", "MANUAL.IDX", "/L"}}) {
    PreviewResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.err.ends_with(short_form)) << r.err;
    // The short form belongs on standard error, so that a diff sent to a file or to patch holds
    // nothing else.
    EXPECT_EQ(r.out.find("torvanel-preview"), std::string::npos) << r.out;
  }
}

/// The text of `path` in the source tree from the line after `start` up to
/// the line `end`.
std::string Shown(const std::string& path, const std::string& start, const std::string& end) {
  // Read in binary and compared byte for byte with what the preview prints.
  std::ifstream in(fs::path(TORVANEL_SOURCE_DIR) / path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const size_t begin = text.find(start);
  // Returned as the text, so that the comparison fails with a message that says which start line
  // is gone.
  if (begin == std::string::npos) return "(" + start + " is not in " + path + ")";
  const size_t body = begin + start.size();
  // Stops before the first `end` after the start. If there is none, npos less `body` is still
  // larger than what is left, and substr gives the rest of the file.
  return text.substr(body, text.find(end, body) - body);
}

// Keeps the printed examples true: whoever changes the wording of the list must change the README
// and the man page as well.
TEST_F(Preview, WhyTheReadmeAndTheManPageShowTheListOfTheirExample) {
  UseDemoTree(tree_);
  fs::rename(tree_.path() / "SCREEN.TXT", tree_.path() / "DISPLAY.TXT");
  Replace(tree_, "DEMO.TXT", "!INCLUDE SCREEN.TXT", "!INCLUDE DISPLAY.TXT");
  PreviewResult r = Run({"--why", "DEMO.TXT", "MANUAL.IDX"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The start includes the command line with its 2>/dev/null, so the block holds standard output
  // only, up to the closing fence.
  EXPECT_EQ(
      Shown("README.md", "$ torvanel-preview --why DEMO.TXT MANUAL.IDX 2>/dev/null\n", "```\n"),
      r.out);
  // The man page's source is compared, not its formatted text, so the list must stand there
  // exactly as the preview prints it, without roff escapes.
  EXPECT_EQ(Shown("doc/torvanel-preview.1",
                  "For the demo tree with SCREEN.TXT renamed to "
                  "DISPLAY.TXT:\n.PP\n.EX\n",
                  ".EE\n"),
            r.out);
}

}  // namespace

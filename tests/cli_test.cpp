// The command line, the argument checks and the files of a run, through the
// built program with no terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/binary_run.h"

namespace {

// Compared with the whole output, so a changed usage text must be changed here to the byte,
// including the first empty line and the blank after "Optional Switches:".
const std::string kUsage =
    "\n"
    "TORVANEL 1.06 - page references and duplicate-method topics for OPRO help.\n"
    "\n"
    "Torvanel performs three major functions which will hopefully\n"
    "increase the functionality of your OPRO hypertext help.\n"
    "1. Add page references to all methods.\n"
    "2. Build new topics for duplicate methods which are linked to\n"
    "   the objects where the methods are defined.\n"
    "3. Link each method which exists in more than one object with\n"
    "   all the other objects where the method exists.\n"
    "\n"
    "Syntax:  TORVANEL topfile indexfile [optional switches]\n"
    "         Topfile is the topmost help file which INCLUDEs others.\n"
    "         Indexfile is the index distributed with opro.\n"
    "\n"
    "         Optional Switches: \n"
    "         /D  Duplicates Place duplicates in TORVANEL.DUP\n"
    "         /E  Emulate    Screen output will appear in opro's format.\n"
    "         /L  Log        Log a summary to TORVANEL.LOG.\n"
    "         /N  No Ask     Do not ask to press a key upon completion.\n"
    "         /T  Time       Time the execution.\n";

// The whole report, for tests that compare the entire output. The key prompt is not part of it; a
// case that expects the prompt appends it.
std::string FatalReport(const std::string& cause) {
  return "\n"
         " There was an error in processing your request.\n"
         "\n"
         "\n"
         " Cause of Termination: " +
         cause +
         "\n"
         "\n"
         "\n"
         " For syntax, please type TORVANEL at the command line.\n"
         "\n";
}

// The blanks up to the line end are part of what is compared.
const std::string kInitializing = "Initializing.                                \n";

TEST(CommandLine, NoArgumentsShowsUsageAndCreatesNothing) {
  ScratchDir dir;
  BinaryResult r = RunBinary(dir, {});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, kUsage);
  EXPECT_TRUE(dir.List().empty());
}

// INDEX.IDX does not exist and "/bogus" is no valid switch, yet the usage text is all that comes
// out: "/?" is acted on before either is checked. /l is taken, but no log is created.
TEST(CommandLine, UsageAfterTheFiles) {
  ScratchDir dir;
  dir.Write("TOP.TXT", "");
  // Valid switches before "/?" are taken; what follows it is not looked at.
  BinaryResult r = RunBinary(dir, {"TOP.TXT", "INDEX.IDX", "/l", "/?", "/bogus"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, kUsage);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"TOP.TXT"});
}

struct FatalCase {
  const char* name;
  std::vector<std::string> args;
  std::string expected_output;
};

// GoogleTest finds this overload through the namespace of the parameter's type; without it a
// failing case would show the parameter as raw bytes.
void PrintTo(const FatalCase& c, std::ostream* out) {
  *out << c.name;
}

class CommandLineFatal : public testing::TestWithParam<FatalCase> {};

// Neither INDEX.IDX nor A.TXT exists, so a run that got past the expected cause would end with a
// different one and fail the comparison.
TEST_P(CommandLineFatal, ReportsTheCauseAndEndsWithOne) {
  const FatalCase& c = GetParam();
  ScratchDir dir;
  dir.Write("TOP.TXT", "!INCLUDE A.TXT\r\n");
  BinaryResult r = RunBinary(dir, c.args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, c.expected_output);
  // None of these gets as far as creating the run's files.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"TOP.TXT"});
}

// Without /N the prompt follows the report for a missing argument, but HelpAsTopFile shows that /e
// leaves it out even so and puts the "Initializing." line first. "/?" asks for help from the third
// argument on; as the first of two or more it is a file name. "/LOG" ahead of "/?" shows that
// switches are taken from left to right.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineFatal,
    testing::Values(
        // Window mode without a terminal: the report, then the key prompt.
        FatalCase{"OneArgument",
                  {"TOP.TXT"},
                  FatalReport("Files not specified.") + " Please press a key. "},
        // The first two arguments are never switches.
        FatalCase{"SwitchAsOnlyArgument",
                  {"/E"},
                  FatalReport("Files not specified.") + " Please press a key. "},
        FatalCase{"MissingTopFile",
                  {"Missing.Txt", "INDEX.IDX", "/N"},
                  FatalReport("Top-most file \"Missing.Txt\" not found.")},
        FatalCase{"HelpAsTopFile",
                  {"/?", "INDEX.IDX", "/e"},
                  "\n" + kInitializing + FatalReport("Top-most file \"/?\" not found.")},
        // An invalid switch is reported as plain lines, with no window and no prompt.
        FatalCase{"InvalidSwitch",
                  {"TOP.TXT", "INDEX.IDX", "/x"},
                  FatalReport("Invalid parameter \"/x\"")},
        FatalCase{"InvalidSwitchStopsBeforeHelp",
                  {"TOP.TXT", "INDEX.IDX", "/LOG", "/?"},
                  FatalReport("Invalid parameter \"/LOG\"")},
        FatalCase{"CombinedSwitchesAreInvalid",
                  {"TOP.TXT", "INDEX.IDX", "/L/T"},
                  FatalReport("Invalid parameter \"/L/T\"")}),
    [](const testing::TestParamInfo<FatalCase>& info) { return info.param.name; });

// The index is looked for after the run's files are created, so this failure leaves them behind,
// including the work file ADDREFS$.$$$, which a complete run removes.
TEST(CommandLine, MissingIndexIsFoundOnlyAfterTheFilesAreCreated) {
  ScratchDir dir;
  dir.Write("TOP.TXT", "");
  BinaryResult r = RunBinary(dir, {"TOP.TXT", "none.idx", "/E", "/L"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find(" Cause of Termination: Index file \"none.idx\" not found.\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(dir.Exists("ADDREFS$.$$$"));
  EXPECT_TRUE(dir.Exists("TORVANEL.DUP"));
  // What the writers still held in their buffers is not written on this path.
  EXPECT_TRUE(dir.Exists("TORVANEL.LOG"));
}

// The five switches are given in lower case here, so the run also covers that they are accepted in
// either case.
TEST(CommandLine, RunWithoutIncludesLeavesAnEmptyDuplicateFile) {
  ScratchDir dir;
  dir.Write("TOP.TXT", "; nothing included\n");
  dir.Write("INDEX.IDX", "{1} 1-001 Init Shapes Circle\r\n");
  BinaryResult r = RunBinary(dir, {"TOP.TXT", "INDEX.IDX", "/e", "/l", "/n", "/d", "/t"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_FALSE(dir.Exists("ADDREFS$.$$$"));
  EXPECT_TRUE(dir.Exists("TORVANEL.DUP"));
  EXPECT_EQ(dir.Read("TORVANEL.DUP"), "");
  // rfind() with position 0 can match at the start alone, so this checks how the log begins and
  // leaves the rest open.
  EXPECT_EQ(dir.Read("TORVANEL.LOG")
                .rfind("The following are topics which are not in the index.\r\n\r\n", 0),
            0u);
  // The top-most file is only read when nothing was duplicated.
  EXPECT_EQ(dir.Read("TOP.TXT"), "; nothing included\n");
  EXPECT_NE(r.output.find(" No topics were cross referenced.\n"), std::string::npos) << r.output;
}

}  // namespace

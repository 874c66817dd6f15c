/*
 * Supplies one shared usage text to both AnswerLoneSwitch, which writes it to standard output, and
 * ShowUsage, which writes it to the console.
 */
#include "run/usage.h"

#include "state/program_version.h"

// The list is a static local, built at the first call, so the returned reference stays good after
// the call and later calls copy nothing.
const std::vector<std::string>& UsageLines() {
  // Both callers end each entry with a line end of their own, so an empty string shows as a blank
  // line and an entry must not carry a line end itself.
  static const std::vector<std::string> lines = {
      "",
      "TORVANEL " + std::string(kProgramVersion) +
          " - page references and duplicate-method topics for OPRO help.",
      "",
      "Torvanel performs three major functions which will hopefully",
      "increase the functionality of your OPRO hypertext help.",
      "1. Add page references to all methods.",
      "2. Build new topics for duplicate methods which are linked to",
      "   the objects where the methods are defined.",
      "3. Link each method which exists in more than one object with",
      "   all the other objects where the method exists.",
      "",
      "Syntax:  TORVANEL topfile indexfile [optional switches]",
      "         Topfile is the topmost help file which INCLUDEs others.",
      "         Indexfile is the index distributed with opro.",
      "",
      "         Optional Switches: ",
      "         /D  Duplicates Place duplicates in TORVANEL.DUP",
      "         /E  Emulate    Screen output will appear in opro's format.",
      "         /L  Log        Log a summary to TORVANEL.LOG.",
      "         /N  No Ask     Do not ask to press a key upon completion.",
      "         /T  Time       Time the execution.",
  };
  return lines;
}

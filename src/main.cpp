/*
 * Passes the command line to RunProgram, whose result becomes the exit code.
 */
#include "run/entry.h"

int main(int argc, char** argv) {
  return RunProgram(argc, argv);
}

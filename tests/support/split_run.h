// Runs the built program with no terminal, its standard output and standard
// error kept apart, optionally with the reader of standard output gone early
// or with a file-size limit, as batch jobs and pipelines run it.
#pragma once

#include <string>
#include <vector>

#include "support/binary_run.h"

struct SplitRunOptions {
  /// Standard error to its own pipe; false sends it with standard output (2>&1).
  bool stderr_apart = true;
  /// When at least 0: standard output's reader closes its end after this many
  /// lines (0: before the program writes anything), as `| head -N` does.
  int close_stdout_after_lines = -1;
  /// When above 0: RLIMIT_FSIZE of the program, in bytes.
  long file_size_limit = 0;
  /// When at least 0: the program's standard output is this descriptor (say
  /// /dev/full) instead of a pipe that the run reads; `out` stays empty.
  int stdout_fd = -1;
  /// SIGPIPE as the program finds it: ignored, as some shells and job
  /// runners start programs, or the default.
  bool ignore_sigpipe = false;
};

struct SplitResult {
  bool signalled = false;
  int signal = 0;      // the signal that ended the program, when signalled
  int exit_code = -1;  // its exit code otherwise
  std::string out;     // what standard output's reader got
  std::string err;
};

/// Runs the torvanel binary in `dir` with `args`, standard input from
/// /dev/null, in a new session, LANG=C.UTF-8.
SplitResult RunSplit(const ScratchDir& dir, const std::vector<std::string>& args,
                     const SplitRunOptions& options = {});

// Runs the built program in a scratch directory, as a user would from a shell
// with no terminal.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct BinaryResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

/// A fresh directory under the system's temporary directory, removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// Writes `bytes` to `name` (directories made as needed).
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  /// The names in the directory, sorted.
  std::vector<std::string> List() const;

 private:
  std::filesystem::path path_;
};

/// Runs `argv` (argv[0] found on PATH) in directory `dir` (empty: the current
/// one), in a new session with no controlling terminal, standard input from
/// /dev/null, LANG=C.UTF-8 and neither LC_ALL nor TMUX set.
BinaryResult RunCommand(const std::vector<std::string>& argv, const std::string& dir = {});

/// The program under test: the executable named by TORVANEL_TEST_BINARY in
/// the environment when it is set (scripts/test-windows.sh points it at a
/// wrapper that runs torvanel.exe under Wine), else the native build.
const std::string& ProgramUnderTest();

/// True when the program under test is the Windows one
/// (TORVANEL_TEST_SYSTEM=windows): read-only is the file attribute, which
/// no user gets past, and the POSIX-only behaviours are not tested.
bool TestingWindowsProgram();

/// In a forked child: executes `words` (the first found on PATH), or ends the
/// child with exit code 127.
[[noreturn]] void ExecOrExit(const std::vector<std::string>& words);

/// Runs the program under test in `dir` with `args`, as RunCommand does.
BinaryResult RunBinary(const ScratchDir& dir, const std::vector<std::string>& args);

/// Lines joined with CR LF, each ended by CR LF.
std::string DosLines(const std::vector<std::string>& lines);

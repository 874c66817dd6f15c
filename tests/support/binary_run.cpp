/*
 * Gives a test a directory of its own and runs a command there in a child process, returning its
 * exit code and output. RunBinary puts the chosen program before the arguments and calls
 * RunCommand, whose child sets up its streams and environment and ends in ExecOrExit. Environment
 * variables select the program, looked up once per process, and the system, looked up at each
 * call.
 */
#include "support/binary_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  // mkdtemp replaces the X's in place, so it needs a writable string, and path_ is taken from it
  // afterwards.
  std::string pattern = (fs::temp_directory_path() / "torvanel-test.XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Errors go to `ec` because a destructor must not throw. The owner's permissions come back
  // first, since a directory without them cannot be emptied.
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  fs::path p = path_ / name;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string ScratchDir::Read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  // A missing file gives a text such as "<missing a.txt>", so a failed comparison names it.
  if (!in) return "<missing " + name + ">";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ScratchDir::Exists(const std::string& name) const {
  return fs::exists(path_ / name);
}

std::vector<std::string> ScratchDir::List() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

BinaryResult RunCommand(const std::vector<std::string>& argv, const std::string& dir) {
  int pipefd[2];
  if (pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();  // no controlling terminal
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    close(pipefd[1]);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("TMUX");
    ExecOrExit(argv);
  }
  // While the parent holds a write end, read never reports end of file. Waiting comes after
  // reading, since a child blocked on a full pipe would never exit.
  close(pipefd[1]);
  BinaryResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by signal 9 gives 137, as in a shell.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

const std::string& ProgramUnderTest() {
  static const std::string program = [] {
    const char* chosen = std::getenv("TORVANEL_TEST_BINARY");
    return std::string(chosen != nullptr && *chosen != '\0' ? chosen : TORVANEL_BINARY);
  }();
  return program;
}

bool TestingWindowsProgram() {
  const char* system = std::getenv("TORVANEL_TEST_SYSTEM");
  return system != nullptr && std::string(system) == "windows";
}

BinaryResult RunBinary(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{ProgramUnderTest()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, dir.path().string());
}

std::string DosLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

void ExecOrExit(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  // Returns only on failure; _exit then skips the exit handlers copied from the parent.
  execvp(argv[0], argv.data());
  _exit(127);
}

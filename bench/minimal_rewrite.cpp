// The least a safe in-place rewrite of a help tree costs, for the benchmark
// to set the program against: every file of the tree below the current
// directory (but the manual indexes, *.IDX) is read in 64 KB blocks and
// written unchanged to a work file in the current directory, which is synced
// (fdatasync) and renamed over the file; at the end every directory in which
// a file was replaced is synced. With --no-sync nothing is synced.
//   usage: minimal_rewrite [--no-sync]
// Exit code 0, or 1 with a message on the first failure.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kWorkFile[] = "MINIMAL$.$$$";
bool g_sync = true;

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  std::fprintf(stderr, "minimal_rewrite: %s %s: %s\n", what.c_str(), path.c_str(),
               std::strerror(errno));
  std::exit(1);
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("writing", kWorkFile);
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void Rewrite(const std::string& path, std::vector<char>& block) {
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("opening", path);
  int out = open(kWorkFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) Fail("creating", kWorkFile);
  for (;;) {
    ssize_t n = read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("reading", path);
    if (n == 0) break;
    WriteAll(out, block.data(), static_cast<size_t>(n));
  }
  if (g_sync && fdatasync(out) != 0) Fail("syncing", kWorkFile);
  if (close(out) != 0) Fail("closing", kWorkFile);
  close(in);
  if (rename(kWorkFile, path.c_str()) != 0) Fail("renaming to", path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--no-sync") == 0) g_sync = false;
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    if (name == kWorkFile || name.ends_with(".IDX")) continue;
    files.push_back(entry.path().lexically_normal().string());
  }
  std::vector<char> block(64 * 1024);
  std::set<std::string> dirs = {"."};
  for (const std::string& path : files) {
    Rewrite(path, block);
    std::string dir = fs::path(path).parent_path().string();
    dirs.insert(dir.empty() ? "." : dir);
  }
  for (const std::string& dir : dirs) {
    if (!g_sync) break;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) Fail("syncing", dir);
    close(fd);
  }
  return 0;
}

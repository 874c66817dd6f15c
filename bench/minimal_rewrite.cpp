// The least a safe in-place rewrite of a help tree costs, for the benchmark
// to set the program against: every file of the tree below the current
// directory (but the manual indexes, *.IDX) is read in 64 KB blocks and
// written unchanged to a work file in the current directory, which is synced
// (fdatasync) and renamed over the file; at the end every directory in which
// a file was replaced is synced. With --no-sync nothing is synced.
//
// Serially (the default) one file is on its way at a time. With --in-flight K
// the rewrites overlap: each file goes to an unnamed work file (O_TMPFILE in
// the current directory; distinct named work files where the file system
// refuses that), up to K files are on their way at once, their fdatasyncs
// run on --sync-threads T threads (default 4), and each work file is linked
// under a work-file name and renamed over its file in list order once its
// sync is done.
//   usage: minimal_rewrite [--no-sync] [--in-flight K [--sync-threads T]]
// Exit code 0, or 1 with a message on the first failure.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: minimal_rewrite [--no-sync] [--in-flight K [--sync-threads T]]\n");
  std::exit(2);
}

void WriteAll(int fd, const char* data, size_t size, const std::string& name) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("writing", name);
    data += n;
    size -= static_cast<size_t>(n);
  }
}

/// Copies the file `path` to `out` (the work file `out_name`) in blocks.
void CopyInto(const std::string& path, int out, const std::string& out_name,
              std::vector<char>& block) {
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("opening", path);
  for (;;) {
    ssize_t n = read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("reading", path);
    if (n == 0) break;
    WriteAll(out, block.data(), static_cast<size_t>(n), out_name);
  }
  close(in);
}

void Rewrite(const std::string& path, std::vector<char>& block) {
  int out = open(kWorkFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) Fail("creating", kWorkFile);
  CopyInto(path, out, kWorkFile, block);
  if (g_sync && fdatasync(out) != 0) Fail("syncing", kWorkFile);
  if (close(out) != 0) Fail("closing", kWorkFile);
  if (rename(kWorkFile, path.c_str()) != 0) Fail("renaming to", path);
}

/// A fixed set of threads that run jobs in the order they were given.
class SyncPool {
 public:
  explicit SyncPool(int threads) {
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~SyncPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  void Run(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

/// One file on its way: its work file, open, and the errno of its sync (0
/// when it succeeded, or when nothing is synced) once the sync is done.
struct InFlight {
  std::string path;
  std::string work_name;  // a named work file's name; empty for an unnamed one
  int fd = -1;
  std::future<int> synced;
};

/// Opens an unnamed work file in the current directory, or, once the file
/// system has refused one, the named work file of slot `slot`. Sets
/// `work_name` to the name, or empties it for an unnamed file.
int OpenWorkFile(size_t slot, std::string& work_name) {
  static bool unnamed = true;
  if (unnamed) {
    int fd = open(".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd >= 0) {
      work_name.clear();
      return fd;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail("creating", "O_TMPFILE");
    unnamed = false;
  }
  work_name = "MINIMAL" + std::to_string(slot) + ".$$$";
  unlink(work_name.c_str());
  int fd = open(work_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) Fail("creating", work_name);
  return fd;
}

/// Waits for the sync of `file`, then puts its text in place of the file.
void Finish(InFlight& file) {
  int error = file.synced.get();
  if (error != 0) {
    errno = error;
    Fail("syncing", file.work_name.empty() ? file.path : file.work_name);
  }
  std::string from = file.work_name;
  if (from.empty()) {
    from = kWorkFile;
    std::string proc = "/proc/self/fd/" + std::to_string(file.fd);
    unlink(kWorkFile);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, kWorkFile, AT_SYMLINK_FOLLOW) != 0) {
      Fail("linking", kWorkFile);
    }
  }
  if (close(file.fd) != 0) Fail("closing", from);
  if (rename(from.c_str(), file.path.c_str()) != 0) Fail("renaming to", file.path);
}

void RewriteOverlapping(const std::vector<std::string>& files, size_t in_flight, int sync_threads) {
  SyncPool pool(sync_threads);
  std::vector<char> block(64 * 1024);
  std::deque<InFlight> on_the_way;
  std::vector<bool> slot_busy(in_flight, false);
  std::deque<size_t> slots;  // the slot of each file on its way, for named work files
  for (const std::string& path : files) {
    if (on_the_way.size() == in_flight) {
      Finish(on_the_way.front());
      on_the_way.pop_front();
      slot_busy[slots.front()] = false;
      slots.pop_front();
    }
    size_t slot = 0;
    while (slot_busy[slot]) ++slot;
    slot_busy[slot] = true;
    slots.push_back(slot);
    InFlight file;
    file.path = path;
    file.fd = OpenWorkFile(slot, file.work_name);
    CopyInto(path, file.fd, file.work_name.empty() ? path : file.work_name, block);
    auto sync = std::make_shared<std::promise<int>>();
    file.synced = sync->get_future();
    if (g_sync) {
      pool.Run([fd = file.fd, sync] { sync->set_value(fdatasync(fd) == 0 ? 0 : errno); });
    } else {
      sync->set_value(0);
    }
    on_the_way.push_back(std::move(file));
  }
  while (!on_the_way.empty()) {
    Finish(on_the_way.front());
    on_the_way.pop_front();
  }
}

int Number(const char* text) {
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || n < 1 || n > 1024) Usage();
  return static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
  int in_flight = 0;  // 0: serial
  int sync_threads = 4;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-sync") == 0) {
      g_sync = false;
    } else if (std::strcmp(argv[i], "--in-flight") == 0 && i + 1 < argc) {
      in_flight = Number(argv[++i]);
    } else if (std::strcmp(argv[i], "--sync-threads") == 0 && i + 1 < argc) {
      sync_threads = Number(argv[++i]);
    } else {
      Usage();
    }
  }
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    if (name == kWorkFile || name.ends_with(".IDX")) continue;
    if (name.starts_with("MINIMAL") && name.ends_with(".$$$")) continue;
    files.push_back(entry.path().lexically_normal().string());
  }
  std::set<std::string> dirs = {"."};
  for (const std::string& path : files) {
    std::string dir = fs::path(path).parent_path().string();
    dirs.insert(dir.empty() ? "." : dir);
  }
  if (in_flight > 0) {
    RewriteOverlapping(files, static_cast<size_t>(in_flight), sync_threads);
  } else {
    std::vector<char> block(64 * 1024);
    for (const std::string& path : files) Rewrite(path, block);
  }
  for (const std::string& dir : dirs) {
    if (!g_sync) break;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) Fail("syncing", dir);
    close(fd);
  }
  return 0;
}

// The replacement of a file by its rewrite, and the one that goes on behind
// the walk.
#include "kit/files/replacement.h"

#include <utility>

#include "kit/files/dos_name.h"
#include "kit/files/room_maker.h"
#include "kit/platform.h"
#include "kit/process/run_end.h"

RunReplacements& Replacements() {
  static RunReplacements replacements;
  return replacements;
}

std::string ReplacementTarget(FileSystem& files, std::string_view new_name,
                              std::string_view old_dos_name, OldLink old_link, bool* found) {
  std::string to = ResolveDosName(files, old_dos_name, found);
  std::string target;
  int err = files.ResolveLink(to, &target);
  // A link that leads nowhere is a link all the same.
  bool link = err == kDosFileNotFound || err == kDosPathNotFound || (err == kDosOk && target != to);
  if (old_link == OldLink::kRefuse && link) err = kDosAccessDenied;
  if (err != kDosOk) FailFileOperation(err, "renaming", new_name, old_dos_name);
  return old_link == OldLink::kRefuse ? to : target;
}

void DeleteFile(std::string_view dos_name) {
  FileSystem& files = *Services().files;
  std::string path = ResolveDosName(files, dos_name);
  int err = files.Remove(path);
  if (err != kDosOk) FailFileOperation(err, "deleting", dos_name);
  NoteFileRemoved(files, path);
}

void ReplaceFile(std::string_view new_name, std::string_view old_dos_name, OldLink old_link,
                 const FileVersion* read) {
  FileSystem& files = *Services().files;
  std::string from = ResolveDosName(files, new_name);
  bool replacing = false;
  std::string to = ReplacementTarget(files, new_name, old_dos_name, old_link, &replacing);
  const bool checked = read != nullptr && read->id.known;
  if (checked) {
    FileVersion now;
    if (files.VersionAt(to, &now) != kDosOk || !SameVersion(*read, now)) {
      throw ReplacedFileChanged{std::string(old_dos_name)};
    }
  }
  int err = files.Replace(from, to);
  if (err != kDosOk) FailFileOperation(err, "renaming", new_name, old_dos_name);
  NoteDirectoryChanged(to);
  // A rename onto the file itself (another spelling of its name, another
  // link to it) leaves both names in place. A help source checked above is
  // the file that was read, never the work file, which no include may name.
  if (checked || files.Kind(from) == PathKind::kNone) NoteFileRemoved(files, from);
  if (!replacing) NoteFileCreated(files, to);
}

int NameWorkFile(FileSystem& files, int handle, std::string_view dos_name, std::string* path) {
  bool existed = false;
  *path = ResolveDosName(files, dos_name, &existed);
  const int err = files.NameUnnamed(handle, *path);
  if (err != kDosOk) return err;
  if (!existed) NoteFileCreated(files, *path);
  NoteDirectoryChanged(*path);
  return kDosOk;
}

namespace {

// Marks the run as finishing a replacement for as long as it lives.
class SettlingScope {
 public:
  SettlingScope() : was_(Replacements().settling) { Replacements().settling = true; }
  ~SettlingScope() { Replacements().settling = was_; }
  SettlingScope(const SettlingScope&) = delete;
  SettlingScope& operator=(const SettlingScope&) = delete;

 private:
  bool was_;
};

// True when the first replacement under way is there to be finished (none
// failed).
bool FirstToSettle() {
  const std::deque<Replacement>& under_way = Replacements().under_way;
  return !under_way.empty() && under_way.front().step != ReplacementStep::kFailed;
}

// Ends the run at a failed step of replacement `r`: its work file is closed
// and, when it has no name yet, left under the work file's name, as a run
// that syncs at once leaves it.
[[noreturn]] void FailReplacement(Replacement& r, int err, const char* operation,
                                  std::string_view rewrite_of, std::string_view target = {}) {
  FileSystem& files = *Services().files;
  if (r.unnamed && NameWorkFile(files, r.handle, r.dos_name, &r.path) == kDosOk) r.unnamed = false;
  files.Close(r.handle);  // the file is given up: its close tells nothing more
  r.handle = -1;
  r.step = ReplacementStep::kFailed;
  FailFileOperation(err, operation, r.dos_name, target, rewrite_of);
}

// Finishes the first replacement under way (FirstToSettle): waits for its
// writes and sync, names, closes and renames it. A failure ends the run and
// leaves the record failed, first, until the next run forgets it.
void SettleFirst() {
  RunReplacements& run = Replacements();
  Replacement& r = run.under_way.front();
  SettlingScope settling;
  FileSystem& files = *Services().files;
  int err = files.FinishWrite(r.handle);
  if (err != kDosOk) FailReplacement(r, err, "writing", r.rewrite_of);
  err = files.FinishSync(r.handle);
  if (err != kDosOk) FailReplacement(r, err, "syncing", r.rewrite_of);
  r.step = ReplacementStep::kSynced;
  // The old file's attributes (and the refusal of a read-only one) come
  // now that no write holds the file: the writing thread and this one never
  // wait for each other on it.
  err = files.CopyAttributes(r.old_path, r.handle);
  if (err != kDosOk) FailReplacement(r, err, "renaming", {}, r.old_dos_name);
  if (r.unnamed) {
    // Named as late as this, it was made as a run that syncs at once makes
    // it: a failure is its creation's.
    err = NameWorkFile(files, r.handle, r.dos_name, &r.path);
    if (err != kDosOk) FailReplacement(r, err, "creating", {});
    r.unnamed = false;
  }
  r.step = ReplacementStep::kNamed;
  err = files.Close(r.handle);
  r.handle = -1;
  if (err != kDosOk) {
    r.step = ReplacementStep::kFailed;
    FailFileOperation(err, "closing", r.dos_name, {}, r.rewrite_of);
  }
  r.step = ReplacementStep::kClosed;
  // A refused or failed rename, or a help source changed since it was read,
  // ends the run: the record stays failed until the next run forgets it.
  r.step = ReplacementStep::kFailed;
  ReplaceFile(r.path, r.old_dos_name, OldLink::kReplaceTarget, &r.read);
  run.under_way.pop_front();  // renamed: done
}

// What a file system calls when a write to `handle` finds no room: the
// replacements under way before that file's are finished, so that the old
// files they replace are freed, as a run that finished each at once has
// freed them by now. None while one is being finished.
void MakeRoomForRun(int handle) {
  RunReplacements& run = Replacements();
  if (run.settling) return;
  while (FirstToSettle() && run.under_way.front().handle != handle) SettleFirst();
}

}  // namespace

void LeaveUnderWay(Replacement replacement) {
  RunReplacements& run = Replacements();
  run.under_way.push_back(std::move(replacement));
  // An early end of the run finishes them first, and makes the file a
  // writer waits to make (a no-op once both are done); so does a write that
  // finds the disk full.
  SetSettleBeforeRunEnd(&SettleAllReplacements);
  SetRoomMaker(&MakeRoomForRun);
  // The oldest go as soon as they are done, and make room for the newest.
  FileSystem& files = *Services().files;
  while (FirstToSettle() && (run.under_way.size() > kMaxReplacementsUnderWay ||
                             files.WorkDone(run.under_way.front().handle))) {
    SettleFirst();
  }
}

void SettleReplace() {
  while (FirstToSettle()) SettleFirst();
}

void SettleReplacementOf(FileSystem& files, const std::string& path) {
  RunReplacements& run = Replacements();
  if (!FirstToSettle()) return;
  FileIdentity id;
  files.Identify(path, &id);
  size_t last = run.under_way.size();
  for (size_t i = 0; i < run.under_way.size(); ++i) {
    const Replacement& r = run.under_way[i];
    if (path == r.old_path || SameFile(id, r.old_id)) last = i;
  }
  if (last == run.under_way.size()) return;
  for (size_t settled = 0; settled <= last && FirstToSettle(); ++settled) SettleFirst();
}

void SettleAllReplacements() {
  RunReplacements& run = Replacements();
  // Until every rename is done, the work file's name is taken: a writer
  // waiting to make or name its file under it never does if a step fails.
  std::function<void()> make = std::move(run.make_waiting);
  run.make_waiting = nullptr;
  SettleReplace();
  if (!run.under_way.empty()) return;
  if (make) make();
}

void ForgetReplacements() {
  RunReplacements& run = Replacements();
  run.make_waiting = nullptr;
  FileSystem& files = *Services().files;
  {
    const SettlingScope settling;  // a full disk met here finishes nothing
    for (Replacement& r : run.under_way) {
      if (r.handle < 0) continue;
      files.FinishWrite(r.handle);
      files.Close(r.handle);
    }
  }
  run.under_way.clear();
  run.settling = false;
  run.changed_directories.clear();
}

void NoteDirectoryChanged(const std::string& path) {
  Replacements().changed_directories.insert(DirectoryOf(path));
}

void SyncChangedDirectories() {
  SettleReplace();
  FileSystem& files = *Services().files;
  const std::set<std::string> dirs = std::move(Replacements().changed_directories);
  Replacements().changed_directories.clear();
  for (const std::string& dir : dirs) {
    int err = files.SyncDirectory(dir);
    if (err != kDosOk) FailFileOperation(err, "syncing", dir.empty() ? "." : dir);
  }
}

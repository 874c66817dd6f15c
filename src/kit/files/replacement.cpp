// The replacement of a file by its rewrite, and the one that goes on behind
// the walk.
#include "kit/files/replacement.h"

#include <utility>

#include "kit/files/dos_name.h"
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
  if (read != nullptr && read->id.known) {
    FileVersion now;
    if (files.VersionAt(to, &now) != kDosOk || !SameVersion(*read, now)) {
      throw ReplacedFileChanged{std::string(old_dos_name)};
    }
  }
  int err = files.Replace(from, to);
  if (err != kDosOk) FailFileOperation(err, "renaming", new_name, old_dos_name);
  NoteDirectoryChanged(to);
  // A rename onto the file itself (another spelling of its name, another
  // link to it) leaves both names in place.
  if (files.Kind(from) == PathKind::kNone) NoteFileRemoved(files, from);
  if (!replacing) NoteFileCreated(files, to);
}

void LeaveUnderWay(Replacement replacement) {
  Replacements().under_way = std::move(replacement);
  // An early end of the run finishes it first, and makes the file a writer
  // waits to make (a no-op once both are done).
  SetSettleBeforeRunEnd(&SettleAllReplacements);
}

void SettleReplace() {
  RunReplacements& run = Replacements();
  if (!run.under_way || run.under_way->step == ReplacementStep::kFailed) return;
  Replacement& r = *run.under_way;
  // Until the rename is done, the work file's name is taken: a writer
  // waiting to make its file under it never makes it if a step fails.
  std::function<void()> make_next = std::move(run.make_waiting);
  run.make_waiting = nullptr;
  FileSystem& files = *Services().files;
  int err = files.FinishWrite(r.handle);
  const char* failed = "writing";
  if (err == kDosOk) {
    err = files.FinishSync(r.handle);
    failed = "syncing";
  }
  if (err != kDosOk) {
    files.Close(r.handle);  // the file is given up: its close tells nothing more
    r.handle = -1;
    r.step = ReplacementStep::kFailed;
    FailFileOperation(err, failed, r.dos_name, {}, r.rewrite_of);
  }
  r.step = ReplacementStep::kSynced;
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
  run.under_way.reset();  // renamed: done
  run.make_waiting = std::move(make_next);
}

void SettleReplacementOf(FileSystem& files, const std::string& path) {
  const std::optional<Replacement>& r = Replacements().under_way;
  if (!r || r->step == ReplacementStep::kFailed) return;
  FileIdentity id;
  files.Identify(path, &id);
  if (path == r->old_path || SameFile(id, r->old_id)) SettleReplace();
}

void SettleAllReplacements() {
  SettleReplace();
  RunReplacements& run = Replacements();
  if (run.make_waiting) run.make_waiting();
}

void ForgetReplacements() {
  RunReplacements& run = Replacements();
  run.make_waiting = nullptr;
  if (run.under_way && run.under_way->handle >= 0) {
    FileSystem& files = *Services().files;
    files.FinishWrite(run.under_way->handle);
    files.Close(run.under_way->handle);
  }
  run.under_way.reset();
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

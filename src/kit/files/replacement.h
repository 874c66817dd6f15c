// The life of a file that the run replaces. A work file is made (always a
// new file, mode 0600), written, given the old file's attributes once its
// rename will be attempted, put on stable storage, closed and renamed over
// the old name in one step; the directory is synced before the run ends
// with 0. A help source's replacement may go on behind the walk (its sync
// on a helper thread): it is then one Replacement among a few under way,
// finished in include order, each before anything that must find its help
// source replaced. The work file of each may be an unnamed file that gets
// its name just before its rename, so that several are on their way at
// once.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "kit/files/file_system.h"

/// What ReplaceFile does when the old name is a symbolic link.
enum class OldLink {
  kReplaceTarget,  // a help source: the file the link leads to is replaced, the link stays
  kRefuse,         // one of the run's own files: access denied (5)
};

/// Where a replacement that goes on behind the walk stands.
enum class ReplacementStep {
  kSyncing,  // the work file's last writes and its sync are under way on the writing thread
  kSynced,   // written and on stable storage: to be named (if unnamed), closed and renamed
  kNamed,    // under the work file's name: to be closed and renamed
  kClosed,   // closed: to be renamed
  kRenamed,  // the new text stands under the old name; the record is done
  kFailed,   // a step failed: the run ends with that step's report
};

/// A help source on its way to replace its old text, left under way by
/// TextWriter::CloseAndReplace.
struct Replacement {
  ReplacementStep step = ReplacementStep::kSyncing;
  const void* writer = nullptr;  // the writer that left it, which makes its next file after it
  int handle = -1;               // the work file's, open until kClosed
  bool unnamed = false;          // made by CreateUnnamed: named at `path` before its close
  std::string path;              // the work file's host path
  std::string dos_name;          // the work file's DOS name, for a failure's report
  std::string rewrite_of;        // the help source, as the reports name it
  std::string old_dos_name;      // the help source as included
  std::string old_path;          // the file the rename puts it over
  FileIdentity old_id;
  FileVersion read;  // the help source as it was read: the rename checks it still is
};

/// How many help sources may be on their way at once, read and written
/// but not yet renamed.
constexpr size_t kMaxReplacementsUnderWay = 8;

/// The run's replacements: run state, emptied by ForgetReplacements.
struct RunReplacements {
  /// The replacements under way behind the walk, in include order: each is
  /// finished before the next, and a failed one stays first.
  std::deque<Replacement> under_way;
  /// Gives the file of the writer that waits for `under_way` its name: it
  /// makes its next work file (TextWriter::Create while the name was taken)
  /// or names the unnamed one it writes; empty when none waits.
  std::function<void()> make_waiting;
  /// True while a replacement is being finished: a room maker called from
  /// within finishes none.
  bool settling = false;
  /// The directories in which a file was created or replaced, to be synced.
  std::set<std::string> changed_directories;
};

/// The run's replacements.
RunReplacements& Replacements();

/// Deletes `dos_name`.
void DeleteFile(std::string_view dos_name);

/// Puts the closed file `new_name` in the place of `old_dos_name` in one
/// atomic rename; the file keeps the old one's real name. A failure is
/// reported as renaming "`new_name`" to "`old_dos_name`". The directory of
/// the replaced file is synced by SyncChangedDirectories. With `read` (the
/// version of the old file that the new text was made from) the name must
/// still lead to that version, unchanged: else nothing is renamed and
/// ReplacedFileChanged is thrown.
void ReplaceFile(std::string_view new_name, std::string_view old_dos_name,
                 OldLink old_link = OldLink::kReplaceTarget, const FileVersion* read = nullptr);

/// The host path that a replacement of `old_dos_name` by `new_name` renames
/// onto; `*found` as ResolveDosName gives it. A link under the old name is
/// followed or, for kRefuse, ends the run with access denied.
std::string ReplacementTarget(FileSystem& files, std::string_view new_name,
                              std::string_view old_dos_name, OldLink old_link, bool* found);

/// Gives the unnamed work file `handle` the name `dos_name` (resolved the
/// DOS way; `*path` its host path): a leftover under it is removed first.
/// 0 or the DOS error of the naming.
int NameWorkFile(FileSystem& files, int handle, std::string_view dos_name, std::string* path);

/// Takes the replacement that CloseAndReplace leaves under way (its sync
/// started) behind those under way already: the run settles it before it
/// ends. The oldest are finished first when they are done, or when
/// kMaxReplacementsUnderWay are under way.
void LeaveUnderWay(Replacement replacement);

/// Finishes every replacement under way, in order: waits for its writes and
/// sync, names an unnamed work file, closes it and renames it over the help
/// source. A failure is reported as CloseForReplacing and ReplaceFile report
/// it (a naming as the creation of the work file), and the replacements
/// behind it are never finished. Done before anything that must find the
/// help sources replaced: the directory syncs, a pause of the run and its
/// early end.
void SettleReplace();
/// Finishes the replacements under way up to the one of the file that
/// `path` names (by name or identity), if any, so that a reader gets the
/// new text.
void SettleReplacementOf(FileSystem& files, const std::string& path);
/// SettleReplace, then gives the file that a writer waits to make or name
/// its name (empty), so that the files are those of a run that replaces
/// each help source before it reads the next: at the end of the walk and
/// before an early end.
void SettleAllReplacements();
/// Drops the replacements left under way without finishing them, the file a
/// writer waits to make and the directories to sync (run start).
void ForgetReplacements();

/// Notes that a file was created or replaced in the directory of `path`.
void NoteDirectoryChanged(const std::string& path);
/// Syncs, each once, every directory in which a file was created or replaced
/// since ForgetReplacements (SettleReplace first), so that the names stand
/// after a power cut; a failure is reported as syncing the directory and
/// ends the run.
void SyncChangedDirectories();

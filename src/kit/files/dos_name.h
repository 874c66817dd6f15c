// DOS file names on a POSIX file system: a backslash separates directories and
// a name with no exact match finds the entry whose name matches without
// regard to letter case, component by component.
//
// The names of a directory are read once and kept for the later misses in it
// (one directory read per directory, not per miss), until
// ForgetDirectoryListings. The kit's own create, delete and replace keep the
// kept names true; a file that another process creates, deletes or renames in
// the meantime may be missed when it is asked for in another letter case than
// its own (its exact name is always found).
//
// While a CurrentDirectoryKept lives (a run), the look-ups of host paths are
// kept too: each path is looked up once, however often a name leads to it,
// and each directory on the way once for all the names below it. The kit's
// own create, delete and replace keep them true (a look-up that failed is
// never kept); a file that another process creates, deletes or puts in the
// place of another meanwhile is seen by what opens, locks or checks the file
// itself, not by the look-ups.
#pragma once

#include <string>
#include <string_view>

#include "kit/files/file_system.h"

/// The host path for `dos_name`: "\" and "/" both separate, a leading one
/// makes the path absolute; every component that has no exact match is
/// replaced by an existing case-insensitive match (ASCII and the code page 437
/// case map; the lowest name when several match). Components that match
/// nothing are kept as written (so a new file is created under the name given),
/// "." and ".." are kept. A drive prefix such as C: is kept and so not found.
std::string ResolveDosName(FileSystem& files, std::string_view dos_name);
/// The same; `*found` tells whether the last component named an existing
/// entry (exactly or in another letter case; "." and ".." count as found).
std::string ResolveDosName(FileSystem& files, std::string_view dos_name, bool* found);

/// The identity (FileSystem::Identify) of the file that `dos_name` resolves
/// to: the look-up of its last component gives it where that look-up was of
/// the very path ResolveDosName gives; that path is identified anew otherwise
/// (a match in another letter case, a name ending in "\", "." or "..").
FileIdentity IdentifyDosName(FileSystem& files, std::string_view dos_name);

/// True when `name`, resolved the DOS way through Services().files, names
/// something that exists and is not a directory (a named pipe counts); false
/// for the empty name, and for a name whose look-up failed (for a caller
/// that drops its work on any trouble).
bool FileExists(std::string_view name);
/// FileExists for the run's checks of its files: a look-up on the way that
/// fails for another reason than "no such file" (an I/O error) ends the run
/// with that error's report (FailFileOperation, "finding" `name`).
bool FileFound(std::string_view name);

/// Drops every kept directory listing and look-up (run start). Listings are also kept
/// apart by FileSystem (a different one drops them) and by current directory.
void ForgetDirectoryListings();
/// Tells the kept listings that the file at host path `path` (as
/// ResolveDosName gave it, not found) has just been created through `files`.
/// A file created or replaced in the place of one that ResolveDosName found
/// changes no name and needs no note.
void NoteFileCreated(FileSystem& files, const std::string& path);
/// The same for a file that has just been deleted (or renamed away).
void NoteFileRemoved(FileSystem& files, const std::string& path);

/// While one lives, the current directory that keeps relative listings apart
/// is read once, when a name first needs it, and kept, and so are the
/// look-ups of paths: for a stretch of work in which the process does not
/// change directory, such as a run. They nest; the last one gone, the
/// directory is read and every path looked up for every name again.
class CurrentDirectoryKept {
 public:
  CurrentDirectoryKept();
  ~CurrentDirectoryKept();
  CurrentDirectoryKept(const CurrentDirectoryKept&) = delete;
  CurrentDirectoryKept& operator=(const CurrentDirectoryKept&) = delete;
};

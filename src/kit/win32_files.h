// Win32 file helpers: host paths (code page 437 bytes) as wide names, and the
// file operations of a Windows machine beyond the FileSystem interface.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

/// The wide name of host path `path`: each byte as its code page 437 glyph,
/// "/" as "\".
std::wstring WidePath(std::string_view path);

/// The code page 437 bytes of a wide text from the system (a command-line
/// word, a file name); a character that the code page lacks becomes "?".
std::string NarrowText(std::wstring_view text);

/// Of a replaced file's attributes, those its replacement takes over
/// (hidden, system, archive, not indexed); FILE_ATTRIBUTE_NORMAL when none.
DWORD KeptAttributes(DWORD attributes);

/// Puts everything written to the closed file `path` on stable storage
/// (FlushFileBuffers); 0 or a DOS error number.
int FlushFileToDisk(const std::wstring& path);

/// True when `file` is an open ordinary disk file: no directory, device,
/// pipe, console or reparse point (a link).
bool IsDiskFile(HANDLE file);

/// Creates or truncates `path` for one of the run's own files without
/// following a link or junction under that name: a reparse point, directory,
/// device or read-only file there is error 5. 0 or a DOS error number.
int CreateRunFile(const std::string& path, HANDLE* file);

/// A run's hold on a directory.
struct DirectoryLock {
  HANDLE directory = INVALID_HANDLE_VALUE;  // open without delete sharing
  HANDLE mutex = nullptr;                   // named after the directory's identity
  bool held_elsewhere = false;              // another run holds the directory
};

/// Takes the directory `dir` ("" the current one) for this run: at most one
/// process at a time holds a directory, by whatever path it is named; the
/// hold ends with UnlockDirectory or with the process. Error 5 with
/// `held_elsewhere` set when another process holds it.
int LockDirectory(const std::string& dir, DirectoryLock* lock);
void UnlockDirectory(DirectoryLock* lock);

/// Gives file `to` the group and access list of file `from`, and its owner
/// where the running user may set it. 0 or a DOS error number.
int CopySecurity(const std::wstring& from, const std::wstring& to);

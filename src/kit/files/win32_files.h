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
/// `*exact`, when given, tells whether every character had a byte.
std::string NarrowText(std::wstring_view text, bool* exact = nullptr);

/// Of a replaced file's attributes, those its replacement takes over
/// (hidden, system, archive, not indexed); FILE_ATTRIBUTE_NORMAL when none.
DWORD KeptAttributes(DWORD attributes);

/// True when `file` is an open ordinary disk file: no directory, device,
/// pipe, console or reparse point (a link or junction).
bool IsDiskFile(HANDLE file);

/// A run's hold on a directory.
struct DirectoryLock {
  HANDLE directory = INVALID_HANDLE_VALUE;  // open without delete sharing
  HANDLE mutex = nullptr;                   // named after the directory's identity
  DWORD volume = 0;                         // the directory's identity
  ULONGLONG index = 0;
  bool held_elsewhere = false;  // another run holds the directory
};

/// Takes the directory `dir` ("" the current one) for this run: at most one
/// process at a time holds a directory, by whatever path it is named; the
/// hold ends with UnlockDirectory or with the process, however it ends. A
/// directory that `*lock` holds already is kept as it is. 0 with
/// `held_elsewhere` set when another process holds it (nothing is then
/// taken), else 0 or a DOS error number.
int LockDirectory(const std::string& dir, DirectoryLock* lock);
void UnlockDirectory(DirectoryLock* lock);

/// Gives the open file `to` (opened with WRITE_DAC) the access list of file
/// `from` and, where the running user may set them, its group and owner. A
/// file system that keeps no access lists costs nothing. 0 or a DOS error
/// number.
int CopySecurity(const std::wstring& from, HANDLE to);

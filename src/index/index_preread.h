// The index file read into tables of its own on a background thread while
// the status window opens, so that the scan, when the run reaches it, only
// takes what was read. The pre-read shows nothing and reports nothing: on
// any trouble (the file gone, a failed read, a volume above 9, no memory) it
// is dropped, and the scan reads the file itself at its place, with its
// reports.
#pragma once

#include <mutex>
#include <string>

/// Starts reading the index file `dos_name` ahead, unless it does not exist
/// or is one of the run's own files (which the run creates or truncates
/// before its scan), or the file system is not the machine's own (the test
/// file systems are called from one thread only). An earlier pre-read is
/// dropped first.
void StartIndexPreread(const std::string& dos_name);

/// While it lives, no pre-read calls the file system: the run holds it
/// around its own calls until the scan (the file systems keep their state
/// for one caller at a time).
class IndexPrereadPause {
 public:
  IndexPrereadPause();
  IndexPrereadPause(const IndexPrereadPause&) = delete;
  IndexPrereadPause& operator=(const IndexPrereadPause&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

/// For the scan of `dos_name`: waits for its pre-read and, when that read the
/// whole file, makes its entries and multi-object keys the run's and adds
/// its counts to Totals; true then. False when there was none or it could
/// not read the file through; it is dropped either way.
bool AdoptIndexPreread(const std::string& dos_name);

/// Stops any pre-read and gives back all it holds (run end, run state reset).
void DropIndexPreread();

// Reading back, sorting and listing the duplicate records.
#include "dups/sort_duplicates.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dups/duplicate_topics.h"
#include "kit/console.h"
#include "kit/dos_file.h"
#include "kit/dos_name.h"
#include "kit/file_system.h"
#include "kit/platform.h"
#include "kit/run_end.h"
#include "kit/sort_engine.h"
#include "kit/text.h"
#include "run/fatal_error.h"
#include "run/run_state.h"
#include "run/status_display.h"

size_t DuplicateRecordCount = 0;

LargeArray& DuplicateArray() {
  static LargeArray* const array = new LargeArray;
  return *array;
}

namespace {

// TORVANEL.DUP read line by line through a buffer of kTextBufferSize bytes,
// every line whole however long (the text reader keeps only 255 bytes). A
// line ends at CR, CR LF or LF; a byte 0x1A ends the text.
struct RecordReader {
  std::string name;
  int handle = -1;
  std::vector<char> buffer = std::vector<char>(kTextBufferSize);
  size_t position = 0;
  size_t filled = 0;
  bool ended = false;

  ~RecordReader() {
    if (handle >= 0) Services().files->Close(handle);
  }

  void Open(std::string_view dos_name) {
    name = std::string(dos_name);
    FileSystem& files = *Services().files;
    if (int err = files.OpenForRead(ResolveDosName(files, dos_name), &handle)) {
      handle = -1;
      FailFileOperation(err, "opening", name);
    }
  }

  // The next byte, or -1 at the end of the data.
  int Peek() {
    if (position == filled && !ended) {
      size_t got = 0;
      if (int err = Services().files->Read(handle, buffer.data(), buffer.size(), &got)) {
        FailFileOperation(err, "reading", name);
      }
      position = 0;
      filled = got;
      ended = got == 0;
    }
    if (position == filled) return -1;
    return static_cast<unsigned char>(buffer[position]);
  }

  bool AtEnd() {
    int c = Peek();
    return c < 0 || c == 0x1A;
  }

  std::string ReadLine() {
    std::string line;
    for (;;) {
      int c = Peek();
      if (c < 0 || c == 0x1A) return line;
      ++position;
      if (c == '\n') return line;
      if (c == '\r') {
        if (Peek() == '\n') ++position;
        return line;
      }
      // Take the rest of the buffer up to the next line end in one piece.
      const char* begin = buffer.data() + position - 1;
      const char* end = buffer.data() + filled;
      const char* stop = std::find_if(begin + 1, end,
                                      [](char b) { return b == '\r' || b == '\n' || b == '\x1A'; });
      line.append(begin, stop);
      position = static_cast<size_t>(stop - buffer.data());
    }
  }

  void Close() {
    int h = handle;
    handle = -1;
    if (int err = Services().files->Close(h)) FailFileOperation(err, "closing", name);
  }
};

}  // namespace

DuplicateFields SplitRecord(std::string_view record) {
  return DuplicateFields{NthWord(1, record, "~"), NthWord(2, record, "~"), NthWord(3, record, "~")};
}

bool RecordLess(std::string_view a, std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  if (common > 0) {
    int order = std::memcmp(a.data(), b.data(), common);  // compares unsigned bytes
    if (order != 0) return order < 0;
  }
  return a.size() < b.size();
}

void FeedRecords() {
  std::string record;
  for (size_t k = 1; k <= DuplicateRecordCount; ++k) {
    DuplicateArray().Fetch(k, record);
    if (!SortEngine::Submit(record)) ConsoleWriteLine("no put");
  }
}

void CollectRecords() {
  std::string record;
  for (size_t k = 1; k <= DuplicateRecordCount; ++k) {
    if (!SortEngine::Retrieve(record)) break;
    DuplicateArray().Store(k, record);
  }
}

void WriteDuplicateListing() {
  TextWriter listing(128);
  listing.Create(kDuplicateFileName);
  listing.WriteLine("The following are methods which exist in multiple objects.");
  listing.WriteLine("");
  listing.WriteLine("Object              Method                        Topic Number");
  std::string record;
  std::string line;
  for (size_t k = 1; k <= DuplicateRecordCount; ++k) {
    DuplicateArray().Fetch(k, record);
    DuplicateFields fields = SplitRecord(record);
    line = PadRight(fields.object, 20);
    line += PadRight(fields.method, 30);
    line += PadRight(fields.topic, 10);
    listing.WriteLine(line);
  }
  listing.Close();
}

void SortDuplicates() {
  ShowStatus("Sorting duplicate method references.", kStatusAction);
  ShowStatus(FormatNumber(Totals.DuplicateCount) + " of out " +
                 FormatNumber(Totals.ReferencedCount) + " are duplicate methods.",
             kStatusRemark);
  if (!Options.EmulateMode) ScrollRegionUp(4, 10, 75, 15, 6);

  RecordReader records;
  records.Open(kDuplicateFileName);
  DuplicateArray().Create(static_cast<size_t>(Totals.DuplicateRecordsWritten), 1,
                          kSortSpillFileName, ArrayMemoryAllowance());
  size_t k = 0;
  while (!records.AtEnd()) {
    std::string line = records.ReadLine();
    ++k;
    DuplicateArray().Store(k, line);
  }
  records.Close();
  DuplicateRecordCount = k;

  if (k > 0 &&
      SortEngine::Run(k, FeedRecords, RecordLess, CollectRecords) == SortEngine::kSortNoRoom) {
    FatalError("Out of memory (No room to sort).");
  }
  if (Options.ListDuplicates) {
    WriteDuplicateListing();
  } else {
    DeleteFile(kDuplicateFileName);
  }
  WriteDuplicateTopics();
  DuplicateArray().Release();
}

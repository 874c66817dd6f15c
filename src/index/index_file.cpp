#include "index/index_file.h"

#include <algorithm>
#include <cstdint>

#include "index/index_pipeline.h"
#include "index/index_preread.h"
#include "index/key_table.h"
#include "index/multi_object_keys.h"
#include "kit/files/dos_file.h"
#include "kit/files/dos_name.h"
#include "kit/platform.h"
#include "kit/process/run_end.h"
#include "kit/text/text.h"
#include "state/fatal_error.h"
#include "state/run_state.h"
#include "state/status_display.h"

namespace {

/// The index file open for the scan; closed without a check when the scan
/// ends before it closes it, as a reader is.
struct OpenIndex {
  int handle = -1;
  bool open = false;
  OpenIndex() = default;
  OpenIndex(const OpenIndex&) = delete;
  OpenIndex& operator=(const OpenIndex&) = delete;
  ~OpenIndex() {
    if (open) Services().files->Close(handle);
  }
};

[[noreturn]] void NotRegularIndexFile(const std::string& name) {
  FatalError("Index file \"" + name + "\" is not a regular file.");
}

/// Opens `name` as TextReader::OpenIfRegular does, with its reports (no
/// replacement of a help source can be under way before the scan).
void OpenForScan(const std::string& name, OpenIndex& index) {
  FileSystem& files = *Services().files;
  const std::string path = ResolveDosName(files, name);
  const int err = files.OpenForRead(path, &index.handle);
  if (err == kNotRegularFile) NotRegularIndexFile(name);
  if (err != kDosOk) FailFileOperation(err, "opening", name);
  index.open = true;
}

}  // namespace

void TakeIndexRecord(const IndexRecord& record) {
  if (record.flags & kRecordRepeatedMethod) AddPackedMultiObjectKey(record.method_key);
  if (record.flags & kRecordBadVolume) FatalError("Found volume > 9 in index.");
  Totals.IndexItemCount = static_cast<int32_t>(static_cast<uint32_t>(Totals.IndexItemCount) + 1);
  InsertPackedIndexEntry(record.key, record.volume, record.page);
}

void OpenIndexFile(TextReader& reader) {
  const std::string& name = Files().IndexFileName;
  if (!reader.OpenIfRegular(name)) NotRegularIndexFile(name);
}

void ScanIndexFile() {
  ShowStatus("Scanning index file.", kStatusAction);
  const std::string name = Files().IndexFileName;
  bool exists = false;
  {
    const IndexPrereadPause pause;  // a pre-read may still be reading
    exists = FileFound(name);
  }
  if (!exists) FatalError("Index file \"" + name + "\" not found.");
  if (AdoptIndexPreread(name)) {
    ShowStatus("There are " + FormatNumber(Totals.IndexItemCount) + " topics in the index.",
               kStatusRemark);
    return;
  }

  OpenIndex index;
  OpenForScan(name, index);
  FileSystem& files = *Services().files;
  const uint64_t size = files.SizeOf(index.handle);
  ReserveIndexEntries(IndexEntriesRoomFor(size));
  IndexPipelinePtr pipeline = StartIndexPipeline(files, index.handle, size);
  // Each record waits here for 16 more, as each line waited in the reader's
  // loop: the memory has the table's slot at hand by the time it is taken.
  constexpr size_t kAhead = 16;
  IndexRecord ahead[kAhead];
  size_t first = 0;
  size_t waiting = 0;
  const IndexRecord* records = nullptr;
  size_t count = 0;
  while (NextIndexRecords(*pipeline, &records, &count)) {
    for (size_t i = 0; i < count; ++i) {
      if (waiting == kAhead) {
        TakeIndexRecord(ahead[first]);
        first = (first + 1) % kAhead;
        --waiting;
      }
      ahead[(first + waiting) % kAhead] = records[i];
      PrefetchPackedIndexEntry(records[i].key);
      ++waiting;
    }
  }
  if (const int err = IndexPipelineReadError(*pipeline)) FailFileOperation(err, "reading", name);
  for (; waiting > 0; --waiting, first = (first + 1) % kAhead) TakeIndexRecord(ahead[first]);
  pipeline.reset();
  index.open = false;
  if (const int err = files.Close(index.handle)) FailFileOperation(err, "closing", name);

  ShowStatus("There are " + FormatNumber(Totals.IndexItemCount) + " topics in the index.",
             kStatusRemark);
}

#include "index/index_preread.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>

#include "index/index_pipeline.h"
#include "index/key_table.h"
#include "index/multi_object_keys.h"
#include "index/packed_key_table.h"
#include "kit/files/dos_name.h"
#include "kit/files/file_system.h"
#include "kit/platform.h"
#include "kit/process/run_end.h"
#include "kit/process/worker_thread.h"
#include "state/run_state.h"

namespace {

struct Preread {
  std::string dos_name;
  std::string path;  // resolved on the run's thread
  FileSystem* files = nullptr;
  std::atomic<bool> stop{false};
  std::thread thread;
  // The thread's results, read once it is joined.
  bool complete = false;
  IndexTable table;
  MethodKeySet keys;
  uint32_t items = 0;
  uint16_t new_keys = 0;

  ~Preread() {
    if (thread.joinable()) {
      stop.store(true, std::memory_order_relaxed);
      thread.join();
    }
    FreeIndexTable(table);
  }
};

/// The pre-read's part of the run's state, given back by DropIndexPreread.
struct PrereadState {
  /// Held by the pre-read's thread around each of its calls to the file
  /// system, and by IndexPrereadPause on the run's thread. It is free
  /// whenever no such call or pause is under way, so a reset leaves it as it
  /// is. Declared first: the pre-read below stops before it goes.
  std::mutex file_lock;
  /// The pre-read under way or done, not yet adopted or dropped.
  std::unique_ptr<Preread> current;
};

PrereadState& State() {
  static PrereadState state;
  return state;
}

std::unique_ptr<Preread>& Current() {
  return State().current;
}

std::mutex& FileLock() {
  return State().file_lock;
}

/// The file open on the pre-read's thread, closed through the lock.
struct OpenFile {
  Preread& p;
  int handle = -1;
  bool open = false;
  /// Closes it; false when that failed.
  bool Close() {
    if (!open) return true;
    open = false;
    const std::lock_guard<std::mutex> lock(FileLock());
    return p.files->Close(handle) == kDosOk;
  }
  ~OpenFile() { Close(); }
};

/// Takes the records into the pre-read's tables as the scan takes them into
/// the run's; false at a line that would end the run.
bool Take(Preread& p, const IndexRecord* records, size_t count) {
  constexpr size_t kAhead = 8;  // slots asked for ahead of their insertion
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) PrefetchHomeSlot(p.table.table, records[i + kAhead].key);
    const IndexRecord& record = records[i];
    if ((record.flags & kRecordRepeatedMethod) && AddMethodKey(p.keys, record.method_key)) {
      ++p.new_keys;
    }
    if (record.flags & kRecordBadVolume) return false;
    ++p.items;
    if (!TryInsertIndexEntry(p.table, record.key, record.volume, record.page)) return false;
  }
  return true;
}

/// Reads the whole file into the pre-read's tables; false on any trouble.
bool ReadAhead(Preread& p) {
  OpenFile file{p};
  uint64_t size = 0;
  {
    const std::lock_guard<std::mutex> lock(FileLock());
    if (p.files->OpenForRead(p.path, &file.handle) != kDosOk) return false;
    file.open = true;
    size = p.files->SizeOf(file.handle);
  }
  try {
    ReserveIndexEntriesIn(p.table, IndexEntriesRoomFor(size));
    IndexPipelinePtr pipeline = StartIndexPipeline(*p.files, file.handle, size, &FileLock());
    const IndexRecord* records = nullptr;
    size_t count = 0;
    for (;;) {
      if (p.stop.load(std::memory_order_relaxed)) return false;
      if (!NextIndexRecords(*pipeline, &records, &count)) break;
      if (!Take(p, records, count)) return false;
    }
    if (IndexPipelineReadError(*pipeline) != 0) return false;
  } catch (const std::exception&) {
    return false;  // no memory, or no thread
  }
  return file.Close();
}

}  // namespace

void StartIndexPreread(const std::string& dos_name) {
  DropIndexPreread();
  FileSystem* files = Services().files;
  if (files != &SystemFileSystem()) return;
  if (!FileExists(dos_name) || IsRunFile(dos_name)) return;
  try {
    auto p = std::make_unique<Preread>();
    p->dos_name = dos_name;
    p->path = ResolveDosName(*files, dos_name);
    p->files = files;
    p->table = NewIndexTable();
    Preread* raw = p.get();
    p->thread = StartWorkerThread([raw] { raw->complete = ReadAhead(*raw); });
    Current() = std::move(p);
  } catch (const std::exception&) {
    // No pre-read: the scan reads the file.
  }
}

IndexPrereadPause::IndexPrereadPause() : lock_(FileLock()) {}

bool AdoptIndexPreread(const std::string& dos_name) {
  const std::unique_ptr<Preread> p = std::move(Current());
  if (!p) return false;
  p->thread.join();
  if (!p->complete || p->dos_name != dos_name) return false;
  AdoptIndexTable(p->table);
  AdoptMultiObjectKeys(std::move(p->keys));
  Totals.IndexItemCount =
      static_cast<int32_t>(static_cast<uint32_t>(Totals.IndexItemCount) + p->items);
  Totals.MultiKeyCount = static_cast<uint16_t>(Totals.MultiKeyCount + p->new_keys);
  return true;
}

void DropIndexPreread() {
  Current().reset();  // stops and joins its thread
}

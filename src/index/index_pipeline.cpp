#include "index/index_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <system_error>
#include <thread>

#include "index/index_blocks.h"
#include "kit/process/worker_thread.h"
#include "kit/text/text.h"

namespace {

/// The size of a piece of a block that one worker makes records of at a time.
constexpr size_t kPieceBytes = size_t{32} << 10;
/// The records a piece has room for: lines of 16 bytes on average. The lines
/// of a piece of shorter lines that find no room are made into records by
/// the caller's thread, as many at a time.
constexpr size_t kPieceRecords = 2048;
constexpr size_t kMaxWorkers = 4;
/// A worker for every two pieces of the file, so that a worker pays for its
/// start; a file of less than two pieces is made into records on the
/// caller's thread.
constexpr uint64_t kBytesPerWorker = 2 * kPieceBytes;
constexpr size_t kBlocks = 2;

std::atomic<int> workers_for_testing{-1};

struct Block {
  std::unique_ptr<char[]> bytes;
  IndexBlock view;
  size_t cursor = 0;      // where the next piece begins
  size_t pieces_out = 0;  // pieces handed out and not yet taken back
  bool cutting = false;   // the block read last: pieces are still cut from it
  bool InUse() const { return cutting || pieces_out > 0; }
};

struct Piece {
  Block* block = nullptr;
  size_t from = 0;
  size_t to = 0;
  std::unique_ptr<IndexRecord[]> records;
  ParsedIndexLines parsed;
  bool done = false;  // under the mutex while there are workers
};

void Parse(Piece& piece) {
  const IndexBlock& view = piece.block->view;
  piece.parsed = ParseIndexLines(view.data, piece.from, piece.to, view.end, piece.records.get(),
                                 kPieceRecords);
}

}  // namespace

struct IndexPipeline {
  IndexBlockReader reader;
  Block blocks[kBlocks];
  Block* cutting = nullptr;
  bool read_all = false;

  std::unique_ptr<Piece[]> pieces;
  size_t slots = 0;
  // Pieces numbered in file order: handed out to be made, claimed by a
  // worker, taken back by the caller.
  size_t handed = 0;
  size_t claimed = 0;
  size_t taken = 0;
  // The piece whose records are being given, and where its lines go on
  // when its records ran out of room.
  bool giving = false;
  size_t giving_next = 0;

  char previous_method[kMaxText];
  size_t previous_size = 0;
  bool has_previous = false;

  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable finished;
  bool stop = false;
  size_t waiting_for = SIZE_MAX;
  std::thread threads[kMaxWorkers];
  size_t worker_count = 0;

  Piece& Slot(size_t number) { return pieces[number % slots]; }
};

namespace {

void Work(IndexPipeline& p) {
  std::unique_lock<std::mutex> lock(p.mutex);
  for (;;) {
    p.work.wait(lock, [&p] { return p.stop || p.claimed < p.handed; });
    if (p.stop) return;
    const size_t number = p.claimed++;
    Piece& piece = p.Slot(number);
    lock.unlock();
    Parse(piece);
    lock.lock();
    piece.done = true;
    if (p.waiting_for == number) p.finished.notify_one();
  }
}

/// Hands out pieces while there are free slots, reading blocks as needed.
void HandOut(IndexPipeline& p) {
  while (p.handed - p.taken < p.slots) {
    Block* block = p.cutting;
    if (block != nullptr && block->cursor < block->view.lines_end) {
      const IndexBlock& view = block->view;
      const size_t from = block->cursor;
      size_t to = view.lines_end;
      if (view.lines_end - from > kPieceBytes) {
        to = std::min(NextIndexLineStart(view.data, from + kPieceBytes, view.end), view.lines_end);
      }
      block->cursor = to;
      ++block->pieces_out;
      Piece& piece = p.Slot(p.handed);
      piece.block = block;
      piece.from = from;
      piece.to = to;
      piece.done = false;
      if (p.worker_count == 0) {
        ++p.handed;
        continue;
      }
      {
        const std::lock_guard<std::mutex> lock(p.mutex);
        ++p.handed;
      }
      p.work.notify_one();
      continue;
    }
    if (p.read_all) return;
    Block* free = nullptr;
    for (Block& b : p.blocks) {
      if (!b.InUse()) {
        free = &b;
        break;
      }
    }
    if (free == nullptr) return;
    if (!free->bytes) {
      free->bytes.reset(new char[kIndexBlockBytes]);
      free->view.data = free->bytes.get();
    }
    const bool more =
        ReadIndexBlock(p.reader, block != nullptr ? &block->view : nullptr, free->view);
    if (block != nullptr) block->cutting = false;
    if (!more) {
      p.read_all = true;
      p.cutting = nullptr;
      return;
    }
    free->cursor = free->view.begin;
    free->cutting = true;
    p.cutting = free;
  }
}

void WaitFor(IndexPipeline& p, size_t number) {
  std::unique_lock<std::mutex> lock(p.mutex);
  p.waiting_for = number;
  p.finished.wait(lock, [&p, number] { return p.Slot(number).done; });
  p.waiting_for = SIZE_MAX;
}

/// Gives the records `made` (their first one's repeat flag settled against
/// the method before them); false when there are none.
bool Give(IndexPipeline& p, const ParsedIndexLines& parsed, IndexRecord* made,
          const IndexRecord** records, size_t* count) {
  if (parsed.count == 0) return false;
  if (p.has_previous &&
      SameMethod(parsed.first_method, std::string_view(p.previous_method, p.previous_size))) {
    MarkRepeatedMethod(made[0], parsed.first_method);
  }
  p.previous_size = std::min(parsed.last_method.size(), kMaxText);
  if (p.previous_size > 0)
    std::memcpy(p.previous_method, parsed.last_method.data(), p.previous_size);
  p.has_previous = true;
  *records = made;
  *count = parsed.count;
  return true;
}

}  // namespace

void IndexPipelineDeleter::operator()(IndexPipeline* pipeline) const {
  {
    const std::lock_guard<std::mutex> lock(pipeline->mutex);
    pipeline->stop = true;
  }
  pipeline->work.notify_all();
  for (size_t i = 0; i < pipeline->worker_count; ++i) pipeline->threads[i].join();
  delete pipeline;
}

IndexPipelinePtr StartIndexPipeline(FileSystem& files, int handle, uint64_t size_hint,
                                    std::mutex* file_lock) {
  IndexPipelinePtr p(new IndexPipeline);
  p->reader.files = &files;
  p->reader.handle = handle;
  p->reader.file_lock = file_lock;
  size_t workers = 0;
  if (const int forced = workers_for_testing.load(); forced >= 0) {
    workers = std::min(static_cast<size_t>(forced), kMaxWorkers);
  } else {
    workers = static_cast<size_t>(
        std::min<uint64_t>({size_hint / kBytesPerWorker, ProcessorCount() - 1, kMaxWorkers}));
  }
  p->slots = workers == 0 ? 1 : 3 * workers;
  p->pieces = std::make_unique<Piece[]>(p->slots);
  for (size_t i = 0; i < p->slots; ++i) p->pieces[i].records.reset(new IndexRecord[kPieceRecords]);
  IndexPipeline* raw = p.get();
  for (size_t i = 0; i < workers; ++i) {
    try {
      p->threads[i] = StartWorkerThread([raw] { Work(*raw); });
    } catch (const std::system_error&) {
      break;  // fewer workers, or none: the caller's thread makes the rest
    }
    ++p->worker_count;
  }
  return p;
}

bool NextIndexRecords(IndexPipeline& p, const IndexRecord** records, size_t* count) {
  for (;;) {
    if (p.giving) {
      Piece& piece = p.Slot(p.taken);
      if (p.giving_next < piece.to) {
        // The records given last are done with: their room takes the next.
        const IndexBlock& view = piece.block->view;
        const ParsedIndexLines rest = ParseIndexLines(view.data, p.giving_next, piece.to, view.end,
                                                      piece.records.get(), kPieceRecords);
        p.giving_next = rest.next;
        if (Give(p, rest, piece.records.get(), records, count)) return true;
        continue;
      }
      p.giving = false;
      --piece.block->pieces_out;
      ++p.taken;
    }
    HandOut(p);
    if (p.taken == p.handed) return false;
    Piece& piece = p.Slot(p.taken);
    if (p.worker_count == 0) {
      Parse(piece);
    } else {
      WaitFor(p, p.taken);
    }
    p.giving = true;
    p.giving_next = piece.parsed.next;
    if (Give(p, piece.parsed, piece.records.get(), records, count)) return true;
  }
}

int IndexPipelineReadError(const IndexPipeline& pipeline) {
  return pipeline.reader.error;
}

void SetIndexWorkersForTesting(int workers) {
  workers_for_testing.store(workers);
}

size_t IndexPipelineWorkersForTesting(const IndexPipeline& pipeline) {
  return pipeline.worker_count;
}

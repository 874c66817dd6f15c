// The records of an open index file in file order. The file is read in
// blocks (index_blocks.h) on the calling thread; the lines of each block are
// made into records in pieces of about 32 KB, on worker threads for a large
// file, a few pieces ahead of the caller. At most two blocks and a few pieces
// are held at a time, whatever the size of the file. The workers make no
// allocation and call nothing outside the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "index/index_records.h"
#include "kit/files/file_system.h"

struct IndexPipeline;
struct IndexPipelineDeleter {
  void operator()(IndexPipeline* pipeline) const;
};
/// Joins the workers when it goes.
using IndexPipelinePtr = std::unique_ptr<IndexPipeline, IndexPipelineDeleter>;

/// Reads the open file `handle` of `files`, `size_hint` bytes long as far as
/// is known. `file_lock`, when given, is held around every call to `files`.
/// Workers are started for a file large enough to pay for them, as the
/// machine allows; without them the records are made on the calling thread.
IndexPipelinePtr StartIndexPipeline(FileSystem& files, int handle, uint64_t size_hint,
                                    std::mutex* file_lock = nullptr);

/// The next records, in file order, with their repeat flags set; they hold
/// until the next call. False when no record follows: at the end of the
/// text, or at a read that failed (IndexPipelineReadError). Only the calling
/// thread of StartIndexPipeline may call it.
bool NextIndexRecords(IndexPipeline& pipeline, const IndexRecord** records, size_t* count);

/// The DOS error number of the read that ended the records, 0 when the text
/// ended.
int IndexPipelineReadError(const IndexPipeline& pipeline);

/// Makes every pipeline start `workers` workers whatever the file's size
/// (0: none); a negative number gives the choice back to the pipeline.
void SetIndexWorkersForTesting(int workers);
/// The number of workers `pipeline` started.
size_t IndexPipelineWorkersForTesting(const IndexPipeline& pipeline);

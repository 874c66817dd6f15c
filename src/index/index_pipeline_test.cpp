#include "index/index_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/process/worker_thread.h"
#include "test_support/index_texts.h"
#include "test_support/memory_file_system.h"

namespace {

/// The records of `text` in the order given, and the workers that made them.
std::vector<IndexRecord> RecordsOf(const std::string& text, int workers, size_t* started) {
  MemoryFileSystem files;
  files.files["I.IDX"] = text;
  int handle = -1;
  EXPECT_EQ(files.OpenForRead("I.IDX", &handle), 0);
  SetIndexWorkersForTesting(workers);
  IndexPipelinePtr pipeline = StartIndexPipeline(files, handle, text.size());
  SetIndexWorkersForTesting(-1);
  *started = IndexPipelineWorkersForTesting(*pipeline);
  std::vector<IndexRecord> all;
  const IndexRecord* records = nullptr;
  size_t count = 0;
  while (NextIndexRecords(*pipeline, &records, &count))
    all.insert(all.end(), records, records + count);
  EXPECT_EQ(IndexPipelineReadError(*pipeline), 0);
  return all;
}

bool Same(const IndexRecord& a, const IndexRecord& b) {
  return a.key == b.key && a.page == b.page && a.volume == b.volume && a.flags == b.flags &&
         (!(a.flags & kRecordRepeatedMethod) || a.method_key == b.method_key);
}

// Workers make the records that the caller's thread makes, in file order,
// with the repeat flags across the pieces; they start when asked and for a
// file of more than two pieces, as the machine allows.
TEST(IndexPipelineTest, WorkersGiveTheRecordsInFileOrder) {
  const std::string text = IndexFiller(kIndexBlockBytes * 5 / 2, 9);
  size_t started = 0;
  const std::vector<IndexRecord> alone = RecordsOf(text, 0, &started);
  EXPECT_EQ(started, 0u);
  const std::vector<IndexRecord> shared = RecordsOf(text, 3, &started);
  EXPECT_EQ(started, 3u);
  ASSERT_EQ(shared.size(), alone.size());
  EXPECT_GT(std::count_if(alone.begin(), alone.end(),
                          [](const IndexRecord& r) { return r.flags & kRecordRepeatedMethod; }),
            1000);
  for (size_t i = 0; i < alone.size(); ++i)
    ASSERT_TRUE(Same(shared[i], alone[i])) << "record " << i;

  RecordsOf(text.substr(0, 60000), -1, &started);
  EXPECT_EQ(started, 0u) << "a file of less than two pieces";
  RecordsOf(text, -1, &started);
  EXPECT_EQ(started, std::min<size_t>(4, ProcessorCount() - 1));
}

}  // namespace

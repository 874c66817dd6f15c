#include "index/index_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/files/dos_file.h"
#include "kit/process/run_end.h"
#include "kit/text/text.h"
#include "test_support/faulty_file_system.h"
#include "test_support/index_texts.h"
#include "test_support/memory_files_scope.h"
#include "test_support/platform_scope.h"

namespace {

/// Memory files whose reads give at most `cap` bytes at a time, the way a
/// file system may.
class ShortReads : public MemoryFileSystem {
 public:
  size_t cap = SIZE_MAX;
  int Read(int handle, char* buffer, size_t size, size_t* got) override {
    return MemoryFileSystem::Read(handle, buffer, std::min(size, cap), got);
  }
};

/// The reads asked for, in order, and how each went.
struct Reads {
  std::vector<FileOpRecord> log;
  long operations = 0;  // of those that can fail: the open, the reads, the close
};

/// The sizes of the reads asked for, and their results.
std::vector<std::pair<size_t, int>> Asked(const Reads& reads) {
  std::vector<std::pair<size_t, int>> asked;
  for (const FileOpRecord& r : reads.log) {
    if (r.op == FileOp::kRead) asked.emplace_back(r.size, r.result);
  }
  return asked;
}

class IndexBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override { Services().files = &files_; }

  /// The lines of the file as TextReader::NextLine gives them, up to a read
  /// that fails (operation `fail_at` of the file system, 0 for none).
  std::vector<std::string> ReaderLines(long fail_at, Reads* reads) {
    FaultyFilesScope faults;
    faults.files.FailOperation(fail_at, kDosReadFault);
    std::vector<std::string> lines;
    try {
      TextReader reader(kLargeBufferSize);
      reader.Open(name_);
      std::string_view line;
      while (reader.NextLine(&line)) lines.emplace_back(line);
      reader.Close();
    } catch (const RunEnd&) {
    }
    reads->log = faults.files.Log();
    reads->operations = faults.files.Operations();
    return lines;
  }

  /// The same lines as the blocks hold them: each line is its first 255
  /// bytes up to its line stop.
  std::vector<std::string> BlockLines(long fail_at, Reads* reads, int* error) {
    FaultyFilesScope faults;
    faults.files.FailOperation(fail_at, kDosReadFault);
    std::vector<std::string> lines;
    int handle = -1;
    EXPECT_EQ(faults.files.OpenForRead(name_, &handle), 0);
    IndexBlockReader reader;
    reader.files = &faults.files;
    reader.handle = handle;
    std::unique_ptr<char[]> bytes[2] = {std::make_unique<char[]>(kIndexBlockBytes),
                                        std::make_unique<char[]>(kIndexBlockBytes)};
    IndexBlock blocks[2];
    blocks[0].data = bytes[0].get();
    blocks[1].data = bytes[1].get();
    const IndexBlock* previous = nullptr;
    for (int i = 0; ReadIndexBlock(reader, previous, blocks[i % 2]); ++i) {
      const IndexBlock& block = blocks[i % 2];
      EXPECT_LE(block.lines_end, block.end);
      for (size_t at = block.begin; at < block.lines_end;) {
        const size_t stop = at + FindLineStop(block.data + at, block.end - at);
        lines.emplace_back(block.data + at, std::min(stop - at, kMaxText));
        at = NextIndexLineStart(block.data, at, block.end);
      }
      previous = &block;
    }
    *error = reader.error;
    if (reader.error == 0) faults.files.Close(handle);
    reads->log = faults.files.Log();
    reads->operations = faults.files.Operations();
    return lines;
  }

  /// Puts `text` in a file of its own (the memory files keep what a name
  /// held when it was first opened).
  void UseText(const std::string& text) {
    name_ = "I";
    name_ += std::to_string(++files_made_);
    name_ += ".IDX";
    files_.files[name_] = text;
  }

  PlatformScope platform_;
  ShortReads files_;
  std::string name_;
  int files_made_ = 0;
};

// The blocks hold the lines that the reader gives, cut where its reads fall,
// with the very reads it asks for; a failing read ends the blocks after the
// lines the reader gave before that read.
TEST_F(IndexBlocksTest, BlocksHoldTheReadersLinesWithItsReads) {
  for (const size_t cap : {SIZE_MAX, size_t{700000}, size_t{100}}) {
    files_.cap = cap;
    for (const IndexTextCase& c : IndexTextCases()) {
      if (cap == 100 && c.text.size() > 3 * kIndexBlockBytes) continue;
      SCOPED_TRACE(c.what + ", reads of at most " + std::to_string(cap) + " bytes");
      UseText(c.text);
      Reads reader_reads;
      const std::vector<std::string> want = ReaderLines(0, &reader_reads);
      Reads block_reads;
      int error = 0;
      const std::vector<std::string> got = BlockLines(0, &block_reads, &error);
      EXPECT_EQ(error, 0);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i;
      ASSERT_EQ(Asked(block_reads), Asked(reader_reads));
      if (cap != SIZE_MAX) continue;
      // Each read failing in turn.
      for (long n = 2; n < reader_reads.operations; ++n) {
        SCOPED_TRACE("operation " + std::to_string(n) + " failing");
        Reads failed_reader;
        const std::vector<std::string> before = ReaderLines(n, &failed_reader);
        Reads failed_blocks;
        const std::vector<std::string> blocks_before = BlockLines(n, &failed_blocks, &error);
        EXPECT_EQ(error, kDosReadFault);
        EXPECT_EQ(blocks_before, before);
        EXPECT_EQ(Asked(failed_blocks), Asked(failed_reader));
      }
    }
  }
}

TEST(IndexLineStartTest, LineStartsFollowEachLineEnd) {
  struct Case {
    std::string data;
    size_t from;
    size_t start;
  };
  const Case cases[] = {
      {"ab\r\ncd", 0, 4},   {"ab\rcd", 0, 3}, {"ab\ncd", 0, 3}, {"ab\n\rcd", 0, 3},
      {"ab\r\ncd", 3, 4},   {"abcd", 0, 4},   {"ab\r", 0, 3},   {"ab\x1A\r\n", 0, 5},
      {"a\r\n\r\nb", 1, 3}, {"\r\n", 0, 2},   {"ab\r\n", 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data + " from " + std::to_string(c.from));
    EXPECT_EQ(NextIndexLineStart(c.data.data(), c.from, c.data.size()), c.start);
  }
}

}  // namespace

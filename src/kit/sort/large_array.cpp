// The kit's large array.
#include "kit/sort/large_array.h"

#include <algorithm>
#include <stdexcept>

#include "kit/files/dos_name.h"
#include "kit/files/file_system.h"
#include "kit/platform.h"
#include "kit/process/run_end.h"

namespace {

size_t& Allowance() {
  static size_t allowance = size_t{64} << 20;
  return allowance;
}

// The cache of the spill file (its read window and its write buffer) follows
// the allowance within these bounds.
constexpr size_t kMinCache = 64;
constexpr size_t kMaxCache = size_t{1} << 20;
// Bytes skipped on the way to a value are read in pieces of at least this size.
constexpr size_t kSkipChunk = size_t{64} << 10;

// Looked up at each call and not held by an array, so the services must still exist when an array
// with an open handle is destroyed.
FileSystem& Files() {
  return *Services().files;
}

}  // namespace

size_t ArrayMemoryAllowance() {
  return Allowance();
}

void SetArrayMemoryAllowance(size_t bytes) {
  Allowance() = bytes;
}

// Close errors are dropped because FailFileOperation throws RunEnd, and an exception leaving a
// destructor terminates the program; this may run while a RunEnd is already on its way out.
LargeArray::~LargeArray() {
  if (write_handle_ >= 0) Files().Close(write_handle_);
  if (read_handle_ >= 0) Files().Close(read_handle_);
}

// Swapping with empty temporaries gives the memory back, which clear() need not do. The name,
// allowance, cache size and delete flag stay as they were; Create sets them right after.
void LargeArray::Reset() {
  if (write_handle_ >= 0) Files().Close(write_handle_);
  if (read_handle_ >= 0) Files().Close(read_handle_);
  write_handle_ = -1;
  read_handle_ = -1;
  std::vector<Extent>().swap(extents_);
  std::string().swap(memory_);
  std::string().swap(write_buffer_);
  std::string().swap(window_);
  dead_bytes_ = 0;
  spilled_ = false;
  spill_path_.clear();
  flushed_ = 0;
  read_position_ = 0;
  window_start_ = 0;
}

void LargeArray::Create(size_t rows, size_t columns, std::string_view spill_name,
                        size_t heap_allowance, bool delete_spill_on_release) {
  Reset();
  extents_.resize(rows * columns);
  spill_name_ = std::string(spill_name);
  allowance_ = heap_allowance;
  delete_on_release_ = delete_spill_on_release;
  // An allowance of 10 gives a 64-byte cache, 5000 gives 5000 bytes and 64 MiB gives 1 MiB.
  cache_size_ = std::clamp(heap_allowance, kMinCache, kMaxCache);
}

void LargeArray::Store(size_t element, std::string_view value) {
  if (element == 0) throw std::out_of_range("LargeArray element 0");
  if (element > extents_.size()) extents_.resize(element);
  // Taken after the resize, which may move the vector. Compact and Spill change no entry's place,
  // so the reference holds to the end.
  Extent& extent = extents_[element - 1];
  if (spilled_) {
    AppendToSpill(value, extent);
    return;
  }
  dead_bytes_ += extent.length;
  // Emptied before Compact can run, so that the replaced value, already counted as dead, is not
  // packed as a live one.
  extent = Extent{};
  // Compaction is worth its copy once replaced values take an eighth of the
  // allowance; so each byte is copied a bounded number of times.
  if (memory_.size() + value.size() > allowance_ && dead_bytes_ > 0 &&
      dead_bytes_ >= allowance_ / 8 && memory_.size() - dead_bytes_ + value.size() <= allowance_) {
    // With an allowance of 1000 and ten live values of 60 bytes, the seventh replacement finds 960
    // bytes stored, 420 of them dead: packing leaves 540, and the new value makes 600.
    Compact();
  }
  if (memory_.size() + value.size() > allowance_) {
    Spill();
    AppendToSpill(value, extent);
    return;
  }
  extent = Extent{memory_.size(), value.size()};
  memory_.append(value);
}

void LargeArray::Fetch(size_t element, std::string& value) {
  if (element == 0 || element > extents_.size()) {
    throw std::out_of_range("LargeArray element " + std::to_string(element));
  }
  const Extent& extent = extents_[element - 1];
  if (extent.length == 0) {
    value.clear();
  } else if (!spilled_) {
    value.assign(memory_, extent.offset, extent.length);
  } else if (extent.offset >= flushed_) {
    // flushed_ is the file offset of the buffer's first byte: with 1170 bytes flushed, a value at
    // 1170 starts at buffer position 0.
    value.assign(write_buffer_, extent.offset - flushed_, extent.length);
  } else {
    ReadFromSpill(extent, value);
  }
}

void LargeArray::Release() {
  // Only a file that is kept needs the buffered bytes; one about to be deleted is spared the
  // write.
  if (write_handle_ >= 0 && !delete_on_release_) FlushSpillWrites();
  if (write_handle_ >= 0) {
    int handle = write_handle_;
    // Cleared before Close, so that the destructor does not close the handle a second time when a
    // failure ends the run.
    write_handle_ = -1;
    if (int err = Files().Close(handle)) FailFileOperation(err, "closing", spill_name_);
  }
  if (read_handle_ >= 0) {
    int handle = read_handle_;
    read_handle_ = -1;
    if (int err = Files().Close(handle)) FailFileOperation(err, "closing", spill_name_);
  }
  if (spilled_ && delete_on_release_) {
    if (int err = Files().Remove(spill_path_)) FailFileOperation(err, "deleting", spill_name_);
    NoteFileRemoved(Files(), spill_path_);
  }
  Reset();
}

// Packs the live values together, in element order.
void LargeArray::Compact() {
  std::string packed;
  packed.reserve(memory_.size() - dead_bytes_);
  for (Extent& extent : extents_) {
    if (extent.length == 0) continue;
    uint64_t offset = packed.size();
    packed.append(memory_, extent.offset, extent.length);
    extent.offset = offset;
  }
  memory_.swap(packed);
  dead_bytes_ = 0;
}

// Moves the byte store into the spill file as it stands, so that every offset
// stays valid, and gives its memory back.
void LargeArray::Spill() {
  FileSystem& files = Files();
  bool existed = false;
  spill_path_ = ResolveDosName(files, spill_name_, &existed);
  int handle = -1;
  if (int err = files.CreateForWrite(spill_path_, &handle, FileAccess::kShared)) {
    FailFileOperation(err, "creating", spill_name_);
  }
  if (!existed) NoteFileCreated(files, spill_path_);
  // Recorded before the first write, so that the destructor closes the file if that write fails.
  write_handle_ = handle;
  spilled_ = true;
  if (!memory_.empty()) {
    if (int err = files.Write(write_handle_, memory_.data(), memory_.size())) {
      FailFileOperation(err, "writing", spill_name_);
    }
  }
  // Dead bytes went along, so a value at memory offset 60 is now at file offset 60, and appending
  // starts at the old size.
  flushed_ = memory_.size();
  std::string().swap(memory_);
  dead_bytes_ = 0;
}

// A value lies either wholly in the write buffer or wholly in the file.
void LargeArray::AppendToSpill(std::string_view value, Extent& extent) {
  // Must come before the offset is taken, as it moves flushed_. It also leaves the buffer empty
  // for a value as large as the cache, which goes straight to the file and would otherwise
  // overtake buffered bytes.
  if (write_buffer_.size() + value.size() > cache_size_) FlushSpillWrites();
  extent = Extent{flushed_ + write_buffer_.size(), value.size()};
  if (value.size() >= cache_size_) {
    if (int err = Files().Write(write_handle_, value.data(), value.size())) {
      FailFileOperation(err, "writing", spill_name_);
    }
    flushed_ += value.size();
  } else {
    write_buffer_.append(value);
  }
}

void LargeArray::FlushSpillWrites() {
  if (write_buffer_.empty()) return;
  if (int err = Files().Write(write_handle_, write_buffer_.data(), write_buffer_.size())) {
    FailFileOperation(err, "writing", spill_name_);
  }
  flushed_ += write_buffer_.size();
  write_buffer_.clear();
}

void LargeArray::ReopenSpillForRead() {
  FileSystem& files = Files();
  if (read_handle_ >= 0) {
    int handle = read_handle_;
    read_handle_ = -1;
    if (int err = files.Close(handle)) FailFileOperation(err, "closing", spill_name_);
  }
  int handle = -1;
  if (int err = files.OpenForRead(spill_path_, &handle)) {
    FailFileOperation(err, "opening", spill_name_);
  }
  read_handle_ = handle;
  read_position_ = 0;
  window_.clear();
  window_start_ = 0;
}

// Appends the next `size` bytes of the file to the window.
void LargeArray::ReadSpillChunk(size_t size) {
  size_t old_size = window_.size();
  window_.resize(old_size + size);
  size_t got = 0;
  int err = Files().Read(read_handle_, window_.data() + old_size, size, &got);
  window_.resize(old_size + got);
  if (err) FailFileOperation(err, "reading", spill_name_);
  // The file holds every flushed byte, so it cannot end before the value does.
  if (got == 0) FailFileOperation(kDosReadFault, "reading", spill_name_);
  read_position_ += got;
}

// Tries the window first, then moves it forward; the file is read forward only, so an offset
// before the window needs a new handle starting at 0. Flushed bytes are never rewritten, so the
// window stays valid while values are appended.
void LargeArray::ReadFromSpill(const Extent& extent, std::string& value) {
  const uint64_t end = extent.offset + extent.length;
  const uint64_t window_end = window_start_ + window_.size();
  if (read_handle_ >= 0 && extent.offset >= window_start_ && end <= window_end) {
    value.assign(window_, extent.offset - window_start_, extent.length);
    return;
  }
  if (read_handle_ < 0 || extent.offset < window_start_) ReopenSpillForRead();
  if (extent.offset >= read_position_) {
    window_.clear();
    window_start_ = read_position_;
    std::string skipped;
    while (read_position_ < extent.offset) {
      // With a cache of 100 bytes, 100,000 bytes to skip are read as 65,536 and then 34,464, if
      // each read is filled.
      size_t size = static_cast<size_t>(
          std::min<uint64_t>(std::max(cache_size_, kSkipChunk), extent.offset - read_position_));
      skipped.resize(size);
      size_t got = 0;
      int err = Files().Read(read_handle_, skipped.data(), size, &got);
      if (err) FailFileOperation(err, "reading", spill_name_);
      if (got == 0) FailFileOperation(kDosReadFault, "reading", spill_name_);
      read_position_ += got;
    }
    window_start_ = read_position_;
  } else {
    // The tail is kept, since the handle has already passed it. With a window of 0 to 100 and a
    // value at 90 to 120, ten bytes stay and the loop below reads on from 100.
    window_.erase(0, static_cast<size_t>(extent.offset - window_start_));
    window_start_ = extent.offset;
  }
  while (window_start_ + window_.size() < end) {
    uint64_t missing = end - (window_start_ + window_.size());
    // A value of 300 bytes with a cache of 64 asks for all 300 at once; a shorter one asks for a
    // whole cache's worth, which serves the values after it.
    ReadSpillChunk(static_cast<size_t>(std::max<uint64_t>(cache_size_, missing)));
  }
  value.assign(window_, 0, extent.length);
}

// The kit's large array: numbered elements of any length, kept in memory up
// to an allowance and, beyond it, in a spill file in the current directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The memory a large array may use for its elements before it moves them to
/// its spill file: the program's stand-in for the largest free block of the
/// heap. 64 MiB unless set otherwise.
size_t ArrayMemoryAllowance();
/// Sets that allowance (tests make it small to exercise the spill file).
void SetArrayMemoryAllowance(size_t bytes);

/// Numbered elements 1 to rows × columns, each a byte string of any length.
/// Elements live in one byte store in memory while its size stays within the
/// heap allowance; the store that would pass it moves every element to the
/// spill file, and from then on elements are appended to that file and read
/// back through a cache. Every failed operation on the spill file ends the
/// run through FailFileOperation. Replacing an element appends its new value;
/// in memory the old bytes are reclaimed by compaction, in the spill file
/// they stay until the release.
struct LargeArray {
  /// Makes the array empty with rows × columns elements, all empty; a Store
  /// past the last element adds elements up to it. Drops (without any check)
  /// the handles of an earlier use that was never released.
  void Create(size_t rows, size_t columns, std::string_view spill_name, size_t heap_allowance,
              bool delete_spill_on_release = true);
  /// Stores `value` as element `element` (from 1).
  void Store(size_t element, std::string_view value);
  /// The value last stored at element `element` (from 1 to Count()); empty for
  /// an element never stored.
  void Fetch(size_t element, std::string& value);
  /// Frees the storage; closes and, when so created, deletes the spill file.
  void Release();

  /// The number of elements.
  size_t Count() const { return extents_.size(); }
  /// True once the elements have moved to the spill file.
  bool Spilled() const { return spilled_; }

  LargeArray() = default;
  ~LargeArray();  // closes open handles without any check, deletes nothing
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;

 private:
  struct Extent {
    uint64_t offset = 0;
    uint64_t length = 0;
  };

  void Reset();
  void Compact();
  void Spill();
  void AppendToSpill(std::string_view value, Extent& extent);
  void FlushSpillWrites();
  void ReadFromSpill(const Extent& extent, std::string& value);
  void ReopenSpillForRead();
  void ReadSpillChunk(size_t size);

  std::vector<Extent> extents_;  // element k at extents_[k - 1]
  size_t allowance_ = 0;
  bool delete_on_release_ = true;

  // In memory.
  std::string memory_;
  uint64_t dead_bytes_ = 0;  // bytes of replaced values still in memory_

  // In the spill file.
  bool spilled_ = false;
  std::string spill_name_;  // as given
  std::string spill_path_;  // resolved when the file is created
  size_t cache_size_ = 0;
  int write_handle_ = -1;
  std::string write_buffer_;  // the bytes from flushed_ on
  uint64_t flushed_ = 0;      // bytes handed to the file
  int read_handle_ = -1;
  uint64_t read_position_ = 0;  // where the read handle stands
  std::string window_;          // the file's bytes from window_start_ to read_position_
  uint64_t window_start_ = 0;
};

// The raw byte buffers of the text reader and writer, and their sizes.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

/// The buffer of a reader or writer made without a size (the top-most
/// file, the run log, the listings).
constexpr size_t kTextBufferSize = 10240;
/// The buffer of a file that is read or written from end to end (help
/// sources, work files, the index, the duplicate records): one system call
/// moves this much.
constexpr size_t kLargeBufferSize = size_t{1} << 20;
/// The buffer of a help source that is rewritten: one read fills it, and
/// its bytes are scanned and copied on while they are still in the
/// processor's cache.
constexpr size_t kSourceBufferSize = size_t{1} << 17;
/// The buffer of a work file: its bytes go on to the disk in steps of this
/// size while the rest of its text is made.
constexpr size_t kWorkBufferSize = size_t{1} << 20;
/// A buffer whose bytes are not set when it is made: pages that are never
/// used cost nothing.
class ByteBuffer {
 public:
  explicit ByteBuffer(size_t size) : bytes_(new char[size]), size_(size) {}
  char* data() { return bytes_.get(); }
  size_t size() const { return size_; }
  char& operator[](size_t i) { return bytes_[i]; }
  void swap(ByteBuffer& other) {
    bytes_.swap(other.bytes_);
    std::swap(size_, other.size_);
  }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_;
};

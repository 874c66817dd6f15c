// DOS-style text files over the process's FileSystem.
#include "kit/files/dos_file.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "kit/files/dos_name.h"
#include "kit/files/file_system.h"
#include "kit/platform.h"
#include "kit/run_end.h"
#include "kit/screen/display.h"
#include "kit/text/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TORVANEL_AVX2_SCAN 1
#endif

namespace {

// A work file's bytes are sent on to stable storage whenever this much more
// has been written, so that its final sync waits only for the last part.
constexpr uint64_t kWriteBackStep = 256u << 10;

// A help source's replacement that TextWriter::CloseAndReplace left under
// way: its work file's sync runs on the file system's helper thread, and
// SettleReplace closes and renames it.
struct PendingReplace {
  const void* writer = nullptr;  // the State of the writer that left it
  int handle = -1;
  std::string path;      // the work file's host path
  std::string dos_name;  // the work file's DOS name, for a failure's report
  std::string rewrite_of;
  std::string old_dos_name;  // the help source it replaces
  std::string old_path;      // the file the rename puts it over
  FileIdentity old_id;
  FileVersion read;  // the help source as it was read
};

std::optional<PendingReplace>& Pending() {
  static std::optional<PendingReplace> pending;
  return pending;
}

// Makes the file of the writer that waits for the pending replacement
// (TextWriter::Create while one was under way); empty when none waits.
std::function<void()>& DeferredMake() {
  static std::function<void()> make;
  return make;
}

// Settles the pending replacement first when `path` names the file it is
// to replace: a reader then gets the new text, as it would have had the
// rename been done at once.
void SettleReplaceOf(FileSystem& files, const std::string& path) {
  const std::optional<PendingReplace>& pending = Pending();
  if (!pending) return;
  FileIdentity id;
  files.Identify(path, &id);
  if (path == pending->old_path || SameFile(id, pending->old_id)) SettleReplace();
}

std::set<std::string>& ChangedDirectories() {
  static std::set<std::string> dirs;
  return dirs;
}

void NoteDirectoryChanged(const std::string& path) {
  ChangedDirectories().insert(DirectoryOf(path));
}

// The host path that a replacement of `old_dos_name` by `new_name` renames
// onto; `*found` as ResolveDosName gives it. A link under the old name is
// followed or, for kRefuse, ends the run with access denied.
std::string ReplacementTarget(FileSystem& files, std::string_view new_name,
                              std::string_view old_dos_name, OldLink old_link, bool* found) {
  std::string to = ResolveDosName(files, old_dos_name, found);
  std::string target;
  int err = files.ResolveLink(to, &target);
  // A link that leads nowhere is a link all the same.
  bool link = err == kDosFileNotFound || err == kDosPathNotFound || (err == kDosOk && target != to);
  if (old_link == OldLink::kRefuse && link) err = kDosAccessDenied;
  if (err != kDosOk) FailFileOperation(err, "renaming", new_name, old_dos_name);
  return old_link == OldLink::kRefuse ? to : target;
}

// A buffer whose bytes are not set when it is made: pages that are never
// used cost nothing.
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

bool IsLineStop(char c) {
  return c == '\r' || c == '\n' || c == kEndOfText;
}

#if defined(TORVANEL_AVX2_SCAN)
// FindLineStop 32 bytes at a time: the bytes up to 0x1A are picked out with
// one comparison, and only those are looked at one by one.
__attribute__((target("avx2"))) size_t FindLineStopAvx2(const char* data, size_t size) {
  const __m256i top = _mm256_set1_epi8(kEndOfText);
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    auto mask =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(v, top), v)));
    while (mask != 0) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(mask));
      if (IsLineStop(data[at])) return at;
      mask &= mask - 1;
    }
  }
  for (; i < size; ++i) {
    if (IsLineStop(data[i])) return i;
  }
  return size;
}

bool MachineHasAvx2() {
  __builtin_cpu_init();  // it may run before the run-time library's own start-up
  return __builtin_cpu_supports("avx2");
}

// Read for every line scan: a plain flag, set once (before that, false only
// chooses the 16-byte scans).
bool use_avx2 = MachineHasAvx2();

inline bool HasAvx2() {
  return use_avx2;
}
#endif

// The bits of the CR, LF and 0x1A bytes among the 16 at `data`.
uint32_t LineStopBits16(const char* data) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  const __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
      _mm_cmpeq_epi8(v, _mm_set1_epi8(kEndOfText)));
  return static_cast<uint32_t>(_mm_movemask_epi8(hit));
#else
  uint32_t bits = 0;
  for (unsigned i = 0; i < 16; ++i) bits |= uint32_t{IsLineStop(data[i])} << i;
  return bits;
#endif
}

}  // namespace

size_t FindLineStop(const char* data, size_t size) {
#if defined(TORVANEL_AVX2_SCAN)
  if (size >= 32 && HasAvx2()) return FindLineStopAvx2(data, size);
#endif
  size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const uint32_t bits = LineStopBits16(data + i);
    if (bits != 0) return i + static_cast<size_t>(std::countr_zero(bits));
  }
  for (; i < size; ++i) {
    if (IsLineStop(data[i])) return i;
  }
  return size;
}

namespace {

// The CR, LF and 0x1A bytes and the stops' first bytes among the 32 at a
// place, one bit each.
struct BlockBits {
  uint32_t cr = 0;
  uint32_t lf = 0;
  uint32_t end_of_text = 0;
  uint32_t first = 0;
};

BlockBits ClassifyBlock(const char* data, const LineStops& stops) {
  BlockBits bits;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i eot = _mm_set1_epi8(kEndOfText);
  const __m128i f0 = _mm_set1_epi8(stops.first[0]);
  const __m128i f1 = _mm_set1_epi8(stops.first[1]);
  const __m128i f2 = _mm_set1_epi8(stops.first[2]);
  const __m128i f3 = _mm_set1_epi8(stops.first[3]);
  for (int half = 0; half < 2; ++half) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * half));
    const int shift = 16 * half;
    const __m128i first = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, f0), _mm_cmpeq_epi8(v, f1)),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, f2), _mm_cmpeq_epi8(v, f3)));
    bits.cr |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr))) << shift;
    bits.lf |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))) << shift;
    bits.end_of_text |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, eot))) << shift;
    bits.first |= static_cast<uint32_t>(_mm_movemask_epi8(first)) << shift;
  }
#else
  for (unsigned i = 0; i < 32; ++i) {
    const char c = data[i];
    bits.cr |= uint32_t{c == '\r'} << i;
    bits.lf |= uint32_t{c == '\n'} << i;
    bits.end_of_text |= uint32_t{c == kEndOfText} << i;
    bits.first |= uint32_t{c == stops.first[0] || c == stops.first[1] || c == stops.first[2] ||
                           c == stops.first[3]}
                  << i;
  }
#endif
  return bits;
}

/// Where SkipPlainLines is in its blocks.
struct PlainScan {
  size_t open;             // the line not yet seen to end begins here
  uint32_t start_in = 1;   // the block's first byte begins a line
  uint32_t cr_before = 0;  // the byte before the block is a CR
};

/// SkipPlainLines' step over the block at `block`: false when the scan ends
/// in it, at `*end`.
inline bool PassBlock(const BlockBits& bits, size_t block, PlainScan& scan, size_t* end) {
  const uint32_t starts = bits.lf << 1 | scan.start_in;
  // An LF that is no CR's, a CR with no LF behind it, a 0x1A, or a line that
  // may be a stop: the line that holds the first of them is not passed.
  const uint32_t odd =
      (bits.lf ^ (bits.cr << 1 | scan.cr_before)) | bits.end_of_text | (starts & bits.first);
  if (odd != 0) {
    const uint32_t lf_before = bits.lf & ((uint32_t{1} << std::countr_zero(odd)) - 1);
    *end =
        lf_before != 0 ? block + 32 - static_cast<size_t>(std::countl_zero(lf_before)) : scan.open;
    return false;
  }
  if (bits.lf != 0) scan.open = block + 32 - static_cast<size_t>(std::countl_zero(bits.lf));
  scan.start_in = bits.lf >> 31;
  scan.cr_before = bits.cr >> 31;
  return true;
}

#if defined(TORVANEL_AVX2_SCAN)
__attribute__((target("avx2"))) size_t SkipPlainLinesAvx2(const char* data, size_t pos, size_t len,
                                                          const LineStops& stops) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i eot = _mm256_set1_epi8(kEndOfText);
  const __m256i f0 = _mm256_set1_epi8(stops.first[0]);
  const __m256i f1 = _mm256_set1_epi8(stops.first[1]);
  const __m256i f2 = _mm256_set1_epi8(stops.first[2]);
  const __m256i f3 = _mm256_set1_epi8(stops.first[3]);
  auto mask = [](__m256i v) __attribute__((target("avx2"))) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(v));
  };
  PlainScan scan{pos};
  size_t end = pos;
  for (size_t block = pos; len - block >= 32; block += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + block));
    BlockBits bits;
    bits.cr = mask(_mm256_cmpeq_epi8(v, cr));
    bits.lf = mask(_mm256_cmpeq_epi8(v, lf));
    bits.end_of_text = mask(_mm256_cmpeq_epi8(v, eot));
    bits.first =
        mask(_mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, f0), _mm256_cmpeq_epi8(v, f1)),
                             _mm256_or_si256(_mm256_cmpeq_epi8(v, f2), _mm256_cmpeq_epi8(v, f3))));
    if (!PassBlock(bits, block, scan, &end)) return end;
  }
  return scan.open;
}
#endif

/// The lines from `pos` (a line's start) on that end in CR LF inside
/// [0, `len`) and begin with none of `stops`' first bytes, passed 32 bytes
/// at a time: gives where the first other line begins (`pos` when that is
/// the first), or the first line that does not end inside the whole blocks
/// of 32 bytes before `len`.
size_t SkipPlainLines(const char* data, size_t pos, size_t len, const LineStops& stops) {
  // A stop is often the very next line.
  if (pos < len) {
    const char c = data[pos];
    if (c == stops.first[0] || c == stops.first[1] || c == stops.first[2] || c == stops.first[3]) {
      return pos;
    }
  }
#if defined(TORVANEL_AVX2_SCAN)
  if (HasAvx2()) return SkipPlainLinesAvx2(data, pos, len, stops);
#endif
  PlainScan scan{pos};
  size_t end = pos;
  for (size_t block = pos; len - block >= 32; block += 32) {
    if (!PassBlock(ClassifyBlock(data + block, stops), block, scan, &end)) return end;
  }
  return scan.open;
}

}  // namespace

void SetWideScansForTesting(bool on) {
#if defined(TORVANEL_AVX2_SCAN)
  use_avx2 = on && MachineHasAvx2();
#else
  (void)on;
#endif
}

struct TextReader::State {
  explicit State(size_t size) : buffer(size > 0 ? size : 1) {}

  ByteBuffer buffer;
  size_t pos = 0;
  size_t len = 0;
  int handle = -1;
  bool open = false;
  bool at_eof = false;   // the file has given all its bytes
  bool ended = false;    // a 0x1A was reached: nothing after it is text
  bool skip_lf = false;  // the last line ended at CR; an LF right after belongs to it
  bool in_line = false;  // the rest of a line longer than 255 bytes is pending
  bool tail_copied = false;
  std::string name;      // host path
  std::string dos_name;  // as given, for the reports
  std::string copy;      // NextLine's line when the buffer is too small to hold it
  FileVersion held;      // noted by HoldForRewrite
  uint64_t reads = 0;    // counts the changes of the buffer's bytes

  // What LookAhead found: from `from` on, the lines up to `to` (each ending
  // in CR LF) are copied unchanged, as long as the buffer holds the same
  // bytes (`reads`) and nothing was taken from it.
  struct Ahead {
    const LineStops* stops = nullptr;
    const LineStops* narrower = nullptr;
    uint64_t reads = 0;
    size_t from = 0;
    size_t to = 0;
  } ahead;

  void Require() {
    if (!open) FailFileOperation(kDosNotOpenForInput, "reading", dos_name);
  }

  // True when a byte is waiting at `pos`, reading more when needed.
  bool Fill() {
    if (pos < len) return true;
    if (at_eof) return false;
    pos = len = 0;
    ReadMore();
    return len > 0;
  }

  // Reads into the buffer behind `len`, as much as fits.
  void ReadMore() {
    ++reads;
    size_t got = 0;
    int err = Services().files->Read(handle, buffer.data() + len, buffer.size() - len, &got);
    if (err != kDosOk) FailFileOperation(err, "reading", dos_name);
    len += got;
    if (got == 0) at_eof = true;
  }

  // Moves the bytes from `pos` on to the buffer's start and reads behind them.
  void Compact() {
    const size_t keep = len - pos;
    if (keep > 0 && pos > 0) std::memmove(buffer.data(), buffer.data() + pos, keep);
    pos = 0;
    len = keep;
    ReadMore();
  }

  // Consumes the line end `stop` found at `pos`; a 0x1A stays and ends the text.
  void TakeLineEnd(char stop) {
    if (stop == kEndOfText) {
      ended = true;
      return;
    }
    ++pos;
    skip_lf = stop == '\r';
  }

  // After the 255th byte of a line, at `pos`: a line end there still ends
  // the line; any other byte starts the rest that is passed over.
  void TakeCut() {
    const char next = buffer[pos];
    if (IsLineStop(next)) {
      TakeLineEnd(next);
    } else {
      in_line = true;
    }
  }

  void SettleLineFeed() {
    if (!skip_lf) return;
    skip_lf = false;
    if (Fill() && buffer[pos] == '\n') ++pos;
  }

  // Hands the pending rest of the line to `take` piece by piece and takes its
  // line end.
  template <typename Take>
  void PassRest(Take&& take) {
    while (in_line) {
      if (!Fill()) {
        in_line = false;
        return;
      }
      size_t avail = len - pos;
      size_t n = FindLineStop(buffer.data() + pos, avail);
      if (n > 0) take(std::string_view(buffer.data() + pos, n));
      pos += n;
      if (n < avail) {
        TakeLineEnd(buffer[pos]);
        in_line = false;
      }
    }
  }

  void DropRest() {
    PassRest([](std::string_view) {});
  }
};

TextReader::TextReader(size_t buffer_size) : state_(std::make_unique<State>(buffer_size)) {}

TextReader::~TextReader() {
  if (state_->open) Services().files->Close(state_->handle);
}

void TextReader::Open(std::string_view dos_name) {
  if (!OpenIfRegular(dos_name)) FailFileOperation(kDosAccessDenied, "opening", dos_name);
}

bool TextReader::OpenIfRegular(std::string_view dos_name) {
  if (state_->open) Close();
  State& s = *state_;
  s.pos = s.len = 0;
  ++s.reads;
  s.at_eof = s.ended = s.skip_lf = s.in_line = s.tail_copied = false;
  s.held = FileVersion{};
  s.dos_name = std::string(dos_name);
  FileSystem& files = *Services().files;
  s.name = ResolveDosName(files, dos_name);
  SettleReplaceOf(files, s.name);
  int handle = -1;
  int err = files.OpenForRead(s.name, &handle);
  if (err == kNotRegularFile) return false;
  if (err != kDosOk) FailFileOperation(err, "opening", s.dos_name);
  s.handle = handle;
  s.open = true;
  return true;
}

bool TextReader::HoldForRewrite() {
  State& s = *state_;
  s.Require();
  FileSystem& files = *Services().files;
  bool busy = false;
  int err = files.LockForRewrite(s.handle, &busy);
  if (err != kDosOk) FailFileOperation(err, "locking", s.dos_name);
  if (busy) return false;
  err = files.VersionOf(s.handle, &s.held);
  if (err != kDosOk) FailFileOperation(err, "reading", s.dos_name);
  return true;
}

const FileVersion& TextReader::HeldVersion() const {
  return state_->held;
}

bool TextReader::IsOpen() const {
  return state_->open;
}

uint64_t TextReader::SizeHint() const {
  return state_->open ? Services().files->SizeOf(state_->handle) : 0;
}

bool TextReader::AtEnd() {
  State& s = *state_;
  s.Require();
  s.DropRest();
  s.SettleLineFeed();
  if (s.ended) return true;
  if (!s.Fill()) return true;
  if (s.buffer[s.pos] == kEndOfText) s.ended = true;
  return s.ended;
}

std::string TextReader::ReadLine() {
  std::string line;
  ReadLine(line);
  return line;
}

void TextReader::ReadLine(std::string& line) {
  State& s = *state_;
  line.clear();
  s.Require();
  s.DropRest();
  s.SettleLineFeed();
  if (s.ended) return;
  while (s.Fill()) {
    size_t span = std::min(s.len - s.pos, kMaxText - line.size());
    const char* data = s.buffer.data() + s.pos;
    size_t n = FindLineStop(data, span);
    line.append(data, n);
    s.pos += n;
    if (n < span) {
      s.TakeLineEnd(s.buffer[s.pos]);
      return;
    }
    if (line.size() == kMaxText) {
      if (s.Fill()) s.TakeCut();
      return;
    }
  }
}

bool TextReader::NextLine(std::string_view* line) {
  State& s = *state_;
  if (s.buffer.size() <= 2 * kMaxText) {
    if (AtEnd()) return false;
    ReadLine(s.copy);
    *line = s.copy;
    return true;
  }
  s.Require();
  s.DropRest();
  s.SettleLineFeed();
  if (s.ended) return false;
  while (s.len - s.pos <= kMaxText && !s.at_eof) s.Compact();
  if (s.pos == s.len) return false;
  const char* at = s.buffer.data() + s.pos;
  if (*at == kEndOfText) {
    s.ended = true;
    return false;
  }
  const size_t span = std::min(s.len - s.pos, kMaxText);
  const size_t n = FindLineStop(at, span);
  *line = std::string_view(at, n);
  s.pos += n;
  if (n < span) {
    s.TakeLineEnd(s.buffer[s.pos]);
  } else if (s.pos < s.len) {
    s.TakeCut();
  }
  return true;
}

void TextReader::ReadWholeLine(std::string& line) {
  ReadLine(line);
  state_->PassRest([&line](std::string_view piece) { line.append(piece); });
}

void TextReader::LookAhead(const LineStops& stops, const LineStops* narrower) {
  State& s = *state_;
  s.ahead.stops = nullptr;
  // Only a reader that CopyLines would go on with in place.
  if (!s.open || s.in_line || s.skip_lf || s.ended || s.buffer.size() < 2 * kLineHeadBytes) return;
  const char* const data = s.buffer.data();
  const size_t len = s.len;
  size_t pos = s.pos;
  // The steps of CopyLines that copy a line ending in CR LF unchanged; at
  // anything else it is left to CopyLines.
  for (;;) {
    if (len - pos < kLineHeadBytes && !s.at_eof) break;
    if (pos == len || data[pos] == kEndOfText) break;
    if (stops.by_first_byte) {
      const size_t next = SkipPlainLines(data, pos, len, stops);
      if (next != pos) {
        pos = next;
        continue;
      }
    }
    const size_t n = FindLineStop(data + pos, len - pos);
    const size_t end = pos + n;
    if (end + 1 >= len || data[end] != '\r' || data[end + 1] != '\n') break;
    if (stops.test(std::string_view(data + pos, std::min(n, kLineHeadBytes)))) break;
    pos = end + 2;
  }
  if (pos == s.pos) return;
  s.ahead = {&stops, narrower, s.reads, s.pos, pos};
}

bool TextReader::CopyLinesUntil(TextWriter& out, const LineStops& stops, std::string& line,
                                CopiedLines* copied) {
  return CopyLines(out, stops, line, copied, false);
}

bool TextReader::CopyLinesThrough(TextWriter& out, const LineStops& stops, std::string& line,
                                  CopiedLines* copied) {
  return CopyLines(out, stops, line, copied, true);
}

bool TextReader::CopyLines(TextWriter& out, const LineStops& stops, std::string& line,
                           CopiedLines* copied, bool through) {
  State& s = *state_;
  const LineHeadTest stop = stops.test;
  if (s.buffer.size() < 2 * kLineHeadBytes) {
    if (!CopyLinesOneByOne(*this, out, stop, line, copied)) return false;
    if (through) CopyLine(*this, line, out);
    return true;
  }
  line.clear();
  s.Require();
  s.DropRest();
  s.SettleLineFeed();
  if (s.ended) return false;
  size_t& pos = s.pos;
  size_t& len = s.len;
  size_t run = pos;  // the bytes [run, pos) are copied lines not yet written
  auto flush = [&](size_t to) {
    if (to > run) out.Write(std::string_view(s.buffer.data() + run, to - run));
    run = to;
  };
  // The last line copied, while its bytes are in the buffer from `last_start`
  // on; kFind: it is the last of the CR LF lines in [last_from, last_size + 2)
  // and its start is looked for only when it is wanted.
  constexpr size_t kNone = SIZE_MAX;
  constexpr size_t kFind = SIZE_MAX - 1;
  size_t last_start = kNone;
  size_t last_size = 0;
  size_t last_from = 0;
  auto keep_head = [&] {
    if (copied == nullptr || last_start == kNone) return;
    if (last_start == kFind) {
      const size_t end = last_size;
      last_start = end;
      while (last_start > last_from && s.buffer[last_start - 1] != '\n') --last_start;
      last_size = end - last_start;
    }
    copied->last_head.assign(s.buffer.data() + last_start, std::min(last_size, kMaxText));
    last_start = kNone;
  };
  auto note_line = [&](size_t start, size_t size) {
    if (copied == nullptr) return;
    copied->any = true;
    copied->last_empty = size == 0;
    last_start = start;
    last_size = size;
  };
  // The CR LF lines in [from, to) were copied.
  auto note_lines = [&](size_t from, size_t to) {
    if (copied == nullptr) return;
    const size_t end = to - 2;  // the last line's CR
    copied->any = true;
    copied->last_empty = end == from || s.buffer[end - 1] == '\n';
    last_start = kFind;
    last_size = end;
    last_from = from;
  };
  for (;;) {
    if (len - pos < kLineHeadBytes && !s.at_eof) {
      keep_head();
      flush(pos);
      s.Compact();
      run = pos;
      continue;
    }
    if (s.skip_lf) {
      s.skip_lf = false;
      if (pos < len && s.buffer[pos] == '\n') {
        flush(pos);
        run = ++pos;
      }
      continue;
    }
    if (pos == len || s.buffer[pos] == kEndOfText) {
      keep_head();
      flush(pos);
      if (pos < len) s.ended = true;
      return false;
    }
    if (s.ahead.stops != nullptr && (s.ahead.stops == &stops || s.ahead.narrower == &stops) &&
        s.ahead.reads == s.reads && s.ahead.from == pos) {
      // LookAhead passed these lines already.
      s.ahead.stops = nullptr;
      note_lines(pos, s.ahead.to);
      pos = s.ahead.to;
      continue;
    }
    if (stops.by_first_byte) {
      const size_t next = SkipPlainLines(s.buffer.data(), pos, len, stops);
      if (next != pos) {
        note_lines(pos, next);
        pos = next;
        continue;
      }
    }
    const char* at = s.buffer.data() + pos;
    size_t n = FindLineStop(at, len - pos);
    size_t end = pos + n;  // the line end, in the buffer
    bool stop_line = false;
    if (stop(std::string_view(at, std::min(n, kLineHeadBytes)))) {
      if (through && (end < len || s.at_eof)) {
        // The whole line is in the buffer: it goes out with the lines
        // before it, its line end as any copied line's.
        line.assign(at, std::min(n, kMaxText));
        stop_line = true;
      } else if (end < len && n < kMaxText) {
        // ReadLine of a line that ends in the buffer.
        flush(pos);
        line.assign(at, n);
        pos = end;
        s.TakeLineEnd(s.buffer[end]);
        return true;
      } else {
        flush(pos);
        ReadLine(line);
        if (through) CopyLine(*this, line, out);
        return true;
      }
    }
    if (end == len) {
      if (s.at_eof) {
        if (!stop_line) note_line(pos, n);
        flush(len);
        out.Write("\r\n");
        pos = len;
        if (stop_line) return true;
        continue;
      }
      // A line that goes on behind the buffer: streamed block by block.
      if (copied != nullptr) {
        copied->any = true;
        copied->last_empty = false;
        copied->last_head.assign(at, std::min(n, kMaxText));
        last_start = kNone;
      }
      bool more = true;
      while (more) {
        flush(len);
        pos = len = run = 0;
        s.ReadMore();
        if (len == 0) break;
        end = FindLineStop(s.buffer.data(), len);
        if (copied != nullptr && copied->last_head.size() < kMaxText) {
          copied->last_head.append(s.buffer.data(),
                                   std::min(end, kMaxText - copied->last_head.size()));
        }
        more = end == len;
        pos = end;
      }
      if (len == 0) {
        out.Write("\r\n");
        continue;
      }
    } else if (!stop_line) {
      note_line(pos, n);
    }
    const char stop_byte = s.buffer[end];
    if (stop_byte == '\n') {
      flush(end);  // the LF starts the next run
      out.Write("\r");
      pos = end + 1;
    } else if (stop_byte == kEndOfText) {
      keep_head();
      flush(end);
      out.Write("\r\n");
      pos = run = end;
      s.ended = true;
      return stop_line;
    } else if (end + 1 < len && s.buffer[end + 1] == '\n') {
      pos = end + 2;  // CR LF: the line goes out as it is
    } else {
      flush(end + 1);  // a CR alone, or the buffer's last byte: an LF behind it is dropped
      out.Write("\n");
      pos = end + 1;
      s.skip_lf = end + 1 == len;
    }
    if (stop_line) {
      flush(pos);
      return true;
    }
  }
}

void TextReader::CopyRestOfLine(TextWriter& out) {
  state_->Require();
  state_->PassRest([&out](std::string_view piece) { out.Write(piece); });
}

void TextReader::CopyTail(TextWriter& out) {
  State& s = *state_;
  s.Require();
  if (!s.ended || s.tail_copied) return;
  s.tail_copied = true;
  ++s.pos;  // the 0x1A that ended the text, still in the buffer
  if (!s.Fill()) return;
  out.Write(std::string_view(&kEndOfText, 1));
  do {
    out.Write(std::string_view(s.buffer.data() + s.pos, s.len - s.pos));
    s.pos = s.len;
  } while (s.Fill());
}

void TextReader::Close() {
  CloseThrough(&FileSystem::Close);
}

void TextReader::CloseBeforeReplace() {
  CloseThrough(&FileSystem::CloseBeforeReplace);
}

void TextReader::CloseThrough(int (FileSystem::*close)(int)) {
  State& s = *state_;
  if (!s.open) FailFileOperation(kDosFileNotOpen, "closing", s.dos_name);
  s.open = false;
  int err = (Services().files->*close)(s.handle);
  if (err != kDosOk) FailFileOperation(err, "closing", s.dos_name);
}

const std::string& TextReader::Name() const {
  return state_->name;
}

// Buffers at least this large are written while the next one is filled.
constexpr size_t kWriteBehindBuffer = size_t{64} << 10;

struct TextWriter::State {
  explicit State(size_t size) : buffer(size > 0 ? size : 1) {}

  ByteBuffer buffer;
  ByteBuffer spare{1};   // the buffer under way while `buffer` fills
  size_t under_way = 0;  // the bytes of a write begun and not yet finished
  bool writing = false;  // a StartWrite waits for its FinishWrite
  size_t used = 0;
  int handle = -1;
  bool open = false;
  // Open by name only: the replacement of the writer's last file is under
  // way, and the file is made (Make) when its first bytes must go out.
  bool deferred = false;
  FileAccess access = FileAccess::kShared;
  uint64_t not_sent = 0;  // bytes of a work file written since the last write-back
  std::string name;
  std::string dos_name;
  std::string rewrite_of;  // the help source this file is the rewrite of

  [[noreturn]] void Fail(int err, std::string_view operation) {
    FailFileOperation(err, operation, dos_name, {}, rewrite_of);
  }

  void Require() {
    if (!open) Fail(kDosNotOpenForOutput, "writing");
  }

  // Counts bytes that reached the file; a work file's write-back starts
  // every kWriteBackStep of them.
  void Sent(size_t size) {
    if (access != FileAccess::kPrivate) return;
    not_sent += size;
    if (not_sent < kWriteBackStep) return;
    not_sent = 0;
    int err = Services().files->StartWriteBack(handle);
    if (err != kDosOk) Fail(err, "syncing");
  }

  // Waits for the write under way, if any.
  void Finish() {
    if (!writing) return;
    writing = false;
    int err = Services().files->FinishWrite(handle);
    if (err != kDosOk) Fail(err, "writing");
    Sent(under_way);
  }

  // Waits for the write under way without telling its result: the file is
  // given up anyway.
  void Abandon() noexcept {
    if (!writing) return;
    writing = false;
    Services().files->FinishWrite(handle);
  }

  // Resolves the name and creates the file.
  void CreateNow() {
    FileSystem& files = *Services().files;
    bool existed = false;
    name = ResolveDosName(files, dos_name, &existed);
    int new_handle = -1;
    int err = files.CreateForWrite(name, &new_handle, access);
    if (err != kDosOk) FailFileOperation(err, "creating", dos_name);
    if (!existed) NoteFileCreated(files, name);
    NoteDirectoryChanged(name);
    handle = new_handle;
    open = true;
  }

  // The start of ending a work file that is to replace `old_dos_name`:
  // flushes it (behind the caller while `more` of its writer's text is to
  // come) and gives it the old file's attributes; the old file's host path.
  std::string PrepareReplacing(std::string_view old_dos_name, OldLink old_link, bool more) {
    if (!open) FailFileOperation(kDosFileNotOpen, "closing", dos_name);
    Flush(more);
    FileSystem& files = *Services().files;
    bool found = false;
    std::string old_path = ReplacementTarget(files, dos_name, old_dos_name, old_link, &found);
    int err = files.CopyAttributes(old_path, handle);
    if (err != kDosOk) FailFileOperation(err, "renaming", dos_name, old_dos_name);
    return old_path;
  }

  // Makes a deferred file, once the replacement under way is done.
  void Make() {
    if (!deferred) return;
    deferred = false;
    open = false;
    DeferredMake() = nullptr;
    SettleReplace();
    CreateNow();
  }

  void Put(const char* data, size_t size) {
    Make();
    Finish();
    int err = Services().files->Write(handle, data, size);
    if (err != kDosOk) Fail(err, "writing");
    Sent(size);
  }

  // Writes the buffer; while the file is still being written (`more`), the
  // write goes on while the next buffer fills. A closing flush writes behind
  // only into a second buffer that is there already.
  void Flush(bool more) {
    Make();
    if (used == 0) return;
    const bool behind = more ? HasSpare() : spare.size() == buffer.size();
    if (buffer.size() < kWriteBehindBuffer || !behind) {
      Put(buffer.data(), used);
      used = 0;
      return;
    }
    Finish();
    int err = Services().files->StartWrite(handle, buffer.data(), used);
    if (err != kDosOk) Fail(err, "writing");
    writing = true;
    under_way = used;
    buffer.swap(spare);
    used = 0;
  }

  // Whether there is a second buffer to fill while the first is written;
  // short of memory, there is none and the buffer is written at once.
  bool HasSpare() {
    if (spare.size() == buffer.size()) return true;
    try {
      ByteBuffer fresh(buffer.size());
      spare.swap(fresh);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // Everything written so far is in the file.
  void FlushAll() {
    Flush(false);
    Finish();
  }

  void Append(const char* data, size_t size) {
    if (size > buffer.size() - used) {
      Flush(true);
      if (size >= buffer.size()) {
        Put(data, size);
        return;
      }
    }
    std::memcpy(buffer.data() + used, data, size);
    used += size;
  }
};

TextWriter::TextWriter(size_t buffer_size) : state_(std::make_unique<State>(buffer_size)) {}

TextWriter::~TextWriter() {
  if (state_->deferred) DeferredMake() = nullptr;
  if (!state_->open || state_->deferred) return;
  state_->Abandon();
  Services().files->Close(state_->handle);
}

void TextWriter::Create(std::string_view dos_name, FileAccess access) {
  if (state_->open) Close();
  State& s = *state_;
  s.used = 0;
  s.access = access;
  s.not_sent = 0;
  s.dos_name = std::string(dos_name);
  s.rewrite_of.clear();
  const std::optional<PendingReplace>& pending = Pending();
  if (pending && pending->writer == &s) {
    s.name.clear();
    s.deferred = true;
    s.open = true;
    DeferredMake() = [&s] { s.Make(); };
    return;
  }
  s.CreateNow();
}

bool TextWriter::IsOpen() const {
  return state_->open;
}

void TextWriter::SetRewriteOf(std::string_view dos_name) {
  state_->rewrite_of = std::string(dos_name);
}

void TextWriter::SetBufferSize(size_t buffer_size) {
  if (buffer_size == 0) buffer_size = 1;
  if (buffer_size == state_->buffer.size()) return;
  ByteBuffer fresh(buffer_size);
  if (state_->open) state_->FlushAll();
  state_->buffer.swap(fresh);
}

void TextWriter::Write(std::string_view bytes) {
  state_->Require();
  state_->Append(bytes.data(), bytes.size());
}

void TextWriter::WriteLine(std::string_view line) {
  state_->Require();
  state_->Append(line.data(), line.size());
  state_->Append("\r\n", 2);
}

void TextWriter::Close() {
  State& s = *state_;
  if (!s.open) s.Fail(kDosFileNotOpen, "closing");
  s.FlushAll();
  s.open = false;
  int err = Services().files->Close(s.handle);
  if (err != kDosOk) s.Fail(err, "closing");
}

void TextWriter::CloseForReplacing(std::string_view old_dos_name, OldLink old_link) {
  State& s = *state_;
  // Its last bytes go to the file while the attributes are copied.
  s.PrepareReplacing(old_dos_name, old_link, false);
  s.Finish();
  int err = Services().files->Sync(s.handle);
  if (err != kDosOk) s.Fail(err, "syncing");
  Close();
}

void TextWriter::CloseAndReplace(std::string_view old_dos_name, TextReader& source) {
  State& s = *state_;
  FileSystem& files = *Services().files;
  s.Make();  // a deferred file: the replacement before is settled first
  const FileVersion read = source.HeldVersion();
  source.CloseBeforeReplace();
  if (!files.SyncsBehind()) {
    const std::string path = s.name;
    CloseForReplacing(old_dos_name);
    ReplaceFile(path, old_dos_name, OldLink::kReplaceTarget, &read);
    return;
  }
  // The last bytes are written behind too, while the next file's text fills
  // the buffer; the sync goes behind them, and SettleReplace waits for both.
  const std::string old_path = s.PrepareReplacing(old_dos_name, OldLink::kReplaceTarget, true);
  int err = files.StartSync(s.handle);
  if (err != kDosOk) s.Fail(err, "syncing");
  PendingReplace pending{&s,         s.handle,     s.name,
                         s.dos_name, s.rewrite_of, std::string(old_dos_name),
                         old_path,   {},           read};
  files.Identify(old_path, &pending.old_id);
  Pending() = std::move(pending);
  SetSettleBeforeRunEnd(&SettleAllReplacements);
  s.writing = false;
  s.open = false;
  s.handle = -1;
}

const std::string& TextWriter::Name() const {
  return state_->name;
}

void CopyLine(TextReader& in, std::string_view head, TextWriter& out) {
  out.Write(head);
  in.CopyRestOfLine(out);
  out.Write("\r\n");
}

bool CopyLinesOneByOne(TextReader& in, TextWriter& out, LineHeadTest stop, std::string& line,
                       CopiedLines* copied) {
  while (!in.AtEnd()) {
    in.ReadLine(line);
    if (stop(std::string_view(line).substr(0, kLineHeadBytes))) return true;
    CopyLine(in, line, out);
    if (copied != nullptr) {
      copied->any = true;
      copied->last_empty = line.empty();
      copied->last_head = line;
    }
  }
  line.clear();
  return false;
}

void DeleteFile(std::string_view dos_name) {
  FileSystem& files = *Services().files;
  std::string path = ResolveDosName(files, dos_name);
  int err = files.Remove(path);
  if (err != kDosOk) FailFileOperation(err, "deleting", dos_name);
  NoteFileRemoved(files, path);
}

void ReplaceFile(std::string_view new_name, std::string_view old_dos_name, OldLink old_link,
                 const FileVersion* read) {
  FileSystem& files = *Services().files;
  std::string from = ResolveDosName(files, new_name);
  bool replacing = false;
  std::string to = ReplacementTarget(files, new_name, old_dos_name, old_link, &replacing);
  if (read != nullptr && read->id.known) {
    FileVersion now;
    if (files.VersionAt(to, &now) != kDosOk || !SameVersion(*read, now)) {
      throw ReplacedFileChanged{std::string(old_dos_name)};
    }
  }
  int err = files.Replace(from, to);
  if (err != kDosOk) FailFileOperation(err, "renaming", new_name, old_dos_name);
  NoteDirectoryChanged(to);
  // A rename onto the file itself (another spelling of its name, another
  // link to it) leaves both names in place.
  if (files.Kind(from) == PathKind::kNone) NoteFileRemoved(files, from);
  if (!replacing) NoteFileCreated(files, to);
}

void SettleReplace() {
  std::optional<PendingReplace>& slot = Pending();
  if (!slot) return;
  const PendingReplace p = std::move(*slot);
  slot.reset();
  // Until the rename is done, the work file's name is taken: a writer
  // waiting to make its file under it never makes it if the rename fails.
  std::function<void()> make_next = std::move(DeferredMake());
  DeferredMake() = nullptr;
  FileSystem& files = *Services().files;
  int err = files.FinishWrite(p.handle);
  const char* failed = "writing";
  if (err == kDosOk) {
    err = files.FinishSync(p.handle);
    failed = "syncing";
  }
  if (err != kDosOk) {
    files.Close(p.handle);  // the file is given up: its close tells nothing more
    FailFileOperation(err, failed, p.dos_name, {}, p.rewrite_of);
  }
  err = files.Close(p.handle);
  if (err != kDosOk) FailFileOperation(err, "closing", p.dos_name, {}, p.rewrite_of);
  ReplaceFile(p.path, p.old_dos_name, OldLink::kReplaceTarget, &p.read);
  DeferredMake() = std::move(make_next);
}

void SettleAllReplacements() {
  SettleReplace();
  if (DeferredMake()) DeferredMake()();
}

void ForgetReplace() {
  DeferredMake() = nullptr;
  std::optional<PendingReplace>& slot = Pending();
  if (!slot) return;
  FileSystem& files = *Services().files;
  files.FinishWrite(slot->handle);
  files.Close(slot->handle);
  slot.reset();
}

void SyncChangedDirectories() {
  SettleReplace();
  FileSystem& files = *Services().files;
  const std::set<std::string> dirs = std::move(ChangedDirectories());
  ChangedDirectories().clear();
  for (const std::string& dir : dirs) {
    int err = files.SyncDirectory(dir);
    if (err != kDosOk) FailFileOperation(err, "syncing", dir.empty() ? "." : dir);
  }
}

void ForgetChangedDirectories() {
  ChangedDirectories().clear();
}

bool LockRunDirectory() {
  bool busy = false;
  int err = Services().files->LockCurrentDirectory(&busy);
  if (err != kDosOk) FailFileOperation(err, "locking", ".");
  return !busy;
}

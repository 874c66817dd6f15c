// The DOS-style text reader over the process's FileSystem.
#include "kit/files/text_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "kit/files/byte_buffer.h"
#include "kit/files/dos_name.h"
#include "kit/files/replacement.h"
#include "kit/files/text_writer.h"
#include "kit/platform.h"
#include "kit/process/run_end.h"
#include "kit/text/text.h"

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

  struct BlockCopy;
};

// One CopyLinesUntil or CopyLinesThrough from the buffer: the lines copied
// unchanged go out in runs straight from it, [run, pos) being the bytes of
// copied lines not yet written.
struct TextReader::State::BlockCopy {
  // Where a step leaves the copy: it goes on, stopped at a line (true), or
  // came to the end of the text (false).
  enum class Step { kGoOn, kStopped, kEnded };

  TextReader& reader;
  State& s;
  TextWriter& out;
  const LineStops& stops;
  std::string& line;
  CopiedLines* copied;
  bool through;
  size_t run;
  // The last line copied, while its bytes are in the buffer from `last_start`
  // on; kFind: it is the last of the CR LF lines in [last_from, last_size + 2)
  // and its start is looked for only when it is wanted.
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr size_t kFind = SIZE_MAX - 1;
  size_t last_start = kNone;
  size_t last_size = 0;
  size_t last_from = 0;

  // Inlined, as every step below: the copy's positions stay in registers
  // from line to line.
  [[gnu::always_inline]] bool Run() {
    for (;;) {
      if (s.len - s.pos < kLineHeadBytes && !s.at_eof) {
        Refill();
      } else if (s.skip_lf) {
        PassSkippedLineFeed();
      } else if (s.pos == s.len || s.buffer[s.pos] == kEndOfText) {
        EndAtTextEnd();
        return false;
      } else if (!TakeLookedAhead() && !PassPlainLines()) {
        const Step step = CopyNextLine();
        if (step != Step::kGoOn) return step == Step::kStopped;
      }
    }
  }

  void Flush(size_t to) {
    if (to > run) out.Write(std::string_view(s.buffer.data() + run, to - run));
    run = to;
  }

  // The last line's head into `copied`, before its bytes leave the buffer.
  void KeepHead() {
    if (copied == nullptr || last_start == kNone) return;
    if (last_start == kFind) {
      const size_t end = last_size;
      last_start = end;
      while (last_start > last_from && s.buffer[last_start - 1] != '\n') --last_start;
      last_size = end - last_start;
    }
    copied->last_head.assign(s.buffer.data() + last_start, std::min(last_size, kMaxText));
    last_start = kNone;
  }

  // The line of `size` bytes at `start` was copied.
  void NoteLine(size_t start, size_t size) {
    if (copied == nullptr) return;
    copied->any = true;
    copied->last_empty = size == 0;
    last_start = start;
    last_size = size;
  }

  // The CR LF lines in [from, to) were copied.
  void NoteLines(size_t from, size_t to) {
    if (copied == nullptr) return;
    const size_t end = to - 2;  // the last line's CR
    copied->any = true;
    copied->last_empty = end == from || s.buffer[end - 1] == '\n';
    last_start = kFind;
    last_size = end;
    last_from = from;
  }

  // Too few bytes are left for a line's head: the copied lines go out, and
  // the rest moves to the buffer's front with more read behind it.
  void Refill() {
    KeepHead();
    Flush(s.pos);
    s.Compact();
    run = s.pos;
  }

  // The line before ended at a CR, the buffer's last byte: an LF right
  // after it belongs to it and is dropped.
  void PassSkippedLineFeed() {
    s.skip_lf = false;
    if (s.pos < s.len && s.buffer[s.pos] == '\n') {
      Flush(s.pos);
      run = ++s.pos;
    }
  }

  // At the end of the file or a 0x1A.
  void EndAtTextEnd() {
    KeepHead();
    Flush(s.pos);
    if (s.pos < s.len) s.ended = true;
  }

  // The lines that LookAhead passed for these stops already, if it did.
  bool TakeLookedAhead() {
    const Ahead& ahead = s.ahead;
    if (ahead.stops == nullptr || (ahead.stops != &stops && ahead.narrower != &stops) ||
        ahead.reads != s.reads || ahead.from != s.pos) {
      return false;
    }
    s.ahead.stops = nullptr;
    NoteLines(s.pos, ahead.to);
    s.pos = ahead.to;
    return true;
  }

  // The CR LF lines that cannot stop the copy by their first byte.
  bool PassPlainLines() {
    if (!stops.by_first_byte) return false;
    const size_t next = SkipPlainLines(s.buffer.data(), s.pos, s.len, stops);
    if (next == s.pos) return false;
    NoteLines(s.pos, next);
    s.pos = next;
    return true;
  }

  // The line at `pos`: copied, or the one the copy stops at.
  [[gnu::always_inline]] Step CopyNextLine() {
    const char* at = s.buffer.data() + s.pos;
    const size_t n = FindLineStop(at, s.len - s.pos);
    size_t end = s.pos + n;  // the line end, in the buffer
    bool stop_line = false;
    if (stops.test(std::string_view(at, std::min(n, kLineHeadBytes)))) {
      if (!through || (end == s.len && !s.at_eof)) {
        StopAt(at, n);
        return Step::kStopped;
      }
      // The whole line is in the buffer: it goes out with the lines before
      // it, its line end as any copied line's.
      line.assign(at, std::min(n, kMaxText));
      stop_line = true;
    }
    if (end == s.len) {
      if (s.at_eof) return EndLastLine(n, stop_line);
      if (!StreamLongLine(at, n)) return Step::kGoOn;
      end = s.pos;
    } else if (!stop_line) {
      NoteLine(s.pos, n);
    }
    return PassLineEnd(end, stop_line);
  }

  // Stops at the line at `at`, `n` bytes up to its line end or the buffer's
  // end: the lines before it go out, and `line` is read as ReadLine reads it
  // (with `through`, the line is copied too).
  void StopAt(const char* at, size_t n) {
    Flush(s.pos);
    const size_t end = s.pos + n;
    if (end < s.len && n < kMaxText) {
      // ReadLine of a line that ends in the buffer.
      line.assign(at, n);
      s.pos = end;
      s.TakeLineEnd(s.buffer[end]);
      return;
    }
    reader.ReadLine(line);
    if (through) CopyLine(reader, line, out);
  }

  // The file's last line, of `n` bytes, without a line end: it gets one.
  Step EndLastLine(size_t n, bool stop_line) {
    if (!stop_line) NoteLine(s.pos, n);
    Flush(s.len);
    out.Write("\r\n");
    s.pos = s.len;
    return stop_line ? Step::kStopped : Step::kGoOn;
  }

  // A line that goes on behind the buffer, `n` bytes of it at `at`, streamed
  // block by block. True with its line end at `pos`; false when the file
  // ended in it (its line end is written).
  bool StreamLongLine(const char* at, size_t n) {
    if (copied != nullptr) {
      copied->any = true;
      copied->last_empty = false;
      copied->last_head.assign(at, std::min(n, kMaxText));
      last_start = kNone;
    }
    bool more = true;
    while (more) {
      Flush(s.len);
      s.pos = s.len = run = 0;
      s.ReadMore();
      if (s.len == 0) break;
      const size_t end = FindLineStop(s.buffer.data(), s.len);
      if (copied != nullptr && copied->last_head.size() < kMaxText) {
        copied->last_head.append(s.buffer.data(),
                                 std::min(end, kMaxText - copied->last_head.size()));
      }
      more = end == s.len;
      s.pos = end;
    }
    if (s.len == 0) {
      out.Write("\r\n");
      return false;
    }
    return true;
  }

  // The line end at `end` of a copied line (or of the stop line, which then
  // goes out with the lines before it): written as CR LF.
  Step PassLineEnd(size_t end, bool stop_line) {
    const char stop_byte = s.buffer[end];
    if (stop_byte == '\n') {
      Flush(end);  // the LF starts the next run
      out.Write("\r");
      s.pos = end + 1;
    } else if (stop_byte == kEndOfText) {
      KeepHead();
      Flush(end);
      out.Write("\r\n");
      s.pos = run = end;
      s.ended = true;
      return stop_line ? Step::kStopped : Step::kEnded;
    } else if (end + 1 < s.len && s.buffer[end + 1] == '\n') {
      s.pos = end + 2;  // CR LF: the line goes out as it is
    } else {
      Flush(end + 1);  // a CR alone, or the buffer's last byte: an LF behind it is dropped
      out.Write("\n");
      s.pos = end + 1;
      s.skip_lf = end + 1 == s.len;
    }
    if (stop_line) {
      Flush(s.pos);
      return Step::kStopped;
    }
    return Step::kGoOn;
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
  SettleReplacementOf(files, s.name);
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
  if (s.buffer.size() < 2 * kLineHeadBytes) {
    if (!CopyLinesOneByOne(*this, out, stops.test, line, copied)) return false;
    if (through) CopyLine(*this, line, out);
    return true;
  }
  line.clear();
  s.Require();
  s.DropRest();
  s.SettleLineFeed();
  if (s.ended) return false;
  State::BlockCopy copy{*this, s, out, stops, line, copied, through, s.pos};
  return copy.Run();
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

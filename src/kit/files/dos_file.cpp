// DOS-style text files over the process's FileSystem.
#include "kit/files/dos_file.h"

#include <cstring>
#include <vector>

#include "kit/files/dos_name.h"
#include "kit/files/file_system.h"
#include "kit/platform.h"
#include "kit/run_end.h"
#include "kit/screen/display.h"
#include "kit/text/text.h"

namespace {

constexpr char kEndOfText = 0x1A;

bool IsLineStop(char c) {
  return c == '\r' || c == '\n' || c == kEndOfText;
}

// Index of the first CR, LF or 0x1A in `data`, or `size` when there is none.
size_t FindLineStop(const char* data, size_t size) {
  size_t limit = size;
  if (const void* lf = std::memchr(data, '\n', limit)) limit = static_cast<const char*>(lf) - data;
  if (const void* cr = std::memchr(data, '\r', limit)) limit = static_cast<const char*>(cr) - data;
  if (const void* eot = std::memchr(data, kEndOfText, limit)) {
    limit = static_cast<const char*>(eot) - data;
  }
  return limit;
}

}  // namespace

struct TextReader::State {
  explicit State(size_t size) : buffer(size > 0 ? size : 1) {}

  std::vector<char> buffer;
  size_t pos = 0;
  size_t len = 0;
  int handle = -1;
  bool open = false;
  bool at_eof = false;   // the file has given all its bytes
  bool ended = false;    // a 0x1A was reached: nothing after it is text
  bool skip_lf = false;  // the last line ended at CR; an LF right after belongs to it
  bool in_line = false;  // the rest of a line longer than 255 bytes is pending
  std::string name;      // host path
  std::string dos_name;  // as given, for the reports

  void Require() {
    if (!open) FailFileOperation(kDosNotOpenForInput, "reading", dos_name);
  }

  // True when a byte is waiting at `pos`, reading more when needed.
  bool Fill() {
    if (pos < len) return true;
    if (at_eof) return false;
    size_t got = 0;
    int err = Services().files->Read(handle, buffer.data(), buffer.size(), &got);
    if (err != kDosOk) FailFileOperation(err, "reading", dos_name);
    pos = 0;
    len = got;
    if (got == 0) at_eof = true;
    return got > 0;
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
  if (state_->open) Close();
  State& s = *state_;
  s.pos = s.len = 0;
  s.at_eof = s.ended = s.skip_lf = s.in_line = false;
  s.dos_name = std::string(dos_name);
  FileSystem& files = *Services().files;
  s.name = ResolveDosName(files, dos_name);
  int handle = -1;
  int err = files.OpenForRead(s.name, &handle);
  if (err != kDosOk) FailFileOperation(err, "opening", s.dos_name);
  s.handle = handle;
  s.open = true;
}

bool TextReader::IsOpen() const {
  return state_->open;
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
      // A line end right behind the 255th byte still ends this line.
      if (s.Fill()) {
        char next = s.buffer[s.pos];
        if (IsLineStop(next)) {
          s.TakeLineEnd(next);
        } else {
          s.in_line = true;
        }
      }
      return;
    }
  }
}

void TextReader::ReadWholeLine(std::string& line) {
  ReadLine(line);
  state_->PassRest([&line](std::string_view piece) { line.append(piece); });
}

void TextReader::CopyRestOfLine(TextWriter& out) {
  state_->Require();
  state_->PassRest([&out](std::string_view piece) { out.Write(piece); });
}

void TextReader::Close() {
  State& s = *state_;
  if (!s.open) FailFileOperation(kDosFileNotOpen, "closing", s.dos_name);
  s.open = false;
  int err = Services().files->Close(s.handle);
  if (err != kDosOk) FailFileOperation(err, "closing", s.dos_name);
}

const std::string& TextReader::Name() const {
  return state_->name;
}

struct TextWriter::State {
  explicit State(size_t size) : buffer(size > 0 ? size : 1) {}

  std::vector<char> buffer;
  size_t used = 0;
  int handle = -1;
  bool open = false;
  std::string name;
  std::string dos_name;

  void Require() {
    if (!open) FailFileOperation(kDosNotOpenForOutput, "writing", dos_name);
  }

  void Put(const char* data, size_t size) {
    int err = Services().files->Write(handle, data, size);
    if (err != kDosOk) FailFileOperation(err, "writing", dos_name);
  }

  void Flush() {
    if (used == 0) return;
    Put(buffer.data(), used);
    used = 0;
  }

  void Append(const char* data, size_t size) {
    if (size > buffer.size() - used) {
      Flush();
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
  if (state_->open) Services().files->Close(state_->handle);
}

void TextWriter::Create(std::string_view dos_name) {
  if (state_->open) Close();
  State& s = *state_;
  s.used = 0;
  s.dos_name = std::string(dos_name);
  FileSystem& files = *Services().files;
  bool existed = false;
  s.name = ResolveDosName(files, dos_name, &existed);
  int handle = -1;
  int err = files.CreateForWrite(s.name, &handle);
  if (err != kDosOk) FailFileOperation(err, "creating", s.dos_name);
  if (!existed) NoteFileCreated(files, s.name);
  s.handle = handle;
  s.open = true;
}

bool TextWriter::IsOpen() const {
  return state_->open;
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
  if (!s.open) FailFileOperation(kDosFileNotOpen, "closing", s.dos_name);
  s.Flush();
  s.open = false;
  int err = Services().files->Close(s.handle);
  if (err != kDosOk) FailFileOperation(err, "closing", s.dos_name);
}

const std::string& TextWriter::Name() const {
  return state_->name;
}

void CopyLine(TextReader& in, std::string_view head, TextWriter& out) {
  out.Write(head);
  in.CopyRestOfLine(out);
  out.Write("\r\n");
}

void DeleteFile(std::string_view dos_name) {
  FileSystem& files = *Services().files;
  std::string path = ResolveDosName(files, dos_name);
  int err = files.Remove(path);
  if (err != kDosOk) FailFileOperation(err, "deleting", dos_name);
  NoteFileRemoved(files, path);
}

void ReplaceFile(std::string_view new_name, std::string_view old_dos_name) {
  FileSystem& files = *Services().files;
  std::string from = ResolveDosName(files, new_name);
  bool replacing = false;
  std::string to = ResolveDosName(files, old_dos_name, &replacing);
  int err = files.Replace(from, to);
  if (err != kDosOk) FailFileOperation(err, "renaming", new_name, old_dos_name);
  // A rename onto the file itself (another spelling of its name, another
  // link to it) leaves both names in place.
  if (files.Kind(from) == PathKind::kNone) NoteFileRemoved(files, from);
  if (!replacing) NoteFileCreated(files, to);
}

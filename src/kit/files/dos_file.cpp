// DOS-style text files over the process's FileSystem.
#include "kit/files/dos_file.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "kit/files/dos_name.h"
#include "kit/files/file_system.h"
#include "kit/platform.h"
#include "kit/run_end.h"
#include "kit/screen/display.h"
#include "kit/text/text.h"

namespace {

constexpr char kEndOfText = 0x1A;

// A work file's bytes are sent on to stable storage whenever this much more
// has been written, so that its final sync waits only for the last part.
constexpr uint64_t kWriteBackStep = 8u << 20;

std::set<std::string>& ChangedDirectories() {
  static std::set<std::string> dirs;
  return dirs;
}

// The directory of host path `path` ("" for the current one).
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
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
  bool tail_copied = false;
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
  if (!OpenIfRegular(dos_name)) FailFileOperation(kDosAccessDenied, "opening", dos_name);
}

bool TextReader::OpenIfRegular(std::string_view dos_name) {
  if (state_->open) Close();
  State& s = *state_;
  s.pos = s.len = 0;
  s.at_eof = s.ended = s.skip_lf = s.in_line = s.tail_copied = false;
  s.dos_name = std::string(dos_name);
  FileSystem& files = *Services().files;
  s.name = ResolveDosName(files, dos_name);
  int handle = -1;
  int err = files.OpenForRead(s.name, &handle);
  if (err == kNotRegularFile) return false;
  if (err != kDosOk) FailFileOperation(err, "opening", s.dos_name);
  s.handle = handle;
  s.open = true;
  return true;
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

  void Put(const char* data, size_t size) {
    FileSystem& files = *Services().files;
    int err = files.Write(handle, data, size);
    if (err != kDosOk) Fail(err, "writing");
    if (access != FileAccess::kPrivate) return;
    not_sent += size;
    if (not_sent < kWriteBackStep) return;
    not_sent = 0;
    err = files.StartWriteBack(handle);
    if (err != kDosOk) Fail(err, "syncing");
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

void TextWriter::Create(std::string_view dos_name, FileAccess access) {
  if (state_->open) Close();
  State& s = *state_;
  s.used = 0;
  s.access = access;
  s.not_sent = 0;
  s.dos_name = std::string(dos_name);
  s.rewrite_of.clear();
  FileSystem& files = *Services().files;
  bool existed = false;
  s.name = ResolveDosName(files, dos_name, &existed);
  int handle = -1;
  int err = files.CreateForWrite(s.name, &handle, access);
  if (err != kDosOk) FailFileOperation(err, "creating", s.dos_name);
  if (!existed) NoteFileCreated(files, s.name);
  NoteDirectoryChanged(s.name);
  s.handle = handle;
  s.open = true;
}

bool TextWriter::IsOpen() const {
  return state_->open;
}

void TextWriter::SetRewriteOf(std::string_view dos_name) {
  state_->rewrite_of = std::string(dos_name);
}

void TextWriter::SetBufferSize(size_t buffer_size) {
  std::vector<char> fresh(buffer_size > 0 ? buffer_size : 1);
  if (state_->open) state_->Flush();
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
  s.Flush();
  s.open = false;
  int err = Services().files->Close(s.handle);
  if (err != kDosOk) s.Fail(err, "closing");
}

void TextWriter::CloseForReplacing(std::string_view old_dos_name, OldLink old_link) {
  State& s = *state_;
  if (!s.open) FailFileOperation(kDosFileNotOpen, "closing", s.dos_name);
  s.Flush();
  FileSystem& files = *Services().files;
  bool found = false;
  std::string old_path = ReplacementTarget(files, s.dos_name, old_dos_name, old_link, &found);
  int err = files.CopyAttributes(old_path, s.handle);
  if (err != kDosOk) FailFileOperation(err, "renaming", s.dos_name, old_dos_name);
  err = files.Sync(s.handle);
  if (err != kDosOk) s.Fail(err, "syncing");
  Close();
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

void ReplaceFile(std::string_view new_name, std::string_view old_dos_name, OldLink old_link) {
  FileSystem& files = *Services().files;
  std::string from = ResolveDosName(files, new_name);
  bool replacing = false;
  std::string to = ReplacementTarget(files, new_name, old_dos_name, old_link, &replacing);
  int err = files.Replace(from, to);
  if (err != kDosOk) FailFileOperation(err, "renaming", new_name, old_dos_name);
  NoteDirectoryChanged(to);
  // A rename onto the file itself (another spelling of its name, another
  // link to it) leaves both names in place.
  if (files.Kind(from) == PathKind::kNone) NoteFileRemoved(files, from);
  if (!replacing) NoteFileCreated(files, to);
}

void SyncChangedDirectories() {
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

// The DOS-style text writer over the process's FileSystem.
#include "kit/files/text_writer.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "kit/files/byte_buffer.h"
#include "kit/files/dos_name.h"
#include "kit/files/text_reader.h"
#include "kit/platform.h"
#include "kit/process/run_end.h"

namespace {

// A work file's bytes are sent on to stable storage whenever this much more
// has been written, so that its final sync waits only for the last part.
constexpr uint64_t kWriteBackStep = 256u << 10;

}  // namespace

// Buffers holding at least this much are written while the next one is filled.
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
  // An unnamed file (FileSystem::CreateUnnamed), named when its
  // replacement is finished, or by NameNow.
  bool unnamed = false;
  // A CloseAndReplace has left this writer's file under way: its next work
  // files may be unnamed, several on their way at once.
  bool replaces_behind = false;
  // The work file under way whose last write may still use `spare`.
  int spare_handle = -1;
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
  // every kWriteBackStep of them, and a failure to start it ends the run.
  void CountSentAndWriteBack(size_t size) {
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
    CountSentAndWriteBack(under_way);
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

  // Makes an unnamed work file, to be named when its replacement is
  // finished (or by NameNow): false where the file system makes none.
  bool CreateUnnamedNow() {
    FileSystem& files = *Services().files;
    int new_handle = -1;
    int err = files.CreateUnnamed(ResolveDosName(files, dos_name), &new_handle);
    if (err == kNoUnnamedFiles) return false;
    if (err != kDosOk) FailFileOperation(err, "creating", dos_name);
    name.clear();
    handle = new_handle;
    open = true;
    unnamed = true;
    Replacements().make_waiting = [this] { NameNow(); };
    return true;
  }

  // Gives an unnamed file its name, the replacements under way before it
  // finished first, as a run that makes each file at once has it there.
  void NameNow() {
    if (!unnamed) return;
    Replacements().make_waiting = nullptr;
    SettleReplace();
    unnamed = false;
    int err = NameWorkFile(*Services().files, handle, dos_name, &name);
    if (err != kDosOk) Fail(err, "creating");
  }

  // Waits until the last write of the work file left under way no longer
  // uses `spare`, before it is filled again.
  void ReleaseSpare() {
    if (spare_handle < 0) return;
    for (const Replacement& r : Replacements().under_way) {
      if (r.handle == spare_handle && r.writer == this) Services().files->ReleaseWrite(r.handle);
    }
    spare_handle = -1;
  }

  // The start of ending a work file that is to replace `old_dos_name`:
  // flushes it (behind the caller while `more` of its writer's text is to
  // come) and gives it the old file's attributes; the old file's host path.
  // Behind the walk the attributes are copied when the replacement is
  // finished (`copy` false), once the file's writes are done.
  std::string PrepareReplacing(std::string_view old_dos_name, OldLink old_link, bool more,
                               bool copy = true) {
    if (!open) FailFileOperation(kDosFileNotOpen, "closing", dos_name);
    Flush(more);
    FileSystem& files = *Services().files;
    bool found = false;
    std::string old_path = ReplacementTarget(files, dos_name, old_dos_name, old_link, &found);
    if (!copy) return old_path;
    int err = files.CopyAttributes(old_path, handle);
    if (err != kDosOk) FailFileOperation(err, "renaming", dos_name, old_dos_name);
    return old_path;
  }

  // Makes a deferred file: first settles the replacement under way (its
  // sync waited for, renamed), then creates the file under the same name.
  void SettleAndMake() {
    if (!deferred) return;
    deferred = false;
    open = false;
    Replacements().make_waiting = nullptr;
    SettleReplace();
    CreateNow();
  }

  void Put(const char* data, size_t size) {
    SettleAndMake();
    Finish();
    int err = Services().files->Write(handle, data, size);
    if (err != kDosOk) Fail(err, "writing");
    CountSentAndWriteBack(size);
  }

  // Writes the buffer; while the file is still being written (`more`), the
  // write goes on while the next buffer fills. A closing flush writes behind
  // only into a second buffer that is there already.
  void Flush(bool more) {
    SettleAndMake();
    if (used == 0) return;
    // Fewer bytes than that are written here: handing them to the helper
    // thread would cost more than the write.
    const bool behind = more ? HasSpare() : spare.size() == buffer.size();
    if (used < kWriteBehindBuffer || !behind) {
      Put(buffer.data(), used);
      used = 0;
      return;
    }
    Finish();
    int err = Services().files->StartWrite(handle, buffer.data(), used);
    if (err != kDosOk) Fail(err, "writing");
    writing = true;
    under_way = used;
    ReleaseSpare();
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
  if (state_->deferred || state_->unnamed) Replacements().make_waiting = nullptr;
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
  s.unnamed = false;
  FileSystem& files = *Services().files;
  if (s.replaces_behind && access == FileAccess::kPrivate && files.SyncsBehind() &&
      files.UnnamedFilesPay() && s.CreateUnnamedNow()) {
    return;
  }
  for (const Replacement& r : Replacements().under_way) {
    if (r.writer != &s) continue;
    // Its work file holds the name until it is renamed.
    s.name.clear();
    s.deferred = true;
    s.open = true;
    Replacements().make_waiting = [&s] { s.SettleAndMake(); };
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
  s.NameNow();
  s.open = false;
  int err = Services().files->Close(s.handle);
  if (err != kDosOk) s.Fail(err, "closing");
}

void TextWriter::CloseForReplacing(std::string_view old_dos_name, OldLink old_link) {
  State& s = *state_;
  // Its last bytes go to the file while the attributes are copied.
  s.PrepareReplacing(old_dos_name, old_link, false);
  s.NameNow();
  s.Finish();
  int err = Services().files->Sync(s.handle);
  if (err != kDosOk) s.Fail(err, "syncing");
  Close();
}

void TextWriter::CloseAndReplace(std::string_view old_dos_name, TextReader& source) {
  State& s = *state_;
  FileSystem& files = *Services().files;
  s.SettleAndMake();  // a deferred file: the replacement before is settled first
  const FileVersion read = source.HeldVersion();
  source.CloseBeforeReplace();
  if (!files.SyncsBehind()) {
    CloseForReplacing(old_dos_name);
    const std::string path = s.name;
    ReplaceFile(path, old_dos_name, OldLink::kReplaceTarget, &read);
    return;
  }
  // The last bytes are written behind too, while the next file's text fills
  // the buffer; the sync goes behind them, and SettleReplace waits for both.
  const std::string old_path =
      s.PrepareReplacing(old_dos_name, OldLink::kReplaceTarget, true, false);
  int err = files.StartSync(s.handle);
  if (err != kDosOk) s.Fail(err, "syncing");
  Replacement r;
  r.writer = &s;
  r.handle = s.handle;
  r.unnamed = s.unnamed;
  r.path = s.name;
  r.dos_name = s.dos_name;
  r.rewrite_of = s.rewrite_of;
  r.old_dos_name = std::string(old_dos_name);
  r.old_path = old_path;
  r.read = read;
  // The file read is the one the rename goes over: a link is followed to it.
  if (read.id.known) {
    r.old_id = read.id;
  } else {
    files.Identify(old_path, &r.old_id);
  }
  if (s.unnamed) Replacements().make_waiting = nullptr;  // named when it is renamed
  s.spare_handle = s.handle;
  s.writing = false;
  s.open = false;
  s.unnamed = false;
  s.handle = -1;
  s.replaces_behind = true;
  LeaveUnderWay(std::move(r));
}

const std::string& TextWriter::Name() const {
  return state_->name;
}

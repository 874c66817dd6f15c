#include <unistd.h>

#include <cerrno>
#include <string>

#include "kit/screen/display.h"

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kBel = '\x07';
constexpr size_t kBufferSize = 4096;

class PlainTextDisplay : public Display {
 public:
  explicit PlainTextDisplay(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }
  ~PlainTextDisplay() override { WriteOut(); }

  bool IsColor() override { return true; }
  void EnterWindowMode() override {}
  void LeaveWindowMode() override {}
  void ScreenChanged() override {}
  void Flush() override { WriteOut(); }
  void ConsoleText(std::string_view bytes) override {
    filter_.Append(bytes, buffer_);
    if (buffer_.size() >= kBufferSize) WriteOut();
  }
  void ShowRunTimeError(std::string_view report) override {
    WriteOut();
    buffer_.append(report);
    buffer_ += kLf;
    WriteOut();
  }
  void Restore() override { WriteOut(); }

 private:
  /// Writes the buffer out whole; a descriptor that takes nothing (closed,
  /// broken) loses the text, as there is nowhere else to show it.
  void WriteOut() {
    size_t done = 0;
    while (done < buffer_.size()) {
      ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    buffer_.clear();
  }

  int fd_;
  PlainTextFilter filter_;
  std::string buffer_;
};

}  // namespace

void PlainTextFilter::Append(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    if (c == kLf && after_cr) {
      after_cr = false;  // the LF of a CR LF pair
      continue;
    }
    after_cr = c == kCr;
    if (c == kCr || c == kLf) {
      out += kLf;
    } else if (c != kBel) {
      out += c;
    }
  }
}

Display& HeadlessDisplay() {
  static PlainTextDisplay display(STDOUT_FILENO);
  return display;
}

std::unique_ptr<Display> NewPlainTextDisplay(int fd) {
  return std::make_unique<PlainTextDisplay>(fd);
}

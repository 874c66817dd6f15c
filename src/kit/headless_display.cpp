// The display of a run without a terminal or console: plain lines.
#include <string>

#include "kit/display.h"
#include "kit/stream_output.h"

namespace {

// Gathers console text in a buffer, each line end made one LF and bells dropped, and writes it to
// a descriptor. The buffer goes out once it reaches kBufferSize, on Flush or Restore, around an
// error report and at destruction. Window mode and screen changes do nothing here.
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
    // The report bypasses the filter, so its bytes stay unchanged and after_cr keeps its value.
    buffer_.append(report);
    buffer_ += kLf;
    WriteOut();
  }
  void Restore() override { WriteOut(); }

 private:
  /// Writes the buffer out whole (WriteToStream).
  void WriteOut() {
    WriteToStream(fd_, buffer_);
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
    // Kept between calls, so a CR LF split over two calls still gives one LF; CR CR LF gives two.
    after_cr = c == kCr;
    if (c == kCr || c == kLf) {
      out += kLf;
    } else if (c != kBel) {
      out += c;
    }
  }
}

Display& HeadlessDisplay() {
  // Its destructor at normal exit writes out what is still buffered.
  static PlainTextDisplay display(kStandardOutput);
  return display;
}

std::unique_ptr<Display> NewPlainTextDisplay(int fd) {
  return std::make_unique<PlainTextDisplay>(fd);
}

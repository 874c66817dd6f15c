// The display of a run without a terminal or console: plain lines.
#include <string>

#include "kit/process/error_copy.h"
#include "kit/process/run_end.h"
#include "kit/process/stream_output.h"
#include "kit/screen/display.h"

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kBel = '\x07';

class PlainTextDisplay : public Display {
 public:
  PlainTextDisplay(int fd, int report_fd) : fd_(fd), report_fd_(report_fd) {}
  ~PlainTextDisplay() override { WriteOut(); }

  bool IsColor() override { return true; }
  void EnterWindowMode() override {}
  void LeaveWindowMode() override {}
  void ScreenChanged() override {}
  void Flush() override { Deliver(); }
  // Each piece of text is written at once: a console that fails ends the
  // run at that write, before the run goes on to replace anything more.
  void ConsoleText(std::string_view bytes) override {
    if (failed_ != kDosOk) return;
    filter_.Append(bytes, buffer_);
    Deliver();
  }
  void StatusText(std::string_view) override {}
  void ShowRunTimeError(std::string_view report) override {
    // The run ends with this report's error; a console that takes nothing
    // any more leaves it to the report output. The run's end copies every
    // report to standard error already, so that one is not written twice.
    WriteOut();
    if (failed_ == kDosOk) {
      buffer_ = report;
      buffer_ += kLf;
      WriteOut();
    }
    if (failed_ != kDosOk) {
      reported_ = true;  // the run ends with this report's error, not the console's
      if (report_fd_ != kStandardError) WriteToStream(report_fd_, StandardErrorLine(report));
    }
  }
  void Restore() override { WriteOut(); }

 private:
  /// Writes the buffer out whole. A failure is kept: the text is dropped,
  /// and nothing is written to the output any more.
  void WriteOut() {
    if (failed_ == kDosOk && !buffer_.empty()) {
      failed_ = WriteToStream(fd_, buffer_);
    }
    buffer_.clear();
  }

  /// WriteOut, and when the output has failed, the run ends with the
  /// run-time error report on standard error, once.
  void Deliver() {
    WriteOut();
    if (failed_ == kDosOk || reported_) return;
    reported_ = true;
    WriteToStream(report_fd_, StandardErrorLine(OutputErrorText(failed_, kOutputName)));
    EndRun(failed_);
  }

  static constexpr const char* kOutputName = "the standard output";
  int fd_;
  int report_fd_;
  int failed_ = kDosOk;    // the DOS error of a failed write
  bool reported_ = false;  // the failure has ended the run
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
  static PlainTextDisplay display(kStandardOutput, kStandardError);
  return display;
}

std::unique_ptr<Display> NewPlainTextDisplay(int fd, int report_fd) {
  return std::make_unique<PlainTextDisplay>(fd, report_fd);
}

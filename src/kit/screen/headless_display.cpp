#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "kit/error_copy.h"
#include "kit/run_end.h"
#include "kit/screen/display.h"

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kBel = '\x07';
constexpr size_t kBufferSize = 4096;

class PlainTextDisplay : public Display {
 public:
  PlainTextDisplay(int fd, int report_fd) : fd_(fd), report_fd_(report_fd) {
    buffer_.reserve(kBufferSize);
  }
  ~PlainTextDisplay() override { WriteOut(); }

  bool IsColor() override { return true; }
  void EnterWindowMode() override {}
  void LeaveWindowMode() override {}
  void ScreenChanged() override {}
  void Flush() override { Deliver(); }
  void ConsoleText(std::string_view bytes) override {
    if (failed_ != kDosOk) return;
    filter_.Append(bytes, buffer_);
    if (buffer_.size() >= kBufferSize) Deliver();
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
      if (report_fd_ != STDERR_FILENO) WriteAll(report_fd_, StandardErrorLine(report));
    }
  }
  void Restore() override { WriteOut(); }

 private:
  /// Writes all of `bytes` to `fd`; gives 0 or the errno of the failure.
  static int WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      if (n <= 0) return n == 0 ? EIO : errno;
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  /// Writes the buffer out whole. A failure is kept: the text is dropped,
  /// and nothing is written to the output any more.
  void WriteOut() {
    if (failed_ == kDosOk && !buffer_.empty()) {
      if (int err = WriteAll(fd_, buffer_)) failed_ = DosErrorFromErrno(err, true);
    }
    buffer_.clear();
  }

  /// WriteOut, and when the output has failed, the run ends with the
  /// run-time error report on standard error, once.
  void Deliver() {
    WriteOut();
    if (failed_ == kDosOk || reported_) return;
    reported_ = true;
    WriteAll(report_fd_, StandardErrorLine(OutputErrorText(failed_, kOutputName)));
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
  static PlainTextDisplay display(STDOUT_FILENO, STDERR_FILENO);
  return display;
}

std::unique_ptr<Display> NewPlainTextDisplay(int fd, int report_fd) {
  return std::make_unique<PlainTextDisplay>(fd, report_fd);
}

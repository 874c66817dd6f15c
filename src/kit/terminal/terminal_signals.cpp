#include "kit/terminal/terminal_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "kit/process/posix_fault_signals.h"
#include "kit/process/posix_write.h"

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV,
                               SIGBUS,  SIGFPE, SIGILL, SIGUSR1, SIGUSR2, SIGALRM};
constexpr int kMaxKept = 2;
constexpr size_t kMaxExitSequence = 256;
constexpr size_t kSignalStackSize = 64 * 1024;

struct KeptTerminal {
  int fd;
  termios saved;
};

// Written before the handlers can need them and read in the handlers.
KeptTerminal kept[kMaxKept];
volatile sig_atomic_t kept_count = 0;
char exit_sequence[kMaxExitSequence];
size_t exit_sequence_length = 0;
int exit_fd = -1;
alignas(16) char signal_stack[kSignalStackSize];

volatile sig_atomic_t window_mode_on = 0;
volatile sig_atomic_t restored = 0;
volatile sig_atomic_t resized = 0;

// Gives the terminal back, then ends the process as the signal would have:
// the default action, raised again once the handler has unblocked it.
void OnEndSignal(int sig) {
  const int saved_errno = errno;
  RestoreTerminalNow();
  signal(sig, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  // This thread's mask: the process has threads, and a fault comes on
  // whichever of them made it.
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(sig);
  errno = saved_errno;
  _exit(128 + sig);
}

void OnResize(int) {
  resized = 1;
}

}  // namespace

void IgnoreWriteSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void InstallTerminalSignals() {
  stack_t stack{};
  stack.ss_sp = signal_stack;
  stack.ss_size = sizeof signal_stack;
  const bool have_stack = sigaltstack(&stack, nullptr) == 0;

  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  for (int sig : kEndSignals) sigaddset(&action.sa_mask, sig);
  action.sa_handler = OnEndSignal;
  for (int sig : kEndSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    action.sa_flags = IsFaultSignal(sig) && have_stack ? SA_ONSTACK : 0;
    sigaction(sig, &action, nullptr);
  }
  struct sigaction winch {};
  sigemptyset(&winch.sa_mask);
  winch.sa_handler = OnResize;
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, nullptr);
}

void KeepTerminalSettings(int fd, const termios& saved) {
  for (int i = 0; i < kept_count; ++i) {
    if (kept[i].fd == fd) return;
  }
  if (kept_count >= kMaxKept) return;
  kept[kept_count] = KeptTerminal{fd, saved};
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // The count grows only once the slot is filled, so a handler that interrupts here does not use a
  // half-written entry.
  kept_count = kept_count + 1;
}

void SetWindowModeExit(int fd, std::string_view sequence) {
  size_t length = std::min(sequence.size(), kMaxExitSequence);
  // With length zero, a handler that interrupts the copy writes nothing rather than a mix of two
  // sequences.
  exit_sequence_length = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(exit_sequence, sequence.data(), length);
  exit_fd = fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  exit_sequence_length = length;
}

void MarkWindowMode(bool on) {
  window_mode_on = on ? 1 : 0;
}

void RestoreTerminalNow() {
  if (restored) return;
  restored = 1;
  // A terminal that takes nothing more leaves nowhere else to show them.
  if (window_mode_on && exit_fd >= 0) WriteFully(exit_fd, exit_sequence, exit_sequence_length);
  window_mode_on = 0;
  for (int i = 0; i < kept_count; ++i) tcsetattr(kept[i].fd, TCSANOW, &kept[i].saved);
}

bool TakeTerminalResize() {
  if (!resized) return false;
  // Several resizes before this call collapse into one true result.
  resized = 0;
  return true;
}

#include "kit/process/posix_fault_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <future>
#include <memory>

#include "kit/files/posix_helper_thread.h"
#include "kit/process/worker_thread.h"

namespace {

struct SignalCase {
  int sig;
  const char* name;
  bool blocked;
};

const SignalCase kSignals[] = {
    {SIGSEGV, "SIGSEGV", false}, {SIGBUS, "SIGBUS", false},    {SIGFPE, "SIGFPE", false},
    {SIGILL, "SIGILL", false},   {SIGINT, "SIGINT", true},     {SIGTERM, "SIGTERM", true},
    {SIGHUP, "SIGHUP", true},    {SIGWINCH, "SIGWINCH", true},
};

// The signal mask of the thread that calls it.
sigset_t OwnMask() {
  sigset_t set;
  sigemptyset(&set);
  pthread_sigmask(SIG_BLOCK, nullptr, &set);
  return set;
}

void ExpectThreadMask(const sigset_t& mask) {
  for (const SignalCase& c : kSignals) {
    EXPECT_EQ(sigismember(&mask, c.sig) == 1, c.blocked)
        << c.name << (c.blocked ? " must be blocked" : " must not be blocked");
  }
}

// The test starts its threads from a thread that blocks nothing, so a thread
// that only took its starter's mask shows every signal unblocked.
class ThreadSignalsTest : public testing::Test {
 protected:
  void SetUp() override {
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, &saved_);
  }
  void TearDown() override { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

TEST_F(ThreadSignalsTest, AWorkerThreadBlocksAllButTheFaultSignals) {
  sigset_t mask;
  std::thread worker = StartWorkerThread([&mask] { mask = OwnMask(); });
  worker.join();
  ExpectThreadMask(mask);
}

TEST_F(ThreadSignalsTest, AHelperThreadBlocksAllButTheFaultSignals) {
  // Never destroyed, as the file system's own: its thread is never joined.
  static HelperThread* helper = new HelperThread;
  auto mask = std::make_shared<std::promise<sigset_t>>();
  std::future<sigset_t> got = mask->get_future();
  ASSERT_TRUE(helper->Running([mask] { mask->set_value(OwnMask()); }));
  ExpectThreadMask(got.get());
}

TEST_F(ThreadSignalsTest, TheStarterKeepsItsOwnMask) {
  StartWorkerThread([] {}).join();
  sigset_t mine = OwnMask();
  for (const SignalCase& c : kSignals) EXPECT_EQ(sigismember(&mine, c.sig), 0) << c.name;
}

}  // namespace

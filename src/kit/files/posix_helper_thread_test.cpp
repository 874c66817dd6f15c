#include "kit/files/posix_helper_thread.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace {

// The thread is the starting process's: a child forked after it started, or
// before, has none of its own and is told so, once and again; the parent
// still has its thread after the fork. Exit codes tell what the child saw.
TEST(HelperThreadTest, BelongsToTheProcessThatStartedIt) {
  static std::atomic<int> runs{0};
  const auto run = [] { runs.fetch_add(1); };
  for (bool started_before_fork : {true, false}) {
    HelperThread thread;
    if (started_before_fork) {
      ASSERT_TRUE(thread.Running(run));
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!started_before_fork) {
        // The child may start its own; it is then the child's alone.
        if (!thread.Running(run) || !thread.Mine()) _exit(3);
        _exit(0);
      }
      if (thread.Mine()) _exit(1);
      if (thread.Running(run) || thread.Running(run)) _exit(2);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "started before the fork: " << started_before_fork;
    EXPECT_EQ(thread.Mine(), started_before_fork);
    if (started_before_fork) {
      EXPECT_TRUE(thread.Running(run));
    }
  }
}

}  // namespace

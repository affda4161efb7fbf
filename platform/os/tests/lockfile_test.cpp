/*
 * Checks that a folder lock excludes other takers, both inside one process and between processes,
 * and that it becomes free when its holder goes out of scope or dies. Each locking test works in
 * its own temporary folder and removes it at the end.
 */
#include "platform/os/lockfile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/os/tempfiles.h"

namespace parvane::os {
namespace {

using namespace std::chrono_literals;

TEST(FolderLockTest, OneHolderAtATimeAndFreeAgainWhenReleased) {
  const std::string folder = createTempFolder("PV~", "");
  {
    // Lives until the inner block ends; its destruction is what lets the take after the block
    // succeed without waiting.
    auto first = FolderLock::tryTake(folder);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(FolderLock::tryTake(folder).has_value());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(FolderLock::take(folder, 200ms).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);  // the wait is used, and bounded
  }
  EXPECT_TRUE(FolderLock::take(folder, 0ms).has_value());
  std::filesystem::remove_all(folder);
}

TEST(FolderLockTest, AWaiterGetsTheLockWhenAnotherProcessLetsGo) {
  const std::string folder = createTempFolder("PV~", "");
  // The pipe tells the parent that the child has tried for the lock; without it the parent could
  // get there first.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    auto lock = FolderLock::tryTake(folder);
    const char c = lock ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    ::usleep(300 * 1000);
    ::_exit(0);  // dies holding the lock: the kernel releases it
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, '1');
  EXPECT_FALSE(FolderLock::tryTake(folder).has_value());
  // Five seconds leave ample room for the child's 300 ms sleep.
  EXPECT_TRUE(FolderLock::take(folder, 5s).has_value());
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  std::filesystem::remove_all(folder);
}

TEST(FolderLockTest, AFolderThatCannotHoldTheLockFileThrows) {
  EXPECT_THROW(FolderLock::tryTake("/nonexistent/parvane"), std::system_error);
}

}  // namespace
}  // namespace parvane::os

// The launcher's write into PARVANE.ini and a forwarding run must exclude each
// other: both take the same lock of the program folder.
#include "forwarder/runlock.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/lockfile.h"
#include "platform/os/tempfiles.h"

namespace parvane::launcher::testing {
namespace {

TEST(RunLock, TheLauncherAndTheForwarderShareTheProgramFoldersLock) {
  const std::string folder = os::createTempFolder("pvlaunch");
  {
    const auto forwarding = forwarder::RunLock::TryTake(folder);
    ASSERT_TRUE(forwarding);
    EXPECT_FALSE(os::FolderLock::tryTake(folder));
  }
  {
    const auto launcher = os::FolderLock::tryTake(folder);
    ASSERT_TRUE(launcher);
    EXPECT_FALSE(forwarder::RunLock::TryTake(folder));
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace parvane::launcher::testing

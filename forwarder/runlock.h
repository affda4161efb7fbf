#pragma once
// One run at a time per program folder: the folder's lock (PARVANE.lock),
// taken before the settings are read and held until the process ends. The
// launcher takes the same lock while it writes PARVANE.ini.
#include <chrono>
#include <optional>
#include <string>

#include "platform/os/lockfile.h"

namespace parvane::forwarder {

// How long a send-mode or open-document run waits for a forwarding run.
inline constexpr std::chrono::minutes kRunLockWait{10};

struct RunLock {
  // The lock of the folder when no other run holds it, else nullopt. Throws
  // std::system_error when the lock file cannot be opened.
  static std::optional<os::FolderLock> TryTake(const std::string& folder) { return os::FolderLock::tryTake(folder); }
  // Waits up to `wait` for the holder to finish; nullopt when it did not.
  static std::optional<os::FolderLock> Take(const std::string& folder, std::chrono::milliseconds wait) {
    return os::FolderLock::take(folder, wait);
  }
};

}  // namespace parvane::forwarder

#pragma once
// The program folder's run lock: an exclusive flock on PARVANE.lock in the
// folder. Whoever changes what a run reads (PARVANEMAIN for its whole run, the
// launcher while it writes the Notes folder into PARVANE.ini) holds it. The
// kernel drops the lock when its holder dies, so a killed process never leaves
// the folder locked.
#include <chrono>
#include <optional>
#include <string>

namespace parvane::os {

inline constexpr const char* kFolderLockFile = "PARVANE.lock";

class FolderLock {
 public:
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // The folder's lock when nobody holds it, else nullopt. Throws
  // std::system_error when the lock file cannot be opened or locked.
  static std::optional<FolderLock> tryTake(const std::string& folder);
  // Waits up to `wait` for the holder to let go; nullopt when it did not.
  static std::optional<FolderLock> take(const std::string& folder, std::chrono::milliseconds wait);

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace parvane::os

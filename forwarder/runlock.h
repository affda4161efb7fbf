#pragma once
// One run at a time per program folder: an exclusive lock on a file there,
// taken before the settings are read and held until the process ends. The
// kernel drops the lock when the holder dies, so a killed run never leaves the
// folder locked.
#include <chrono>
#include <optional>
#include <string>

namespace parvane::forwarder {

inline constexpr const char* kRunLockFile = "PARVANE.lock";
// How long a send-mode or open-document run waits for a forwarding run.
inline constexpr std::chrono::minutes kRunLockWait{10};

class RunLock {
 public:
  RunLock(RunLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  RunLock& operator=(RunLock&& other) noexcept;
  RunLock(const RunLock&) = delete;
  ~RunLock();

  // The lock of the folder when no other run holds it, else nullopt. Throws
  // std::system_error when the lock file cannot be opened.
  static std::optional<RunLock> TryTake(const std::string& folder);
  // Waits up to `wait` for the holder to finish; nullopt when it did not.
  static std::optional<RunLock> Take(const std::string& folder, std::chrono::milliseconds wait);

 private:
  explicit RunLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace parvane::forwarder

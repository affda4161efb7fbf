/*
 * Takes an exclusive flock on one file in the folder and ties it to an object: closing the
 * descriptor, in the destructor or on move assignment, gives the lock up. A descriptor of -1 marks
 * an object that holds nothing. Take polls TryTake until it succeeds or the deadline has passed.
 */
#include "forwarder/runlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/os/paths.h"

namespace parvane::forwarder {

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

std::optional<RunLock> RunLock::TryTake(const std::string& folder) {
  const std::string path = os::joinPath(folder, kRunLockFile);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  // flock locks the open file description: a second open in this same
  // process conflicts too, which is what the tests rely on.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Kept before the close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::nullopt;
    throw std::system_error(error, std::generic_category(), "cannot lock " + path);
  }
  return RunLock(fd);
}

std::optional<RunLock> RunLock::Take(const std::string& folder, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (auto lock = TryTake(folder)) return lock;
    // Tested after the attempt, so a wait of zero still tries once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace parvane::forwarder

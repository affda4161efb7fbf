/*
 * Creates uniquely named work files and folders, and replaces whole files by way of such a
 * temporary. Both creators let the system claim the name and create the entry in one step, so two
 * processes cannot end up with the same one. replaceFile builds on createTempFile, and on failure
 * it removes its temporary before throwing.
 */
#include "platform/os/tempfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>
#include <vector>

#include "platform/os/paths.h"

namespace parvane::os {

std::string tempFolder() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? std::string(t) : std::string("/tmp");
}

std::string createTempFolder(std::string_view prefix, std::string_view parent) {
  std::string pattern = joinPath(parent.empty() ? tempFolder() : std::string(parent),
                                 std::string(prefix) + "XXXXXX");
  // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
  // buffer; the finished path is read back from it.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) {
    throw std::system_error(errno, std::generic_category(), "cannot create a folder like " + pattern);
  }
  return buf.data();
}

std::string createTempFile(std::string_view folder, std::string_view prefix, std::string_view suffix) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::mt19937_64 rng(rd());
  // The bounds are inclusive: 62 characters plus the terminator make sizeof 63, so the last index
  // is 61.
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 6; ++i) name.push_back(kChars[pick(rng)]);
    name += suffix;
    std::string path = joinPath(folder, name);
    // O_EXCL makes open fail if the name is taken, so no separate existence check is needed.
    // EEXIST leads to another random name; other errors would recur and are thrown at once.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) {
      throw std::system_error(errno, std::generic_category(), "cannot create " + path);
    }
  }
  throw std::system_error(EEXIST, std::generic_category(), "no free temporary name in " + std::string(folder));
}

void replaceFile(const std::string& path, std::string_view bytes, unsigned mode) {
  const size_t slash = path.rfind('/');
  // The temporary must share the target's folder because rename cannot cross file systems. "a/b"
  // gives "a", "/b" gives "/", and a bare name gives ".".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string temp = createTempFile(folder, ".~", ".tmp");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  auto fail = [&](const std::string& what) {
    // Saved first, since close and unlink may change errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    throw std::system_error(error, std::generic_category(), what + " " + temp);
  };
  if (fd < 0) fail("cannot open");
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot write");
    // write may accept fewer bytes than asked, so the loop goes on from where it stopped.
    done += static_cast<size_t>(n);
  }
  // fchmod sets the mode exactly, unaffected by the umask. The data is flushed before the rename,
  // so the final name does not point at unwritten contents after a crash.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || ::fsync(fd) != 0) fail("cannot finish");
  // Handled apart from fail, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw std::system_error(error, std::generic_category(), "cannot finish " + temp);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw std::system_error(error, std::generic_category(), "cannot rename " + temp + " to " + path);
  }
}

}  // namespace parvane::os

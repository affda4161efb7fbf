#include "platform/os/tempfiles.h"

#include <fcntl.h>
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
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 6; ++i) name.push_back(kChars[pick(rng)]);
    name += suffix;
    std::string path = joinPath(folder, name);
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

}  // namespace parvane::os

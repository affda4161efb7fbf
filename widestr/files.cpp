#include "widestr/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/classlib/exception.h"
#include "platform/os/paths.h"
#include "platform/text/utf.h"

namespace parvane::widestr {
namespace {

int accessFlags(uint16_t mode) {
  const unsigned access = mode & 0x03;
  const unsigned sharing = (mode >> 4) & 0x0F;
  if (access > 2 || sharing > 4 || (mode & ~0x00F3u) != 0) {
    throw classlib::ERangeError(u"範囲チェックエラー");
  }
  return access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
}

}  // namespace

FileHandle CreateFileByWideName(std::u16string_view fileName) {
  const std::string path = os::resolveWidePath(fileName);
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

FileHandle OpenFileByWideName(std::u16string_view fileName, uint16_t mode) {
  const int flags = accessFlags(mode);
  const std::string path = os::resolveWidePath(fileName);
  const FileHandle fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd == kInvalidHandle) return fd;
  // A folder opens on Linux but is no file to read or write.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return kInvalidHandle;
  }
  return fd;
}

uint32_t FileAttributesByWideName(std::u16string_view fileName) {
  const std::string path = os::resolveWidePath(fileName);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return kInvalidFileAttributes;
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kFileAttributeDirectory;
  if (::access(path.c_str(), W_OK) != 0) attributes |= kFileAttributeReadOnly;
  return attributes == 0 ? kFileAttributeNormal : attributes;
}

std::u16string ModuleFileNameWide() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) {
    const int error = n <= 0 ? errno : ENAMETOOLONG;
    throw classlib::EOSError(std::string("System Error.  Code: ") + std::to_string(error) + ".\n" +
                             std::strerror(error));
  }
  return text::utf8ToUtf16(std::string_view(buf.data(), static_cast<size_t>(n)));
}

}  // namespace parvane::widestr

/*
 * Maps file creation, opening and attribute queries by wide name onto the uniwindows calls, and
 * turns a failed lookup of the program's own path into an exception.
 */
#include "widestr/files.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/classlib/exception.h"
#include "widestr/uniwindows.h"

namespace parvane::widestr {
namespace {

// The access of a file-open mode as GENERIC_READ / GENERIC_WRITE bits.
uint32_t accessOf(uint16_t mode) {
  const unsigned access = mode & 0x03;
  const unsigned sharing = (mode >> 4) & 0x0F;
  // Access sits in bits 0 and 1 and sharing in bits 4 to 7; a bit elsewhere is refused. Mode 0x42
  // splits into access 2 (read and write) and sharing 4, while 0x03 or 0x50 raises before a file
  // is opened.
  if (access > 2 || sharing > 4 || (mode & ~0x00F3u) != 0) {
    throw classlib::ERangeError(u"範囲チェックエラー");
  }
  return access == 0 ? GENERIC_READ : access == 1 ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
}

}  // namespace

FileHandle CreateFileByWideName(std::u16string_view fileName) {
  return WideCreateFile(fileName, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
}

FileHandle OpenFileByWideName(std::u16string_view fileName, uint16_t mode) {
  return WideCreateFile(fileName, accessOf(mode), (mode >> 4) & 0x0F, OPEN_EXISTING);
}

uint32_t FileAttributesByWideName(std::u16string_view fileName) { return WideGetFileAttributes(fileName); }

std::u16string ModuleFileNameWide() {
  std::vector<char16_t> buffer(4096);
  const uint32_t n = WideGetModuleFileName(buffer.data(), static_cast<uint32_t>(buffer.size()));
  if (n == 0) {
    // Copied first, since building the message strings may change errno.
    const int error = errno;
    throw classlib::EOSError(std::string("System Error.  Code: ") + std::to_string(error) + ".\n" +
                             std::strerror(error));
  }
  return std::u16string(buffer.data(), n);
}

}  // namespace parvane::widestr

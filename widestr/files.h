#pragma once
// Opening files by wide (UTF-16) name, and the wide name of the running program.
// A file handle is a POSIX descriptor.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/stream.h"  // the file-open modes fmCreate, fmOpenRead, ...

namespace parvane::widestr {

using FileHandle = int;
constexpr FileHandle kInvalidHandle = -1;

// Creates the file, or empties an existing one, for reading and writing.
// Returns the handle, or kInvalidHandle with errno set.
FileHandle CreateFileByWideName(std::u16string_view fileName);

// Opens an existing file with the access of mode (an access fmOpen... combined
// with a sharing fmShare...). Linux has no share modes, so the sharing part is
// checked for range but does not lock others out. Returns the handle, or
// kInvalidHandle with errno set. A mode outside those values (fmCreate included:
// that is CreateFileByWideName) raises ERangeError.
FileHandle OpenFileByWideName(std::u16string_view fileName, uint16_t mode);

// Attribute bits of an existing entry, or kInvalidFileAttributes.
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;
constexpr uint32_t kFileAttributeReadOnly = 0x01;
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeNormal = 0x80;
uint32_t FileAttributesByWideName(std::u16string_view fileName);

// The full path of the running program (/proc/self/exe). Raises EOSError when
// the system cannot tell.
std::u16string ModuleFileNameWide();

}  // namespace parvane::widestr

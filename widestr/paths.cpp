/*
 * Splits wide file names at their last delimiter, and asks the system layer for full paths and
 * attributes. The splitting functions work on the text alone. They rely on LastDelimiterIndex
 * being 1-based with 0 for none: the index is then also the length of the folder part, so
 * WidePathDir and WidePathName cut at the same place and together give back the whole name.
 */
#include "widestr/paths.h"

#include "widestr/files.h"
#include "widestr/text.h"
#include "widestr/uniwindows.h"

namespace parvane::widestr {
namespace {

constexpr std::u16string_view kFolderEnds = u"\\/:";
constexpr std::u16string_view kExtensionEnds = u".\\/:";

// 1-based index of the extension's dot, 0 without one.
int extensionDot(std::u16string_view fileName) {
  // Separators are searched along with the dot so that a dot in a folder name does not count:
  // "a.b/c" stops at the "/" and gives 0, while "a.tar.gz" gives 6.
  const int i = LastDelimiterIndex(kExtensionEnds, fileName);
  return i > 0 && fileName[i - 1] == u'.' ? i : 0;
}

}  // namespace

std::u16string WidePathChangeExt(std::u16string_view fileName, std::u16string_view ext) {
  const int dot = extensionDot(fileName);
  // For "a.tar.gz" the dot is 6, so the first 5 characters, "a.tar", stay. ext is added as it
  // stands, so it must bring its own dot.
  std::u16string out(dot > 0 ? fileName.substr(0, dot - 1) : fileName);
  out += ext;
  return out;
}

std::u16string WidePathDir(std::u16string_view fileName) {
  return std::u16string(fileName.substr(0, LastDelimiterIndex(kFolderEnds, fileName)));
}

std::u16string WidePathName(std::u16string_view fileName) {
  return std::u16string(fileName.substr(LastDelimiterIndex(kFolderEnds, fileName)));
}

std::u16string WidePathExt(std::u16string_view fileName) {
  const int dot = extensionDot(fileName);
  return dot > 0 ? std::u16string(fileName.substr(dot - 1)) : std::u16string();
}

// Linux paths have no fixed length limit: a result longer than the buffer is
// asked for again with the length the call answered.
std::u16string WidePathExpand(std::u16string_view fileName) {
  std::u16string buffer(4096, u'\0');
  uint32_t n = WideGetFullPathName(fileName, static_cast<uint32_t>(buffer.size()), buffer.data(), nullptr);
  if (n >= buffer.size()) {
    buffer.assign(n, u'\0');
    n = WideGetFullPathName(fileName, static_cast<uint32_t>(buffer.size()), buffer.data(), nullptr);
  }
  // Cuts the buffer to the length answered; 0 gives the empty text.
  buffer.resize(n);
  return buffer;
}

std::u16string WidePathShort(std::u16string_view fileName) {
  std::u16string buffer(4096, u'\0');
  uint32_t n = WideGetShortPathName(fileName, buffer.data(), static_cast<uint32_t>(buffer.size()));
  if (n >= buffer.size()) {
    buffer.assign(n, u'\0');
    n = WideGetShortPathName(fileName, buffer.data(), static_cast<uint32_t>(buffer.size()));
  }
  buffer.resize(n);
  return buffer;
}

bool WidePathIsDirectory(std::u16string_view fileName) {
  const uint32_t attributes = FileAttributesByWideName(fileName);
  // The invalid value has all bits set, the folder bit among them, so without the first test a
  // missing name would pass as a folder.
  return attributes != kInvalidFileAttributes && (attributes & kFileAttributeDirectory);
}

bool WidePathIsFile(std::u16string_view fileName) {
  TWideFindData found;
  return WideFindFirstFile(fileName, found) && !(found.Attributes & kFileAttributeDirectory);
}

}  // namespace parvane::widestr

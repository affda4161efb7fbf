/*
 * Opens or creates a file by its wide name and lends the handle to the handle stream it derives
 * from. The handle is obtained before the base is constructed, so a failed open raises its error
 * and no stream object comes into being. Once built, the stream owns the handle and closes it on
 * destruction.
 */
#include "widestr/unifilestream.h"

#include <unistd.h>

#include "platform/text/cp932.h"
#include "widestr/files.h"
#include "widestr/paths.h"

namespace parvane::widestr {
namespace {

std::string withFullPath(std::u16string_view before, std::u16string_view fileName, std::u16string_view after) {
  return text::cp932(before) + text::utf16ToCp932(WidePathExpand(fileName)) + text::cp932(after);
}

int openHandle(std::u16string_view fileName, uint16_t mode) {
  if (mode == classlib::fmCreate) {
    const FileHandle fd = CreateFileByWideName(fileName);
    if (fd == kInvalidHandle) throw classlib::EFCreateError(withFullPath(u"ファイル ", fileName, u" を作成できません"));
    return fd;
  }
  const FileHandle fd = OpenFileByWideName(fileName, mode);
  if (fd == kInvalidHandle) throw classlib::EFOpenError(withFullPath(u"ファイル ", fileName, u" は開けません"));
  return fd;
}

}  // namespace

TUniFileStream::TUniFileStream(std::u16string_view fileName, uint16_t mode)
    : THandleStream(openHandle(fileName, mode)) {}

TUniFileStream::~TUniFileStream() {
  if (handle_ != kInvalidHandle) ::close(handle_);
}

}  // namespace parvane::widestr

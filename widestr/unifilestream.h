#pragma once
// A file stream opened or created by its wide (UTF-16) name.
#include <cstdint>
#include <string_view>

#include "platform/classlib/stream.h"

namespace parvane::widestr {

class TUniFileStream : public classlib::THandleStream {
 public:
  // fmCreate creates the file (an existing one is emptied); any other mode opens
  // an existing file with that access and sharing (see OpenFileByWideName).
  // Raises EFCreateError "ファイル %s を作成できません" / EFOpenError "ファイル %s は開けません"
  // with the file's full path.
  TUniFileStream(std::u16string_view fileName, uint16_t mode);
  ~TUniFileStream() override;
};

}  // namespace parvane::widestr

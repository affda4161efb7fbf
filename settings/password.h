#pragma once
// The stored form of the passwords in PARVANE.ini: a printable text that hides a
// password from a casual reader of the file. It is not encryption.
//
// Texts are CP932 bytes; the width counts bytes (30 for the Notes password, 20 for
// the mail-server passwords).
#include <functional>
#include <string>
#include <string_view>

#include "platform/classlib/exception.h"

namespace parvane::settings {

// A password longer than the width it is stored with could never be read back.
class EPasswordTooLong : public classlib::Exception {
 public:
  using Exception::Exception;
};

// Gives a random integer from 0 to limit - 1; the salt of one scrambling.
using SaltSource = std::function<int(int limit)>;

// Scrambles `plain` padded with blanks to `width` bytes; a new random salt each
// time. Throws EPasswordTooLong when `plain` has more than `width` bytes.
std::string EncodePassword(std::string_view plain, int width);
std::string EncodePassword(std::string_view plain, int width, const SaltSource& salt);

// The password, or the empty text when `stored` is empty, was never scrambled or
// is damaged in any way. Never throws.
std::string DecodePassword(std::string_view stored);

}  // namespace parvane::settings

#pragma once
// File names taken from mail, made safe to join to a folder.
#include <string>
#include <string_view>

namespace parvane::mailtext {

// The last path component of name, without a drive prefix, control characters,
// or the names "." and ".."; cut to fit a Linux file name (255 bytes of UTF-8),
// keeping a short extension. The empty text when nothing is left.
std::u16string SafeBaseName(std::u16string_view name);

// The name given to an attachment whose own name leaves nothing safe.
inline constexpr std::u16string_view kGeneratedAttachmentName = u"attachment";

}  // namespace parvane::mailtext

#pragma once
// UTF-8 / UTF-16 conversions for the Linux side of the system (file names,
// terminals, Qt). Malformed input never empties a text: each bad sequence
// becomes U+FFFD, and a lone surrogate is written as EF BF BD.
#include <string>
#include <string_view>

namespace parvane::text {

std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view utf8);

constexpr bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace parvane::text

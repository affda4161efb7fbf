#pragma once
// The one CP932 (Windows Shift_JIS) codec of the system.
//
// "ANSI" text everywhere in PARVANE is std::string holding CP932 bytes; wide text
// is std::u16string. The codec follows Windows code page 932:
//  - decoding maps 0x80 to U+0080, 0xA0 to U+F8F0 and 0xFD..0xFF to U+F8F1..U+F8F3;
//    a double-byte code that is not assigned decodes to U+30FB (the code page's
//    default character); a lead byte without a valid trail byte decodes to U+30FB
//    and the following byte is decoded on its own;
//  - encoding picks, for characters with several codes, JIS X 0208 first, then
//    NEC row 13, then the IBM extensions (FA..FC), never the NEC-selected copies
//    (ED..EE); it applies the best-fit mappings (U+00A5 -> 0x5C, ...) and writes
//    "?" for everything else.
#include <string>
#include <string_view>

namespace parvane::text {

std::u16string cp932ToUtf16(std::string_view bytes);
std::string utf16ToCp932(std::u16string_view text);

// Appending forms, for callers that build one buffer from many pieces.
void appendCp932AsUtf16(std::u16string& out, std::string_view bytes);
void appendUtf16AsCp932(std::string& out, std::u16string_view text);

// True for 0x81..0x9F and 0xE0..0xFC.
constexpr bool isCp932LeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// True for 0x40..0x7E and 0x80..0xFC.
constexpr bool isCp932TrailByte(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// True when the character has a code of its own in CP932 (no "?" needed),
// best-fit mappings included.
bool cp932CanEncode(char16_t c);

// UTF-8 <-> CP932 in one step, for texts that cross to Linux APIs and terminals.
std::string cp932ToUtf8(std::string_view bytes);
std::string utf8ToCp932(std::string_view utf8);

// Convenience for fixed texts written in the sources as u"..." literals.
inline std::string cp932(std::u16string_view text) { return utf16ToCp932(text); }

}  // namespace parvane::text

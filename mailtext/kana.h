#pragma once
// Half-width (JIS X 0201) katakana in Shift_JIS and their full-width forms.
#include <cstdint>
#include <string>
#include <string_view>

namespace parvane::mailtext {

constexpr bool isHalfKana(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }

constexpr unsigned char kVoicedMark = 0xDE;      // ﾞ
constexpr unsigned char kSemiVoicedMark = 0xDF;  // ﾟ

// The full-width Shift_JIS code (lead << 8 | trail) of a half-width katakana byte
// 0xA1..0xDF; the voiced mark 0xDE widens to 0x814A and the semi-voiced mark
// 0xDF to 0x814B. Returns 0 for any other byte.
std::uint16_t WidenHalfKana(unsigned char b);

// The full-width code of half-width katakana K with the (semi-)voiced mark that
// follows it joined in: ｶﾞ..ﾄﾞ, ﾊﾞ..ﾎﾞ and ﾊﾟ..ﾎﾟ, and ｳﾞ to ヴ. Returns 0 when
// the two do not join.
std::uint16_t JoinHalfKana(unsigned char k, unsigned char mark);

// How half-width katakana are widened in a whole Shift_JIS text.
enum class KanaWidening {
  Joined,    // a following (semi-)voiced mark is joined into the widened character
  Separate,  // every byte, the marks included, is widened on its own
};

// True when a byte outside double-byte characters is half-width katakana.
bool containsHalfKana(std::string_view sjis);

// Widens every half-width katakana byte of a Shift_JIS text; double-byte
// characters and other bytes are copied.
std::string widenKanaText(std::string_view sjis, KanaWidening how);

}  // namespace parvane::mailtext

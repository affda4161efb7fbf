#pragma once
// Width conversion between half-width (JIS X 0201) and full-width (JIS X 0208)
// characters in Shift_JIS text, with the full-width kana and letter-case
// conversions that go with it. Every other byte and character is copied.
#include <string>
#include <string_view>

namespace parvane::mailtext {

// Which characters a width conversion touches.
enum class WidthMode {
  Alnum = 1,  // ASCII letters, digits, signs and the blank
  Kana = 2,   // the JIS X 0201 katakana set: katakana, ｡｢｣､･, the (semi-)voiced marks
  Both = 3,
};

// ASCII to its full-width form (the quotes to ” and ’, \ to ￥, ` to ‘, ~ to ￣)
// and half-width katakana to full-width, a (semi-)voiced mark joined after
// ｶ..ﾄ and ﾊ..ﾎ. ｳﾞ stays two characters, ウ゛.
std::string HanToZenStr(std::string_view sjis, WidthMode mode);

// The inverse: each character HanToZenStr writes back to what it came from, a
// (semi-)voiced katakana (ヴ included) to its base and the mark. Full-width
// characters HanToZenStr never writes (＼, ～, ＂...) are copied.
std::string ZenToHanStr(std::string_view sjis, WidthMode mode);

// Full-width katakana to hiragana and back, ヽヾ/ゝゞ included. ヴ, ヵ and ヶ
// stay katakana: CP932 has no hiragana for them.
std::string KatakanaToHiraganaStr(std::string_view sjis);
std::string HiraganaToKatakanaStr(std::string_view sjis);

// Full-width Latin letters Ａ..Ｚ to ａ..ｚ and back; ASCII letters are copied.
std::string ZenLowerStr(std::string_view sjis);
std::string ZenUpperStr(std::string_view sjis);

}  // namespace parvane::mailtext

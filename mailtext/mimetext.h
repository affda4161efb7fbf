#pragma once
// The text conversions of mail headers and bodies: Shift_JIS (CP932 bytes) to
// ISO-2022-JP, header lines to encoded words, and encoded words, quoted-printable
// and ISO-2022-JP back to text.
//
// "Byte" texts are CP932 bytes (or 7-bit mail text); "wide" texts are UTF-16.
#include <string>
#include <string_view>

#include "mailtext/base64.h"

namespace parvane::widestr {
class TUniStringList;
}

namespace parvane::mailtext {

// Shift_JIS to ISO-2022-JP: double-byte characters and half-width katakana
// (widened one by one) in ESC $ B runs, each closed by ESC ( J before a 7-bit
// byte and at the end. CP932's IBM extensions are folded onto their JIS X 0208,
// NEC row 13 or NEC-selected codes, user-defined characters become 〓, and other
// 8-bit bytes are dropped: the result is always 7-bit.
std::string SjisToIso2022jp(std::string_view sjis);

// ISO-2022-JP escape sequences in wide text resolved: ESC $ B / ESC $ @ runs of
// JIS pairs, ESC ( I and SO..SI runs of JIS X 0201 katakana (widened); ESC ( B and
// ESC ( J return to single characters. Other text is copied.
std::u16string Iso2022jpToSjis(std::u16string_view text);

// One JIS X 0208 pair as its character, or "[" + four hex digits + "]" when a
// byte is 32 or below or 128 or above.
std::u16string JisPairToSjis(char16_t j1, char16_t j2);
// JIS X 0201 katakana bytes (0x21..0x5F) as full-width katakana; other bytes are dropped.
std::u16string Jis7KanaToSjis(std::u16string_view bytes);

// A header or body line for sending: a name="..." value becomes one UTF-8
// Base64 word inside the quotes; anything else goes through SjisToIso2022jp.
std::string EncodeHeaderLine(std::u16string_view line);
// Each ESC $ B ... ESC ( J run of a line as an "=?ISO-2022-JP?B?...?=" word;
// runs apart only by blanks share one word, blanks included.
std::string EncodeJisWords(std::string_view line);

// Encoded words of a header text decoded: UTF-8 words to their characters,
// ISO-2022-JP words to their JIS text (escapes kept, for Iso2022jpToSjis), and,
// in a text with neither, Shift_JIS words (DecodeSjisWords). "B" words are
// Base64, "Q" words quoted-printable with "_" for a blank. Line breaks followed
// by a blank or tab between words are removed.
std::u16string DecodeHeaderWords(std::u16string_view text);
// The same for a raw header line, read as CP932 bytes outside the words.
std::u16string DecodeHeaderBytes(std::string_view raw);
// "=?SHIFT_JIS?B?" and "=?SHIFT_JIS?Q?" words replaced by their bytes.
std::string DecodeSjisWords(std::string_view text);

// "=" and two hex digits become that byte; any other "=" stays.
std::string DecodeQuotedPrintable(std::string_view text);

// True when no line, in its CP932 form, holds a byte of 0x80 or above or an ESC.
bool IsSevenBit(const widestr::TUniStringList& lines);

}  // namespace parvane::mailtext

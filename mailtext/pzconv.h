#pragma once
// Japanese code conversion for mail: Shift_JIS (CP932 bytes) to and from
// ISO-2022-JP and EUC-JP, Base64, and ISO-2022-JP encoded header words.
//
// Every text is a byte string. No conversion raises: bytes that cannot be
// converted are dropped or copied as each operation says.
#include <string>
#include <string_view>

namespace parvane::mailtext {

// The escape that ends a two-byte run: ESC ( B or ESC ( J.
enum TJisByteCodeType { btAscii, btRoman };

// What happens to half-width katakana before JIS or EUC output.
enum TJisKanaConvType {
  ktNone,         // kept half-width (ESC ( I runs in JIS, 0x8E pairs in EUC)
  ktZenWithDaku,  // widened; a following (semi-)voiced mark is joined in
  ktZenSepaDaku,  // widened one byte at a time
};

class TPzConv {
 public:
  TPzConv() = default;

  TJisByteCodeType JisByteCodeType = btAscii;
  TJisKanaConvType JisKanaConvType = ktZenWithDaku;

  std::string SjisToJis(std::string_view sjis) const;
  std::string JisToSjis(std::string_view jis) const;
  std::string SjisToEuc(std::string_view sjis) const;
  std::string EucToSjis(std::string_view euc) const;
  std::string Base64Encode(std::string_view bytes) const;
  std::string Base64Decode(std::string_view text) const;
  // One header text as one "=?ISO-2022-JP?B?...?=" word, or unchanged when it
  // is 7-bit.
  std::string EncodeMimeHeader(std::string_view sjis) const;
  // Replaces each ISO-2022-JP Base64 word by its Shift_JIS text.
  std::string DecodeMimeHeader(std::string_view header) const;

 private:
  // The text with its half-width katakana widened as JisKanaConvType says: the
  // text itself when nothing changes, else the widened copy kept in buffer.
  std::string_view widenKana(std::string_view sjis, std::string& buffer) const;
};

}  // namespace parvane::mailtext

#include "mailtext/pzconv.h"

#include "mailtext/base64.h"
#include "mailtext/jisrules.h"
#include "mailtext/kana.h"
#include "platform/text/cp932.h"

namespace parvane::mailtext {
namespace {

constexpr char kEsc = 0x1B;
constexpr std::string_view kEscKanji = "\x1B$B";
constexpr std::string_view kEscKanjiOld = "\x1B$@";
constexpr std::string_view kEscAscii = "\x1B(B";
constexpr std::string_view kEscRoman = "\x1B(J";
constexpr std::string_view kEscKana = "\x1B(I";
constexpr std::string_view kWordPrefix = "=?ISO-2022-JP?B?";

inline unsigned char byteAt(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

bool validPair(std::string_view s, size_t i) {
  return i + 1 < s.size() && text::isCp932LeadByte(byteAt(s, i)) && text::isCp932TrailByte(byteAt(s, i + 1));
}

void appendSjis(std::string& out, std::uint16_t code) {
  out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
}

JisPair jisPairOf(unsigned char lead, unsigned char trail) {
  const std::uint16_t code = foldToJisRepertoire(lead, trail);
  return SjisPairToJis(static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xFF));
}

bool startsWithUpper(std::string_view text, size_t at, std::string_view upperPrefix) {
  if (text.size() - at < upperPrefix.size()) return false;
  for (size_t i = 0; i < upperPrefix.size(); ++i) {
    char c = text[at + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upperPrefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view TPzConv::widenKana(std::string_view sjis, std::string& buffer) const {
  if (JisKanaConvType == ktNone || !containsHalfKana(sjis)) return sjis;
  buffer = widenKanaText(sjis, JisKanaConvType == ktZenWithDaku ? KanaWidening::Joined : KanaWidening::Separate);
  return buffer;
}

// A state machine over three output sets: ASCII, JIS X 0208 (ESC $ B) and, for
// katakana left half-width, JIS X 0201 katakana (ESC ( I). Every run is closed
// before a single-byte character and at the end, so the output is 7-bit.
std::string TPzConv::SjisToJis(std::string_view input) const {
  std::string widened;
  const std::string_view sjis = widenKana(input, widened);
  const std::string_view close = JisByteCodeType == btRoman ? kEscRoman : kEscAscii;
  enum class Set { Ascii, Kanji, Kana } set = Set::Ascii;
  std::string out;
  out.reserve(sjis.size() * 3 / 2 + 8);
  const size_t n = sjis.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char b = byteAt(sjis, i);
    if (b < 0x80) {
      if (set != Set::Ascii) out += close;
      set = Set::Ascii;
      out.push_back(static_cast<char>(b));
    } else if (validPair(sjis, i)) {
      if (set != Set::Kanji) out += kEscKanji;
      set = Set::Kanji;
      const JisPair p = jisPairOf(b, byteAt(sjis, ++i));
      out.push_back(static_cast<char>(p.first));
      out.push_back(static_cast<char>(p.second));
    } else if (isHalfKana(b)) {
      if (set != Set::Kana) out += kEscKana;
      set = Set::Kana;
      out.push_back(static_cast<char>(b - 0x80));
    }
    // Any other byte (0x80, 0xA0, 0xFD..0xFF, a lead byte without its trail
    // byte) has no place in 7-bit output and is dropped.
  }
  if (set != Set::Ascii) out += close;
  return out;
}

std::string TPzConv::JisToSjis(std::string_view jis) const {
  enum class Set { Single, Kanji, Kana } set = Set::Single;
  std::string out;
  out.reserve(jis.size());
  const size_t n = jis.size();
  size_t i = 0;
  while (i < n) {
    if (jis[i] == kEsc && n - i >= 3) {
      const std::string_view esc = jis.substr(i, 3);
      if (esc == kEscKanji || esc == kEscKanjiOld) {
        set = Set::Kanji;
        i += 3;
        continue;
      }
      if (esc == kEscAscii || esc == kEscRoman) {
        set = Set::Single;
        i += 3;
        continue;
      }
      if (esc == kEscKana) {
        set = Set::Kana;
        i += 3;
        continue;
      }
    }
    const unsigned char b = byteAt(jis, i);
    if (set == Set::Single || b < 0x21) {
      // Control bytes (line breaks) are kept even inside an unclosed run.
      out.push_back(static_cast<char>(b));
      ++i;
    } else if (set == Set::Kana) {
      if (b <= 0x5F) out.push_back(static_cast<char>(b + 0x80));
      ++i;
    } else {
      if (i + 1 >= n) break;  // an odd byte at the very end
      const unsigned char b2 = byteAt(jis, i + 1);
      if (b <= 0x7E) appendSjis(out, JisPairToSjisCode(b, b2));
      i += 2;
    }
  }
  return out;
}

std::string TPzConv::SjisToEuc(std::string_view input) const {
  std::string widened;
  const std::string_view sjis = widenKana(input, widened);
  std::string out;
  out.reserve(sjis.size() + 8);
  const size_t n = sjis.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char b = byteAt(sjis, i);
    if (validPair(sjis, i)) {
      const JisPair p = jisPairOf(b, byteAt(sjis, ++i));
      out.push_back(static_cast<char>(p.first | 0x80));
      out.push_back(static_cast<char>(p.second | 0x80));
    } else if (isHalfKana(b)) {
      out.push_back('\x8E');
      out.push_back(static_cast<char>(b));
    } else if (!text::isCp932LeadByte(b)) {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

std::string TPzConv::EucToSjis(std::string_view euc) const {
  std::string out;
  out.reserve(euc.size());
  const size_t n = euc.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char b = byteAt(euc, i);
    if (b >= 0xA1 && b <= 0xFE && i + 1 < n) {
      const unsigned char b2 = byteAt(euc, ++i);
      appendSjis(out, JisPairToSjisCode(static_cast<unsigned char>(b - 0x80), static_cast<unsigned char>(b2 - 0x80)));
    } else if (b == 0x8E && i + 1 < n && isHalfKana(byteAt(euc, i + 1))) {
      out.push_back(euc[++i]);
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

std::string TPzConv::Base64Encode(std::string_view bytes) const { return base64Encode(bytes); }

std::string TPzConv::Base64Decode(std::string_view text) const { return base64DecodeGroups(text); }

std::string TPzConv::EncodeMimeHeader(std::string_view sjis) const {
  bool sevenBit = true;
  for (char c : sjis) sevenBit = sevenBit && static_cast<unsigned char>(c) < 0x80;
  if (sevenBit) return std::string(sjis);
  std::string word(kWordPrefix);
  appendBase64(word, SjisToJis(sjis));
  word += "?=";
  return word;
}

std::string TPzConv::DecodeMimeHeader(std::string_view header) const {
  std::string out;
  out.reserve(header.size());
  size_t i = 0;
  while (i < header.size()) {
    if (!startsWithUpper(header, i, kWordPrefix)) {
      out.push_back(header[i++]);
      continue;
    }
    const size_t start = i + kWordPrefix.size();
    const size_t end = header.find("?=", start);
    if (end == std::string_view::npos) break;  // a word left open is dropped
    out += JisToSjis(Base64Decode(header.substr(start, end - start)));
    i = end + 2;
  }
  return out;
}

}  // namespace parvane::mailtext

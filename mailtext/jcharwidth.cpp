#include "mailtext/jcharwidth.h"

#include <array>
#include <cstdint>
#include <unordered_map>

#include "mailtext/kana.h"
#include "platform/text/cp932.h"

namespace parvane::mailtext {
namespace {

// The full-width forms of ASCII 0x20..0x7E in order. Where Japanese text has a
// choice, the quotes take the closing quotation marks, the backslash the yen
// sign (what 0x5C shows in Shift_JIS), the grave accent the opening single
// quotation mark and the tilde the overline.
constexpr std::u16string_view kFullWidthAscii =
    u"　！”＃＄％＆’（）＊＋，－．／０１２３４５６７８９：；＜＝＞？"
    u"＠ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ［￥］＾＿"
    u"‘ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ｛｜｝￣";

constexpr unsigned char kFirstAscii = 0x20;
constexpr unsigned char kLastAscii = 0x7E;
constexpr unsigned char kHalfU = 0xB3;  // ｳ

using CodeMap = std::unordered_map<std::uint16_t, std::uint16_t>;

struct HalfForm {
  std::string bytes;
  WidthMode kind;
};

// The CP932 code of a character that CP932 holds as itself (not by a best-fit
// stand-in), or 0.
std::uint16_t sjisCode(char16_t c) {
  const std::u16string_view one(&c, 1);
  const std::string s = text::cp932(one);
  if (s.size() != 2 || text::cp932ToUtf16(s) != one) return 0;
  return static_cast<std::uint16_t>((static_cast<unsigned char>(s[0]) << 8) | static_cast<unsigned char>(s[1]));
}

// Pairs the characters a and b both ways, where CP932 holds both.
void addPair(CodeMap& there, CodeMap& back, char16_t a, char16_t b) {
  const std::uint16_t ca = sjisCode(a);
  const std::uint16_t cb = sjisCode(b);
  if (ca == 0 || cb == 0) return;
  there[ca] = cb;
  back[cb] = ca;
}

struct WidthTables {
  std::array<std::uint16_t, kLastAscii - kFirstAscii + 1> zenOfAscii{};
  std::unordered_map<std::uint16_t, HalfForm> hanOfZen;
  CodeMap kataToHira, hiraToKata, upperToLower, lowerToUpper;

  WidthTables() {
    static_assert(kFullWidthAscii.size() == kLastAscii - kFirstAscii + 1);
    for (unsigned a = kFirstAscii; a <= kLastAscii; ++a) {
      const std::uint16_t zen = sjisCode(kFullWidthAscii[a - kFirstAscii]);
      zenOfAscii[a - kFirstAscii] = zen;
      hanOfZen[zen] = {std::string(1, static_cast<char>(a)), WidthMode::Alnum};
    }
    for (unsigned k = 0xA1; k <= 0xDF; ++k) {
      hanOfZen[WidenHalfKana(static_cast<unsigned char>(k))] = {std::string(1, static_cast<char>(k)), WidthMode::Kana};
      for (const unsigned char mark : {kVoicedMark, kSemiVoicedMark}) {
        if (const std::uint16_t joined = JoinHalfKana(static_cast<unsigned char>(k), mark)) {
          hanOfZen[joined] = {{static_cast<char>(k), static_cast<char>(mark)}, WidthMode::Kana};
        }
      }
    }
    // Katakana and hiragana lie 0x60 apart in Unicode; ゔ, ゕ and ゖ are not in
    // CP932, so ヴ, ヵ and ヶ get no pair.
    for (char16_t k = u'ァ'; k <= u'ヶ'; ++k) addPair(kataToHira, hiraToKata, k, static_cast<char16_t>(k - 0x60));
    addPair(kataToHira, hiraToKata, u'ヽ', u'ゝ');
    addPair(kataToHira, hiraToKata, u'ヾ', u'ゞ');
    for (char16_t c = u'Ａ'; c <= u'Ｚ'; ++c) addPair(upperToLower, lowerToUpper, c, static_cast<char16_t>(c + 0x20));
  }
};

const WidthTables& tables() {
  static const WidthTables instance;
  return instance;
}

bool covers(WidthMode mode, WidthMode kind) { return (static_cast<int>(mode) & static_cast<int>(kind)) != 0; }

// The bytes read as one character at i: a lead byte and the byte after it,
// whatever that is. So a trail byte is never read as a character of its own,
// and a stray lead byte keeps the byte a reader pairs it with or shows after it.
size_t charSize(std::string_view s, size_t i) {
  return text::isCp932LeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

std::uint16_t codeAt(std::string_view s, size_t i) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(s[i]) << 8) | static_cast<unsigned char>(s[i + 1]));
}

void appendCode(std::string& out, std::uint16_t code) {
  out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
}

std::string mapCodes(std::string_view sjis, const CodeMap& map) {
  std::string out;
  out.reserve(sjis.size());
  for (size_t i = 0; i < sjis.size();) {
    const size_t size = charSize(sjis, i);
    const auto found = size == 2 ? map.find(codeAt(sjis, i)) : map.end();
    if (found != map.end()) {
      appendCode(out, found->second);
    } else {
      out.append(sjis.substr(i, size));
    }
    i += size;
  }
  return out;
}

}  // namespace

std::string HanToZenStr(std::string_view sjis, WidthMode mode) {
  const WidthTables& t = tables();
  std::string out;
  out.reserve(sjis.size() * 2);
  for (size_t i = 0; i < sjis.size();) {
    size_t size = charSize(sjis, i);
    const auto b = static_cast<unsigned char>(sjis[i]);
    // A lead byte is neither ASCII nor katakana: double-byte characters are copied.
    std::uint16_t zen = 0;
    if (b >= kFirstAscii && b <= kLastAscii) {
      if (covers(mode, WidthMode::Alnum)) zen = t.zenOfAscii[b - kFirstAscii];
    } else if (isHalfKana(b) && covers(mode, WidthMode::Kana)) {
      zen = WidenHalfKana(b);
      if (b != kHalfU && i + 1 < sjis.size()) {  // ｳﾞ stays ウ゛, unlike the widening for JIS output
        if (const std::uint16_t joined = JoinHalfKana(b, static_cast<unsigned char>(sjis[i + 1]))) {
          zen = joined;
          size = 2;
        }
      }
    }
    if (zen != 0) {
      appendCode(out, zen);
    } else {
      out.append(sjis.substr(i, size));
    }
    i += size;
  }
  return out;
}

std::string ZenToHanStr(std::string_view sjis, WidthMode mode) {
  const auto& hanOfZen = tables().hanOfZen;
  std::string out;
  out.reserve(sjis.size());
  for (size_t i = 0; i < sjis.size();) {
    const size_t size = charSize(sjis, i);
    const auto found = size == 2 ? hanOfZen.find(codeAt(sjis, i)) : hanOfZen.end();
    if (found != hanOfZen.end() && covers(mode, found->second.kind)) {
      out += found->second.bytes;
    } else {
      out.append(sjis.substr(i, size));
    }
    i += size;
  }
  return out;
}

std::string KatakanaToHiraganaStr(std::string_view sjis) { return mapCodes(sjis, tables().kataToHira); }
std::string HiraganaToKatakanaStr(std::string_view sjis) { return mapCodes(sjis, tables().hiraToKata); }
std::string ZenLowerStr(std::string_view sjis) { return mapCodes(sjis, tables().upperToLower); }
std::string ZenUpperStr(std::string_view sjis) { return mapCodes(sjis, tables().lowerToUpper); }

}  // namespace parvane::mailtext

// Width, kana and letter-case conversion of Shift_JIS text. Besides the golden
// strings, every code is judged by ICU: NFKC says which half-width character a
// full-width one stands for, the Katakana-Hiragana transliterator which
// hiragana a katakana is, and the character properties which letters are
// full-width Latin.
#include "mailtext/jcharwidth.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mailtext/qelconvert.h"
#include "platform/text/cp932.h"

using namespace parvane::mailtext;
namespace text = parvane::text;
using text::cp932;

namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

std::string codeBytes(int code) { return bytes({code >> 8, code & 0xFF}); }

std::u16string fromIcu(const icu::UnicodeString& s) { return {s.getBuffer(), static_cast<size_t>(s.length())}; }
icu::UnicodeString toIcu(std::u16string_view s) { return {s.data(), static_cast<int32_t>(s.size())}; }

std::u16string nfkc(std::u16string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
  return fromIcu(n->normalize(toIcu(s), status));
}

std::u16string transliterate(const char* id, std::u16string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
  if (U_FAILURE(status)) ADD_FAILURE() << "no ICU transliterator " << id;
  icu::UnicodeString u = toIcu(s);
  t->transliterate(u);
  return fromIcu(u);
}

// The one character a double-byte code stands for when CP932 writes that
// character under this code and no other, else empty.
std::u16string canonicalCharacter(const std::string& code) {
  const std::u16string u = text::cp932ToUtf16(code);
  return u.size() == 1 && cp932(u) == code ? u : std::u16string();
}

void forEachDoubleByteCode(const std::function<void(const std::string&)>& f) {
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!text::isCp932LeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail != 0x7F) f(bytes({lead, trail}));
    }
  }
}

// The choices where the full-width form is not NFKC's: ASCII to a quotation
// mark, ￥ or ￣, and the marks to the spacing ゛ and ゜.
const std::map<std::string, std::string>& chosenForms() {
  static const std::map<std::string, std::string> forms = {
      {"\"", codeBytes(0x8168)}, {"'", codeBytes(0x8166)}, {"\\", codeBytes(0x818F)},  {"`", codeBytes(0x8165)},
      {"~", codeBytes(0x8150)},  {" ", codeBytes(0x8140)}, {"\xDE", codeBytes(0x814A)}, {"\xDF", codeBytes(0x814B)},
  };
  return forms;
}

constexpr WidthMode kModes[] = {WidthMode::Alnum, WidthMode::Kana, WidthMode::Both};
bool covers(WidthMode mode, WidthMode kind) { return (static_cast<int>(mode) & static_cast<int>(kind)) != 0; }

// Every half-width text the widening turns into one full-width character: the
// ASCII 0x20..0x7E, the 63 JIS X 0201 katakana bytes and each katakana followed
// by a mark that joins into it.
std::vector<std::string> halfWidthUnits() {
  std::vector<std::string> units;
  for (int b = 0x20; b <= 0x7E; ++b) units.push_back(bytes({b}));
  for (int k = 0xA1; k <= 0xDF; ++k) {
    units.push_back(bytes({k}));
    for (int mark : {0xDE, 0xDF}) {
      const std::string pair = bytes({k, mark});
      if (HanToZenStr(pair, WidthMode::Kana).size() == 2) units.push_back(pair);
    }
  }
  return units;
}

}  // namespace

// Each pair is converted both ways: HanToZenStr(han) is zen and ZenToHanStr(zen) is han.
TEST(JCharWidth, GoldenBothWays) {
  const struct {
    const char* what;
    std::string han;
    WidthMode mode;
    std::string zen;
  } cases[] = {
      {"letters, digits, signs, blank", "Az09 !#-.", WidthMode::Both, cp932(u"Ａｚ０９　！＃－．")},
      {"the chosen forms", "\"'\\`~", WidthMode::Alnum,
       bytes({0x81, 0x68, 0x81, 0x66, 0x81, 0x8F, 0x81, 0x65, 0x81, 0x50})},
      {"marks joined after ｶ..ﾄ and ﾊ..ﾎ only", cp932(u"ｶﾞｷﾞﾄﾞﾊﾞﾎﾟﾜﾞﾟｱﾟ"), WidthMode::Kana,
       cp932(u"ガギドバポワ゛゜ア゜")},
      {"JIS X 0201 punctuation", cp932(u"｡｢｣､･ｰ"), WidthMode::Kana, cp932(u"。「」、・ー")},
      {"Alnum leaves katakana", cp932(u"aｱ"), WidthMode::Alnum, cp932(u"ａｱ")},
      {"Kana leaves ASCII", cp932(u"aｱ"), WidthMode::Kana, cp932(u"aア")},
      {"a lead byte keeps the byte after it", bytes({0x81, '1', 'a'}), WidthMode::Both, bytes({0x81, '1', 0x82, 0x81})},
      {"a lead byte at the end is copied", bytes({'a', 0x82}), WidthMode::Both, bytes({0x82, 0x81, 0x82})},
      {"controls and other bytes copied", bytes({'\t', '\r', '\n', 0, 0x7F, 0x80, 0xA0, 0xFD, 0xFF}), WidthMode::Both,
       bytes({'\t', '\r', '\n', 0, 0x7F, 0x80, 0xA0, 0xFD, 0xFF})},
      {"empty", "", WidthMode::Both, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HanToZenStr(c.han, c.mode), c.zen) << c.what;
    EXPECT_EQ(ZenToHanStr(c.zen, c.mode), c.han) << c.what;
  }
}

TEST(JCharWidth, GoldenOneWay) {
  EXPECT_EQ(HanToZenStr(cp932(u"ｳﾞ"), WidthMode::Both), cp932(u"ウ゛"));
  EXPECT_EQ(ZenToHanStr(cp932(u"ヴ"), WidthMode::Both), cp932(u"ｳﾞ"));
  // Full-width text is copied; a trail byte is never read as a character of its own.
  EXPECT_EQ(HanToZenStr(cp932(u"漢字ア表ソ"), WidthMode::Both), cp932(u"漢字ア表ソ"));
  EXPECT_EQ(HanToZenStr(bytes({0x88, 0xB6, 0xDE}), WidthMode::Both), bytes({0x88, 0xB6, 0x81, 0x4A}));
  EXPECT_EQ(ZenToHanStr(bytes({0x83, 0x83, 0x4B}), WidthMode::Both), bytes({0xAC, 'K'}));  // ャ K, not ガ
  // Full-width forms the widening never writes, and characters without a half-width form.
  EXPECT_EQ(ZenToHanStr(cp932(u"＼～｀＂＇“"), WidthMode::Both), cp932(u"＼～｀＂＇“"));
  EXPECT_EQ(ZenToHanStr(cp932(u"がヵヶヰ漢ΑＡ"), WidthMode::Kana), cp932(u"がヵヶヰ漢ΑＡ"));
}

// Every single byte, and every katakana with each mark after it, against NFKC:
// the full-width form of ASCII is the character whose compatibility
// decomposition is <wide> that character, the full-width form of a half-width
// katakana (with its mark) is what NFKC makes of it.
TEST(JCharWidth, HanToZenAgreesWithNfkc) {
  for (WidthMode mode : kModes) {
    for (int b = 0; b <= 0xFF; ++b) {
      const std::string in = bytes({b});
      const std::string zen = HanToZenStr(in, mode);
      const bool ascii = b >= 0x20 && b <= 0x7E;
      const bool kana = b >= 0xA1 && b <= 0xDF;
      if (text::isCp932LeadByte(static_cast<unsigned char>(b)) || (!ascii && !kana) ||
          !covers(mode, ascii ? WidthMode::Alnum : WidthMode::Kana)) {
        EXPECT_EQ(zen, in) << std::hex << b;
      } else if (chosenForms().count(in) != 0) {
        EXPECT_EQ(zen, chosenForms().at(in)) << std::hex << b;
      } else {
        const std::u16string wide = text::cp932ToUtf16(zen);
        ASSERT_EQ(zen.size(), 2u) << std::hex << b;
        ASSERT_EQ(wide.size(), 1u) << std::hex << b;
        EXPECT_EQ(nfkc(wide), nfkc(text::cp932ToUtf16(in))) << std::hex << b;
        if (ascii) {
          EXPECT_EQ(u_getIntPropertyValue(wide[0], UCHAR_DECOMPOSITION_TYPE), U_DT_WIDE) << std::hex << b;
        }
      }
    }
  }
  int joined = 0;
  for (int k = 0xA1; k <= 0xDF; ++k) {
    for (int mark : {0xDE, 0xDF}) {
      const std::string pair = bytes({k, mark});
      const std::string zen = HanToZenStr(pair, WidthMode::Kana);
      const std::u16string composed = nfkc(text::cp932ToUtf16(pair));
      const bool joins = composed.size() == 1 && text::cp932(composed).size() == 2 && k != 0xB3;  // not ｳﾞ
      EXPECT_EQ(zen, joins ? text::cp932(composed)
                                    : HanToZenStr(bytes({k}), WidthMode::Kana) + HanToZenStr(bytes({mark}), WidthMode::Kana))
          << std::hex << k << ' ' << mark;
      EXPECT_EQ(HanToZenStr(pair, WidthMode::Alnum), pair);
      joined += joins;
    }
  }
  EXPECT_EQ(joined, 15 + 5 + 5);  // ｶ..ﾄ, ﾊ..ﾎ voiced; ﾊ..ﾎ semi-voiced
}

// Every double-byte code against NFKC: a code narrows exactly when it is the
// <wide> form of an ASCII character or NFKC's composition of half-width
// katakana (with a mark), or one of the chosen forms; all else is copied.
TEST(JCharWidth, ZenToHanAgreesWithNfkcOverEveryCode) {
  std::map<std::u16string, std::string> kanaOfComposed;
  for (int k = 0xA1; k <= 0xDF; ++k) {
    for (const std::string& half : {bytes({k}), bytes({k, 0xDE}), bytes({k, 0xDF})}) {
      const std::u16string composed = nfkc(text::cp932ToUtf16(half));
      if (composed.size() == 1 && chosenForms().count(half) == 0) kanaOfComposed.emplace(composed, half);
    }
  }
  std::map<std::string, std::string> chosenOfZen;
  for (const auto& [half, zen] : chosenForms()) chosenOfZen.emplace(zen, half);

  int narrowed = 0;
  forEachDoubleByteCode([&](const std::string& code) {
    std::string half = code;
    WidthMode kind = WidthMode::Alnum;
    const std::u16string u = canonicalCharacter(code);
    if (chosenOfZen.count(code) != 0) {
      half = chosenOfZen.at(code);
      kind = static_cast<unsigned char>(half[0]) >= 0x80 ? WidthMode::Kana : WidthMode::Alnum;
    } else if (!u.empty() && u_getIntPropertyValue(u[0], UCHAR_DECOMPOSITION_TYPE) == U_DT_WIDE &&
               nfkc(u).size() == 1 && nfkc(u)[0] >= 0x20 && nfkc(u)[0] <= 0x7E &&
               chosenForms().count(std::string(1, static_cast<char>(nfkc(u)[0]))) == 0) {
      half = std::string(1, static_cast<char>(nfkc(u)[0]));
    } else if (!u.empty() && kanaOfComposed.count(u) != 0) {
      half = kanaOfComposed.at(u);
      kind = WidthMode::Kana;
    }
    narrowed += half != code;
    for (WidthMode mode : kModes) {
      EXPECT_EQ(ZenToHanStr(code, mode), covers(mode, kind) ? half : code) << testing::PrintToString(code);
    }
  });
  EXPECT_EQ(narrowed, 95 + 63 + 26);  // ASCII, JIS X 0201 katakana, 25 joined and ヴ
}

// What is widened narrows back to itself, alone and in one long text, and what
// is narrowed widens back to itself but for ヴ, which widens as ウ゛.
TEST(JCharWidth, RoundTrips) {
  std::string all;
  for (const std::string& unit : halfWidthUnits()) {
    for (WidthMode mode : kModes) EXPECT_EQ(ZenToHanStr(HanToZenStr(unit, mode), mode), unit);
    all += unit;
  }
  EXPECT_EQ(HanToZenStr(all, WidthMode::Both).size(), 2 * halfWidthUnits().size());
  EXPECT_EQ(ZenToHanStr(HanToZenStr(all, WidthMode::Both), WidthMode::Both), all);

  int narrowed = 0;
  forEachDoubleByteCode([&](const std::string& code) {
    const std::string half = ZenToHanStr(code, WidthMode::Both);
    if (half == code) return;
    ++narrowed;
    EXPECT_EQ(HanToZenStr(half, WidthMode::Both), code == cp932(u"ヴ") ? cp932(u"ウ゛") : code);
  });
  EXPECT_GT(narrowed, 0);
}

// Katakana U+30A1..U+30F6 and the iteration marks against ICU's transliterator:
// a katakana whose hiragana CP932 holds, and which ICU turns back into the same
// katakana, is converted both ways; the rest stay as they are.
TEST(JCharWidth, KanaAgreesWithIcuTransliterator) {
  std::u16string katakana;
  for (char16_t k = u'ァ'; k <= u'ヶ'; ++k) katakana += k;
  katakana += u"ヽヾ";
  std::u16string kept;
  std::set<std::string> paired;
  for (char16_t k : katakana) {
    const std::u16string hira = transliterate("Katakana-Hiragana", std::u16string(1, k));
    const bool holds = hira.size() == 1 && canonicalCharacter(cp932(hira)) == hira;
    const std::string kc = cp932(std::u16string(1, k));
    if (holds && transliterate("Hiragana-Katakana", hira) == std::u16string(1, k)) {
      EXPECT_EQ(text::cp932ToUtf16(KatakanaToHiraganaStr(kc)), hira);
      EXPECT_EQ(text::cp932ToUtf16(HiraganaToKatakanaStr(cp932(hira))), std::u16string(1, k));
      paired.insert(kc);
      paired.insert(cp932(hira));
    } else {
      EXPECT_EQ(KatakanaToHiraganaStr(kc), kc);
      kept += k;
    }
  }
  EXPECT_EQ(kept, u"ヴヵヶ");  // ゔ, ゕ, ゖ are not in CP932; ICU's か, け would not come back

  forEachDoubleByteCode([&](const std::string& code) {
    if (paired.count(code) != 0) return;
    EXPECT_EQ(KatakanaToHiraganaStr(code), code) << testing::PrintToString(code);
    EXPECT_EQ(HiraganaToKatakanaStr(code), code) << testing::PrintToString(code);
  });
  EXPECT_EQ(KatakanaToHiraganaStr(cp932(u"ｱ表Aー・")), cp932(u"ｱ表Aー・"));
  EXPECT_EQ(KatakanaToHiraganaStr(cp932(u"ガッコウ、ヽヾ")), cp932(u"がっこう、ゝゞ"));
  EXPECT_EQ(HiraganaToKatakanaStr(cp932(u"がっこう")), cp932(u"ガッコウ"));
  EXPECT_EQ(KatakanaToHiraganaStr(bytes({0x95, 0x83, 0x41, 0x83})), bytes({0x95, 0x83, 0x41, 0x83}));
}

// Full-width Latin letters are the <wide> characters whose NFKC is an ASCII
// letter; ICU's case mapping says where each goes. Nothing else changes.
TEST(JCharWidth, CaseAgreesWithIcu) {
  int letters = 0;
  forEachDoubleByteCode([&](const std::string& code) {
    const std::u16string u = canonicalCharacter(code);
    const bool latin = !u.empty() && u_getIntPropertyValue(u[0], UCHAR_DECOMPOSITION_TYPE) == U_DT_WIDE &&
                       nfkc(u).size() == 1 && u_isalpha(nfkc(u)[0]) && nfkc(u)[0] < 0x80;
    letters += latin;
    const std::string lower = latin ? cp932(std::u16string(1, static_cast<char16_t>(u_tolower(u[0])))) : code;
    const std::string upper = latin ? cp932(std::u16string(1, static_cast<char16_t>(u_toupper(u[0])))) : code;
    EXPECT_EQ(ZenLowerStr(code), lower) << testing::PrintToString(code);
    EXPECT_EQ(ZenUpperStr(code), upper) << testing::PrintToString(code);
  });
  EXPECT_EQ(letters, 52);
  EXPECT_EQ(ZenLowerStr(cp932(u"ＡｂＣ Abc ΑＺ")), cp932(u"ａｂｃ Abc Αｚ"));
  EXPECT_EQ(ZenUpperStr(cp932(u"ａｂＣ abc ａ")), cp932(u"ＡＢＣ abc Ａ"));
}

TEST(QelConvert, WidthOperations) {
  TQelConvert& q = QelConvertInstance();
  const std::string half = cp932(u"a1 ﾊﾟ");
  const std::string zen = cp932(u"ａ１　パ");
  EXPECT_EQ(q.HanToZen(half), zen);
  EXPECT_EQ(q.ZenToHan(zen), half);
  EXPECT_EQ(q.HanToZenAlnum(half), cp932(u"ａ１　ﾊﾟ"));
  EXPECT_EQ(q.ZenToHanAlnum(zen), cp932(u"a1 パ"));
  EXPECT_EQ(q.HanToZenKana(half), cp932(u"a1 パ"));
  EXPECT_EQ(q.ZenToHanKana(zen), cp932(u"ａ１　ﾊﾟ"));
}

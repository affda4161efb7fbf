#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>

#include "platform/text/cp932.h"

using namespace parvane::text;

namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

}  // namespace

// The Windows code page 932 choices the system relies on, one row each.
TEST(Cp932, DecodePinnedChoices) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {bytes({0x80}), u"\u0080"},
      {bytes({0xA0}), u"\uF8F0"},
      {bytes({0xFD, 0xFE, 0xFF}), u"\uF8F1\uF8F2\uF8F3"},
      {bytes({0x5C, 0x7E}), u"\\~"},
      {bytes({0x81, 0x5F}), u"\uFF3C"},
      {bytes({0x81, 0x60}), u"\uFF5E"},
      {bytes({0x81, 0x61}), u"\u2225"},
      {bytes({0x81, 0x7C}), u"\uFF0D"},
      {bytes({0x82, 0xA0}), u"\u3042"},
      {bytes({0xB1}), u"\uFF71"},  // half-width katakana a
      {bytes({0x87, 0x40}), u"\u2460"},  // NEC row 13: circled 1
      {bytes({0xED, 0x40}), u"\u7E8A"},  // NEC-selected IBM extension
      {bytes({0xFA, 0x5C}), u"\u7E8A"},  // IBM extension
      {bytes({0xF0, 0x40}), u"\uE000"},  // user-defined area
      {bytes({0x85, 0x40}), u"\u30FB"},  // unassigned pair: the default character
      {bytes({0x82}), u"\u30FB"},        // lead byte at the end
      {bytes({0x82, 0x0A, 0x41}), u"\u30FB\nA"},  // lead byte without a trail keeps the next byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp932ToUtf16(c.in), c.out) << "input of " << c.in.size() << " bytes";
  }
}

TEST(Cp932, EncodePinnedChoices) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"\u0080", bytes({0x80})},
      {u"\uF8F0\uF8F1\uF8F2\uF8F3", bytes({0xA0, 0xFD, 0xFE, 0xFF})},
      {u"\uFF3C", bytes({0x81, 0x5F})},
      {u"\uFF5E", bytes({0x81, 0x60})},
      {u"\u7E8A", bytes({0xFA, 0x5C})},  // IBM extension, not the NEC-selected ED40
      {u"\u2252", bytes({0x81, 0xE0})},  // JIS X 0208, not NEC row 13
      {u"\u2160", bytes({0x87, 0x54})},  // NEC row 13, not the IBM extension
      {u"\u2170", bytes({0xFA, 0x40})},  // IBM extension, not NEC-selected
      {u"\uFFE2", bytes({0x81, 0xCA})},
      {u"\u00A5", bytes({0x5C})},        // best fit
      {u"\u203E", bytes({0x7E})},
      {u"\u301C", bytes({0x81, 0x60})},
      {u"\u2212", bytes({0x81, 0x7C})},
      {u"\u20AC", "?"},
      {u"\U0001F600", "?"},  // one "?" for a surrogate pair
      {u"\xD800x", "?x"},    // a lone surrogate
      {u"a\u3042b", bytes({'a', 0x82, 0xA0, 'b'})},
      {std::u16string(1, u'\0'), std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16ToCp932(c.in), c.out);
  }
  EXPECT_TRUE(cp932CanEncode(u'\u3042'));
  EXPECT_TRUE(cp932CanEncode(u'\u00A5'));
  EXPECT_FALSE(cp932CanEncode(u'\u20AC'));
  EXPECT_FALSE(cp932CanEncode(u'\xD800'));
}

// Every code that decodes to a character of its own encodes back to a code
// that decodes to the same character, and each single-code character round-trips exactly.
TEST(Cp932, EveryCodeRoundTrips) {
  int checked = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!isCp932LeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      std::string in = bytes({lead, trail});
      std::u16string wide = cp932ToUtf16(in);
      ASSERT_EQ(wide.size(), 1u);
      if (wide[0] == 0x30FB && in != bytes({0x81, 0x45})) continue;
      std::string back = utf16ToCp932(wide);
      EXPECT_EQ(cp932ToUtf16(back), wide) << std::hex << lead << trail;
      ++checked;
    }
  }
  EXPECT_GT(checked, 9000);
}

// ICU's Windows-932 table is an independent judge for the JIS X 0208 rows.
TEST(Cp932, AgreesWithIcuOnJisRows) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* icu = ucnv_open("windows-932", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  int differences = 0;
  for (int lead : {0x81, 0x82, 0x83, 0x84, 0x88, 0x89, 0x90, 0x9F, 0xE0, 0xEA}) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      std::string in = bytes({lead, trail});
      UChar buf[4];
      status = U_ZERO_ERROR;
      ucnv_setToUCallBack(icu, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
      int32_t n = ucnv_toUChars(icu, buf, 4, in.data(), 2, &status);
      if (U_FAILURE(status) || n != 1) continue;  // unassigned in ICU's table
      if (cp932ToUtf16(in) != std::u16string(1, buf[0])) ++differences;
    }
  }
  ucnv_close(icu);
  EXPECT_EQ(differences, 0);
}

TEST(Cp932, AsciiFastPathAndMixedText) {
  std::u16string text = u"The quick brown fox \u65E5\u672C\u8A9E and \uFF71\uFF72 ok, 0123456789!";
  std::string narrow = utf16ToCp932(text);
  EXPECT_EQ(cp932ToUtf16(narrow), text);
  EXPECT_EQ(cp932ToUtf8(narrow), "The quick brown fox 日本語 and ｱｲ ok, 0123456789!");
  EXPECT_EQ(utf8ToCp932("日本語"), narrow.substr(20, 6));
}

/*
 * Converts between UTF-16 and UTF-8, numbered code pages and UTF-7, and compares with exact bytes
 * or texts. The UTF-8 and UTF-7 tables go through the dedicated functions and through the
 * code-page functions, so both ways in must agree. Encoded UTF-7 is decoded by ICU as well as by
 * our decoder, because an encoder and a decoder sharing one mistake would confirm each other.
 */
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <random>

#include "widestr/codepage.h"
#include "widestr/utf7.h"

using namespace parvane::widestr;

namespace {

// ICU's own UTF-7 converter: the independent judge of our encoder.
std::u16string icuFromUtf7(const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("UTF-7", &status);
  EXPECT_TRUE(U_SUCCESS(status));
  // By default ICU puts a substitute character for bad input and goes on. The stop callback turns
  // bad input into an error status, which the check after the conversion reports.
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // A UTF-7 byte yields at most one UTF-16 unit, since a base64 character carries only 6 bits, so
  // the byte count plus one for the NUL is enough room.
  std::u16string out(bytes.size() + 1, u'\0');
  const int32_t n = ucnv_toUChars(conv, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(conv);
  EXPECT_TRUE(U_SUCCESS(status)) << bytes << ": " << u_errorName(status);
  // n leaves out the NUL; without the resize the spare units would make the comparison with the
  // expected text fail.
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

TEST(Utf8, EncodesCharactersBeyondTheBmpAsOneSequence) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"\u00e9", "\xC3\xA9"},
      {u"\u3042", "\xE3\x81\x82"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"a\xD800" u"b", "a\xEF\xBF\xBD" "b"},  // lone high surrogate
      {u"\xDC00", "\xEF\xBF\xBD"},           // lone low surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideTextToUtf8(c.in), c.out);
    EXPECT_EQ(WideTextToCodePage(c.in, CP_UTF8), c.out);
  }
}

TEST(Utf8, DecodingKeepsTheTextAroundBadBytes) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xE3\x81\x82\xE3\x81", u"\u3042\uFFFD"},
      {"x\xC3", u"x\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideTextFromUtf8(c.in), c.out);
    EXPECT_EQ(WideTextFromCodePage(c.in, CP_UTF8), c.out);
  }
}

TEST(CodePages, SystemPageAndOthersByWindowsNumber) {
  EXPECT_EQ(LayerDefaultCodePage(), 0u);
  const std::string sjis = "\x82\xA0\x93\xFA\x96\x7B";  // あ日本
  // Page 0 means the default page, which these cases take to be Shift_JIS: the same bytes give the
  // same text under 0 and 932.
  EXPECT_EQ(WideTextFromCodePage(sjis, 0), u"あ日本");
  EXPECT_EQ(WideTextFromCodePage(sjis, 932), u"あ日本");
  // The euro sign has no code in this page and becomes one question mark, while the characters
  // before it keep their bytes.
  EXPECT_EQ(WideTextToCodePage(u"あ日本\u20ac", 0), sjis + "?");
  struct Case {
    uint32_t codePage;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {1252, u"caf\u00e9 \u20ac", "caf\xE9 \x80"},
      {1251, u"\u0416", "\xC6"},
      {28591, u"\u00e9", "\xE9"},
      {28605, u"\u20ac", "\xA4"},
      {20127, u"abc", "abc"},
      {51932, u"あ", "\xA4\xA2"},
      {50220, u"あ", "\x1B$B$\"\x1B(B"},
      {437, u"\u00e9", "\x82"},
      {850, u"\u00e9", "\x82"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideTextToCodePage(c.text, c.codePage), c.bytes) << c.codePage;
    EXPECT_EQ(WideTextFromCodePage(c.bytes, c.codePage), c.text) << c.codePage;
  }
  EXPECT_EQ(WideTextToCodePage(u"\u3042", 1252), "?");
  // An unknown page number gives an empty result in both directions and no exception, so a caller
  // can't tell it from an empty input.
  EXPECT_EQ(WideTextFromCodePage("abc", 12345), u"");  // no such code page
  EXPECT_EQ(WideTextToCodePage(u"abc", 12345), "");
}

TEST(CodePages, SwapUtf16ByteOrderStopsAtNul) {
  // The explicit length of 4 keeps the NUL inside the text. Swapping turns 4100 into 0041, an A,
  // and 4200 into a B, then ends at the NUL, so the last unit stays 4300.
  std::u16string t(u"\x4100\x4200\0\x4300", 4);
  SwapUtf16ByteOrder(t);
  EXPECT_EQ(t, std::u16string(u"AB\0\x4300", 4));
}

TEST(Utf7, EncodingCases) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"A+B", "A+-B"},
      {u"\u00e9a", "+AOk-a"},
      {u"\u00e9", "+AOk"},
      {u"\u00e9.", "+AOk."},       // "." cannot be read as base64: no "-"
      {u"\u00e9-", "+AOk--"},      // "-" after a run needs its own "-"
      {u"\u00e9+", "+AOkAKw"},     // "+" inside a run is encoded
      {u"Hi Mom -\u263a-!", "Hi Mom -+Jjo--!"},
      {u"\u65e5\u672c\u8a9e", "+ZeVnLIqe"},
      {u"a\\b~c", "a+AFw-b+AH4-c"},
      {u"tab\tCR\rLF\n", "tab\tCR\rLF\n"},
      {u"!\"#$%&*;<=>@[]^_`{|}", "!\"#$%&*;<=>@[]^_`{|}"},
      {u"", ""},
  };
  // U+00E9 is 0000000011101001 in bits. Cut into sixes and filled up with two zeros it gives 0, 14
  // and 36, the base64 characters A, O and k.
  for (const auto& c : cases) {
    EXPECT_EQ(WideTextToUtf7(c.in), c.out);
    EXPECT_EQ(WideTextToCodePage(c.in, CP_UTF7), c.out);
    EXPECT_EQ(icuFromUtf7(c.out), c.in) << c.out;
    EXPECT_EQ(WideTextFromUtf7(c.out), c.in) << c.out;
  }
}

TEST(Utf7, IcuDecodesOurEncodingOfRandomText) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  const std::u16string alphabet = u"aZ09 -+/.~\\\t\r\n!?あア漢\u00e9\u20ac\U0001F600";
  for (int round = 0; round < 500; ++round) {
    std::u16string text;
    const int length = static_cast<int>(rng() % 24);
    // The pick is by UTF-16 unit and the emoji fills two of them, so lone surrogate halves turn up
    // too. UTF-7 encodes plain 16-bit units, so they must come back unchanged.
    for (int i = 0; i < length; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
    const std::string encoded = WideTextToUtf7(text);
    ASSERT_LE(encoded.size(), text.size() * 7);
    ASSERT_EQ(icuFromUtf7(encoded), text) << encoded;
    ASSERT_EQ(WideTextFromUtf7(encoded), text) << encoded;
  }
}

TEST(Utf7, DecodingAndItsErrors) {
  EXPECT_EQ(WideTextFromUtf7("+-"), u"+");
  EXPECT_EQ(WideTextFromUtf7("a+AOk b"), u"a\u00e9 b");  // another byte closes the run and stays
  // The minus ends the first run; without it the second plus would be read as a base64 character.
  EXPECT_EQ(WideTextFromUtf7("+AOk-+AOk"), u"\u00e9\u00e9");
  EXPECT_EQ(WideTextFromCodePage("+ZeVnLIqe-", CP_UTF7), u"\u65e5\u672c\u8a9e");
  // A plus needs base64 or a minus after it, A alone holds 6 of 16 bits, the l of AOl (37) sets a
  // filling bit that must be zero, and a byte above 7F is refused inside and outside a run.
  for (const char* bad : {"+", "+!", "+A-", "+AOl", "a\xE9", "+AOk\xE9"}) {
    try {
      WideTextFromUtf7(bad);
      ADD_FAILURE() << bad;
    } catch (const EUniGeneralError& e) {
      EXPECT_EQ(e.message(), "Invalid UTF7") << bad;
    }
  }
}

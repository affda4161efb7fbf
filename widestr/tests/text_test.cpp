/*
 * Checks replacement, case mapping, delimiter search and character classes on UTF-16 texts against
 * literal results. The parts depend on each other: replacement can ignore case and can ask for
 * whole words, and whether a word ends is decided by the space and punctuation classes, which the
 * last test checks on their own.
 */
#include <gtest/gtest.h>

#include "widestr/text.h"

using namespace parvane::widestr;

TEST(WideTextReplace, Cases) {
  struct Case {
    const char* what;
    std::u16string s, oldPattern, newPattern;
    unsigned flags;
    bool wholeWord;
    std::u16string expected;
  } cases[] = {
      {"first only", u"a-b-c", u"-", u"+", 0, false, u"a+b-c"},
      {"all", u"a-b-c", u"-", u"+", rfReplaceAll, false, u"a+b+c"},
      {"ignore case keeps the rest's case", u"xabcx", u"ABC", u"Q", rfIgnoreCase, false, u"xQx"},
      {"case matters without the flag", u"xabcx", u"ABC", u"Q", rfReplaceAll, false, u"xabcx"},
      {"whole words, all", u"cat concat cat.", u"cat", u"dog", rfReplaceAll, true, u"dog concat dog."},
      {"whole words, first", u"cat concat cat.", u"cat", u"dog", 0, true, u"dog concat cat."},
      {"first whole word is the second occurrence", u"concat cat", u"cat", u"dog", 0, true, u"concat dog"},
      {"empty pattern", u"abc", u"", u"x", rfReplaceAll, false, u"abc"},
      {"empty text", u"", u"a", u"x", rfReplaceAll, false, u""},
      {"pattern longer than text", u"ab", u"abc", u"x", rfReplaceAll, false, u"ab"},
      {"replacement is not searched again", u"aaa", u"a", u"aa", rfReplaceAll, false, u"aaaaaa"},
      {"Japanese text", u"東京都東京", u"東京", u"大阪", rfReplaceAll, false, u"大阪都大阪"},
      {"full-width letters ignore case", u"ｘＡＢＣ", u"ａｂｃ", u"-", rfIgnoreCase, false, u"ｘ-"},
      // At the start of the rest the character before is the result's last one:
      // after replacing "a" by "x" the next "a" follows "x", no word boundary.
      {"boundary after a replacement", u"a a aa", u"a", u"x", rfReplaceAll, true, u"x x aa"},
      {"replacement ending in punctuation is a boundary", u".a.a", u".a", u"-", rfReplaceAll, true, u"--"},
      {"replacement ending in a letter is none", u".a.a", u".a", u"x", rfReplaceAll, true, u"x.a"},
      {"ideographic space and Japanese punctuation are boundaries", u"猫　猫。", u"猫", u"犬", rfReplaceAll, true,
       u"犬　犬。"},
      {"symbols count as punctuation", u"+cat=", u"cat", u"dog", 0, true, u"+dog="},
      {"letters are no boundary", u"xcat catx", u"cat", u"dog", rfReplaceAll, true, u"xcat catx"},
  };
  // The character before a hit is taken from the result built so far. In .a.a the second hit
  // follows an a in the source both times, yet with "-" as the replacement it follows a dash and
  // is replaced, and with "x" it follows a letter and stays.
  for (const auto& c : cases) {
    EXPECT_EQ(WideTextReplace(c.s, c.oldPattern, c.newPattern, c.flags, c.wholeWord), c.expected) << c.what;
  }
}

TEST(WideText, CaseMappingKeepsLengthAndEmpty) {
  // Full-width letters have case pairs, FF41 to FF21, while あ has none and passes unchanged.
  EXPECT_EQ(WideTextUpper(u"abc\u00e9\uff41あ"), u"ABC\u00c9\uff21あ");
  EXPECT_EQ(WideTextLower(u"ABC\u00c9\uff21"), u"abc\u00e9\uff41");
  EXPECT_EQ(WideTextUpper(u""), u"");
  EXPECT_EQ(WideTextLastChar(u""), u'\0');
  EXPECT_EQ(WideTextLastChar(u"ab"), u'b');
}

TEST(WideText, LastDelimiterIndexIsOneBasedAndIgnoresNul) {
  // The text has a colon at 2 and backslashes at 3 and 7; the last of any delimiter wins. Counting
  // from 1 leaves 0 free to mean none.
  EXPECT_EQ(LastDelimiterIndex(u"\\:", u"c:\\dir\\file"), 7);
  EXPECT_EQ(LastDelimiterIndex(u"\\:", u"file"), 0);
  // The explicit lengths keep the NULs in both strings; the text's NUL still isn't found, though
  // the delimiters hold one.
  EXPECT_EQ(LastDelimiterIndex(std::u16string(u"\0", 1), std::u16string(u"a\0b", 3)), 0);
}

TEST(WideText, CharacterClasses) {
  for (char16_t c : {u' ', u'\t', u'\r', u'\n', u'\u00a0', u'\u3000', u'\u2028'}) {
    EXPECT_TRUE(WideCharIsSpace(c)) << int(c);
  }
  for (char16_t c : {u'a', u'0', u'あ', u'_'}) EXPECT_FALSE(WideCharIsSpace(c)) << int(c);
  // The view leaves out the literal's closing NUL, which a loop over the array itself would visit
  // and which is no punctuation.
  for (char16_t c : std::u16string_view(u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~、。「」・！")) {
    EXPECT_TRUE(WideCharIsPunct(c)) << int(c);
  }
  for (char16_t c : {u'a', u'Z', u'5', u' ', u'あ', u'漢', u'\0'}) EXPECT_FALSE(WideCharIsPunct(c)) << int(c);
  // The default code page decides here, and it has あ but no euro sign.
  EXPECT_TRUE(WideCharFitsCodePage(u'あ'));
  EXPECT_FALSE(WideCharFitsCodePage(u'\u20ac'));
}

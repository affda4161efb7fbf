/*
 * Checks the conversions of TPzConv between CP932, JIS, EUC-JP, Base64 and MIME header words, byte
 * for byte. The tables pair an input with its exact output, and later tests feed one method's
 * result to its inverse. What SjisToJis and SjisToEuc write depends on public properties of the
 * converter, so a test that wants other than the defaults sets them before converting. One test
 * repeats a few conversions through the shared QelConvertInstance, and the last one sweeps the
 * whole double-byte range.
 */
#include "mailtext/pzconv.h"

#include <gtest/gtest.h>

#include <string>

#include "mailtext/qelconvert.h"
#include "platform/text/cp932.h"

using namespace parvane::mailtext;
using parvane::text::cp932;

namespace {

// Each value is cast to char, so bytes above 0x7F can be listed as plain ints. The string grows
// one byte at a time, so a zero is kept as data: bytes({'a', 0}) has length two.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

constexpr int ESC = 0x1B;

// Reads each byte as unsigned char: where char is signed, 0x80 and above would be negative and the
// comparison could never hold. An empty string counts as 7-bit.
bool sevenBit(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

TEST(PzConv, SjisToJisTable) {
  // The rows turn on small differences. ｶﾞ gives the single pair 25 2C when marks are joined and
  // 25 2B 21 2B when they are not. ﾜﾞ stays two pairs even when joining, because JIS X 0208 has no
  // single code for it. In the last row the lead byte 0x88 before a blank is dropped alone and the
  // blank survives, since 0x20 cannot be a trail byte.
  struct Case {
    const char* what;
    TJisKanaConvType kana;
    TJisByteCodeType close;
    std::string in;
    std::string out;
  } cases[] = {
      {"voiced marks joined", ktZenWithDaku, btAscii, cp932(u"ｶﾞｷﾞﾊﾟｳﾞﾜﾞ"),
       bytes({ESC, '$', 'B', 0x25, 0x2C, 0x25, 0x2E, 0x25, 0x51, 0x25, 0x74, 0x25, 0x6F, 0x21, 0x2B,
              ESC, '(', 'B'})},
      {"marks widened apart", ktZenSepaDaku, btAscii, cp932(u"ｶﾞ"),
       bytes({ESC, '$', 'B', 0x25, 0x2B, 0x21, 0x2B, ESC, '(', 'B'})},
      {"kana kept half-width as JIS X 0201", ktNone, btAscii, cp932(u"aｱ"),
       bytes({'a', ESC, '(', 'I', 0x31, ESC, '(', 'B'})},
      {"pure ASCII", ktZenWithDaku, btAscii, "Re: test\r\n", "Re: test\r\n"},
      {"roman close", ktZenWithDaku, btRoman, cp932(u"亜a"), bytes({ESC, '$', 'B', 0x30, 0x21, ESC, '(', 'J', 'a'})},
      {"IBM extension to NEC-selected", ktZenWithDaku, btAscii, bytes({0xFA, 0x5C}),
       bytes({ESC, '$', 'B', 0x79, 0x21, ESC, '(', 'B'})},
      {"IBM roman numeral to NEC row 13", ktZenWithDaku, btAscii, bytes({0xFA, 0x4A}),
       bytes({ESC, '$', 'B', 0x2D, 0x35, ESC, '(', 'B'})},
      {"IBM not-sign to JIS X 0208", ktZenWithDaku, btAscii, bytes({0xFA, 0x54}),
       bytes({ESC, '$', 'B', 0x22, 0x4C, ESC, '(', 'B'})},
      {"user-defined to geta", ktZenWithDaku, btAscii, bytes({0xF0, 0x40}),
       bytes({ESC, '$', 'B', 0x22, 0x2E, ESC, '(', 'B'})},
      {"stray 8-bit bytes dropped", ktZenWithDaku, btAscii, bytes({'a', 0x80, 0xA0, 0xFD, 0x88, ' ', 'b', 0x88}), "a b"},
  };
  for (const auto& c : cases) {
    // A new converter for each row, so the properties of one row cannot reach the next.
    TPzConv conv;
    conv.JisKanaConvType = c.kana;
    conv.JisByteCodeType = c.close;
    const std::string jis = conv.SjisToJis(c.in);
    EXPECT_EQ(jis, c.out) << c.what;
    EXPECT_TRUE(sevenBit(jis)) << c.what;
  }
}

TEST(PzConv, JisToSjisTable) {
  const TPzConv conv;
  // A dropped pair still uses up its two bytes: after 7F 21 the next pair 30 21 is read in step
  // and gives 亜. An escape sequence that is not recognised passes through with all its bytes.
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"ESC $ B and ESC ( B", bytes({'x', ESC, '$', 'B', 0x30, 0x21, 0x30, 0x22, ESC, '(', 'B', 'y'}), cp932(u"x亜唖y")},
      {"ESC $ @ and ESC ( J", bytes({ESC, '$', '@', 0x30, 0x21, ESC, '(', 'J', 'z'}), cp932(u"亜z")},
      {"JIS X 0201 katakana", bytes({ESC, '(', 'I', 0x31, 0x5E, ESC, '(', 'B'}), cp932(u"ｱﾞ")},
      {"pair above 126 dropped", bytes({ESC, '$', 'B', 0x7F, 0x21, 0x30, 0x21}), cp932(u"亜")},
      {"odd last byte dropped", bytes({ESC, '$', 'B', 0x30, 0x21, 0x30}), cp932(u"亜")},
      {"line break kept in an open run", bytes({ESC, '$', 'B', 0x30, 0x21, '\r', '\n', 0x30, 0x21}), cp932(u"亜\r\n亜")},
      {"unknown escape is data", bytes({ESC, '(', 'Q', 'a'}), bytes({ESC, '(', 'Q', 'a'})},
  };
  for (const auto& c : cases) EXPECT_EQ(conv.JisToSjis(c.in), c.out) << c.what;
}

TEST(PzConv, EucTable) {
  TPzConv zen;
  TPzConv none;
  none.JisKanaConvType = ktNone;
  // 亜 is 30 21 in JIS, and EUC sets the high bit of both bytes: 30 becomes B0 and 21 becomes A1.
  EXPECT_EQ(zen.SjisToEuc(bytes({0x88, 0x9F})), bytes({0xB0, 0xA1}));
  // With ktNone a half-width kana keeps its byte B1 behind the prefix 8E; the default converter on
  // the next line widens it to a full pair instead.
  EXPECT_EQ(none.SjisToEuc(cp932(u"ｱ")), bytes({0x8E, 0xB1}));
  EXPECT_EQ(zen.SjisToEuc(cp932(u"ｱ")), bytes({0xA5, 0xA2}));
  EXPECT_EQ(zen.SjisToEuc(cp932(u"ﾊﾟa")), bytes({0xA5, 0xD1, 'a'}));
  // The kana property does not act in this direction: the default converter, which widens towards
  // EUC, still returns the half-width kana.
  EXPECT_EQ(zen.EucToSjis(bytes({0x8E, 0xB1})), cp932(u"ｱ"));
  // The last B0 is a lead byte with nothing after it and is copied as it stands.
  EXPECT_EQ(zen.EucToSjis(bytes({'a', 0xB0, 0xA1, 0x8E, 0xB1, 'b', 0xB0})), cp932(u"a亜ｱb") + "\xB0");
  EXPECT_EQ(zen.SjisToEuc(bytes({0xFA, 0x5C})), bytes({0xF9, 0xA1}));  // IBM extension folded
}

TEST(PzConv, Base64KeepsEveryByte) {
  const TPzConv conv;
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {bytes({0, 0, 0}), "AAAA"},
      {bytes({'a', 0}), "YQA="},
      {bytes({0xFF, 0xFE, 0x00, 0x01}), "//4AAQ=="},
  };
  // Both directions run on each row. The rows with zero bytes make sure that lengths come from the
  // data and the padding, not from a terminator.
  for (const auto& c : cases) {
    EXPECT_EQ(conv.Base64Encode(c.bytes), c.text);
    EXPECT_EQ(conv.Base64Decode(c.text), c.bytes) << c.text;
  }
  EXPECT_EQ(conv.Base64Decode("YWJjZA"), "abc");  // a final group of fewer than four is ignored
}

TEST(PzConv, EncodeMimeHeader) {
  const TPzConv conv;
  // The JIS run has ten bytes: an escape of three, two pairs and an escape of three. That makes
  // three full groups and one byte over, hence 16 characters ending in two padding signs.
  EXPECT_EQ(conv.EncodeMimeHeader(cp932(u"会議")), "=?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=");
  EXPECT_EQ(conv.EncodeMimeHeader("Re: test"), "Re: test");
  // Half-width katakana alone are 8-bit too: they are encoded (widened), never sent raw.
  const std::string kana = conv.EncodeMimeHeader(cp932(u"ｱｲ"));
  EXPECT_EQ(kana, "=?ISO-2022-JP?B?" + conv.Base64Encode(bytes({ESC, '$', 'B', 0x25, 0x22, 0x25, 0x24, ESC, '(', 'B'})) + "?=");
  // One word however long, whose Base64 decodes to the JIS run.
  const std::string mixed = cp932(u"Re: 会議の件");
  const std::string word = conv.EncodeMimeHeader(mixed);
  // Stops the test on failure, because the substr below relies on the prefix being there. The
  // prefix is 16 characters long, and 18 is that plus the closing "?=".
  ASSERT_EQ(word.rfind("=?ISO-2022-JP?B?", 0), 0u);
  EXPECT_EQ(conv.JisToSjis(conv.Base64Decode(word.substr(16, word.size() - 18))), mixed);
  EXPECT_EQ(conv.DecodeMimeHeader(word), mixed);
}

// Whatever 8-bit bytes a header text holds (half-width katakana, stray or
// unassigned bytes, a lead byte cut off at the end), the result is 7-bit.
TEST(PzConv, EncodeMimeHeaderNeverSendsEightBitBytes) {
  const TPzConv conv;
  const std::string cases[] = {
      cp932(u"ｱ"), cp932(u"ｶﾞｷﾞ"), bytes({0x80}), bytes({0xA0}), bytes({'a', 0xFD, 'b'}),
      bytes({'x', 0x88}), bytes({0xF0, 0x40}), bytes({0xFA, 0x5C}), cp932(u"Re: ｱ"),
  };
  for (const std::string& c : cases) {
    const std::string header = conv.EncodeMimeHeader(c);
    EXPECT_TRUE(sevenBit(header)) << header;
    // The choice to encode rests on the input, not on what is left of it: 'a', 0xFD, 'b' loses its
    // middle byte and could go out as plain text, yet it still becomes an encoded word.
    EXPECT_EQ(header.rfind("=?ISO-2022-JP?B?", 0), 0u) << header;
  }
}

TEST(PzConv, DecodeMimeHeader) {
  const TPzConv conv;
  const std::string w1 = conv.EncodeMimeHeader(cp932(u"会議"));
  const std::string w2 = conv.EncodeMimeHeader(cp932(u"資料"));
  // Text outside the words passes through, and so does the blank between two adjacent words.
  EXPECT_EQ(conv.DecodeMimeHeader("Subject: " + w1 + " " + w2), "Subject: " + cp932(u"会議 資料"));
  // The charset and the encoding letter are matched without regard to case, and text directly
  // after the closing mark is kept.
  EXPECT_EQ(conv.DecodeMimeHeader("=?iso-2022-jp?b?GyRCMnE1RBsoQg==?=!"), cp932(u"会議!"));
  EXPECT_EQ(conv.DecodeMimeHeader("a =?ISO-2022-JP?B?GyRCMnE1RBsoQg=="), "a ");  // open word dropped
}

TEST(QelConvert, UsesTheDefaultProperties) {
  TQelConvert& q = QelConvertInstance();
  // Each call returns the same object, so a property changed through it would be seen by every
  // other user of the instance.
  EXPECT_EQ(&q, &QelConvertInstance());
  EXPECT_EQ(q.SjisToJis(cp932(u"ｶﾞ")), bytes({ESC, '$', 'B', 0x25, 0x2C, ESC, '(', 'B'}));
  EXPECT_EQ(q.JisToSjis(q.SjisToJis(cp932(u"漢字"))), cp932(u"漢字"));
  EXPECT_EQ(q.SjisToEuc(cp932(u"ｱ")), bytes({0xA5, 0xA2}));
  EXPECT_EQ(q.EucToSjis(bytes({0xB0, 0xA1})), bytes({0x88, 0x9F}));
  EXPECT_EQ(q.EncodeMimeHeader(cp932(u"会議")), "=?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=");
  EXPECT_EQ(q.DecodeMimeHeader("=?ISO-2022-JP?B?GyRCMnE1RBsoQg==?="), cp932(u"会議"));
  EXPECT_EQ(q.Base64Encode("ab"), "YWI=");
  EXPECT_EQ(q.Base64Decode("YWI="), "ab");
}

// Every double-byte code CP932 can hold, assigned or not: the JIS output is one
// pair of 7-bit bytes between its escapes, and an IBM extension comes back as
// the same character from its NEC-selected, NEC row 13 or JIS X 0208 code.
TEST(PzConv, EveryDoubleByteCodeGivesOneSevenBitPair) {
  const TPzConv conv;
  int ibmFolded = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    // 0xA0 to 0xDF are not lead bytes; the half-width katakana, which are single bytes, lie there.
    // 0x7F is left out below because it is never a trail byte.
    if (lead >= 0xA0 && lead <= 0xDF) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const std::string sjis = bytes({lead, trail});
      const std::string jis = conv.SjisToJis(sjis);
      // Three bytes of opening escape, the pair and three bytes of closing escape. It must be an
      // ASSERT, as the substr calls below count on this length.
      ASSERT_EQ(jis.size(), 8u) << std::hex << lead << trail;
      ASSERT_EQ(jis.substr(0, 3), "\x1B$B");
      ASSERT_EQ(jis.substr(5), "\x1B(B");
      for (unsigned char b : jis.substr(3, 2)) {
        ASSERT_TRUE(b >= 0x21 && b <= 0x7E) << std::hex << lead << trail;
      }
      const std::u16string character = parvane::text::cp932ToUtf16(sjis);
      // U+30FB has its own code 81 45, outside these lead bytes, so here it can only stand for a
      // code without a character. Such codes are neither compared nor counted.
      if (lead >= 0xFA && character.size() == 1 && character != u"\u30FB") {
        // Compared as UTF-16 because the CP932 bytes differ after folding: FA 4A returns as a code
        // from NEC row 13.
        EXPECT_EQ(parvane::text::cp932ToUtf16(conv.JisToSjis(jis)), character) << std::hex << lead << trail;
        ++ibmFolded;
      }
      if (lead >= 0xF0 && lead <= 0xF9) {
        // All user-defined codes end in this one pair, so this range cannot be converted back.
        EXPECT_EQ(jis.substr(3, 2), "\x22\x2E");  // user-defined: geta
      }
    }
  }
  // Leads FA and FB have 188 trail bytes each, and FC40 to FC4B adds 12: 188 + 188 + 12 = 388.
  EXPECT_EQ(ibmFolded, 388);  // FA40..FC4B
}

/*
 * Pins the conversions between CP932 bytes, ISO-2022-JP runs and MIME encoded words, first one
 * function at a time against literal bytes, then as whole chains. Outgoing header text goes
 * through EncodeHeaderLine and then EncodeJisWords; incoming text goes through DecodeHeaderWords
 * and then Iso2022jpToSjis, and the order matters in both directions. The later tests close the
 * loop by decoding what was just encoded, either with these same functions or with Python's email
 * package. Half-width katakana do not survive the trip: they come back as full-width characters,
 * so expected texts differ from the input there.
 */
#include "mailtext/mimetext.h"

#include <gtest/gtest.h>

#include "mailtext/qelconvert.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "python_email.h"

using namespace parvane::mailtext;
using parvane::text::cp932;
using parvane::text::cp932ToUtf16;

namespace {

// Takes ints because values such as 0xFA would be a narrowing error in a list of char where char
// is signed; the cast keeps the low eight bits.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

constexpr int ESC = 0x1B;

bool sevenBit(std::string_view s) {
  // The unsigned type matters: where plain char is signed, bytes from 0x80 up are negative and the
  // comparison would never be true.
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

std::string utf8(std::u16string_view s) { return parvane::text::utf16ToUtf8(s); }

}  // namespace

// A double-byte run opens with ESC $ B and must be closed by ESC ( J before ASCII or the end of
// the text. In the stray-byte row, the lead byte 0x81 is dropped alone when a blank follows, so
// the blank survives and the result is "x y". A voiced half-width kana stays two characters,
// 0x252B and 0x212B, and is not composed into one.
TEST(MimeText, SjisToIso2022jpTable) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"ASCII unchanged", "Re: plain text", "Re: plain text"},
      {"kanji inside ASCII", cp932(u"a会議b"), bytes({'a', ESC, '$', 'B', 0x32, 0x71, 0x35, 0x44, ESC, '(', 'J', 'b'})},
      {"run closed at the end", cp932(u"亜"), bytes({ESC, '$', 'B', 0x30, 0x21, ESC, '(', 'J'})},
      {"half-width kana widened one by one", cp932(u"ｶﾞ"), bytes({ESC, '$', 'B', 0x25, 0x2B, 0x21, 0x2B, ESC, '(', 'J'})},
      {"kana and kanji share a run", cp932(u"ｱ亜"), bytes({ESC, '$', 'B', 0x25, 0x22, 0x30, 0x21, ESC, '(', 'J'})},
      {"IBM extension folded", bytes({0xFA, 0x5C}), bytes({ESC, '$', 'B', 0x79, 0x21, ESC, '(', 'J'})},
      {"NEC row 13 kept", bytes({0x87, 0x40}), bytes({ESC, '$', 'B', 0x2D, 0x21, ESC, '(', 'J'})},
      {"user-defined to geta", bytes({0xF5, 0x9F}), bytes({ESC, '$', 'B', 0x22, 0x2E, ESC, '(', 'J'})},
      {"stray 8-bit bytes dropped", bytes({'x', 0x80, 0xA0, 0xFF, 0x81, ' ', 'y', 0x81}), "x y"},
  };
  for (const auto& c : cases) {
    const std::string out = SjisToIso2022jp(c.in);
    EXPECT_EQ(out, c.out) << c.what;
    EXPECT_TRUE(sevenBit(out)) << c.what;
  }
}

// Despite the names, these functions return UTF-16, not Shift_JIS bytes. Some literals are split
// in two because a hex escape takes in every hex digit after it: "\x0E" followed directly by 1
// would become one character, 0xE1.
TEST(MimeText, Iso2022jpToSjisTable) {
  struct Case {
    const char* what;
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {"no escape", u"plain", u"plain"},
      {"ESC $ B run", u"a\x1B$B2q5D\x1B(Jb", u"a会議b"},
      {"ESC $ @ run", u"\x1B$@0!\x1B(B", u"亜"},
      {"pair with a blank is bracketed", u"\x1B$B0 \x1B(B", u"[3020]"},
      {"odd last character copied", u"\x1B$B0!0", u"亜0"},
      {"JIS X 0201 katakana widened", u"\x1B(I1^\x1B(B", u"ア゛"},
      {"SO..SI katakana widened", u"x\x0E" u"1\x0Fy", u"xアy"},
      {"unknown escape pair stays", u"\x1B(Qz", u"(Qz"},
  };
  for (const auto& c : cases) EXPECT_EQ(Iso2022jpToSjis(c.in), c.out) << c.what;
  // A pair that is no valid code is shown as its two bytes in hex instead of being lost.
  EXPECT_EQ(JisPairToSjis(0x30, 0x20), u"[3020]");
  EXPECT_EQ(Jis7KanaToSjis(u"1\x7F" u"2"), u"アイ");
}

TEST(MimeText, EncodeHeaderLineAndJisWords) {
  // A file name becomes one UTF-8 word inside the quotes.
  const std::string named = EncodeHeaderLine(u"Content-Type: application/pdf; name=\"会議資料.pdf\"");
  EXPECT_EQ(named, "Content-Type: application/pdf; name=\"=?UTF-8?B?" +
                       QelConvertInstance().Base64Encode(utf8(u"会議資料.pdf")) + "?=\"");
  // Kanji in the middle of ASCII: ASCII, one ISO-2022-JP word, the rest.
  const std::string line = EncodeJisWords(EncodeHeaderLine(u"Subject: Re: 会議 (2)"));
  const std::string prefix = "Subject: Re: =?ISO-2022-JP?B?";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  // Base64 has no question mark, so the first "?=" after the prefix is the end of this word.
  const size_t end = line.find("?=", prefix.size());
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(line.substr(end), "?= (2)");
  // The closing escape lies inside the word, so each word can be decoded without its neighbours.
  EXPECT_EQ(DecodeBase64Text(line.substr(prefix.size(), end - prefix.size())),
            bytes({ESC, '$', 'B', 0x32, 0x71, 0x35, 0x44, ESC, '(', 'J'}));
  EXPECT_EQ(EncodeJisWords("no escapes"), "no escapes");
  // Words apart only by a blank share one word.
  const std::string twoWords = EncodeJisWords(EncodeHeaderLine(u"会議 資料"));
  // Standard readers drop blanks between adjacent encoded words, so the blank has to be encoded
  // along with the text to survive.
  EXPECT_EQ(twoWords.rfind("=?ISO-2022-JP?B?"), 0u) << twoWords;
  EXPECT_EQ(Iso2022jpToSjis(DecodeHeaderWords(cp932ToUtf16(twoWords))), u"会議 資料");
}

TEST(MimeText, LongRunsAreSplitIntoWholeWords) {
  std::u16string text = u"Subject: ";
  // 6000 kanji are 12000 bytes in ISO-2022-JP and 16000 characters in Base64, well over the 9999
  // allowed in one line, so the text must be split.
  for (int i = 0; i < 6000; ++i) text += u"漢";
  const std::string folded = EncodeJisWords(EncodeHeaderLine(text));
  size_t start = 0;
  std::u16string decoded;
  int lines = 0;
  while (start <= folded.size()) {
    size_t lf = folded.find('\n', start);
    const std::string line = folded.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    EXPECT_LE(line.size(), 9999u);
    // Each line is decoded alone: a word, escape run or two-byte character cut at a fold would
    // spoil the joined text.
    decoded += Iso2022jpToSjis(DecodeHeaderWords(cp932ToUtf16(line)));
    ++lines;
    if (lf == std::string::npos) break;
    // Skips the line feed and the blank after it; the fold is not part of the text, and keeping
    // the blank would add one to the result.
    start = lf + 2;  // the blank that starts the continuation line
    EXPECT_EQ(folded[lf + 1], ' ');
  }
  EXPECT_GT(lines, 1);
  EXPECT_EQ(decoded, text);
}

TEST(MimeText, DecodeHeaderWordsTable) {
  // This word closes its run with ESC ( B, where our own writer uses ESC ( J; the decoder has to
  // accept both.
  const std::string jisWord = "=?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=";
  struct Case {
    const char* what;
    std::string in;
    std::u16string out;  // after Iso2022jpToSjis
  } cases[] = {
      {"ISO-2022-JP B word", "Subject: " + jisWord, u"Subject: 会議"},
      {"lower-case prefix", "=?iso-2022-jp?b?GyRCMnE1RBsoQg==?=", u"会議"},
      {"UTF-8 B word", "=?UTF-8?B?" + QelConvertInstance().Base64Encode(utf8(u"資料😀")) + "?=", u"資料😀"},
      {"UTF-8 Q word with underscores", "=?utf-8?Q?caf=C3=A9_au_lait?= ok", u"café au lait ok"},
      {"blank between words kept", jisWord + " " + jisWord, u"会議 会議"},
      {"folding removed", "a\n b\n\tc", u"abc"},
      {"missing ?= runs to the end", "x =?UTF-8?B?" + QelConvertInstance().Base64Encode("abc"), u"x abc"},
      {"unknown encoding letter leaves the text", "=?UTF-8?X?raw?=", u"raw"},
      {"Shift_JIS words", "=?SHIFT_JIS?B?" + QelConvertInstance().Base64Encode(cp932(u"表")) + "?= and =?shift_jis?Q?=95=5C?=",
       u"表 and 表"},
      {"other charsets untouched", "=?iso-8859-1?Q?a?=", u"=?iso-8859-1?Q?a?="},
  };
  // Both entry points must agree. The inputs are pure ASCII, so widening them to UTF-16 changes
  // nothing but the type.
  for (const auto& c : cases) {
    EXPECT_EQ(Iso2022jpToSjis(DecodeHeaderWords(cp932ToUtf16(c.in))), c.out) << c.what;
    EXPECT_EQ(Iso2022jpToSjis(DecodeHeaderBytes(c.in)), c.out) << c.what;
  }
  // Works on bytes and returns CP932. The second byte of this kanji is 0x5C, the ASCII backslash,
  // so it must not be treated as a character of its own.
  EXPECT_EQ(DecodeSjisWords("=?SHIFT_JIS?B?" + QelConvertInstance().Base64Encode(cp932(u"表")) + "?="), cp932(u"表"));
}

TEST(MimeText, QuotedPrintableAndBase64Text) {
  // Lower-case hex digits count, while "=" without two hex digits after it stays as it is. The
  // underscore also stays, unlike in a Q-encoded header word, where it means a blank.
  EXPECT_EQ(DecodeQuotedPrintable("a=3Db=e3=81=82 =\t=4x_"), "a=b\xE3\x81\x82 =\t=4x_");
  EXPECT_EQ(DecodeQuotedPrintable("end=4"), "end=4");
  // Line breaks may fall inside a group of four, and padding may be short or absent: "ZA=" still
  // gives "d", and the three left-over characters "ZGU" give two bytes, "de".
  EXPECT_EQ(DecodeBase64Text("YW\r\nJj\nZA="), "abcd");
  EXPECT_EQ(DecodeBase64Text("YWJjZGU"), "abcde");
  EXPECT_EQ(DecodeBase64Text(""), "");
}

// Header words we write, read by Python's email package.
TEST(MimeText, PythonDecodesOurHeaderWords) {
  const std::u16string subject = u"Re: 会議の件 ｶﾞ 資料　(2) 東京";
  const std::string header = EncodeJisWords(EncodeHeaderLine(u"Subject: " + subject));
  const auto mail = pycheck::parseWithPython(header + "\r\nMime-Version: 1.0\r\n\r\nbody\r\n");
  EXPECT_TRUE(mail.defects.empty());
  EXPECT_TRUE(mail.headerDefects.empty());
  // Half-width kana arrive widened, and the blanks between Japanese words survive.
  EXPECT_EQ(mail.headers.at("Subject"), utf8(u"Re: 会議の件 カ゛ 資料　(2) 東京"));
}

// Header texts with no ASCII beyond their field name, half-width katakana only
// among them: every one is sent as encoded words of 7-bit bytes, which Python
// decodes to the widened text.
TEST(MimeText, EightBitHeaderTextsAreAlwaysEncoded) {
  struct Case {
    std::u16string subject;
    std::u16string decoded;
  } cases[] = {
      {u"ｱｲｳ", u"アイウ"},
      {u"ﾃｽﾄ ﾒｰﾙ", u"テスト メール"},
      {u"ﾊﾟｿｺﾝ", u"ハ゜ソコン"},
      {u"｢ｶﾅ｣､｡", u"「カナ」、。"},
      {u"半角ｶﾅ", u"半角カナ"},
      {u"全角のみ", u"全角のみ"},
  };
  std::vector<std::string> mails;
  for (const auto& c : cases) {
    const std::string header = EncodeJisWords(EncodeHeaderLine(u"Subject: " + c.subject));
    EXPECT_TRUE(sevenBit(header)) << utf8(c.subject);
    EXPECT_NE(header.find("=?ISO-2022-JP?B?"), std::string::npos) << header;
    EXPECT_EQ(Iso2022jpToSjis(DecodeHeaderWords(cp932ToUtf16(header))), u"Subject: " + c.decoded);
    mails.push_back(header + "\r\nMime-Version: 1.0\r\n\r\nbody\r\n");
  }
  const auto parsed = pycheck::parseAllWithPython(mails);
  // Stops here on a mismatch, since the loop below uses the same index for both lists.
  ASSERT_EQ(parsed.size(), std::size(cases));
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    EXPECT_TRUE(parsed[i].defects.empty()) << i;
    EXPECT_TRUE(parsed[i].headerDefects.empty()) << i;
    EXPECT_EQ(parsed[i].headers.at("Subject"), utf8(cases[i].decoded)) << i;
  }
}

// A long header text of many words, with the word of the other kind only at its
// end, is decoded in one pass over the text.
TEST(MimeText, ManyWordsDecodeInOnePass) {
  const std::string utf8Word = "=?UTF-8?B?" + QelConvertInstance().Base64Encode(utf8(u"語")) + "?=";
  std::string header;
  std::u16string expected;
  // Each word and its blank take 17 characters, 680,000 in all. Searching ahead to the distant
  // ISO-2022-JP word again for each of the 40000 words would cost billions of steps.
  for (int i = 0; i < 40000; ++i) {
    header += utf8Word + " ";
    expected += u"語 ";
  }
  header += "=?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=";
  expected += u"会議";
  EXPECT_EQ(Iso2022jpToSjis(DecodeHeaderWords(cp932ToUtf16(header))), expected);
}

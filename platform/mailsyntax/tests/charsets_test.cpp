/*
 * Checks the decoders that turn mail bytes into text: charsets by label, encoded words in headers,
 * and the transfer encodings. The expected values are fixed in tables or written next to the call.
 * Failing input matters as much as good input here, since callers fall back to the raw bytes when
 * a charset cannot be decoded.
 */
#include "platform/mailsyntax/charsets.h"

#include <gtest/gtest.h>

#include "platform/mailsyntax/transfer.h"
#include "platform/text/utf.h"

using namespace parvane;
using namespace parvane::mailsyntax;

// The bytes were written by Python's codecs, the independent judge of each
// charset.
TEST(Charsets, DecodesTheCharsetsMailDeclares) {
  // The label is mixed in case on purpose of coverage: "ISO-2022-JP" and "iso-2022-jp" must both
  // be found.
  struct Case {
    const char* label;
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {"ISO-2022-JP", "\x1b\x24\x42\x49\x3d\x25\x3d\x46\x7c\x4b\x5c\x1b\x28\x42", u"表ソ日本"},
      {"Shift_JIS", "\x95\x5c\x83\x5c", u"表ソ"},
      {"CP932", "\x87\x40\x87\x8a\xee\xe0", u"①㈱髙"},
      {"windows-31j", "\x87\x40", u"①"},
      {"EUC-JP", "\xc9\xbd\xa5\xbd", u"表ソ"},
      {"iso-2022-jp", "\x1b\x28\x49\x3f\x4c\x44\x1b\x24\x42\x49\x3d\x1b\x28\x42", u"ｿﾌﾄ表"},
      {"iso-8859-2", "\xa3\xf3\x64\xbc", u"Łódź"},
      {"windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2", u"Привет"},
      {"Windows-1252", "\x63\x61\x66\xe9\x20\x80", u"café €"},
      {"utf-8", "\xe8\xa1\xa8\xef\xbd\xbf", u"表ｿ"},
  };
  for (const auto& c : cases) {
    const auto text = DecodeCharset(c.label, c.bytes);
    // Stops here on failure, because the next line dereferences text.
    ASSERT_TRUE(text.has_value()) << c.label;
    // Compared as UTF-8 so that a failure prints as readable text.
    EXPECT_EQ(text::utf16ToUtf8(*text), text::utf16ToUtf8(c.expected)) << c.label;
  }
  EXPECT_FALSE(DecodeCharset("x-no-such-charset", "abc").has_value());
  EXPECT_FALSE(DecodeCharset("utf-8", "\xe8\xa1").has_value()) << "cut UTF-8 is not UTF-8";
  // 0xE9 is outside the seven bits of US-ASCII, so the whole text is refused.
  EXPECT_FALSE(DecodeCharset("us-ascii", "caf\xe9").has_value());
  EXPECT_FALSE(DecodeCharset("", "abc").has_value());
}

// The blank between two adjacent encoded words disappears, while the blanks next to plain text
// stay. A word in an unknown charset is left as written.
TEST(Charsets, EncodedWords) {
  struct Case {
    std::string value, expected;
  } cases[] = {
      {"=?ISO-2022-JP?B?GyRCST0bKEI=?= =?ISO-2022-JP?B?GyRCJT0bKEI=?=", "表ソ"},
      {"=?utf-8?q?caf=C3=A9_au_lait?=", "café au lait"},
      {"Re: =?UTF-8*ja?B?6KGo?= end", "Re: 表 end"},
      // A character cut across two words of one charset is joined first.
      {"=?UTF-8?B?6A==?= =?UTF-8?B?oag=?=", "表"},
      {"=?x-unknown?B?YWJj?=", "=?x-unknown?B?YWJj?="},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeEncodedWords(c.value), c.expected) << c.value;
}

TEST(Charsets, TransferEncodings) {
  EXPECT_EQ(DecodeBase64("5pel\r\n5pys\r\n"), "\xe6\x97\xa5\xe6\x9c\xac");
  // "=3D" gives "=", both soft breaks vanish (the second with the blanks after its "="), "=e9" is
  // read in lower case, and "=ZZ" stays.
  EXPECT_EQ(DecodeQuotedPrintable("a=3Db=\r\nc =  \r\nd=e9=ZZ\r\n"), "a=bc d\xe9=ZZ\r\n");
  // A bare LF ends a soft line break as CRLF does.
  EXPECT_EQ(DecodeQuotedPrintable("soft=\nbreak"), "softbreak");
  EXPECT_EQ(DecodeQEncoding("a_b=3F"), "a b?");
  EXPECT_TRUE(IsUtf8("表 ascii"));
  EXPECT_FALSE(IsUtf8("\x95\x5c"));
  EXPECT_FALSE(IsUtf8("\xed\xa0\x80")) << "a surrogate";
}

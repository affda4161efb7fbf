/*
 * Runs both conversions over tables of well-formed and malformed input.
 */
#include <gtest/gtest.h>

#include "platform/text/utf.h"

using namespace parvane::text;

// Each unpaired half becomes U+FFFD, and the letter after it survives.
TEST(Utf, EncodesSurrogatePairsAsOneSequence) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"A", "A"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u3042", "\xE3\x81\x82"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\xD800", "\xEF\xBF\xBD"},
      {u"\xDC00" u"a", "\xEF\xBF\xBD" "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16ToUtf8(c.in), c.out);
}

// After ED the second byte may only be 80 to 9F, so ED A0 80 gives one replacement for ED and one
// for each stray continuation byte, three in all.
TEST(Utf, DecodesAndReplacesMalformedBytes) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"abc", u"abc"},
      {"\xE3\x81\x82", u"\u3042"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF" "b", u"a\uFFFDb"},
      {"a\xE3\x81" "b", u"a\uFFFDb"},         // truncated sequence: one replacement
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate is not UTF-8
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
      {"\xE3\x81", u"\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.in), c.out);
}

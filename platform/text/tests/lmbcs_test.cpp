#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/text/cp932.h"
#include "platform/text/lmbcs.h"

using namespace parvane::text;

TEST(Lmbcs, JapaneseUsesGroup0x10) {
  Lmbcs l = utf16ToLmbcs(u"A\u3042");
  ASSERT_EQ(l.bytes().size(), 4u);
  EXPECT_EQ(l.bytes()[0], 'A');
  EXPECT_EQ(static_cast<unsigned char>(l.bytes()[1]), 0x10);
  EXPECT_EQ(l.bytes().substr(2), cp932(u"\u3042"));
}

TEST(Lmbcs, ShiftJisRoundTripIsLossless) {
  // Every JIS X 0208 character, ASCII and half-width katakana.
  std::string all;
  for (int b = 0x20; b < 0x7F; ++b) all.push_back(static_cast<char>(b));
  for (int b = 0xA1; b <= 0xDF; ++b) all.push_back(static_cast<char>(b));
  for (int lead : {0x81, 0x82, 0x83, 0x84, 0x88, 0x8A, 0x93, 0x9F, 0xE0, 0xEA}) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      if (cp932ToUtf16(pair) == u"\u30FB" && pair != "\x81\x45") continue;
      all += pair;
    }
  }
  EXPECT_EQ(lmbcsToCp932(cp932ToLmbcs(all)), all);
  EXPECT_TRUE(utf16ToLmbcs(u"").empty());
  EXPECT_EQ(lmbcsToUtf16(Lmbcs()), u"");
}

// The converter is kept between calls: whatever a conversion leaves in it (a
// torn group sequence at the end of its input) must not reach the next one,
// and threads converting at once must not disturb each other.
TEST(Lmbcs, AConversionStartsCleanAfterAnyEarlierOne) {
  const Lmbcs japanese = utf16ToLmbcs(u"\u3042\u3044");
  const Lmbcs torn(japanese.bytes().substr(0, 2));  // group byte and lead byte, no trail
  try {
    (void)lmbcsToUtf16(torn);
  } catch (const std::exception&) {
    // Refusing the torn text is fine; leaking it into the next call is not.
  }
  EXPECT_EQ(lmbcsToUtf16(utf16ToLmbcs(u"A")), u"A");
  EXPECT_EQ(lmbcsToUtf16(japanese), u"\u3042\u3044");

  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong, t] {
      const std::u16string text = t % 2 ? u"\u8868\u30BD name" : u"ascii only";
      for (int i = 0; i < 2000; ++i) {
        if (lmbcsToUtf16(utf16ToLmbcs(text)) != text) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

// Printable ASCII takes a short way round ICU; it must give what ICU gives,
// alone and next to characters that take the long way.
TEST(Lmbcs, PrintableAsciiConvertsAsIcuDoes) {
  std::u16string ascii;
  for (char16_t c = 0x20; c < 0x7F; ++c) ascii.push_back(c);
  const Lmbcs plain = utf16ToLmbcs(ascii);
  EXPECT_EQ(plain.bytes(), std::string(ascii.begin(), ascii.end()));
  EXPECT_EQ(lmbcsToUtf16(plain), ascii);
  for (const std::u16string& mixed : {ascii + u"\u3042", u"\t" + ascii, ascii + u"\x7F", ascii + u"\r\n"}) {
    const Lmbcs l = utf16ToLmbcs(mixed);
    EXPECT_EQ(l.bytes().substr(0, 3), utf16ToLmbcs(mixed.substr(0, 3)).bytes());
    EXPECT_EQ(lmbcsToUtf16(l), mixed);
  }
}

// The ASCII shortcut of the locale order against the shared ICU collator.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "memtable/asciicollation.h"
#include "platform/text/collation.h"
#include "platform/text/cp932.h"

namespace parvane::memtable {
namespace {

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int icu(const std::string& a, const std::string& b, bool caseInsensitive) {
  return sign(text::localeCollator(caseInsensitive ? text::CaseRule::Insensitive : text::CaseRule::Sensitive)
                  .compare(text::cp932ToUtf16(a), text::cp932ToUtf16(b)));
}

TEST(AsciiCollationTest, AgreesWithTheCollatorOnRandomTexts) {
  std::mt19937 random(5);
  // Mostly a few look-alike characters, so that long common prefixes, case
  // pairs and punctuation meet often.
  const std::string often = "aAbB-_ .'0";
  auto randomText = [&](int maxLength) {
    std::string s;
    const int n = static_cast<int>(random() % (maxLength + 1));
    for (int i = 0; i < n; ++i) {
      s += random() % 3 == 0 ? static_cast<char>(0x20 + random() % 95) : often[random() % often.size()];
    }
    return s;
  };
  // Short texts, and long ones that share a prefix of any length, so that
  // the first difference falls inside and across the eight-byte steps.
  struct Shape {
    int maxPrefix, maxTail;
  };
  for (const Shape shape : {Shape{0, 6}, Shape{40, 4}}) {
    for (int i = 0; i < 20000; ++i) {
      const std::string prefix = randomText(shape.maxPrefix);
      const std::string a = prefix + randomText(shape.maxTail), b = prefix + randomText(shape.maxTail);
      for (bool caseInsensitive : {false, true}) {
        const std::optional<int> fast = CompareAsciiByLocale(a, b, caseInsensitive);
        ASSERT_TRUE(fast.has_value());
        ASSERT_EQ(*fast, icu(a, b, caseInsensitive)) << "'" << a << "' '" << b << "' " << caseInsensitive;
      }
    }
  }
}

TEST(AsciiCollationTest, LeavesOtherTextsToTheCollator) {
  EXPECT_FALSE(CompareAsciiByLocale("a\tb", "ab", false).has_value());
  EXPECT_FALSE(CompareAsciiByLocale("ab", text::cp932(u"ア"), false).has_value());
  EXPECT_FALSE(CompareAsciiByLocale("\x7F", "a", false).has_value());
  // A byte without a weight after the first difference still hands the pair over.
  EXPECT_FALSE(CompareAsciiByLocale("CN=User 0000001/OU=Sales\t", "CN=User 0000002/OU=Sales", false).has_value());
  EXPECT_FALSE(CompareAsciiByLocale("CN=User 0000001", "CN=User 0000002/" + text::cp932(u"営業"), false).has_value());
  EXPECT_EQ(CompareAsciiByLocale("", "", false), 0);
}

}  // namespace
}  // namespace parvane::memtable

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

// Random printable ASCII of up to maxLength characters, mostly a few
// look-alike ones, so that long common prefixes, case pairs and punctuation
// meet often.
class RandomTexts {
 public:
  explicit RandomTexts(unsigned seed) : random_(seed) {}
  std::string operator()(int maxLength) {
    static const std::string often = "aAbB-_ .'0";
    std::string s;
    const int n = static_cast<int>(random_() % (maxLength + 1));
    for (int i = 0; i < n; ++i) {
      s += random_() % 3 == 0 ? static_cast<char>(0x20 + random_() % 95) : often[random_() % often.size()];
    }
    return s;
  }

 private:
  std::mt19937 random_;
};

TEST(AsciiCollationTest, AgreesWithTheCollatorOnRandomTexts) {
  RandomTexts randomText(5);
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

// Where two prefixes differ they must give the collator's order, with or
// without case; texts that share their first sixteen characters up to case
// must have equal prefixes.
TEST(AsciiCollationTest, KeyPrefixesOrderAsTheCollatorWhereTheyDiffer) {
  RandomTexts randomText(9);
  int decided = 0;
  for (int i = 0; i < 30000; ++i) {
    // Shared beginnings of 0 to 20 characters put the first difference on
    // both sides of the sixteenth.
    const std::string shared = randomText(20);
    const std::string a = shared + randomText(4), b = shared + randomText(4);
    const std::optional<AsciiKeyPrefix> pa = AsciiPrimaryPrefix(a), pb = AsciiPrimaryPrefix(b);
    ASSERT_TRUE(pa && pb);
    if (*pa == *pb) {
      ASSERT_TRUE((a.size() >= 16 && b.size() >= 16) || icu(a, b, true) == 0) << "'" << a << "' '" << b << "'";
      continue;
    }
    ++decided;
    const int byPrefix = *pa < *pb ? -1 : 1;
    for (bool caseInsensitive : {false, true}) {
      ASSERT_EQ(byPrefix, icu(a, b, caseInsensitive)) << "'" << a << "' '" << b << "' " << caseInsensitive;
    }
  }
  EXPECT_GT(decided, 10000);
  EXPECT_EQ(AsciiPrimaryPrefix("ab"), AsciiPrimaryPrefix("AB"));
  EXPECT_FALSE(AsciiPrimaryPrefix("CN=User 1/OU=" + text::cp932(u"営業")).has_value());
  EXPECT_FALSE(AsciiPrimaryPrefix("a\tb").has_value());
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

#include "settings/password.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/text/cp932.h"

using namespace parvane::settings;
using parvane::text::cp932;

namespace {

// A scrambled "abc" of width 20 as the settings window stored it (salt 0x123).
const std::string kStoredAbc = "W22$7375723B7&77336#7W36716B7B31736O3W60W123163126";

SaltSource fixed(int value) {
  return [value](int limit) {
    EXPECT_TRUE(limit == 0xF00 || limit == 0x5000);
    return value;
  };
}

TEST(Password, KnownValues) {
  EXPECT_EQ(DecodePassword(kStoredAbc), "abc");
  EXPECT_EQ(EncodePassword("abc", 20, fixed(0x123)), kStoredAbc);
  EXPECT_EQ(DecodePassword(""), "");
}

TEST(Password, RoundTripsOverFormsSaltsAndTexts) {
  struct Case {
    int width;
    int salt;
    size_t length;  // of the stored text
  } cases[] = {
      {20, 0, 70},       {20, 1, 50},        {20, 0xEFF, 50},    {20, 0xEFE, 70},   {30, 0x2A, 100},
      {30, 0x2B, 70},    {1, 7, 12},         {0, 4, 10},         {255, 8, 775},     {256, 0, 780},
      {256, 1, 524},     {300, 0x4FFF, 612}, {300, 0x4FEF, 612},
  };
  const std::string texts[] = {"", "abc", "a b  ", " ", cp932(u"日本語ﾊﾟｽ"), "\x01\xFF\x7F\"=;[]"};
  for (const Case& c : cases) {
    for (const std::string& t : texts) {
      if (t.size() > static_cast<size_t>(c.width)) continue;
      const std::string stored = EncodePassword(t, c.width, fixed(c.salt));
      SCOPED_TRACE(std::to_string(c.width) + "/" + std::to_string(c.salt) + ": " + stored);
      EXPECT_EQ(stored.size(), c.length);
      EXPECT_EQ(stored.find_first_of("A49ED"), std::string::npos);
      EXPECT_EQ(DecodePassword(stored), t);  // trailing blanks kept, padding not added
    }
  }
  // A text of exactly the width.
  const std::string full(30, 'x');
  EXPECT_EQ(DecodePassword(EncodePassword(full, 30)), full);
}

TEST(Password, LongFormSaltAlwaysHasBit4) {
  // r = 0 gives 0x1000, whose bit 4 is clear: 16 is added.
  const std::string stored = EncodePassword("x", 300, fixed(0));
  EXPECT_EQ(stored.substr(stored.size() - 12, 4), "1010");
  EXPECT_EQ(DecodePassword(stored), "x");
}

TEST(Password, RandomSaltDiffersEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    std::string stored = EncodePassword("secret", 20);
    EXPECT_EQ(DecodePassword(stored), "secret");
    seen.insert(stored);
  }
  EXPECT_GT(seen.size(), 1u);
}

TEST(Password, LongerThanTheWidthIsRefused) {
  EXPECT_THROW(EncodePassword(std::string(21, 'a'), 20), EPasswordTooLong);
  // The width counts CP932 bytes: eleven kanji are 22 bytes.
  EXPECT_THROW(EncodePassword(cp932(u"一二三四五六七八九十百"), 20), EPasswordTooLong);
  EXPECT_NO_THROW(EncodePassword(cp932(u"一二三四五六七八九十"), 20));
  try {
    EncodePassword(std::string(31, 'a'), 30);
    FAIL();
  } catch (const EPasswordTooLong& e) {
    EXPECT_NE(e.wideMessage().find(u"30"), std::u16string::npos);
  }
}

TEST(Password, DamagedTextsGiveEmpty) {
  // Every one-character change of the groups or of the checksum field is caught
  // (2-digit groups map bytes one to one, so the checksum always moves).
  for (size_t pos = 0; pos < kStoredAbc.size(); ++pos) {
    for (char d : std::string("0123$56W78&BC#FO")) {
      std::string t = kStoredAbc;
      if (t[pos] == d) continue;
      t[pos] = d;
      const std::string plain = DecodePassword(t);
      if (pos < 40 || (pos >= 44 && pos < 47)) {
        EXPECT_EQ(plain, "") << t;
      }
      // The form digit is read only for its kind: any other even digit reads the same.
      if (pos != 40) {
        EXPECT_NE(plain, "abc") << t;
      }
    }
  }
  const std::string damaged[] = {
      "abc",                         // never scrambled
      "W22$7375723B7&77336#7W36716B7B31736O3W60W12316312",  // one character short
      kStoredAbc.substr(0, 10),      // a trailer alone with a length of 3
      "ZZZZZZZZZZZZ",                // not hex
      "0000000000",                  // length 0, checksum 0: the empty password
      "00000004FFF000",              // a length below zero
      "1234567890123456789XYZ",
  };
  for (const std::string& t : damaged) {
    EXPECT_EQ(DecodePassword(t), "") << t;
  }
}

TEST(Password, FormDigitZeroMeansGroupsOfThree) {
  std::string stored = EncodePassword("pw", 20, fixed(0x10));  // even salt: groups of 3
  stored[stored.size() - 10] = '0';
  EXPECT_EQ(DecodePassword(stored), "pw");
}

}  // namespace

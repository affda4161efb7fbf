/*
 * Pins case mapping to results of the same UTF-16 length as their input, and compares how the
 * case-sensitive and case-insensitive collators order the same pairs.
 */
#include <gtest/gtest.h>

#include "platform/text/casemap.h"
#include "platform/text/collation.h"

using namespace parvane::text;

TEST(CaseMap, KeepsLength) {
  EXPECT_EQ(upperCase(u"abc\u00E9\uFF41"), u"ABC\u00C9\uFF21");
  EXPECT_EQ(lowerCase(u"ABC\u00C9\uFF21"), u"abc\u00E9\uFF41");
  EXPECT_EQ(upperCase(u"stra\u00DFe"), u"STRA\u00DFE");  // sharp s keeps one character
  EXPECT_EQ(upperCase(u"\U00010428"), u"\U00010400");    // a supplementary letter
  // A lone surrogate has no case and must come through unchanged.
  EXPECT_EQ(upperCase(u"\u3042\xD800"), u"\u3042\xD800");
  EXPECT_EQ(foldCase(u"MiXeD"), u"mixed");
}

TEST(Collation, CaseRules) {
  const Collator& sensitive = localeCollator(CaseRule::Sensitive);
  const Collator& insensitive = localeCollator(CaseRule::Insensitive);
  EXPECT_EQ(insensitive.compare(u"ABC", u"abc"), 0);
  EXPECT_NE(sensitive.compare(u"ABC", u"abc"), 0);
  // The letters decide, not the code units, where D (0x44) would sort before c (0x63).
  EXPECT_LT(insensitive.compare(u"abc", u"ABD"), 0);
  EXPECT_EQ(sensitive.compare(u"abc", u"abc"), 0);
  // Canonically equivalent but distinct texts stay distinct.
  EXPECT_NE(sensitive.compare(u"\u00E9", u"e\u0301"), 0);
  // Swapping the arguments must flip the sign, or a sort would be inconsistent.
  EXPECT_EQ(sensitive.compare(u"\u00E9", u"e\u0301"), -sensitive.compare(u"e\u0301", u"\u00E9"));
  EXPECT_LT(sensitive.compare(u"\u3042", u"\u3044"), 0);
}

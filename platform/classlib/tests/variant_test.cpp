/*
 * Checks a variant's conversions, text and date handling, arrays, comparison and arithmetic,
 * mostly through tables whose rows name the expected type and text. Expected exceptions in the
 * conversion table become marker texts, so one column can hold either a value or a failure.
 * Arithmetic rows are computed while their table is being built, so one that throws would end the
 * test before any row is checked; operations meant to throw therefore have a test of their own.
 */
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/classlib/variant.h"
#include "platform/text/cp932.h"

using namespace parvane::classlib;
using parvane::text::cp932;

namespace {

// Each conversion's result written as text, or "!cast" / "!overflow" for the
// exception it raises.
std::string attempt(const std::function<std::string()>& convert) {
  // Only these two exception types become text. Another type leaves the function and fails the
  // test.
  try {
    return convert();
  } catch (const EVariantTypeCastError&) {
    return "!cast";
  } catch (const EVariantOverflowError&) {
    return "!overflow";
  }
}

std::string number(double d) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", d);
  return buffer;
}

// type is what VarType must report for the stored value. The text columns are borrowed pointers,
// so whatever they point to has to outlive the table.
struct ConversionCase {
  const char* name;
  Variant value;
  TVarType type;
  const char* asBoolean;
  const char* asInteger;
  const char* asInt64;
  const char* asDouble;
  const char* asString;
};

TEST(Variant, ConversionTable) {
  // 8:05:03 is 29103 of 86400 seconds, about 0.337 of a day, so the integer columns round down to
  // 45331.
  const TDateTime date = EncodeDate(2024, 2, 9) + EncodeTime(8, 5, 3, 0);
  // Kept in a named string because the Date row stores its c_str().
  const std::string dateNumber = number(date);
  // True counts as -1 in the numeric columns. Halves round to the even neighbour, 2.5 to 2 and 3.5
  // to 4. Raw currency counts ten-thousandths, so 12345 is 1.2345. The words True and False
  // convert to Boolean but not to a number, and 3000000000 is above 2147483647, so it fits only
  // the 64-bit column.
  const ConversionCase cases[] = {
      {"Empty", Variant(), varEmpty, "0", "0", "0", "0", ""},
      {"Null", Variant::Null(), varNull, "!cast", "!cast", "!cast", "!cast", "!cast"},
      {"True", Variant(true), varBoolean, "1", "-1", "-1", "-1", "True"},
      {"False", Variant(false), varBoolean, "0", "0", "0", "0", "False"},
      {"Smallint", Variant(std::int16_t{-7}), varSmallint, "1", "-7", "-7", "-7", "-7"},
      {"Integer", Variant(42), varInteger, "1", "42", "42", "42", "42"},
      {"Int64", Variant(std::int64_t{1} << 40), varInt64, "1", "!overflow", "1099511627776", "1099511627776",
       "1099511627776"},
      {"Double", Variant(2.5), varDouble, "1", "2", "2", "2.5", "2.5"},  // half to even
      {"Double 3.5", Variant(3.5), varDouble, "1", "4", "4", "3.5", "3.5"},
      {"Double 0.1+0.2", Variant(0.1 + 0.2), varDouble, "1", "0", "0", "0.30000000000000004", "0.3"},
      {"Double huge", Variant(1e20), varDouble, "1", "!overflow", "!overflow", "1e+20", "1E20"},
      {"Double NaN", Variant(std::nan("")), varDouble, "1", "!overflow", "!overflow", "nan", "NAN"},
      {"Currency", Variant(Currency::fromRaw(12345)), varCurrency, "1", "1", "1", "1.2344999999999999", "1.2345"},
      {"Currency half", Variant(Currency::fromRaw(25000)), varCurrency, "1", "2", "2", "2.5", "2.5"},
      {"Date", Variant::FromDateTime(date), varDate, "1", "45331", "45331", dateNumber.c_str(),
       "2024/02/09 8:05:03"},
      {"String number", Variant("12"), varString, "1", "12", "12", "12", "12"},
      {"String hex", Variant("$1F"), varString, "1", "31", "31", "31", "$1F"},
      {"String float", Variant("1.5E2"), varString, "1", "150", "150", "150", "1.5E2"},
      {"String true", Variant("tRuE"), varString, "1", "!cast", "!cast", "!cast", "tRuE"},
      {"String false", Variant("False"), varString, "0", "!cast", "!cast", "!cast", "False"},
      {"String word", Variant("abc"), varString, "!cast", "!cast", "!cast", "!cast", "abc"},
      {"String empty", Variant(""), varString, "!cast", "!cast", "!cast", "!cast", ""},
      {"String 12a", Variant("12a"), varString, "!cast", "!cast", "!cast", "!cast", "12a"},
      {"String big", Variant("3000000000"), varString, "1", "!overflow", "3000000000", "3000000000", "3000000000"},
      {"Wide", Variant(u"7"), varOleStr, "1", "7", "7", "7", "7"},
      {"Array", Variant::Array(2), varArray | varVariant, "!cast", "!cast", "!cast", "!cast", "!cast"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.VarType(), c.type);
    // Each conversion runs inside attempt, so a column that raises one of the expected errors does
    // not keep the following columns from being checked.
    EXPECT_EQ(attempt([&] { return std::string(c.value.AsBoolean() ? "1" : "0"); }), c.asBoolean);
    EXPECT_EQ(attempt([&] { return std::to_string(c.value.AsInteger()); }), c.asInteger);
    EXPECT_EQ(attempt([&] { return std::to_string(c.value.AsInt64()); }), c.asInt64);
    EXPECT_EQ(attempt([&] { return number(c.value.AsDouble()); }), c.asDouble);
    EXPECT_EQ(attempt([&] { return c.value.AsString(); }), c.asString);
  }
}

TEST(Variant, CastErrorNamesBothTypes) {
  try {
    Variant::Null().AsInteger();
    FAIL() << "no exception";
  } catch (const EVariantTypeCastError& e) {
    // The type held comes first and the type asked for second.
    EXPECT_EQ(e.message(), "Could not convert variant of type (Null) into type (Integer)");
  }
  try {
    Variant("abc").AsDouble();
    FAIL() << "no exception";
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.message(), "Could not convert variant of type (String) into type (Double)");
  }
  try {
    Variant(1e20).AsInteger();
    FAIL() << "no exception";
  } catch (const EVariantOverflowError& e) {
    EXPECT_EQ(e.message(), "Arithmetic overflow occurred");
  }
  // The array flag is combined with the element type, and the text names both.
  EXPECT_EQ(VarTypeAsText(varArray | varVariant), "Array Variant");
}

TEST(Variant, TextsDatesAndCurrency) {
  // Wide and CP932 texts convert through the one codec.
  const Variant wide(u"日本語");
  EXPECT_EQ(wide.AsString(), cp932(u"日本語"));
  EXPECT_EQ(Variant(cp932(u"日本語")).AsWideString(), u"日本語");
  // Only a CP932 text is handed out without a copy.
  const Variant narrow("abc");
  // An assertion, since the next line dereferences the pointer.
  ASSERT_NE(narrow.NarrowText(), nullptr);
  EXPECT_EQ(*narrow.NarrowText(), "abc");
  // AsString has already converted this value above, yet it still offers no narrow text.
  EXPECT_EQ(wide.NarrowText(), nullptr);
  EXPECT_EQ(Variant(7).NarrowText(), nullptr);
  // VarToStr gives empty text for Null, where AsString raises a cast error.
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  EXPECT_EQ(VarToWideStr(Variant::Null()), u"");
  EXPECT_EQ(VarToStr(Variant(7)), "7");

  // The whole part counts days and the fraction is the time of day, so noon adds 0.5.
  EXPECT_EQ(Variant("2024/02/29 12:00").AsDateTime(), EncodeDate(2024, 2, 29) + 0.5);
  EXPECT_EQ(Variant(45351.5).AsDateTime(), EncodeDate(2024, 2, 29) + 0.5);
  // Text in the right form is still refused when the day does not exist.
  EXPECT_THROW(Variant("2024/02/30").AsDateTime(), EVariantTypeCastError);
  EXPECT_THROW(Variant::Null().AsDateTime(), EVariantTypeCastError);
  EXPECT_EQ(Variant::FromDateTime(EncodeDate(2024, 2, 29)).AsString(), "2024/02/29");

  // Currency keeps four decimals: 1.23456 times 10000 is 12345.6, which rounds to 12346.
  EXPECT_EQ(Variant(1.23456).AsCurrency().raw(), 12346);
  EXPECT_EQ(Variant(std::int64_t{5}).AsCurrency().raw(), 50000);
  EXPECT_EQ(Variant("0.5").AsCurrency().raw(), 5000);
  EXPECT_THROW(Variant(1e300).AsCurrency(), EVariantOverflowError);
  EXPECT_THROW(Variant("x").AsCurrency(), EVariantTypeCastError);

  // The separator is changed in a local copy and passed with each call, so the other tests keep
  // the default settings.
  TFormatSettings european = FormatSettings();
  european.DecimalSeparator = ',';
  EXPECT_EQ(Variant(2.5).AsString(european), "2,5");
  EXPECT_EQ(Variant("2,5").AsDouble(european), 2.5);
}

TEST(Variant, Arrays) {
  Variant values = Variant::Array({Variant(1.5), Variant(u"two"), Variant::Null()});
  EXPECT_TRUE(values.IsArray());
  // The high bound is the last index, one less than the three elements.
  EXPECT_EQ(values.ArrayHighBound(), 2);
  EXPECT_EQ(values[1].AsString(), "two");
  // Indexing gives access to the element itself, and an assignment may change its type, here from
  // Null to Integer.
  values[2] = Variant(3);
  EXPECT_EQ(values[2].VarType(), varInteger);
  EXPECT_THROW(values[3], EVariantBadIndexError);
  EXPECT_THROW(values[-1], EVariantBadIndexError);
  EXPECT_THROW(Variant(1)[0], EVariantNotAnArrayError);
  // Copies are independent values.
  Variant copy = values;
  copy[0] = Variant("changed");
  EXPECT_EQ(values[0].AsDouble(), 1.5);
  // Two dimensions as an array of arrays.
  const Variant grid = Variant::Array({Variant::Array({Variant(1), Variant(2)}), Variant::Array({Variant(3)})});
  // The rows are arrays in their own right and may differ in length: the first has two elements,
  // the second one.
  EXPECT_EQ(grid[0][1].AsInteger(), 2);
  // An empty array ends at -1, so a loop from 0 up to the high bound runs no times.
  EXPECT_EQ(Variant::Array(0).ArrayHighBound(), -1);
  EXPECT_THROW(values == Variant(1), EVariantInvalidOpError);
  EXPECT_THROW(values + Variant(1), EVariantInvalidOpError);
}

// A row is compared with both operators, so expected settles the order and the answer of == as
// well.
struct CompareCase {
  const char* name;
  Variant a;
  Variant b;
  int expected;  // -1, 0, 1; 2 for unordered
};

TEST(Variant, ComparisonTable) {
  // The two largest 64-bit integers would be equal as doubles, so integers have to be compared as
  // integers. Doubles get no tolerance, so 0.1 + 0.2 is above 0.3. Text against a number compares
  // as a number: "10" is above 9, although as text it would come first. Null sorts before
  // everything it is compared with here, Empty included, while Empty equals both 0 and empty text.
  const CompareCase cases[] = {
      {"integers", Variant(1), Variant(2), -1},
      {"int and int64", Variant(std::int64_t{5}), Variant(5), 0},
      {"int64 exact", Variant(INT64_MAX), Variant(INT64_MAX - 1), 1},
      {"int and double", Variant(2), Variant(2.0), 0},
      {"double", Variant(0.1 + 0.2), Variant(0.3), 1},
      {"currency and int", Variant(Currency::fromRaw(20000)), Variant(2), 0},
      {"currency and double", Variant(Currency::fromRaw(15000)), Variant(1.25), 1},
      {"texts by code", Variant("B"), Variant("a"), -1},            // case-sensitive, by code
      {"texts equal", Variant("abc"), Variant("abc"), 0},
      {"text prefix", Variant("ab"), Variant("abc"), -1},
      {"double-byte after ASCII", Variant(cp932(u"あ")), Variant("z"), 1},  // 0x82 > 0x7A
      {"wide and narrow", Variant(u"abc"), Variant("abc"), 0},
      {"date texts", Variant("20240101"), Variant("20231231"), 1},
      {"text and number", Variant("10"), Variant(9), 1},          // numerically, not as texts
      {"empty and zero", Variant(), Variant(0), 0},
      {"empty and text", Variant(), Variant(""), 0},
      {"empty and empty", Variant(), Variant(), 0},
      {"null and null", Variant::Null(), Variant::Null(), 0},
      {"null first", Variant::Null(), Variant(-1000), -1},
      {"null before empty", Variant::Null(), Variant(), -1},
      {"value after null", Variant("a"), Variant::Null(), 1},
      {"true is -1", Variant(true), Variant(-1), 0},
      {"dates", Variant::FromDateTime(2.0), Variant::FromDateTime(1.5), 1},
      {"NaN", Variant(std::nan("")), Variant(1.0), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto order = c.a <=> c.b;
    // An unordered result is neither below, above nor equal, so it falls through to 2.
    const int got = order < 0 ? -1 : order > 0 ? 1 : order == 0 ? 0 : 2;
    EXPECT_EQ(got, c.expected);
    // Equality has to agree with the ordering, which makes NaN unequal.
    EXPECT_EQ(c.a == c.b, c.expected == 0);
  }
  // Against a number the text must convert, and abc does not, so even a comparison can throw.
  EXPECT_THROW((void)(Variant("abc") < Variant(1)), EVariantTypeCastError);
}

// result is already computed when the row is stored; type and text describe what it should be.
struct ArithmeticCase {
  const char* name;
  Variant result;
  TVarType type;
  const char* text;
};

TEST(Variant, ArithmeticTable) {
  // 2024 is a leap year, so two days after 28 February is 1 March.
  const TDateTime day = EncodeDate(2024, 2, 28);
  // Integer results widen to 64 bits only when they have to, but an Int64 operand keeps the result
  // at Int64. The remainder takes the sign of the dividend, and doubles are rounded before it is
  // taken: 7.6 becomes 8, and 8 mod 3 is 2. Two texts join under +, while a text and a number add.
  // Currency sums are exact, but multiplying by a double gives a double. True is -1, so adding 1
  // gives 0.
  const ArithmeticCase cases[] = {
      {"int + int", Variant(2) + Variant(3), varInteger, "5"},
      {"int32 overflow widens", Variant(INT32_MAX) + Variant(1), varInt64, "2147483648"},
      {"int64 stays", Variant(std::int64_t{1}) + Variant(1), varInt64, "2"},
      {"smallint", Variant(std::int16_t{2}) * Variant(std::int16_t{3}), varInteger, "6"},
      {"int - double", Variant(5) - Variant(0.5), varDouble, "4.5"},
      {"int / int is double", Variant(7) / Variant(2), varDouble, "3.5"},
      {"1 / 3", Variant(1) / Variant(3), varDouble, "0.333333333333333"},
      {"mod", Variant(7) % Variant(3), varInteger, "1"},
      {"mod negative", Variant(-7) % Variant(3), varInteger, "-1"},
      {"mod of doubles rounds first", Variant(7.6) % Variant(3.0), varInteger, "2"},
      {"mod by -1", Variant(INT64_MIN) % Variant(-1), varInt64, "0"},
      {"text + text", Variant("ab") + Variant("cd"), varString, "abcd"},
      {"text + empty", Variant("ab") + Variant(), varString, "ab"},
      {"wide + text", Variant(u"ab") + Variant("cd"), varOleStr, "abcd"},
      {"text + number", Variant("10") + Variant(5), varDouble, "15"},
      {"text * text", Variant("2") * Variant("3"), varDouble, "6"},
      {"currency + int", Variant(Currency::fromDouble(0.1)) + Variant(2), varCurrency, "2.1"},
      {"currency + currency exact", Variant(Currency::fromDouble(0.1)) + Variant(Currency::fromDouble(0.2)),
       varCurrency, "0.3"},
      {"currency * double", Variant(Currency::fromDouble(1.5)) * Variant(0.5), varDouble, "0.75"},
      {"date + days", Variant::FromDateTime(day) + Variant(2), varDate, "2024/03/01"},
      {"date - days", Variant::FromDateTime(day) - Variant(0.5), varDate, "2024/02/27 12:00:00"},
      {"date - date", Variant::FromDateTime(day) - Variant::FromDateTime(day - 4), varDouble, "4"},
      {"null + int", Variant::Null() + Variant(1), varNull, ""},
      {"int * null", Variant(1) * Variant::Null(), varNull, ""},
      {"empty + int", Variant() + Variant(1), varInteger, "1"},
      {"true + 1", Variant(true) + Variant(1), varInteger, "0"},
      {"negate int", -Variant(5), varInteger, "-5"},
      {"negate int32 min", -Variant(INT32_MIN), varInt64, "2147483648"},
      {"negate text", -Variant("2.5"), varDouble, "-2.5"},
      {"negate null", -Variant::Null(), varNull, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // VarToStr turns Null into empty text, so only this check tells a Null result from an empty
    // string.
    EXPECT_EQ(c.result.VarType(), c.type);
    EXPECT_EQ(VarToStr(c.result), c.text);
  }
}

TEST(Variant, ArithmeticErrors) {
  // There is no wider integer type to move to, so at 64 bits overflow is an error, unlike at 32
  // bits.
  EXPECT_THROW(Variant(INT64_MAX) + Variant(1), EVariantOverflowError);
  EXPECT_THROW(-Variant(INT64_MIN), EVariantOverflowError);
  EXPECT_THROW(Variant(1) / Variant(0), EZeroDivide);
  // Zero divided by zero has no defined value and raises a different exception from 1 / 0 above.
  EXPECT_THROW(Variant(0) / Variant(0.0), EInvalidOp);
  // The remainder is an integer operation and has its own exception type, distinct from the one
  // raised by /.
  EXPECT_THROW(Variant(1) % Variant(0), EDivByZero);
  // The product, 1e309, is above the largest double, about 1.8e308, and must raise an error
  // instead of giving infinity.
  EXPECT_THROW(Variant(1e308) * Variant(10.0), EOverflow);
  EXPECT_THROW(Variant("x") + Variant(1), EVariantTypeCastError);
  // The sum is formed on the raw 64-bit counts, so one more ten-thousandth overflows.
  EXPECT_THROW(Variant(Currency::fromRaw(INT64_MAX)) + Variant(Currency::fromRaw(1)), EVariantOverflowError);
  // Only the message is checked here; that the operation throws is asserted above.
  try {
    Variant(1) % Variant(0);
  } catch (const EDivByZero& e) {
    EXPECT_EQ(e.message(), "Division by zero");
  }
}

}  // namespace

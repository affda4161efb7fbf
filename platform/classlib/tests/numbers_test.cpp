/*
 * Checks the conversions between numbers and text in both directions, pattern-driven formatting,
 * and the arithmetic of the fixed-point Currency type. Much of it is table driven: a row holds an
 * input and the exact text or value expected, and a loop feeds the rows to the function under
 * test. The parsing tables run rows through the Try form, which reports failure by its result, and
 * through the throwing form for rejected text, so the two must agree. Tables are backed by seeded
 * random values, compared with Python's decimal arithmetic in one test and parsed back from their
 * own text in another.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/classlib/numbers.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

using namespace parvane::classlib;
using parvane::text::cp932;

namespace {

// The expected text doubles as the failure label, so a broken row can be found without counting.
struct FloatTextCase {
  double value;
  const char* text;
};

// Rounding to 15 significant digits comes before the choice of layout. 0.1 + 0.2 is slightly above
// 0.3, and the excess lies beyond the fifteenth digit, so it vanishes. 9999999999999999 has
// sixteen nines, the rounding carries through all of them, and the result is 1E16. Fixed notation
// ends at 15 integer digits, which is why 999999999999999 is written out while 1e15, one larger,
// becomes 1E15.
TEST(FloatToStr, GeneralTextTable) {
  const FloatTextCase cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {1e20, "1E20"},
      {-2.5e-7, "-2.5E-7"},
      {0.0001, "0.0001"},          // the smallest value in fixed notation
      {0.00001, "1E-5"},
      {123456789012345.0, "123456789012345"},  // 15 integer digits stay fixed
      {1234567890123456.0, "1.23456789012346E15"},
      {1e15, "1E15"},
      {999999999999999.0, "999999999999999"},
      {9999999999999999.0, "1E16"},
      {150.0, "150"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
      {12345.678, "12345.678"},
      {100.0, "100"},
      // Seventeen digits read as a tie at the sixteenth; the exact value decides.
      {0x1.ca08e328f4e44p+9, "916.069432372642"},  // 916.06943237264249...
      {0x1.51e5c41d800b4p+8, "337.897523731004"},  // 337.89752373100350...1
      {0x1.be2d77563df03p+7, "223.08880109316"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
}

// Python's decimal module rounds the exact binary value to 15 digits (ties away
// from zero); the layout of the digits is written out here.
TEST(FloatToStr, AgreesWithPythonOnRandomDoubles) {
  // The fixed seed lets a failing value turn up again on the next run.
  std::mt19937_64 random(20261212);
  std::vector<double> values;
  for (int i = 0; i < 3000; ++i) {
    double v = 0;
    // Every third round reads 64 random bits as a double, which spreads the exponents over the
    // whole range, subnormals included. Infinities and NaNs are dropped because the script would
    // print 0 for them, so the list can end up shorter than 3000.
    if (i % 3 == 0) {
      const std::uint64_t bits = random();
      std::memcpy(&v, &bits, sizeof v);
      if (!std::isfinite(v)) continue;
    } else {
      // Ordinary magnitudes with many digits.
      v = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 120) - 80);
      // Even rounds are negated. The magnitude is a 53-bit integer, which a double holds exactly,
      // scaled by a power from 2^-80 to 2^39, so it stays below 2^92 and reaches both the fixed
      // and the scientific layout.
      if (i % 2 == 0) v = -v;
    }
    values.push_back(v);
  }
  const std::string folder = parvane::os::createTempFolder("PV~");
  const std::string input = folder + "/values.txt";
  {
    // The stream lives in its own block so that it is flushed and closed before the script opens
    // the file.
    std::ofstream out(input);
    char buffer[40];
    for (double v : values) {
      // Hexadecimal floating-point text is exact, so the script rebuilds the same bits; decimal
      // text would add a rounding of its own. The longest line needs about 26 characters,
      // terminator included.
      std::snprintf(buffer, sizeof buffer, "%a\n", v);
      out << buffer;
    }
  }
  // In the script, pe is the number of digits before the decimal point, and trailing zeros are
  // stripped into ds. For 12345.678 the 15 digits have exponent -10, so pe is 5 and the text is
  // 12345, a point and 678. For 0.0001 pe is -3, still fixed, giving three zeros after the point;
  // for 0.00001 it is -4, which selects 1E-5.
  const std::string command =
      "/usr/bin/python3 -c \"import sys\n"
      "from decimal import Decimal, Context, ROUND_HALF_UP\n"
      "c = Context(prec=15, rounding=ROUND_HALF_UP)\n"
      "for line in open(sys.argv[1]):\n"
      "    sign, digits, exp = c.plus(Decimal(float.fromhex(line.strip()))).as_tuple()\n"
      "    ds = ''.join(map(str, digits)).rstrip('0')\n"
      "    if not ds:\n"
      "        print('0'); continue\n"
      "    pe = len(digits) + exp\n"
      "    if pe > 15 or pe < -3: t = ds[0] + ('.' + ds[1:] if len(ds) > 1 else '') + 'E' + str(pe - 1)\n"
      "    elif pe <= 0: t = '0.' + '0' * -pe + ds\n"
      "    elif len(ds) <= pe: t = ds + '0' * (pe - len(ds))\n"
      "    else: t = ds[:pe] + '.' + ds[pe:]\n"
      "    print(('-' if sign else '') + t)\" " + input;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[64];
  std::size_t i = 0;
  int mismatches = 0;
  // Line i of the output answers value i, since the script prints one line for each input line in
  // order. The second condition keeps surplus output from indexing past the list.
  while (std::fgets(line, sizeof line, pipe) != nullptr && i < values.size()) {
    std::string expected(line);
    // For a line of nothing but line breaks the search returns npos, and adding 1 wraps to 0, so
    // the whole string is erased.
    expected.erase(expected.find_last_not_of("\r\n") + 1);
    // Every mismatch is counted, but just the first nine are printed, which keeps a systematic
    // error readable.
    if (FloatToStr(values[i]) != expected && ++mismatches < 10) {
      ADD_FAILURE() << "value " << values[i] << ": ours " << FloatToStr(values[i]) << ", python " << expected;
    }
    ++i;
  }
  // A script that fails, or an interpreter that cannot be started, shows up as a nonzero exit
  // status.
  EXPECT_EQ(::pclose(pipe), 0);
  std::filesystem::remove_all(folder);
  // Without this check a script that printed too little would pass, because values with no answer
  // are never compared.
  EXPECT_EQ(i, values.size());
  EXPECT_EQ(mismatches, 0);
}

struct PatternCase {
  const char* format;
  double value;
  const char* text;
};

// Digits fill the placeholders from the right, so 1234 in 00-00 leaves the literal between 12 and
// 34. Sections are positive, negative and zero: a negative section supplies its own sign, so -5 in
// (0) gives (5), while an empty one falls back to the first section with a minus. The section
// follows the rounded value, which sends -0.2 to the zero section. E+ writes the sign of a
// positive exponent and E- omits it.
TEST(FormatFloat, PatternTable) {
  const PatternCase cases[] = {
      // The patterns the system uses.
      {"#0", 0, "0"},
      {"#0", 42, "42"},
      {"#0", -42, "-42"},
      {"#0", 2.5, "3"},               // an exact tie rounds away from zero
      {"#0", -2.5, "-3"},
      {"#0", 0.4, "0"},
      {"#0", -0.4, "0"},              // rounds to zero: no "-0"
      {"#,##0", 1234567, "1,234,567"},
      {"#,##0", -1234567, "-1,234,567"},
      {"#,##0", 999, "999"},
      {"#,##0", 1000, "1,000"},
      {"#,##0", 0, "0"},
      {"00000", 1, "00001"},
      {"00000", 123456, "123456"},    // more digits than placeholders are all written
      {"000", -7, "-007"},
      // Decimals.
      {"0.00", 1.005, "1.00"},         // 1.005 is a little below 1.005
      {"0.00", 0.125, "0.13"},         // exactly a tie
      {"0.00", 1234.5, "1234.50"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"0.##", 1, "1"},
      {"0.##", 1.5, "1.5"},
      {"0.0#", 1.5, "1.5"},
      {"0.0#", 1, "1.0"},
      {"#.##", 0.5, ".5"},
      {"0.0000000000000000000000", 0.1, "0.1000000000000000055511"},  // the binary value's own digits
      {"#", 0, ""},
      {".00", 12.5, "12.50"},
      // Sections.
      {"0;(0)", -5, "(5)"},
      {"0;(0);zero", 0, "zero"},
      {"0;(0);zero", -0.2, "zero"},
      {"0;;zero", -5, "-5"},
      {"0.0;-0.0;\"nil\"", 0, "nil"},
      // Literals.
      {"\"No. \"000", 7, "No. 007"},
      {"'#'0", 7, "#7"},
      {"00-00", 1234, "12-34"},
      {"0 %", 50, "50 %"},
      // Scientific.
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E-00", 12345, "1.23E04"},
      {"0.0E+0", 0.000123, "1.2E-4"},
      {"0E+0", 0, "0E+0"},
  };
  // The value is part of the label because several rows share one pattern.
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value), c.text) << c.format << " " << c.value;
}

TEST(FormatFloat, IntegersAndCurrencyUseTheirExactDigits) {
  // A double cannot hold 2^63 - 1; the integer form keeps every digit.
  EXPECT_EQ(FormatFloat("#,##0", INT64_MAX), "9,223,372,036,854,775,807");
  // The magnitude of INT64_MIN does not fit in a signed 64-bit integer, so simply negating the
  // value before writing its digits would overflow.
  EXPECT_EQ(FormatFloat("#0", INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(FormatFloat("00000", 3), "00003");
  EXPECT_EQ(FormatFloat("", 12), "12");
  // A raw unit is one ten-thousandth, so 12345678 stands for 1234.5678 and two decimals round it
  // up to 1,234.57. In the next row the fraction .5807 carries the integer part from 477 to 478.
  EXPECT_EQ(FormatCurr("#,##0.00", Currency::fromRaw(12345678)), "1,234.57");
  EXPECT_EQ(FormatCurr("#,##0", Currency::fromRaw(INT64_MAX)), "922,337,203,685,478");
  EXPECT_EQ(CurrToStr(Currency::fromRaw(INT64_MAX)), "922337203685477.5807");
  EXPECT_EQ(CurrToStr(Currency::fromDouble(1234.5)), "1234.5");
  // The raw value is -1, the smallest step, and the sign must survive although the integer part is
  // zero.
  EXPECT_EQ(CurrToStr(Currency::fromDouble(-0.0001)), "-0.0001");
  EXPECT_EQ(CurrToStr(Currency()), "0");
}

TEST(FormatFloat, DoubleByteLiteralsAreCopiedWhole) {
  // "円" is 0x89 0x7E and "０" 0x82 0x4F: trail bytes that must not be read as pattern letters.
  const std::string yen = cp932(u"円");
  EXPECT_EQ(FormatFloat("#,##0" + yen, 1500), "1,500" + yen);
  // The wide letter and dash sit between two placeholders. Taken for an exponent mark they would
  // switch the output to scientific notation; as literals they just separate the digits 1 and 2.
  const std::string wide = cp932(u"Ｅ－");
  EXPECT_EQ(FormatFloat("0" + wide + "0", 12), "1" + wide + "2");
}

TEST(FormatFloat, SeparatorsComeFromTheSettings) {
  // This is a local copy, so changing its separators does not affect the other tests.
  TFormatSettings european = FormatSettings();
  european.DecimalSeparator = ',';
  european.ThousandSeparator = '.';
  // The pattern keeps its comma and point whatever the settings say; only the characters written
  // out are exchanged.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234567.5, european), "1.234.567,50");
  EXPECT_EQ(FloatToStr(2.5, european), "2,5");
  EXPECT_DOUBLE_EQ(StrToFloat("2,5", european), 2.5);
}

// The value is ignored when valid is false. It is 64 bits wide so that the int and the 64-bit
// tables can share the type.
struct IntCase {
  const char* text;
  bool valid;
  std::int64_t value;
};

TEST(StrToInt, Table) {
  const IntCase cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"-42", true, -42},
      {"+7", true, 7},
      {"  12", true, 12},            // blanks before are skipped
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},       // hexadecimal fills the 32 bits
      {"$000000001", true, 1},       // leading zeros do not count against the width
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483648LL},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"12a", false, 0},
      {"12 ", false, 0},             // nothing may follow
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x1F", false, 0},
      {"1.0", false, 0},
      {"1,000", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -99, so an accepted row proves that the value was written and a rejected one
    // that it was left alone.
    int value = -99;
    EXPECT_EQ(TryStrToInt(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    } else {
      EXPECT_EQ(value, -99) << "a failed parse leaves the value alone: " << c.text;
      EXPECT_THROW(StrToInt(c.text), EConvertError) << c.text;
    }
  }
  // EXPECT_THROW checks only the type, so the message needs a catch of its own; FAIL covers the
  // case where nothing is thrown.
  try {
    StrToInt("12a");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.message(), "'12a' is not a valid integer value");
  }
}

// The hexadecimal limit is sixteen significant digits here: sixteen F digits fill all the bits and
// read as -1, and a seventeenth significant digit is refused. 4294967296 is 2^32, which would be
// lost in a 32-bit intermediate.
TEST(StrToInt64, Table) {
  const IntCase cases[] = {
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"$FFFFFFFFFFFFFFFF", true, -1},
      {"$7FFFFFFFFFFFFFFF", true, INT64_MAX},
      {"$10000000000000000", false, 0},
      {"4294967296", true, 4294967296LL},
      {"$1F", true, 31},
      {"12a", false, 0},
  };
  for (const auto& c : cases) {
    std::int64_t value = -99;
    EXPECT_EQ(TryStrToInt64(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    } else {
      EXPECT_THROW(StrToInt64(c.text), EConvertError) << c.text;
    }
  }
}

struct FloatParseCase {
  const char* text;
  bool valid;
  double value;
};

// Unlike the integer parser, this one accepts blanks after the number as well as before, though
// not a tab. A digit is needed on at least one side of the point and after an E. The very long
// rows reach the range limits without an exponent.
TEST(StrToFloat, Table) {
  const FloatParseCase cases[] = {
      {"1.5E2", true, 150.0},
      {"1.5e+2", true, 150.0},
      {"-2.5E-7", true, -2.5e-7},
      {"  3.25  ", true, 3.25},
      {"+.5", true, 0.5},
      {"5.", true, 5.0},
      {"0.1", true, 0.1},
      {"1E-400", true, 0.0},      // below the double range: zero
      {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000001", true, 0.0},
      {"1E400", false, 0},        // beyond it: an error, not infinity
      {"1797693134862315700000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
       false, 0},
      {"inf", false, 0},
      {"INF", false, 0},
      {"nan", false, 0},
      {"0x1p3", false, 0},
      {"1,000", false, 0},
      {"1,5", false, 0},
      {".", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"1E", false, 0},
      {"1E+", false, 0},
      {"1..2", false, 0},
      {"12a", false, 0},
      {"- 1", false, 0},
      {"\t1", false, 0},
  };
  for (const auto& c : cases) {
    double value = -99;
    EXPECT_EQ(TryStrToFloat(c.text, value), c.valid) << c.text;
    if (c.valid) {
      // The comparison is exact: parsing must yield the same double as the compiler's own literal.
      EXPECT_EQ(value, c.value) << c.text;
    } else {
      EXPECT_EQ(value, -99) << c.text;
      EXPECT_THROW(StrToFloat(c.text), EConvertError) << c.text;
    }
  }
  try {
    StrToFloat("1,5");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.message(), "'1,5' is not a valid floating point value");
  }
}

TEST(StrToFloat, RoundTripsTheGeneralText) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) {
    const double v = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 200) - 100);
    const double back = StrToFloat(FloatToStr(v));
    // Fifteen digits do not identify every double, so the value may come back slightly changed.
    // Rounding to them moves a value by at most 5e-15 of its size, which is inside the tolerance.
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << FloatToStr(v);
  }
}

TEST(Currency, ArithmeticAndConversions) {
  EXPECT_EQ(Currency::fromDouble(1.23455).raw(), 12346);  // 1.23455 is a little above the tie
  EXPECT_EQ(Currency::fromDouble(0.00005).raw(), 0);       // a tie goes to the even neighbour
  EXPECT_EQ((Currency::fromDouble(0.1) + Currency::fromDouble(0.2)).raw(), 3000);  // exact, unlike doubles
  // Raw values multiply to a scale of 10^8, so the product is divided by 10000: 15000 * 22500 /
  // 10000 = 33750, or 3.375. Below, 1 * 5000 / 10000 is 0.5 and goes to 0, while 1.5 goes to 2.
  EXPECT_EQ((Currency::fromDouble(1.5) * Currency::fromDouble(2.25)).raw(), 33750);
  EXPECT_EQ((Currency::fromRaw(1) * Currency::fromRaw(5000)).raw(), 0);  // 0.00005: half to even
  EXPECT_EQ((Currency::fromRaw(3) * Currency::fromRaw(5000)).raw(), 2);  // 0.00015
  EXPECT_EQ(Currency::fromInt64(-3).toDouble(), -3.0);
  // Scaled by 10000 this would be 1e20, beyond the 64-bit limit of about 9.22e18.
  EXPECT_THROW(Currency::fromDouble(1e16), EOverflow);
  EXPECT_THROW(Currency::fromDouble(std::nan("")), EOverflow);
  EXPECT_THROW(Currency::fromInt64(INT64_MAX / 1000), EOverflow);
  EXPECT_THROW(Currency::fromRaw(INT64_MAX) + Currency::fromRaw(1), EOverflow);
  EXPECT_THROW(-Currency::fromRaw(INT64_MIN), EOverflow);
  EXPECT_EQ(StrToCurr("1234.56789").raw(), 12345679);
  // Text that is too large is reported as a conversion error, whereas fromDouble reports an
  // overflow.
  EXPECT_THROW(StrToCurr("1E20"), EConvertError);
  EXPECT_LT(Currency::fromRaw(-1), Currency());
}

}  // namespace

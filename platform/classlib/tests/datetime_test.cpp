/*
 * Checks the conversion of dates and times to and from TDateTime, a count of days from 1899-12-30
 * whose fraction is the time of day, and then their formatting and parsing. Encoding is compared
 * with the calendar of std::chrono and with fixed numbers; later tests build their expected values
 * from the encode functions, so a failure there is best read after the encoding tests. Tests that
 * depend on the current date install a ClockOverride with a time from localTime. Japanese texts
 * are written as UTF-16 and converted to CP932, the encoding the functions work in.
 */
#include <chrono>
#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/classlib/datetime.h"
#include "platform/os/clock.h"
#include "platform/text/cp932.h"

using namespace parvane::classlib;
using parvane::text::cp932;

namespace {

// Adding the two parts is right only from 1899-12-30 on. For 06:00 the day before it would give -1
// + 0.25 = -0.75, while the tests below expect -1.25, so earlier moments are written as plain
// numbers.
TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

// Local wall-clock time fixed for the tests that read "today".
parvane::os::TimePoint localTime(int y, int mo, int d, int h, int mi, int s, int ms) {
  // std::tm counts years from 1900 and months from 0. It has no field below the second, so the
  // milliseconds are added after the conversion.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // Lets mktime work out whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

TEST(DateTime, EncodeMatchesTheCalendarOfTheStandardLibrary) {
  using namespace std::chrono;
  const sys_days epoch = year{1899} / December / 30;
  // A fixed seed gives the same 5000 dates on each run, so a failure can be repeated.
  std::mt19937 random(1);
  for (int i = 0; i < 5000; ++i) {
    const int y = 1 + static_cast<int>(random() % 9999);
    const int m = 1 + static_cast<int>(random() % 12);
    // Days run to 31 whatever the month, so dates such as 31 April come up and TryEncodeDate must
    // refuse exactly those that ymd.ok() refuses.
    const int d = 1 + static_cast<int>(random() % 31);
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    TDateTime value = -1;
    ASSERT_EQ(TryEncodeDate(y, m, d, value), ymd.ok()) << y << "-" << m << "-" << d;
    if (!ymd.ok()) continue;
    EXPECT_EQ(value, static_cast<double>((sys_days(ymd) - epoch).count()));
    int yy = 0, mm = 0, dd = 0;
    DecodeDate(value, yy, mm, dd);
    // Packs the three fields into one number, 2024-02-29 becoming 20240229, so one check covers
    // them and a failure shows the whole date.
    EXPECT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d);
    // c_encoding counts Sunday as 0, hence the added 1: DayOfWeek runs from 1 for Sunday to 7 for
    // Saturday.
    EXPECT_EQ(DayOfWeek(value), static_cast<int>(weekday(sys_days(ymd)).c_encoding()) + 1);
  }
}

TEST(DateTime, EncodeAndDecodeEdges) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  // The first and last days accepted; year 0 and year 10000 are refused below.
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);
  EXPECT_EQ(EncodeDate(2024, 2, 29), 45351.0);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeDate(10000, 1, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  try {
    EncodeDate(2023, 13, 1);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.message(), "Invalid argument to date encode");
  }
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);

  int h = 0, n = 0, s = 0, z = 0, y = 0, m = 0, d = 0;
  DecodeTime(at(2024, 1, 1, 23, 59, 59, 999), h, n, s, z);
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + z, 235959999);
  // A fraction a hair below midnight rounds into the next day, never to 24:00.
  const TDateTime almost = EncodeDate(2024, 1, 1) + (kMSecsPerDay - 0.4) / kMSecsPerDay;
  // The value is 0.4 ms short of midnight. Rounded to whole milliseconds that is a full day, which
  // must carry into the date.
  EXPECT_TRUE(DecodeDateTime(almost, y, m, d, h, n, s, z));
  EXPECT_EQ(y * 10000 + m * 100 + d, 20240102);
  EXPECT_EQ(h + n + s + z, 0);
  // Before 1899-12-30 the fraction still counts forward from midnight.
  DecodeDateTime(-1.25, y, m, d, h, n, s, z);
  // -1 selects the day before 1899-12-30, and 0.25 of a day, counted forward, is 6 hours.
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  // Outside the calendar: zeros, no undefined conversion.
  for (double bad : {1e300, -1e300, std::nan(""), 2958466.0, -693594.0}) {
    // The last two values are one day past 9999-12-31 (2958465) and one day before 0001-01-01
    // (-693593). The variables still hold earlier results, so the zeros must come from the call.
    EXPECT_FALSE(DecodeDateTime(bad, y, m, d, h, n, s, z)) << bad;
    EXPECT_EQ(y + m + d, 0);
  }
}

TEST(DateTime, TimeStamps) {
  const TTimeStamp stamp = DateTimeToTimeStamp(at(2024, 2, 29, 12, 0, 0, 5));
  EXPECT_EQ(stamp.Date, 45351 + kDateDelta);
  // 12 hours are 43200000 ms, plus the 5 ms.
  EXPECT_EQ(stamp.Time, 43200005);
  EXPECT_EQ(TimeStampToDateTime(stamp), at(2024, 2, 29, 12, 0, 0, 5));
  // Day 1 is 0001-01-01, which is -693593 as a TDateTime, so kDateDelta has to be 693594.
  EXPECT_EQ(DateTimeToTimeStamp(EncodeDate(1, 1, 1)).Date, 1);
  const double msecs = TimeStampToMSecs(stamp);
  const TTimeStamp back = MSecsToTimeStamp(msecs);
  EXPECT_EQ(back.Date, stamp.Date);
  EXPECT_EQ(back.Time, stamp.Time);
  EXPECT_THROW(MSecsToTimeStamp(0), EConvertError);
  EXPECT_THROW(DateTimeToTimeStamp(1e10), EConvertError);
  // 21600000 ms are 6 hours on 1899-12-29; the fraction is taken away from -1, not added to it.
  EXPECT_EQ(TimeStampToDateTime({21600000, kDateDelta - 1}), -1.25);
}

struct FormatCase {
  const char* format;
  const char16_t* text;
};

TEST(FormatDateTime, Table) {
  // Month, day, hour, minute, second and millisecond are different single digits, so a missing
  // leading zero or a swapped field shows in the text.
  const TDateTime value = at(2024, 2, 9, 8, 5, 3, 7);  // a Friday
  const FormatCase cases[] = {
      {"yyyy/mm/dd", u"2024/02/09"},
      {"hh:nn:ss", u"08:05:03"},
      {"hh:nn:ss.zzz", u"08:05:03.007"},
      {"yyyymmdd", u"20240209"},
      {"yyyymmddhhmmss", u"20240209080503"},  // "mm" after "hh" is minutes
      {"dd hh:nn:ss yyyy", u"09 08:05:03 2024"},
      {"yyyy/mm/dd hh:nn:ss", u"2024/02/09 08:05:03"},
      {"hh:mm", u"08:05"},
      {"h:m:s", u"8:5:3"},
      {"d/m/yy", u"9/2/24"},
      {"YYYY-MM-DD", u"2024-02-09"},
      {"z", u"7"},
      {"c", u"2024/02/09 8:05:03"},
      {"ddddd", u"2024/02/09"},
      {"dddddd", u"2024年2月9日"},
      {"t", u"8:05"},
      {"tt", u"8:05:03"},
      {"ddd", u"金"},
      {"dddd", u"金曜日"},
      {"mmm", u"2"},
      {"mmmm", u"2月"},
      {"h:nn am/pm", u"8:05 am"},
      {"h:nn AM/PM", u"8:05 AM"},
      {"h:nn a/p", u"8:05 a"},
      {"ampm h:nn", u"午前 8:05"},
      {"'yyyy' yyyy", u"yyyy 2024"},
      {"\"at\" hh", u"at 08"},
      {"", u"2024/02/09 8:05:03"},
  };
  // The format is the failure message because the table rows have no names. The empty format must
  // give the same text as "c".
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, value), cp932(c.text)) << c.format;

  // Double-byte text is copied as it is ("日" is 0x93 0xFA, "年" 0x94 0x4E).
  EXPECT_EQ(FormatDateTime(cp932(u"yyyy年mm月dd日"), value), cp932(u"2024年02月09日"));

  const TDateTime evening = at(2024, 2, 9, 12, 30, 0, 0);
  // On the 12-hour clock both 12:30 and 0:15 show 12 as the hour; only the marker tells them
  // apart.
  EXPECT_EQ(FormatDateTime("h:nn am/pm", evening), "12:30 pm");
  EXPECT_EQ(FormatDateTime("hh:nn AM/PM", at(2024, 2, 9, 0, 15)), "12:15 AM");
  EXPECT_EQ(FormatDateTime("ampm", evening), cp932(u"午後"));
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 2, 9)), "2024/02/09");  // midnight: no time
  EXPECT_EQ(DateToStr(value), "2024/02/09");
  EXPECT_EQ(TimeToStr(value), "8:05:03");
  EXPECT_EQ(DateTimeToStr(value), "2024/02/09 8:05:03");
  // A value outside the calendar prints zero fields instead of raising.
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd", 1e300), "0000/00/00");
}

TEST(FormatDateTime, SelfReferringFormatsStop) {
  TFormatSettings looping = FormatSettings();
  // "c" expands to the short date and the long time. Here the short date is "c" again, and the
  // long time leads back to the short date. The value is not midnight, so the time part is
  // expanded as well. The test asks for an end without an exception, not for a particular text.
  looping.ShortDateFormat = "c";
  looping.LongTimeFormat = "ddddd";
  EXPECT_NO_THROW(FormatDateTime("c", at(2024, 2, 9, 1, 0, 0, 0), looping));
}

struct ParseCase {
  const char* text;
  bool valid;
  // Read only when valid is true.
  int y, m, d;
};

TEST(StrToDate, Table) {
  // Fixes the year that short dates depend on. With 2026, "3/1" is 2026-03-01, and two-digit years
  // fall in 1976 to 2075: 75 becomes 2075 and 76 becomes 1976.
  const parvane::os::ClockOverride clock(localTime(2026, 12, 12, 10, 0, 0, 0));
  const ParseCase cases[] = {
      {"2024/02/29", true, 2024, 2, 29},
      {"2024/2/9", true, 2024, 2, 9},
      {" 2024 / 2 / 9 ", true, 2024, 2, 9},
      {"2024/3/1/", true, 2024, 3, 1},   // a closing separator is allowed
      {"3/1", true, 2026, 3, 1},         // month and day of this year
      {"24/3/1", true, 2024, 3, 1},      // two-digit years by the century window
      {"75/3/1", true, 2075, 3, 1},
      {"76/3/1", true, 1976, 3, 1},
      {"0024/3/1", true, 24, 3, 1},      // four digits are taken as written
      {"2023/02/29", false, 0, 0, 0},
      {"2024/13/01", false, 0, 0, 0},
      {"2024-02-09", false, 0, 0, 0},
      {"20240209", false, 0, 0, 0},
      {"2024/02/09 10:00", false, 0, 0, 0},
      {"2024/02/09x", false, 0, 0, 0},
      {"12024/1/1", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"/", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TDateTime value = -99;
    EXPECT_EQ(TryStrToDate(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, EncodeDate(c.y, c.m, c.d)) << c.text;
    } else {
      // -99 was set before the call, so this shows that a failed parse leaves the caller's
      // variable alone.
      EXPECT_EQ(value, -99) << c.text;
      EXPECT_THROW(StrToDate(c.text), EConvertError) << c.text;
    }
  }
  try {
    StrToDate("2024/13/01");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.message(), "'2024/13/01' is not a valid date");
  }
}

TEST(StrToDate, OrderFollowsTheShortDateFormat) {
  const parvane::os::ClockOverride clock(localTime(2026, 12, 12, 10, 0, 0, 0));
  TFormatSettings dayFirst = FormatSettings();
  dayFirst.ShortDateFormat = "dd/mm/yyyy";
  EXPECT_EQ(StrToDate("29/02/2024", dayFirst), EncodeDate(2024, 2, 29));
  // With two numbers the order still comes from the format: day 1, month 3, in the year of the
  // fixed clock.
  EXPECT_EQ(StrToDate("1/3", dayFirst), EncodeDate(2026, 3, 1));
  TFormatSettings monthFirst = FormatSettings();
  monthFirst.ShortDateFormat = "m.d.yyyy";
  monthFirst.DateSeparator = '.';
  EXPECT_EQ(StrToDate("2.29.2024", monthFirst), EncodeDate(2024, 2, 29));
  // The separator in these settings is a dot, so slashes are no longer accepted.
  EXPECT_THROW(StrToDate("2024/02/29", monthFirst), EConvertError);
}

struct TimeCase {
  // UTF-16 because some rows hold the Japanese markers for morning and afternoon; the loop
  // converts them to CP932.
  const char16_t* text;
  bool valid;
  int h, n, s, z;
};

// An hour alone is a time only with a marker: "9 pm" is 21:00, "9" is refused. With a marker, 12
// am is 0 and 12 PM stays 12, while 13 with PM is refused.
TEST(StrToTime, Table) {
  const TimeCase cases[] = {
      {u"9:30", true, 9, 30, 0, 0},
      {u"09:30:15", true, 9, 30, 15, 0},
      {u"23:59:59.999", true, 23, 59, 59, 999},
      {u" 9 : 30 ", true, 9, 30, 0, 0},
      {u"9:30 PM", true, 21, 30, 0, 0},
      {u"12:00 am", true, 0, 0, 0, 0},
      {u"12:00 PM", true, 12, 0, 0, 0},
      {u"9 pm", true, 21, 0, 0, 0},
      {u"午後3:00", true, 15, 0, 0, 0},
      {u"午前9:05", true, 9, 5, 0, 0},
      {u"13:00 PM", false, 0, 0, 0, 0},
      {u"24:00", false, 0, 0, 0, 0},
      {u"9:60", false, 0, 0, 0, 0},
      {u"9", false, 0, 0, 0, 0},
      {u"093015", false, 0, 0, 0, 0},
      {u"9:", false, 0, 0, 0, 0},
      {u"9:30x", false, 0, 0, 0, 0},
      {u"", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string text = cp932(c.text);
    TDateTime value = -99;
    // The text goes back to UTF-8 for the message, so that Japanese rows can be read in the test
    // output.
    EXPECT_EQ(TryStrToTime(text, value), c.valid) << parvane::text::cp932ToUtf8(text);
    if (c.valid) {
      EXPECT_EQ(value, EncodeTime(c.h, c.n, c.s, c.z)) << parvane::text::cp932ToUtf8(text);
    } else {
      EXPECT_THROW(StrToTime(text), EConvertError) << parvane::text::cp932ToUtf8(text);
    }
  }
}

TEST(StrToDateTime, DateTimeOrEither) {
  EXPECT_EQ(StrToDateTime("2024/02/09 08:05:03"), at(2024, 2, 9, 8, 5, 3));
  EXPECT_EQ(StrToDateTime("2024/02/09"), EncodeDate(2024, 2, 9));
  EXPECT_EQ(StrToDateTime("8:05"), EncodeTime(8, 5, 0, 0));
  EXPECT_EQ(StrToDateTime("1899/12/29 06:00"), -1.25);
  EXPECT_THROW(StrToDateTime("2024/02/09 08:05 junk"), EConvertError);
  EXPECT_THROW(StrToDateTime("junk"), EConvertError);
  // What DateTimeToStr writes reads back.
  const TDateTime value = at(2024, 2, 9, 18, 5, 3);
  // Works for this value because it has whole seconds; the text form carries no milliseconds.
  EXPECT_EQ(StrToDateTime(DateTimeToStr(value)), value);
}

TEST(DateTime, NowComesFromTheClock) {
  const parvane::os::ClockOverride clock(localTime(2024, 2, 29, 23, 59, 58, 250));
  EXPECT_EQ(Now(), at(2024, 2, 29, 23, 59, 58, 250));
  EXPECT_EQ(Date(), EncodeDate(2024, 2, 29));
  // A tolerance, because a fraction taken from a number near 45351 loses its lowest bits. 1e-9 of
  // a day is about 0.09 ms, so an error of one millisecond would still fail.
  EXPECT_NEAR(Time(), EncodeTime(23, 59, 58, 250), 1e-9);
}

}  // namespace

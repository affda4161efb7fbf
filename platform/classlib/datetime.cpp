/*
 * Converts between calendar fields, text and date-time values, which are day counts from
 * 1899-12-30 with the time of day as the fraction. splitDateTime and composeDateTime hold the one
 * rule for values before day 0, and decoding, weekdays and time stamps rely on it.
 * DateTimeFormatter walks a format string and appends to a buffer, calling itself for formats that
 * name other formats. Scanner reads text from left to right and reports failure as false. The Try
 * functions leave their output alone on failure; the Encode and StrTo functions built on them
 * throw EConvertError.
 */
#include "platform/classlib/datetime.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/classlib/numbers.h"
#include "platform/os/clock.h"
#include "platform/text/cp932.h"

namespace parvane::classlib {

namespace {

constexpr int kMinDay = -693593;  // 0001-01-01
constexpr int kMaxDay = 2958465;  // 9999-12-31
constexpr int kUnixEpochDay = 25569;  // 1970-01-01

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long daysFromCivil(int y, int m, int d) {
  // The year is taken to start in March, which puts the leap day at its very end, so the month
  // offsets below are the same in every year.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. The adjustment for negative years makes the division
  // round down, which keeps yoe within 0 to 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the March-based year is 1969: era 4, yoe 369, doy 306, doe 135080. Then 4 *
  // 146097 + 135080 is 719468, and the result is 0.
  return era * 146097 + doe - 719468;
}

void civilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  // Dividing doe by 365 alone would drift by the leap days passed so far. The three terms take
  // those days out first, and the last one keeps the final day of the era in year 399.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
  // next calendar year; the year line adds that 1 back.
  const long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The day number and milliseconds of the day, rounded to the millisecond; false
// outside the calendar's range.
bool splitDateTime(TDateTime value, long& day, long& msecs) {
  // The test is written so that NaN fails it too, and it comes before the cast to long. The lower
  // bound lies a day below kMinDay because times on the first day make the value smaller:
  // -693593.5 is noon on 0001-01-01.
  if (!(value > kMinDay - 1.0 && value < kMaxDay + 1.0)) return false;
  day = static_cast<long>(value);  // toward zero: the fraction counts forward from midnight on either side
  // The fraction loses its sign here: -1.25 gives day -1 and 21600000 ms, which is 06:00 on
  // 1899-12-29.
  msecs = std::lround(std::fabs(value - static_cast<double>(day)) * kMSecsPerDay);
  // Rounding can reach a full 24 hours, which becomes midnight of the next day. That carry may
  // step past kMaxDay, so the range is checked again on return.
  if (msecs >= kMSecsPerDay) {
    msecs -= kMSecsPerDay;
    ++day;
  }
  return day >= kMinDay && day <= kMaxDay;
}

// The inverse of splitDateTime: before day 0 the time is subtracted, so day -1 at 06:00 is -1.25.
// Plain addition would give -0.75, which reads as 18:00 on day 0.
TDateTime composeDateTime(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

// ---- formatting ----

class DateTimeFormatter {
 public:
  // The settings are held by reference and must outlive the formatter. A value out of range is not
  // an error: its fields are all 0 and print as zeros.
  DateTimeFormatter(TDateTime value, const TFormatSettings& settings) : value_(value), settings_(settings) {
    valid_ = DecodeDateTime(value, year_, month_, day_, hour_, minute_, second_, msec_);
    if (!valid_) hour_ = minute_ = second_ = msec_ = 0;
  }

  std::string run(std::string_view format) {
    append(format, 0);
    // The buffer is moved out, so a formatter serves for one run.
    return std::move(out_);
  }

 private:
  static char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

  static bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
    // The subtraction is unsigned, so at must not lie beyond the end of text.
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (upper(text[at + i]) != upper(word[i])) return false;
    }
    return true;
  }

  // Whether the format (outside quotes) holds an AM/PM mark.
  static bool uses12HourClock(std::string_view format) {
    char quote = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
      const char c = format[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (text::isCp932LeadByte(static_cast<unsigned char>(c))) {
        // The second byte of a two-byte character can have the code of an ASCII letter such as A,
        // so it is stepped over and not taken for a mark.
        ++i;
      } else if (upper(c) == 'A' &&
                 (startsWithNoCase(format, i, "AM/PM") || startsWithNoCase(format, i, "A/P") ||
                  startsWithNoCase(format, i, "AMPM"))) {
        return true;
      }
    }
    return false;
  }

  void number(int value, int width) {
    std::string digits = std::to_string(value);
    // Pads with zeros but never cuts: a value wider than width is written whole.
    if (static_cast<int>(digits.size()) < width) out_.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out_ += digits;
  }

  // Turns 1 (Sunday) to 7 into an index from 0. A value out of range gets index 0, so it still
  // prints a day name.
  int dayOfWeekIndex() const { return valid_ ? DayOfWeek(value_) - 1 : 0; }

  void append(std::string_view format, int depth) {
    // Formats that name other formats (c, ddddd, t...) go two levels deep at most.
    if (depth > 2) return;
    // Looked up for the whole format beforehand, because the hour usually stands before the mark.
    // A nested format decides this for itself.
    const bool twelveHour = uses12HourClock(format);
    char lastLetter = 0;
    std::size_t i = 0;
    // Measures the run of one letter in either case and moves i past it. The letter must be passed
    // in upper case.
    auto count = [&](char letter) {
      std::size_t n = 1;
      while (i + n < format.size() && upper(format[i + n]) == letter) ++n;
      i += n;
      return static_cast<int>(n);
    };
    while (i < format.size()) {
      const char c = format[i];
      // A two-byte character is copied whole so that its second byte is not read as a format
      // letter. A lone lead byte at the end falls through to the default case.
      if (text::isCp932LeadByte(static_cast<unsigned char>(c)) && i + 1 < format.size()) {
        out_.append(format.substr(i, 2));
        i += 2;
        continue;
      }
      char token = upper(c);
      if (token >= 'A' && token <= 'Z') {
        // An M run means minutes when the last letter seen was H. Separators do not reset
        // lastLetter, so in "hh:mm" the mm is minutes, while in "mm/dd" it is the month.
        if (token == 'M' && lastLetter == 'H') token = 'N';
        lastLetter = token;
      }
      switch (token) {
        case 'Y': {
          const int n = count('Y');
          if (n <= 2) number(year_ % 100, 2);
          else number(year_, 4);
          break;
        }
        case 'M': {
          const int n = count('M');
          // Month names need a valid value, since month 0 would index before the start of the
          // array; without one nothing is written.
          if (n <= 2) number(month_, n);
          else if (valid_) out_ += n == 3 ? settings_.ShortMonthNames[month_ - 1] : settings_.LongMonthNames[month_ - 1];
          break;
        }
        case 'D': {
          const int n = count('D');
          if (n <= 2) number(day_, n);
          else if (n == 3) out_ += settings_.ShortDayNames[dayOfWeekIndex()];
          else if (n == 4) out_ += settings_.LongDayNames[dayOfWeekIndex()];
          else if (n == 5) append(settings_.ShortDateFormat, depth + 1);
          else append(settings_.LongDateFormat, depth + 1);
          break;
        }
        case 'H': {
          const int n = count('H');
          int hour = hour_;
          // Hours 0 and 12 both show as 12, and 13 shows as 1.
          if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
          number(hour, n >= 2 ? 2 : 1);
          break;
        }
        case 'N': {
          // An "m" run read as minutes.
          const int n = count(upper(c));
          number(minute_, n >= 2 ? 2 : 1);
          break;
        }
        case 'S':
          number(second_, count('S') >= 2 ? 2 : 1);
          break;
        case 'Z':
          number(msec_, count('Z') >= 3 ? 3 : 1);
          break;
        case 'T':
          append(count('T') == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat, depth + 1);
          break;
        case 'C':
          // Called only to step over the run; its length makes no difference.
          count('C');
          append(settings_.ShortDateFormat, depth + 1);
          // Midnight leaves the time out, so a pure date prints without 00:00:00.
          if (hour_ != 0 || minute_ != 0 || second_ != 0 || msec_ != 0) {
            out_ += ' ';
            append(settings_.LongTimeFormat, depth + 1);
          }
          break;
        case 'A':
          if (startsWithNoCase(format, i, "AMPM")) {
            // The choice rests on the 24-hour hour_, not on the converted hour: 0 to 11 is
            // morning, 12 to 23 afternoon.
            out_ += hour_ < 12 ? settings_.TimeAMString : settings_.TimePMString;
            i += 4;
          } else if (startsWithNoCase(format, i, "AM/PM")) {
            // Written in the case of the format's own letters.
            out_ += hour_ < 12 ? format.substr(i, 1) : std::string_view(format[i] == 'a' ? "p" : "P");
            out_ += format[i + 1];
            i += 5;
          } else if (startsWithNoCase(format, i, "A/P")) {
            out_ += hour_ < 12 ? format.substr(i, 1) : format.substr(i + 2, 1);
            i += 3;
          } else {
            out_ += c;
            ++i;
          }
          break;
        case '/':
          out_ += settings_.DateSeparator;
          ++i;
          break;
        case ':':
          out_ += settings_.TimeSeparator;
          ++i;
          break;
        case '"':
        case '\'': {
          const std::size_t end = format.find(c, i + 1);
          // A quote that is never closed runs to the end of the format. Then i ends one past the
          // size, which stops the loop.
          const std::size_t stop = end == std::string_view::npos ? format.size() : end;
          out_.append(format.substr(i + 1, stop - i - 1));
          i = stop + 1;
          break;
        }
        default:
          out_ += c;
          ++i;
          break;
      }
    }
  }

  TDateTime value_;
  const TFormatSettings& settings_;
  bool valid_ = false;
  int year_ = 0, month_ = 0, day_ = 0, hour_ = 0, minute_ = 0, second_ = 0, msec_ = 0;
  std::string out_;
};

// ---- parsing ----

enum class DateOrder { MDY, DMY, YMD };

// The first d, m or y in the format settles the order, so "yyyy/mm/dd" gives YMD. A format with
// none of them gives MDY.
DateOrder dateOrderOf(std::string_view shortDateFormat) {
  for (char c : shortDateFormat) {
    switch (c) {
      case 'd': case 'D': return DateOrder::DMY;
      case 'm': case 'M': return DateOrder::MDY;
      case 'y': case 'Y': return DateOrder::YMD;
      default: break;
    }
  }
  return DateOrder::MDY;
}

// A cursor over the text that skips blanks before each item. A failed read may leave the position
// moved, so a caller that wants to try another reading must reset it first.
class Scanner {
 public:
  Scanner(std::string_view text, const TFormatSettings& settings) : text_(text), settings_(settings) {}

  bool atEnd() {
    skipBlanks();
    return pos_ == text_.size();
  }
  std::size_t position() const { return pos_; }
  void reset(std::size_t position) { pos_ = position; }

  bool date(TDateTime& result) {
    int n1 = 0, n2 = 0, n3 = 0, len1 = 0, len3 = 0;
    if (!number(n1, len1) || !literal(settings_.DateSeparator) || !number(n2)) return false;
    int y = 0, m = 0, d = 0;
    const DateOrder order = dateOrderOf(settings_.ShortDateFormat);
    if (literal(settings_.DateSeparator) && number(n3, len3)) {
      // What counts is the number of digits typed: "24" is placed in a century, while "0024" stays
      // the year 24.
      int yearLength = len3;
      switch (order) {
        case DateOrder::MDY: y = n3; m = n1; d = n2; break;
        case DateOrder::DMY: y = n3; m = n2; d = n1; break;
        case DateOrder::YMD: y = n1; m = n2; d = n3; yearLength = len1; break;
      }
      if (yearLength <= 2) y = placeTwoDigitYear(y);
      literal(settings_.DateSeparator);  // a closing separator is allowed
    } else {
      // Without a third number the current year is used. The two numbers are then day and month
      // for DMY, and month and day for both other orders.
      int unusedMonth = 0, unusedDay = 0;
      DecodeDate(Date(), y, unusedMonth, unusedDay);
      if (order == DateOrder::DMY) {
        d = n1;
        m = n2;
      } else {
        m = n1;
        d = n2;
      }
    }
    // The numbers have not been checked up to here; this refuses things like month 13 or February
    // 30.
    return TryEncodeDate(y, m, d, result);
  }

  bool time(TDateTime& result) {
    // The mark may stand before or after the time; the end is only tried when none was found in
    // front.
    int baseHour = amPm();
    int hour = 0, minute = 0, second = 0, msec = 0;
    if (!number(hour)) return false;
    bool minutes = false;
    if (literal(settings_.TimeSeparator)) {
      if (!number(minute)) return false;
      minutes = true;
      if (literal(settings_.TimeSeparator)) {
        if (!number(second)) return false;
        // The digits after the point are a count of milliseconds, not a decimal fraction: ".5" is
        // 5 ms, matching how a single z writes it.
        if (literal('.') && !number(msec)) return false;
      }
    }
    if (baseHour < 0) baseHour = amPm();
    if (baseHour >= 0) {
      // With a mark the hour must be 1 to 12. Hour 12 becomes 0 before the base is added, so 12 AM
      // is 0, 12 PM is 12 and 5 PM is 17.
      if (hour == 0 || hour > 12) return false;
      if (hour == 12) hour = 0;
      hour += baseHour;
    } else if (!minutes) {
      return false;
    }
    return TryEncodeTime(hour, minute, second, msec, result);
  }

 private:
  void skipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  bool literal(char c) {
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // One to four digits.
  bool number(int& value, int& length) {
    skipBlanks();
    value = 0;
    length = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9' && length < 4) {
      value = value * 10 + (text_[pos_++] - '0');
      ++length;
    }
    // A fifth digit makes the number fail, so a longer run is not split into two numbers by this
    // call.
    return length > 0 && !(pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9');
  }
  bool number(int& value) {
    int length = 0;
    return number(value, length);
  }

  bool word(std::string_view w) {
    // An empty mark in the settings must not match, or every text would seem to carry it.
    if (w.empty() || text_.size() - pos_ < w.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i) {
      char a = text_[pos_ + i], b = w[i];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      if (a != b) return false;
    }
    pos_ += w.size();
    return true;
  }

  // 0 after an AM mark, 12 after a PM mark, -1 without one.
  int amPm() {
    skipBlanks();
    if (word(settings_.TimeAMString) || word("AM")) return 0;
    if (word(settings_.TimePMString) || word("PM")) return 12;
    return -1;
  }

  // Puts a year into the 100 years that start window years before the current one. With window 50
  // in 2024 the base is 1974: 80 becomes 1980, and 30 becomes 1930, which lies below the base and
  // moves to 2030. A window of 0 keeps the current century.
  int placeTwoDigitYear(int year) const {
    const int window = settings_.TwoDigitYearCenturyWindow;
    int currentYear = 0, m = 0, d = 0;
    DecodeDate(Date(), currentYear, m, d);
    const int centuryBase = currentYear - window;
    year += centuryBase / 100 * 100;
    if (window > 0 && year < centuryBase) year += 100;
    return year;
  }

  std::string_view text_;
  const TFormatSettings& settings_;
  std::size_t pos_ = 0;
};

[[noreturn]] void invalid(std::string_view text, const char* what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

TDateTime fromLocal(const std::tm& tm, int msec) {
  return composeDateTime(EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                         EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, msec));
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month out of range gives 0 days and never reaches the table.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  // The month is tested before DaysInMonth is asked, and date is written only once all parts hold.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  date = static_cast<double>(daysFromCivil(year, month, day) + kUnixEpochDay);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime date = 0;
  if (!TryEncodeDate(year, month, day, date)) throw EConvertError(std::string("Invalid argument to date encode"));
  return date;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& time) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || millisecond < 0 ||
      millisecond >= 1000) {
    return false;
  }
  // 18:00 is 64800000 ms of 86400000, so 0.75. The largest count, 86399999, fits a 32-bit int.
  time = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) / kMSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  TDateTime time = 0;
  if (!TryEncodeTime(hour, minute, second, millisecond, time)) {
    throw EConvertError(std::string("Invalid argument to time encode"));
  }
  return time;
}

bool DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& millisecond) {
  long dayNumber = 0, msecs = 0;
  if (!splitDateTime(value, dayNumber, msecs)) {
    // On failure the outputs are all 0, and DecodeDate and DecodeTime pass this on without a sign
    // of their own. Year 0 cannot come from a valid value, so it tells the two apart.
    year = month = day = hour = minute = second = millisecond = 0;
    return false;
  }
  civilFromDays(dayNumber - kUnixEpochDay, year, month, day);
  millisecond = static_cast<int>(msecs % 1000);
  second = static_cast<int>(msecs / 1000 % 60);
  minute = static_cast<int>(msecs / 60000 % 60);
  hour = static_cast<int>(msecs / 3600000);
  return true;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  int h = 0, n = 0, s = 0, z = 0;
  DecodeDateTime(value, year, month, day, h, n, s, z);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
  int y = 0, m = 0, d = 0;
  DecodeDateTime(value, y, m, d, hour, minute, second, millisecond);
}

// Returns 1 for Sunday to 7 for Saturday, or 0 when the value is out of range. The second
// remainder in the formula keeps days before day 0 positive: day -1 gives 5, hence 6, a Friday.
int DayOfWeek(TDateTime value) {
  long day = 0, msecs = 0;
  if (!splitDateTime(value, day, msecs)) return 0;
  // Day 0 (1899-12-30) was a Saturday.
  return static_cast<int>(((day + 6) % 7 + 7) % 7) + 1;
}

TDateTime Now() {
  const auto now = os::now();
  // Rounding down, not toward zero, keeps the milliseconds within 0 to 999 even before 1970. They
  // are carried separately because std::tm has no field for them.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  const auto msec = std::chrono::duration_cast<std::chrono::milliseconds>(now - seconds).count();
  const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fromLocal(tm, static_cast<int>(msec));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  // The clock is read once, so the whole days taken off belong to the same moment even around
  // midnight.
  const TDateTime now = Now();
  return now - std::trunc(now);
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  long day = 0, msecs = 0;
  if (!splitDateTime(value, day, msecs)) throw EConvertError("'" + FloatToStr(value) + "' is not a valid timestamp");
  // The day number is shifted by kDateDelta, and the time is stored as whole milliseconds since
  // midnight.
  return {static_cast<int>(msecs), static_cast<int>(day + kDateDelta)};
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  // Goes through composeDateTime because the shifted date can be negative, where the time has to
  // be subtracted.
  return composeDateTime(stamp.Date - kDateDelta, static_cast<double>(stamp.Time) / kMSecsPerDay);
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
  // Multiplied as double, since the day count times the milliseconds of a day is far too large for
  // a 32-bit int.
  return static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  const double days = std::floor(msecs / kMSecsPerDay);
  // Tested before the casts to int, and worded so that NaN is refused as well.
  if (!(days >= 1 && days <= kMaxDay + kDateDelta)) throw EConvertError(std::string("Invalid timestamp value"));
  return {static_cast<int>(msecs - days * kMSecsPerDay), static_cast<int>(days)};
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
  DateTimeFormatter formatter(value, settings);
  return formatter.run(format.empty() ? std::string_view("c") : format);
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) { return FormatDateTime("c", value, settings); }

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  Scanner scanner(text, settings);
  TDateTime date = 0;
  // The whole text must be used up; only blanks may follow the date.
  if (!scanner.date(date) || !scanner.atEnd()) return false;
  value = date;
  return true;
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  Scanner scanner(text, settings);
  TDateTime time = 0;
  if (!scanner.time(time) || !scanner.atEnd()) return false;
  value = time;
  return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  Scanner scanner(text, settings);
  TDateTime date = 0, time = 0;
  // A date may stand alone or be followed by a time. A text such as "10:30" fails as a date at its
  // second separator, unless the settings use a colon there, and is then read again from the start
  // as a time alone.
  if (scanner.date(date) && (scanner.atEnd() || (scanner.time(time) && scanner.atEnd()))) {
    value = composeDateTime(date, time);
    return true;
  }
  scanner.reset(0);
  if (scanner.time(time) && scanner.atEnd()) {
    value = time;
    return true;
  }
  return false;
}

TDateTime StrToDate(std::string_view text, const TFormatSettings& settings) {
  TDateTime value = 0;
  // invalid does not return, so value is set whenever the return below is reached.
  if (!TryStrToDate(text, value, settings)) invalid(text, "date");
  return value;
}

TDateTime StrToTime(std::string_view text, const TFormatSettings& settings) {
  TDateTime value = 0;
  if (!TryStrToTime(text, value, settings)) invalid(text, "time");
  return value;
}

TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings) {
  TDateTime value = 0;
  if (!TryStrToDateTime(text, value, settings)) invalid(text, "date and time");
  return value;
}

}  // namespace parvane::classlib

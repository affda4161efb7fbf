#pragma once
// Dates and times of the class library. A TDateTime is a double: whole days
// since 1899-12-30 plus the fraction of the day. Before that day the whole part
// is negative and the fraction still counts forward from midnight (-1.25 is
// 1899-12-29 06:00).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/exception.h"
#include "platform/classlib/formatsettings.h"

namespace parvane::classlib {

using TDateTime = double;

inline constexpr int kHoursPerDay = 24;
inline constexpr std::int64_t kMSecsPerDay = 86400000;
// Days from 0001-01-01 to 1899-12-30.
inline constexpr int kDateDelta = 693594;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Year 1..9999, month 1..12, day within the month; else EConvertError
// "Invalid argument to date encode".
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
// Hour 0..23, minute and second 0..59, millisecond 0..999; else EConvertError
// "Invalid argument to time encode".
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& time);

// Decoding rounds to the nearest millisecond (23:59:59.9996 is the next day's
// midnight). A value outside 0001-01-01 .. 9999-12-31 (or NaN) decodes to
// year, month and day 0; DecodeDateTime reports it as false.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
bool DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& millisecond);
// 1 (Sunday) .. 7 (Saturday).
int DayOfWeek(TDateTime value);

// The local date and time from the system clock (platform/os/clock.h).
TDateTime Now();
TDateTime Date();  // today at midnight
TDateTime Time();  // the time of day alone

// Milliseconds since midnight and days since 0001-01-01 counted from 1, the
// form in which the data sets store date-time fields.
struct TTimeStamp {
  int Time = 0;
  int Date = 0;
};
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
double TimeStampToMSecs(const TTimeStamp& stamp);
// A count of milliseconds outside the TDateTime range raises EConvertError.
TTimeStamp MSecsToTimeStamp(double msecs);

// Format letters (case-insensitive): c (short date and, when not midnight,
// long time), d dd ddd dddd (day, two digits, short and long day name), ddddd
// (short date), dddddd (long date), m mm mmm mmmm (month; minutes right after
// an hour letter), yy yyyy, h hh, n nn, s ss, z zzz, t (short time), tt (long
// time), am/pm, a/p, ampm (the 12-hour clock), "/" and ":" (the date and time
// separators); text in single or double quotes is copied, as is any other
// character.
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings = FormatSettings());
std::string DateToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());

// Dates are two or three numbers separated by the date separator, in the
// order of the short date format (year, month, day for "yyyy/mm/dd"); two
// numbers are month and day (day and month for a day-first order) of the
// current year; a year of one or two digits is placed by the century window.
// Times are hour[:minute[:second[.millisecond]]] with an optional AM/PM mark
// (an hour alone only with the mark). Blanks around the parts are allowed.
// Failures raise EConvertError "'<text>' is not a valid date" / "... time" /
// "... date and time".
TDateTime StrToDate(std::string_view text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToTime(std::string_view text, const TFormatSettings& settings = FormatSettings());
// A date, a time, or a date followed by a time.
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings = FormatSettings());
bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings = FormatSettings());
bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings = FormatSettings());
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings = FormatSettings());

}  // namespace parvane::classlib

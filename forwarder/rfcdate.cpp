/*
 * Turns an instant or a Notes TIME into the date text of mail headers and of the mbox separator.
 * Both sources are first reduced to a ZonedTime, whose offset counts minutes east, and the
 * formatters work from that alone. The header path turns the sign round for its zone number, which
 * is positive west, and turns it back when printing. The functions share no state.
 */
#include "forwarder/rfcdate.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace parvane::forwarder {

std::string RfcDayName(int day) {
  static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return day >= 1 && day <= 7 ? names[day - 1] : "";
}

std::string RfcMonthName(int month) {
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? names[month - 1] : "";
}

int DayOfWeek(int year, int month, int day) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                      std::chrono::day{static_cast<unsigned>(day)}};
  // c_encoding counts Sunday as 0, so 1 is added: Monday, 1 April 2024, gives 2.
  return static_cast<int>(weekday{date}.c_encoding()) + 1;
}

int RfcZoneOfOffset(int offsetMinutesEast) {
  const int magnitude = offsetMinutesEast < 0 ? -offsetMinutesEast : offsetMinutesEast;
  // 540 minutes east give 9 * 100 + 0 = 900, returned as -900; 210 minutes west give 330.
  const int zone = magnitude / 60 * 100 + magnitude % 60;
  return offsetMinutesEast > 0 ? -zone : zone;
}

std::string FormatRfcDate(int zone, const ZonedTime& time) {
  char text[64];
  const int magnitude = zone < 0 ? -zone : zone;
  // Zone -900 prints as "+0900", 330 as "-0330" and 0 as "+0000".
  std::snprintf(text, sizeof text, " %d %s %04d %02d:%02d:%02d %c%04d", time.day, RfcMonthName(time.month).c_str(),
                time.year, time.hour, time.minute, time.second, zone <= 0 ? '+' : '-', magnitude % 10000);
  return RfcDayName(DayOfWeek(time.year, time.month, time.day)) + "," + text;
}

ZonedTime LocalTimeAt(os::TimePoint instant) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
  std::tm local{};
  localtime_r(&seconds, &local);
  ZonedTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  // tm_gmtoff is in seconds east and already includes daylight saving.
  t.offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  return t;
}

std::string FormatLocalRfcDate(os::TimePoint instant) {
  const ZonedTime t = LocalTimeAt(instant);
  return FormatRfcDate(RfcZoneOfOffset(t.offsetMinutes), t);
}

std::optional<ZonedTime> ZonedTimeOf(const TIME& time) {
  // Nothing is copied before every field is in range; second 60 is let through for a leap second.
  if (time.year < 1 || time.year > 9999 || time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 ||
      time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 || time.second > 60)
    return std::nullopt;
  ZonedTime t;
  t.year = time.year;
  t.month = time.month;
  t.day = time.day;
  t.hour = time.hour;
  t.minute = time.minute;
  t.second = time.second;
  t.offsetMinutes = time.zone + (time.dst ? 60 : 0);
  return t;
}

std::string MboxDateText(const ZonedTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d %02d:%02d:%02d %04d", time.day, time.hour, time.minute, time.second,
                time.year);
  return text;
}

}  // namespace parvane::forwarder

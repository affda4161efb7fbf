#pragma once
// Dates of mail headers and of the mbox "From " line.
#include <optional>
#include <string>

#include "platform/notesapi/types.h"
#include "platform/os/clock.h"

namespace parvane::forwarder {

// A wall-clock time with the offset of its zone from UTC.
struct ZonedTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int offsetMinutes = 0;  // east of UTC, daylight saving included
};

// "Sun" .. "Sat" for 1..7, "Jan" .. "Dec" for 1..12; "" for any other number.
std::string RfcDayName(int day);
std::string RfcMonthName(int month);
// 1 (Sunday) .. 7 of a calendar date.
int DayOfWeek(int year, int month, int day);

// The zone as hours * 100 + minutes, positive west of Greenwich.
int RfcZoneOfOffset(int offsetMinutesEast);
// "Mon, 1 Apr 2024 09:00:00 +0900": zone hours * 100 + minutes, positive west.
std::string FormatRfcDate(int zone, const ZonedTime& time);
// The local time of the instant with the local zone's offset at that instant.
ZonedTime LocalTimeAt(os::TimePoint instant);
std::string FormatLocalRfcDate(os::TimePoint instant);
// The wall time and offset a Notes TIME was written in; nothing for a TIME
// without both date and time.
std::optional<ZonedTime> ZonedTimeOf(const TIME& time);
// "dd hh:nn:ss yyyy" as the mbox separator writes it.
std::string MboxDateText(const ZonedTime& time);

}  // namespace parvane::forwarder

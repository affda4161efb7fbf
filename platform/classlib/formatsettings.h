#pragma once
// The number, date and time conventions that formatting and parsing follow.
//
// The system runs with fixed Japanese settings whatever the Linux locale is:
// "." decimal, "," thousands, "/" between date parts, ":" between time parts,
// short date "yyyy/mm/dd". Callers that need other conventions for a while
// (the in-memory tables read their CSV files with "dd/mm/yyyy") pass their own
// copy instead of changing anything shared.
#include <array>
#include <string>

namespace parvane::classlib {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  // Format texts and names are CP932 bytes.
  std::string ShortDateFormat;
  std::string LongDateFormat;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::string TimeAMString;
  std::string TimePMString;
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;  // Sunday first
  std::array<std::string, 7> LongDayNames;
  // A two-digit year is taken within this many years before the current year
  // (and the rest of the century after it).
  int TwoDigitYearCenturyWindow = 50;
};

// The system's settings, built once; never changed.
const TFormatSettings& FormatSettings();

}  // namespace parvane::classlib

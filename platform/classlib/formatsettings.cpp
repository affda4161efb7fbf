/*
 * Builds the Japanese date and time texts once, on the first call of FormatSettings(), and gives
 * callers a reference to that one constant object. The separators and the two-digit year window
 * keep the defaults of TFormatSettings.
 */
#include "platform/classlib/formatsettings.h"

#include "platform/text/cp932.h"

namespace parvane::classlib {

namespace {

TFormatSettings makeJapaneseSettings() {
  using text::cp932;
  TFormatSettings s;
  s.ShortDateFormat = "yyyy/mm/dd";
  s.LongDateFormat = cp932(u"yyyy'年'm'月'd'日'");
  s.ShortTimeFormat = "h:mm";
  s.LongTimeFormat = "h:mm:ss";
  s.TimeAMString = cp932(u"午前");
  s.TimePMString = cp932(u"午後");
  for (int m = 0; m < 12; ++m) {
    // Index 0 is January, so the short names run from "1" to "12".
    s.ShortMonthNames[m] = std::to_string(m + 1);
    s.LongMonthNames[m] = std::to_string(m + 1) + cp932(u"月");
  }
  static constexpr const char16_t* kDays[7] = {u"日", u"月", u"火", u"水", u"木", u"金", u"土"};
  for (int d = 0; d < 7; ++d) {
    s.ShortDayNames[d] = cp932(kDays[d]);
    s.LongDayNames[d] = cp932(kDays[d]) + cp932(u"曜日");
  }
  return s;
}

}  // namespace

const TFormatSettings& FormatSettings() {
  static const TFormatSettings settings = makeJapaneseSettings();
  return settings;
}

}  // namespace parvane::classlib

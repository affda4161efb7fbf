// TIMEDATE values and the time functions of the API.
#include "platform/notesapi/timedate.h"

#include <ctime>
#include <cstdlib>

#include "platform/notesapi/notesapi.h"
#include "platform/os/clock.h"

namespace parvane::notesapi {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::system_clock;

constexpr DWORD kZoneEast = 0x40000000;
constexpr DWORD kDst = 0x80000000;
constexpr long long kTicksPerMinute = 6000;

DWORD zoneBits(int zoneMinutes, bool dst) {
  int quarters = std::abs(zoneMinutes) / 15;
  if (quarters > 63) quarters = 63;
  DWORD bits = static_cast<DWORD>(quarters) << 24;
  if (zoneMinutes > 0) bits |= kZoneEast;
  if (dst) bits |= kDst;
  return bits;
}

int zoneOf(DWORD innards1) {
  int minutes = static_cast<int>((innards1 >> 24) & 0x3F) * 15;
  return (innards1 & kZoneEast) ? minutes : -minutes;
}

bool dstOf(DWORD innards1) { return (innards1 & kDst) != 0; }

long long floorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool validDate(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                     std::chrono::day{static_cast<unsigned>(d)}}
      .ok();
}

long long julianDay(int y, int m, int d) {
  sys_days sd{std::chrono::year{y} / std::chrono::month{static_cast<unsigned>(m)} / std::chrono::day{static_cast<unsigned>(d)}};
  return sd.time_since_epoch().count() + kUnixEpochJulianDay;
}

// Fills year, month, day and weekday from a Julian day; false out of range.
bool fillDate(long long jd, TIME& t) {
  sys_days sd{days{jd - kUnixEpochJulianDay}};
  std::chrono::year_month_day ymd{sd};
  int y = static_cast<int>(ymd.year());
  if (y < 1 || y > 9999) return false;
  t.year = y;
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.weekday = static_cast<int>(std::chrono::weekday{sd}.c_encoding()) + 1;
  return true;
}

void fillTime(long long ticks, TIME& t) {
  t.hour = static_cast<int>(ticks / 360000);
  t.minute = static_cast<int>(ticks / 6000 % 60);
  t.second = static_cast<int>(ticks / 100 % 60);
  t.hundredth = static_cast<int>(ticks % 100);
}

}  // namespace

TIMEDATE makeTimeDate(Instant utc, int zoneMinutes, bool dst) {
  long long hundredths = floorDiv(utc.time_since_epoch().count(), 10);
  long long day = floorDiv(hundredths, kTicksPerDay);
  TIMEDATE t;
  t.Innards[0] = static_cast<DWORD>(hundredths - day * kTicksPerDay);
  t.Innards[1] = (static_cast<DWORD>(day + kUnixEpochJulianDay) & kNoDate) | zoneBits(zoneMinutes, dst);
  return t;
}

void currentZone(int& zoneMinutes, bool& dst) {
  std::time_t now = system_clock::to_time_t(os::now());
  std::tm local{};
  localtime_r(&now, &local);
  dst = local.tm_isdst > 0;
  zoneMinutes = static_cast<int>(local.tm_gmtoff / 60) - (dst ? 60 : 0);
}

TIMEDATE currentTimeDate() {
  int zone = 0;
  bool dst = false;
  currentZone(zone, dst);
  return makeTimeDate(std::chrono::time_point_cast<std::chrono::milliseconds>(os::now()), zone, dst);
}

std::optional<Instant> timeDateInstant(const TIMEDATE& t) {
  DWORD jd = t.Innards[1] & kNoDate;
  if (t.Innards[0] == kNoTime || jd == kNoDate || t.Innards[0] >= kTicksPerDay) return std::nullopt;
  long long hundredths = (static_cast<long long>(jd) - kUnixEpochJulianDay) * kTicksPerDay + t.Innards[0];
  return Instant{std::chrono::milliseconds{hundredths * 10}};
}

long long hundredthsSinceEpoch(const TIMEDATE& t) {
  auto instant = timeDateInstant(t);
  return instant ? instant->time_since_epoch().count() / 10 : 0;
}

int compareTimeDates(const TIMEDATE& a, const TIMEDATE& b) {
  auto key = [](const TIMEDATE& t) {
    // Date-only and time-only values sort by what they have.
    return std::pair<DWORD, DWORD>(t.Innards[1] & kNoDate, t.Innards[0]);
  };
  auto ka = key(a), kb = key(b);
  return ka < kb ? -1 : (kb < ka ? 1 : 0);
}

}  // namespace parvane::notesapi

using namespace parvane::notesapi;

extern "C" {

void OSCurrentTIMEDATE(TIMEDATE* retTime) {
  if (retTime != nullptr) *retTime = currentTimeDate();
}

void OSCurrentTimeZone(int* retZone, int* retDst) {
  int zone = 0;
  bool dst = false;
  currentZone(zone, dst);
  if (retZone != nullptr) *retZone = zone;
  if (retDst != nullptr) *retDst = dst ? 1 : 0;
}

BOOL TimeLocalToGM(TIME* t) {
  if (t == nullptr) return 1;
  bool timeOnly = t->year == 0 && t->month == 0 && t->day == 0;
  bool dateOnly = t->hour == -1;
  if (timeOnly && dateOnly) return 1;
  if (!timeOnly && !validDate(t->year, t->month, t->day)) return 1;
  if (!dateOnly && (t->hour < 0 || t->hour > 23 || t->minute < 0 || t->minute > 59 || t->second < 0 ||
                    t->second > 59 || t->hundredth < 0 || t->hundredth > 99))
    return 1;
  if (t->zone < -24 * 60 || t->zone > 24 * 60) return 1;
  DWORD zone = zoneBits(t->zone, t->dst != 0);
  int offsetMinutes = zoneOf(zone) + (t->dst ? 60 : 0);
  if (dateOnly) {
    t->GM.Innards[0] = kNoTime;
    t->GM.Innards[1] = static_cast<DWORD>(julianDay(t->year, t->month, t->day)) | zone;
    return 0;
  }
  long long localTicks = ((t->hour * 60LL + t->minute) * 60 + t->second) * 100 + t->hundredth;
  long long utcTicks = localTicks - offsetMinutes * kTicksPerMinute;
  if (timeOnly) {
    utcTicks = ((utcTicks % kTicksPerDay) + kTicksPerDay) % kTicksPerDay;
    t->GM.Innards[0] = static_cast<DWORD>(utcTicks);
    t->GM.Innards[1] = kNoDate | zone;
    return 0;
  }
  long long day = julianDay(t->year, t->month, t->day) + floorDiv(utcTicks, kTicksPerDay);
  t->GM.Innards[0] = static_cast<DWORD>(utcTicks - floorDiv(utcTicks, kTicksPerDay) * kTicksPerDay);
  t->GM.Innards[1] = static_cast<DWORD>(day) | zone;
  return 0;
}

BOOL TimeGMToLocal(TIME* t) {
  if (t == nullptr) return 1;
  DWORD ticks = t->GM.Innards[0];
  DWORD jd = t->GM.Innards[1] & kNoDate;
  t->zone = zoneOf(t->GM.Innards[1]);
  t->dst = dstOf(t->GM.Innards[1]) ? 1 : 0;
  long long offsetTicks = (t->zone + (t->dst ? 60 : 0)) * kTicksPerMinute;
  if (ticks != kNoTime && ticks >= kTicksPerDay) return 1;
  if (ticks == kNoTime) {
    if (jd == kNoDate) return 1;
    t->hour = t->minute = t->second = t->hundredth = -1;
    return fillDate(jd, *t) ? 0 : 1;
  }
  long long local = static_cast<long long>(ticks) + offsetTicks;
  if (jd == kNoDate) {
    t->year = t->month = t->day = t->weekday = 0;
    fillTime(((local % kTicksPerDay) + kTicksPerDay) % kTicksPerDay, *t);
    return 0;
  }
  long long dayShift = floorDiv(local, kTicksPerDay);
  if (!fillDate(static_cast<long long>(jd) + dayShift, *t)) return 1;
  fillTime(local - dayShift * kTicksPerDay, *t);
  return 0;
}

int TimeDateCompare(const TIMEDATE* a, const TIMEDATE* b) { return compareTimeDates(*a, *b); }

}  // extern "C"

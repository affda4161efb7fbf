#pragma once
// The bits of a TIMEDATE, and conversions for the rest of the stand-in.
//
//   Innards[0]  hundredths of a second since midnight UTC (0 .. 8639999), or
//               kNoTime for a date-only value
//   Innards[1]  bits 0-23  Julian day number of the UTC date, or kNoDate for a
//                          time-only value (a date-only value keeps its
//                          calendar date as written, unshifted)
//               bits 24-29 the writer's zone, in quarter hours (magnitude)
//               bit  30    the zone is east of UTC
//               bit  31    daylight saving (+1 hour) was in effect
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/notesapi/types.h"

namespace parvane::notesapi {

// Milliseconds keep the range of years 1 to 9999 (nanosecond time points do not).
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

inline constexpr DWORD kNoTime = 0xFFFFFFFF;
inline constexpr DWORD kNoDate = 0x00FFFFFF;
inline constexpr DWORD kTicksPerDay = 8640000;
inline constexpr DWORD kUnixEpochJulianDay = 2440588;

// A TIMEDATE of a UTC instant, carrying the given zone (minutes east of UTC,
// without daylight saving) and daylight flag.
TIMEDATE makeTimeDate(Instant utc, int zoneMinutes, bool dst);
// The current time in the current zone of the process.
TIMEDATE currentTimeDate();
// The UTC instant of a TIMEDATE with both date and time; nothing otherwise.
std::optional<Instant> timeDateInstant(const TIMEDATE& t);
// The UTC instant in hundredths of a second since 1970 (0 without an instant).
long long hundredthsSinceEpoch(const TIMEDATE& t);
// An order on TIMEDATEs by their UTC instant (the zone bits do not count).
int compareTimeDates(const TIMEDATE& a, const TIMEDATE& b);
// The zone of the process now: minutes east of UTC without daylight saving, and
// whether daylight saving is in effect.
void currentZone(int& zoneMinutes, bool& dst);

}  // namespace parvane::notesapi

#pragma once
// The local time zone (TZ, else /etc/localtime) at a given instant.
#include <chrono>

#include "platform/os/clock.h"

namespace parvane::os {

// The offset of local time from UTC at that instant, east positive, daylight
// saving included: +09:00 for Asia/Tokyo, +05:30 for Asia/Kolkata, -04:00 for
// America/New_York in July.
std::chrono::seconds LocalUtcOffset(TimePoint instant);

}  // namespace parvane::os

#include "platform/os/timezone.h"

#include <ctime>

namespace parvane::os {

std::chrono::seconds LocalUtcOffset(TimePoint instant) {
  // localtime_r does not read TZ again once the zone is loaded; tzset does,
  // so a zone changed since then applies. tm_gmtoff is the offset in force
  // at that instant.
  tzset();
  const std::time_t t = std::chrono::system_clock::to_time_t(instant);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::chrono::seconds(0);
  return std::chrono::seconds(local.tm_gmtoff);
}

}  // namespace parvane::os

#include "platform/os/timezone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace parvane::os;

namespace {

TimePoint utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

// Sets TZ for one test and puts the old value back.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
  }
  ~ZoneGuard() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace

// Each zone on both sides of its daylight-saving change (the seconds either
// side of the switch), half- and three-quarter-hour zones, and a POSIX rule.
TEST(LocalUtcOffset, FollowsTheZoneAtTheInstant) {
  using std::chrono::hours;
  using std::chrono::minutes;
  struct Case {
    const char* zone;
    TimePoint at;
    std::chrono::seconds expected;
  } cases[] = {
      {"Asia/Tokyo", utc(2026, 7, 1, 0, 0, 0), hours(9)},
      {"Asia/Kolkata", utc(2026, 1, 15, 12, 0, 0), hours(5) + minutes(30)},
      {"Asia/Kolkata", utc(2026, 7, 15, 12, 0, 0), hours(5) + minutes(30)},
      {"Asia/Kathmandu", utc(2026, 7, 15, 12, 0, 0), hours(5) + minutes(45)},
      // New York: daylight saving from 2026-03-08 07:00 UTC to 2026-11-01 06:00 UTC.
      {"America/New_York", utc(2026, 3, 8, 6, 59, 59), -hours(5)},
      {"America/New_York", utc(2026, 3, 8, 7, 0, 0), -hours(4)},
      {"America/New_York", utc(2026, 11, 1, 5, 59, 59), -hours(4)},
      {"America/New_York", utc(2026, 11, 1, 6, 0, 0), -hours(5)},
      // Adelaide, southern summer: +10:30 until 2026-04-04 16:30 UTC, then +9:30.
      {"Australia/Adelaide", utc(2026, 1, 10, 0, 0, 0), hours(10) + minutes(30)},
      {"Australia/Adelaide", utc(2026, 4, 4, 16, 29, 59), hours(10) + minutes(30)},
      {"Australia/Adelaide", utc(2026, 4, 4, 16, 30, 0), hours(9) + minutes(30)},
      {"UTC", utc(2026, 7, 1, 0, 0, 0), hours(0)},
      {"JST-9", utc(2026, 7, 1, 0, 0, 0), hours(9)},
  };
  for (const auto& c : cases) {
    ZoneGuard zone(c.zone);
    EXPECT_EQ(LocalUtcOffset(c.at).count(), c.expected.count()) << c.zone;
  }
}

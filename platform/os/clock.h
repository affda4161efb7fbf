#pragma once
// "Now" for the whole system comes from here, so tests can fix the date.
#include <chrono>
#include <functional>

namespace parvane::os {

using TimePoint = std::chrono::system_clock::time_point;

TimePoint now();

// Replaces the clock until the returned guard is destroyed (tests only).
class ClockOverride {
 public:
  explicit ClockOverride(std::function<TimePoint()> source);
  explicit ClockOverride(TimePoint fixed);
  ~ClockOverride();
  ClockOverride(const ClockOverride&) = delete;
  ClockOverride& operator=(const ClockOverride&) = delete;

 private:
  std::function<TimePoint()> previous_;
};

}  // namespace parvane::os

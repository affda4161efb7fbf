/*
 * Returns the system time unless a source has been installed to replace it. One mutex guards that
 * shared source, and each override keeps the source it replaced, so nested overrides must end in
 * reverse order.
 */
#include "platform/os/clock.h"

#include <mutex>

namespace parvane::os {
namespace {

std::mutex& clockMutex() {
  static std::mutex m;
  return m;
}
std::function<TimePoint()>& clockSource() {
  static std::function<TimePoint()> source;
  return source;
}

}  // namespace

TimePoint now() {
  std::lock_guard lock(clockMutex());
  // The source runs under the lock, so it must not call now() itself.
  return clockSource() ? clockSource()() : std::chrono::system_clock::now();
}

ClockOverride::ClockOverride(std::function<TimePoint()> source) {
  std::lock_guard lock(clockMutex());
  previous_ = std::move(clockSource());
  clockSource() = std::move(source);
}

ClockOverride::ClockOverride(TimePoint fixed) : ClockOverride([fixed] { return fixed; }) {}

ClockOverride::~ClockOverride() {
  std::lock_guard lock(clockMutex());
  clockSource() = std::move(previous_);
}

}  // namespace parvane::os

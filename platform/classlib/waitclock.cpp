/*
 * Implements waiting twice: once on the machine's steady clock and the standard thread calls, and
 * once as a simulation whose time is a plain counter. In the simulation sleeps, event waits and
 * yields all go through record, which logs the wait and moves the counter under one lock. The
 * readers and Advance take the same lock, so threads can share one test clock.
 */
#include "platform/classlib/waitclock.h"

#include <chrono>
#include <thread>

namespace parvane::classlib {

namespace {

class SteadyClock : public TWaitableClock {
 public:
  std::uint64_t NowMs() override {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  TWaitResult WaitFor(TEvent& event, std::uint32_t timeoutMs) override { return event.WaitFor(timeoutMs); }
  void Sleep(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void Yield() override { std::this_thread::yield(); }
};

}  // namespace

TWaitableClock& SystemWaitableClock() {
  static SteadyClock clock;
  return clock;
}

std::uint64_t TTestClock::NowMs() {
  std::lock_guard lock(mutex_);
  return now_;
}

TWaitResult TTestClock::WaitFor(TEvent& event, std::uint32_t timeoutMs) {
  // A time-out of 0 polls the event instead of waiting; the time the caller asked for is still
  // what gets recorded.
  if (event.WaitFor(0) == TWaitResult::wrSignaled) {
    record(Kind::EventWait, timeoutMs, false);
    return TWaitResult::wrSignaled;
  }
  // INFINITE is a marker, not a length, so it must not be added to now_.
  record(Kind::EventWait, timeoutMs, timeoutMs != INFINITE);
  // An endless wait on an event nobody sets would never end; here it returns
  // so that a test sees it recorded instead of hanging.
  return timeoutMs == INFINITE ? TWaitResult::wrSignaled : TWaitResult::wrTimeout;
}

void TTestClock::Sleep(std::uint32_t ms) { record(Kind::Sleep, ms, true); }

void TTestClock::Yield() {
  record(Kind::Yield, 0, false);
  std::this_thread::yield();
}

void TTestClock::Advance(std::uint64_t ms) {
  std::lock_guard lock(mutex_);
  now_ += ms;
}

std::vector<TTestClock::Wait> TTestClock::Waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

void TTestClock::ClearWaits() {
  std::lock_guard lock(mutex_);
  waits_.clear();
}

// Locks mutex_ itself; the mutex is not recursive, so a caller must not already hold it.
void TTestClock::record(Kind kind, std::uint32_t ms, bool elapse) {
  std::lock_guard lock(mutex_);
  waits_.push_back({kind, ms});
  if (elapse) now_ += ms;
}

}  // namespace parvane::classlib

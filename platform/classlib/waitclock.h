#pragma once
// A monotonic clock that threads wait on: the time in milliseconds, a wait on
// an event with a time-out, a sleep and a yield of the processor. Code that
// paces itself (an animation) takes one of these, so a test can hand it a
// clock that records every wait and returns at once.
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/classlib/thread.h"

namespace parvane::classlib {

class TWaitableClock {
 public:
  virtual ~TWaitableClock() = default;
  // Milliseconds since some fixed point; never goes back.
  virtual std::uint64_t NowMs() = 0;
  // Waits until the event is set or timeoutMs has passed (INFINITE: no limit).
  virtual TWaitResult WaitFor(TEvent& event, std::uint32_t timeoutMs) = 0;
  virtual void Sleep(std::uint32_t ms) = 0;
  virtual void Yield() = 0;
};

// The steady clock of the machine; one object serves the whole process.
TWaitableClock& SystemWaitableClock();

// A clock for tests: time stands still except that every sleep and every
// event wait that times out moves it forward by its length. Waits return at
// once; an event that is already set ends its wait as signalled without
// moving the time, and so does an endless wait (which would otherwise hang).
class TTestClock : public TWaitableClock {
 public:
  enum class Kind { Sleep, EventWait, Yield };
  struct Wait {
    Kind What;
    std::uint32_t Ms;  // as asked: 0 for a yield, INFINITE for an endless event wait
    bool operator==(const Wait&) const = default;
  };

  std::uint64_t NowMs() override;
  TWaitResult WaitFor(TEvent& event, std::uint32_t timeoutMs) override;
  void Sleep(std::uint32_t ms) override;
  void Yield() override;

  // Moves the time forward without recording a wait (work that took time).
  void Advance(std::uint64_t ms);
  std::vector<Wait> Waits() const;
  void ClearWaits();

 private:
  void record(Kind kind, std::uint32_t ms, bool elapse);

  mutable std::mutex mutex_;
  std::uint64_t now_ = 0;
  std::vector<Wait> waits_;
};

}  // namespace parvane::classlib

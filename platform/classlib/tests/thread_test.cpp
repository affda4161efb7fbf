/*
 * Checks how worker threads hand calls to the main thread, how they start, end and pass errors
 * back, and how events release waiters. The thread running the tests is the main thread: calls
 * queued by Synchronize run while it sits in WaitFor or in a TThread destructor, and the worker
 * stays blocked until its call is done. The short sleeps only make the intended interleaving
 * likely.
 */
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/classlib/thread.h"

using namespace parvane::classlib;
using namespace std::chrono_literals;

namespace {

TEST(Thread, TestsRunOnTheMainThread) {
  EXPECT_TRUE(IsMainThread());
  bool inside = true;
  std::thread([&] { inside = IsMainThread(); }).join();
  EXPECT_FALSE(inside);
}

TEST(Thread, SynchronizeWhileTheMainThreadWaitsForTheEnd) {
  bool ranOnMain = false;
  // The final false starts the thread at once; left out, the thread is created suspended.
  TThread worker(
      [&](TThread& self) {
        std::this_thread::sleep_for(10ms);  // let the main thread reach its wait first
        Synchronize([&] { ranOnMain = IsMainThread(); });
        self.SetReturnValue(7);
      },
      false);
  // WaitFor has to run queued calls while it waits. Otherwise the worker would wait for the main
  // thread and the main thread for the worker.
  EXPECT_EQ(worker.WaitFor(), 7);
  EXPECT_TRUE(ranOnMain);
  EXPECT_TRUE(worker.Finished());
}

TEST(Thread, FreeingAThreadThatSynchronizesOnItsWayOutDoesNotBlock) {
  std::atomic<int> calls{0};
  {
    TThread worker(
        [&](TThread& self) {
          while (!self.Terminated()) std::this_thread::sleep_for(1ms);
          // Adds 1 on the main thread and 100 elsewhere, so a total of 1 proves one call, made on
          // the right thread.
          Synchronize([&] { calls += IsMainThread() ? 1 : 100; });
        },
        false);
    std::this_thread::sleep_for(5ms);
  }  // the destructor terminates, runs the queued call and waits
  EXPECT_EQ(calls, 1);
}

TEST(Thread, ManyWorkersShareTheQueue) {
  int counter = 0;  // touched only on the main thread, so no lock
  std::vector<std::unique_ptr<TThread>> workers;
  for (int w = 0; w < 6; ++w) {
    workers.push_back(std::make_unique<TThread>([&](TThread&) {
      for (int i = 0; i < 50; ++i) Synchronize([&] { ++counter; });
    }));
  }
  for (auto& worker : workers) worker->Resume();
  // While one worker is waited for, the others keep queueing calls. Six workers with 50 calls each
  // give 300.
  for (auto& worker : workers) worker->WaitFor();
  EXPECT_EQ(counter, 300);
}

TEST(Thread, ExceptionsTravelBack) {
  std::string seen;
  TThread worker(
      [&](TThread&) {
        try {
          // Thrown on the main thread but raised again from Synchronize in the worker, with its
          // type and message kept.
          Synchronize([] { throw EConvertError(std::string("bad value")); });
        } catch (const EConvertError& e) {
          seen = e.message();
        }
        throw std::runtime_error("body failed");
      },
      false);
  worker.WaitFor();
  EXPECT_EQ(seen, "bad value");
  // An assertion, because rethrowing a null exception pointer is undefined.
  ASSERT_TRUE(worker.FatalException());
  EXPECT_THROW(std::rethrow_exception(worker.FatalException()), std::runtime_error);
}

TEST(Thread, CreatedSuspendedAndNeverStarted) {
  bool ran = false;
  {
    TThread idle([&](TThread&) { ran = true; });
    EXPECT_TRUE(idle.Suspended());
    // A thread that was never started cannot end, so waiting is refused instead of blocking
    // forever.
    EXPECT_THROW(idle.WaitFor(), EThread);
  }
  EXPECT_FALSE(ran);  // freeing does not start it

  TThread later([&](TThread& self) { self.SetReturnValue(self.Terminated() ? 2 : 1); });
  later.Resume();
  later.Resume();  // a second start does nothing
  EXPECT_FALSE(later.Suspended());
  EXPECT_EQ(later.WaitFor(), 1);
  EXPECT_EQ(later.WaitFor(), 1);  // waiting again returns at once
}

TEST(Thread, WaitingFromAnotherThreadAndFromItself) {
  TEvent go;
  TThread worker([&](TThread& self) {
    // Holds the worker until the second waiter has been created.
    go.WaitFor();
    EXPECT_THROW(self.WaitFor(), EThread);
    self.SetReturnValue(5);
  });
  worker.Resume();
  int seen = 0;
  std::thread other([&] { seen = worker.WaitFor(); });
  go.SetEvent();
  // A plain join runs no queued calls, so the worker body here must not use Synchronize.
  other.join();
  EXPECT_EQ(seen, 5);
}

TEST(Thread, WakeHookHearsOfQueuedCalls) {
  std::atomic<int> wakes{0};
  SetWakeMainThread([&] { ++wakes; });
  TThread worker([](TThread&) { Synchronize([] {}); }, false);
  worker.WaitFor();
  // The hook refers to a local counter and has to be removed before the test returns.
  SetWakeMainThread({});
  EXPECT_EQ(wakes, 1);
  EXPECT_FALSE(RunSynchronizedCalls());  // nothing left over
}

TEST(Event, AutoResetLetsOneWaiterThroughPerSignal) {
  TEvent event;
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      // The timeout lets the joins below finish even if a signal is lost.
      if (event.WaitFor(2000) == TWaitResult::wrSignaled) ++through;
    });
  }
  event.SetEvent();
  for (int i = 0; i < 200 && through < 1; ++i) std::this_thread::sleep_for(1ms);
  // Gives a second waiter time to slip through, which would show that one signal released more
  // than one.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(through, 1);
  // Setting an event that is already set adds nothing, so signal once per waiter.
  event.SetEvent();
  for (int i = 0; i < 200 && through < 2; ++i) std::this_thread::sleep_for(1ms);
  event.SetEvent();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(through, 3);
  EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout);  // cleared by the last waiter
}

TEST(Event, ManualResetStaysSetAndTimeoutsExpire) {
  // The first argument keeps the event set after a wait, and the second gives its initial state.
  TEvent event(true, false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(event.WaitFor(30), TWaitResult::wrTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  event.SetEvent();
  EXPECT_EQ(event.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(event.WaitFor(), TWaitResult::wrSignaled);
  event.ResetEvent();
  EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout);
  TEvent initiallySet(false, true);
  // With automatic reset the first wait uses up the initial signal, so the second one times out.
  EXPECT_EQ(initiallySet.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(initiallySet.WaitFor(0), TWaitResult::wrTimeout);
}

}  // namespace

#pragma once
// Threads of the class library: a thread object that is created suspended and
// started once, with a terminate flag and a wait for its end; an event; and the
// main-thread queue through which a thread has a call run on the main thread.
//
// The main thread is the thread that loaded this library (the one running
// main()). While the main thread waits for a thread to end it keeps running the
// queued calls, so a thread that Synchronizes on its way out never deadlocks
// against the main thread waiting for it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/classlib/exception.h"

namespace parvane::classlib {

PARVANE_DECLARE_EXCEPTION(EThread, Exception);

bool IsMainThread();

// Runs call on the main thread and returns when it has run; an exception it
// raises is raised again in the caller. Called on the main thread it runs at
// once. The main thread runs queued calls in RunSynchronizedCalls, which the
// UI's message processing and the waits below call.
void Synchronize(const std::function<void()>& call);

// Main thread only (elsewhere it does nothing and returns false): runs every
// call queued so far; true when there was one.
bool RunSynchronizedCalls();

// Called (on the queuing thread) whenever a call is queued, so that an event
// loop can schedule RunSynchronizedCalls. Replaces the previous hook; an empty
// function removes it.
void SetWakeMainThread(std::function<void()> wake);

class TThread {
 public:
  // The body runs on the new thread once Resume is called; it should look at
  // Terminated() now and then. An exception it raises ends the thread and is
  // kept as FatalException().
  using Body = std::function<void(TThread& self)>;

  explicit TThread(Body body, bool createSuspended = true);
  // Tells the thread to end and waits for it (running queued calls when on the
  // main thread). A thread that was never started is not started.
  ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts a suspended thread; does nothing once it has started.
  void Resume();
  // Sets the terminate flag; the body decides when to stop.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  bool Suspended() const;
  bool Finished() const { return finished_; }

  // Waits until the body has returned and gives the return value. Raises
  // EThread for a thread that was never started or when a thread waits for
  // itself.
  int WaitFor();

  int ReturnValue() const { return returnValue_; }
  void SetReturnValue(int value) { returnValue_ = value; }
  std::exception_ptr FatalException() const { return fatalException_; }

 private:
  friend int WaitForThreadEnd(TThread& thread);
  void run();

  Body body_;
  std::thread thread_;
  mutable std::mutex startMutex_;
  bool started_ = false;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int> returnValue_{0};
  std::exception_ptr fatalException_;
};

// Waits for the thread's end and returns its return value. On the main thread
// queued calls keep running meanwhile.
int WaitForThreadEnd(TThread& thread);

enum class TWaitResult { wrSignaled, wrTimeout };
inline constexpr std::uint32_t INFINITE = 0xFFFFFFFF;

// An event that threads wait for. An auto-reset event lets exactly one waiter
// through per SetEvent and clears itself; a manual-reset one stays set until
// ResetEvent.
class TEvent {
 public:
  explicit TEvent(bool manualReset = false, bool initialState = false)
      : manualReset_(manualReset), signaled_(initialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  TWaitResult WaitFor(std::uint32_t timeoutMs = INFINITE);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const bool manualReset_;
  bool signaled_;
};

}  // namespace parvane::classlib

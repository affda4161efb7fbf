/*
 * Work for the main thread travels as pointers to records on the waiting callers' stacks:
 * Synchronize queues one, calls the wake hook and blocks until RunSynchronizedCalls has run it and
 * marked it done. Thread objects report their end through the same mutex and condition variable,
 * so the main thread can serve calls while it waits for a thread. A thread's own startMutex_
 * guards its start and join. TEvent stands apart, with a mutex and condition variable of its own.
 */
#include "platform/classlib/thread.h"

#include <chrono>
#include <deque>

namespace parvane::classlib {

namespace {

// Dynamic initialisation runs on the thread that starts the program.
const std::thread::id kMainThreadId = std::this_thread::get_id();

struct QueuedCall {
  const std::function<void()>* call;
  std::exception_ptr error;
  bool done = false;
};

// One queue for the process. Its condition variable also reports finished
// threads, so the main thread can wait for "a call to run or the thread to
// end" in one place.
struct MainThreadQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<QueuedCall*> calls;
  std::function<void()> wake;

  static MainThreadQueue& instance() {
    static MainThreadQueue queue;
    return queue;
  }
};

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == kMainThreadId; }

void Synchronize(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  auto& queue = MainThreadQueue::instance();
  // The queue keeps a pointer to this local, so the function must not return before done is set.
  QueuedCall item{&call, nullptr};
  std::function<void()> wake;
  {
    std::lock_guard lock(queue.mutex);
    queue.calls.push_back(&item);
    // Copied so that the hook runs without the mutex; a hook that locks the queue itself would
    // otherwise deadlock.
    wake = queue.wake;
  }
  queue.changed.notify_all();
  if (wake) wake();
  {
    std::unique_lock lock(queue.mutex);
    queue.changed.wait(lock, [&] { return item.done; });
  }
  if (item.error) std::rethrow_exception(item.error);
}

bool RunSynchronizedCalls() {
  if (!IsMainThread()) return false;
  auto& queue = MainThreadQueue::instance();
  std::deque<QueuedCall*> batch;
  {
    std::lock_guard lock(queue.mutex);
    // Taking the whole queue leaves the mutex free while calls run; a call queued meanwhile waits
    // for the next round.
    batch.swap(queue.calls);
  }
  for (QueuedCall* item : batch) {
    std::exception_ptr error;
    try {
      (*item->call)();
    } catch (...) {
      error = std::current_exception();
    }
    {
      // The caller's stack frame holds item: nothing touches it after done.
      std::lock_guard lock(queue.mutex);
      item->error = error;
      item->done = true;
    }
    // Waiters on this variable have different conditions, so waking just one could pick the wrong
    // thread.
    queue.changed.notify_all();
  }
  return !batch.empty();
}

void SetWakeMainThread(std::function<void()> wake) {
  auto& queue = MainThreadQueue::instance();
  std::lock_guard lock(queue.mutex);
  queue.wake = std::move(wake);
}

// ---- TThread ----

TThread::TThread(Body body, bool createSuspended) : body_(std::move(body)) {
  if (!createSuspended) Resume();
}

TThread::~TThread() {
  // This only sets the flag: a started body that ignores it keeps the destructor waiting.
  Terminate();
  {
    std::lock_guard lock(startMutex_);
    if (!started_ || !thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      // Freed from its own body: nobody can wait for it any more.
      thread_.detach();
      return;
    }
  }
  WaitForThreadEnd(*this);
}

void TThread::Resume() {
  std::lock_guard lock(startMutex_);
  if (started_) return;
  started_ = true;
  thread_ = std::thread(&TThread::run, this);
}

bool TThread::Suspended() const {
  std::lock_guard lock(startMutex_);
  return !started_;
}

void TThread::run() {
  try {
    body_(*this);
  } catch (...) {
    // An exception leaving a std::thread function would end the program. It is stored before
    // finished_ is set, so a waiter that saw the end can read it.
    fatalException_ = std::current_exception();
  }
  auto& queue = MainThreadQueue::instance();
  {
    // Without the mutex the change could fall between a waiter's test and its sleep, and the
    // wake-up would be lost.
    std::lock_guard lock(queue.mutex);
    finished_ = true;
  }
  queue.changed.notify_all();
}

int TThread::WaitFor() { return WaitForThreadEnd(*this); }

int WaitForThreadEnd(TThread& thread) {
  {
    std::lock_guard lock(thread.startMutex_);
    if (!thread.started_) throw EThread(std::string("Cannot wait for a thread that was never started"));
    if (thread.thread_.get_id() == std::this_thread::get_id()) {
      throw EThread(std::string("A thread cannot wait for itself"));
    }
  }
  auto& queue = MainThreadQueue::instance();
  const bool mainThread = IsMainThread();
  for (;;) {
    if (mainThread) RunSynchronizedCalls();
    // Locked after the queued calls have run, because RunSynchronizedCalls takes the same
    // non-recursive mutex.
    std::unique_lock lock(queue.mutex);
    queue.changed.wait(lock, [&] { return thread.finished_ || (mainThread && !queue.calls.empty()); });
    if (thread.finished_) break;
  }
  {
    std::lock_guard lock(thread.startMutex_);
    // With several waiters the first one joins and the others find the thread no longer joinable.
    if (thread.thread_.joinable()) thread.thread_.join();
  }
  return thread.returnValue_;
}

// ---- TEvent ----

void TEvent::SetEvent() {
  {
    std::lock_guard lock(mutex_);
    signaled_ = true;
  }
  if (manualReset_) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void TEvent::ResetEvent() {
  std::lock_guard lock(mutex_);
  signaled_ = false;
}

TWaitResult TEvent::WaitFor(std::uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  const auto ready = [&] { return signaled_; };
  // A timeout of 0 tests the flag and returns; INFINITE taken as a count would end after about
  // 49.7 days.
  if (timeoutMs == INFINITE) {
    changed_.wait(lock, ready);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return TWaitResult::wrTimeout;
  }
  // Cleared under the lock, so a second waiter finds the flag down again. Two SetEvent calls
  // before a wait let one wait through, not two.
  if (!manualReset_) signaled_ = false;
  return TWaitResult::wrSignaled;
}

}  // namespace parvane::classlib

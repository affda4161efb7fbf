/*
 * Keeps one process-wide handler behind a mutex and passes exceptions to it, or prints them to
 * stderr when none is set or the handler itself throws.
 */
#include "platform/classlib/apperror.h"

#include <cstdio>
#include <mutex>

namespace parvane::classlib {

namespace {

std::mutex handlerMutex;
TApplicationExceptionHandler& installedHandler() {
  static TApplicationExceptionHandler handler;
  return handler;
}

void reportToStderr(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "unknown exception\n");
  }
}

}  // namespace

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
  std::lock_guard lock(handlerMutex);
  TApplicationExceptionHandler previous = std::move(installedHandler());
  installedHandler() = std::move(handler);
  return previous;
}

void HandleApplicationException(std::exception_ptr error) noexcept {
  // The handler is copied under the lock but called after its release, so it may itself install
  // another handler without a deadlock.
  TApplicationExceptionHandler handler;
  {
    std::lock_guard lock(handlerMutex);
    handler = installedHandler();
  }
  try {
    if (handler) {
      handler(error);
    } else {
      reportToStderr(error);
    }
  } catch (...) {
    reportToStderr(std::current_exception());
  }
}

}  // namespace parvane::classlib

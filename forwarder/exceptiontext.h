#pragma once
// The text of an exception as the run's log and report carry it: CP932.
// The system's own exceptions hold CP932 already; what() of any exception is
// UTF-8 and is turned back, so a Japanese message never reaches a CP932 log or
// a Shift_JIS report as UTF-8 bytes.
#include <exception>
#include <string>

#include "platform/classlib/exception.h"
#include "platform/text/cp932.h"

namespace parvane::forwarder {

inline std::string ExceptionText(const std::exception& e) {
  if (const auto* own = dynamic_cast<const classlib::Exception*>(&e)) return own->message();
  return text::utf8ToCp932(e.what());
}

}  // namespace parvane::forwarder

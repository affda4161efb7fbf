// Shared by the table tests: what a failing action says.
#pragma once

#include <functional>
#include <string>

#include "platform/classlib/exception.h"

namespace parvane::memtable {

// The message of the class-library exception the action raises, or
// "(no exception)" when it raises none.
inline std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const classlib::Exception& e) {
    return e.message();
  }
  return "(no exception)";
}

}  // namespace parvane::memtable

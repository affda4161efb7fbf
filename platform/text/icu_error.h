/*
 * Turns a failing ICU status into a std::runtime_error naming the step; warnings pass.
 */
#pragma once
#include <unicode/utypes.h>

#include <stdexcept>
#include <string>

namespace parvane::text {

inline void checkIcu(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
  }
}

}  // namespace parvane::text

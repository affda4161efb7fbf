#pragma once
// How a fuzz target whose harness names a broken promise stops: it says
// which promise and aborts, so the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace parvane::fuzzing {

inline int StopOn(const std::string& problem) {
  if (problem.empty()) return 0;
  std::fprintf(stderr, "%s\n", problem.c_str());
  std::abort();
}

}  // namespace parvane::fuzzing

// Mail files of arbitrary bytes handed to the send mode, up to the first
// Notes call (fuzz/sendmode_harness.h says what must hold).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/sendmode_harness.h"
#include "fuzz/stopon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parvane::fuzzing;
  return StopOn(SendModeProblem(std::string_view(reinterpret_cast<const char*>(data), size)));
}

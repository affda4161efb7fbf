// Attachments as the mail writer makes them, from arbitrary names and
// contents (fuzz/base64part_harness.h says what must hold).
#include <cstddef>
#include <cstdint>

#include "fuzz/base64part_harness.h"
#include "fuzz/stopon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parvane::fuzzing;
  return StopOn(Base64PartProblem(data, size));
}

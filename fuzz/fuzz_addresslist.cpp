// Address lists of arbitrary text through both readers and back through the
// writer (fuzz/addresslist_harness.h says what must hold).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/addresslist_harness.h"
#include "fuzz/stopon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parvane::fuzzing;
  return StopOn(AddressListProblem(std::string_view(reinterpret_cast<const char*>(data), size)));
}

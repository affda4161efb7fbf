// Mail files of arbitrary bytes as nsfstub import-eml reads them
// (fuzz/importeml_harness.h says what must hold).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/importeml_harness.h"
#include "fuzz/stopon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parvane::fuzzing;
  return StopOn(ImportEmlProblem(std::string_view(reinterpret_cast<const char*>(data), size)));
}

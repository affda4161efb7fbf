// Any script text ends in a result or one of the interpreter's errors: never a
// crash, a hang (the steps are bounded) or another kind of exception.
#include <cstddef>
#include <cstdint>

#include "fuzz/script_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  parvane::script::fuzzing::runScriptBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

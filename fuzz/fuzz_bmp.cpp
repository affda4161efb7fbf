// The BMP loader (class-library reader and the fallback parser) over arbitrary bytes.
#include "fuzz/loader_harness.h"
#include "pictures/bmploader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  parvane::pictures::TBMPLoader loader;
  loader.PixelBudget = 1 << 20;  // keeps each run fast; the budget check itself is unit-tested
  return RunLoader(loader, "BMP", data, size);
}

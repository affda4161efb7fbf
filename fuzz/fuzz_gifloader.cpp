// The GIF loader, from the bytes to the bitmap the forwarding engine receives.
#include "fuzz/loader_harness.h"
#include "pictures/gifloader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  parvane::pictures::TGIFLoader loader;
  loader.PixelBudget = 1 << 20;  // keeps each run fast; the budget check itself is unit-tested
  return RunLoader(loader, "GIF", data, size);
}

// The JPEG loader over arbitrary bytes: libjpeg's errors must come back as EJPEG.
#include "fuzz/loader_harness.h"
#include "pictures/jpegloader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  parvane::pictures::TJPEGLoader loader;
  loader.PixelBudget = 1 << 20;  // keeps each run fast; the budget check itself is unit-tested
  return RunLoader(loader, "JPG", data, size);
}

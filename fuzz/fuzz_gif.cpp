// Reading a GIF and rendering frame 0 from arbitrary bytes: only the reader's
// own exceptions may escape, and nothing may crash or leak.
#include <cstddef>
#include <cstdint>

#include "pictures/gifmodel.h"
#include "platform/classlib/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  parvane::classlib::TMemoryStream stream;
  stream.WriteBuffer(data, size);
  stream.SetPosition(0);
  parvane::pictures::TGIFImage image;
  image.PixelBudget = 1 << 20;  // keeps each run fast; the budget check itself is unit-tested
  try {
    image.LoadFromStream(stream);
    parvane::pictures::RenderFirstFrame(image);
  } catch (const parvane::pictures::GIFException&) {
  }
  return 0;
}

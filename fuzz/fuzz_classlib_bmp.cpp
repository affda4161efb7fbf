// The class library's bitmap reading BMP data from arbitrary bytes: only its
// own exception may escape, and a bitmap that loads must survive being
// written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/classlib/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parvane::classlib;
  TMemoryStream in;
  in.WriteBuffer(data, size);
  in.SetPosition(0);
  TBitmap bitmap;
  try {
    bitmap.LoadFromStream(in);
  } catch (const EInvalidGraphic&) {
    return 0;
  }
  TMemoryStream out;
  bitmap.SaveToStream(out);
  out.SetPosition(0);
  TBitmap again;
  again.LoadFromStream(out);
  if (again.Width() != bitmap.Width() || again.Height() != bitmap.Height() ||
      again.PixelFormat() != bitmap.PixelFormat())
    std::abort();
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x)
      if (again.GetPixel(x, y) != bitmap.GetPixel(x, y)) std::abort();
  return 0;
}

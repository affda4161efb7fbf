// Reading a PNG from arbitrary bytes: only the reader's own exceptions may
// escape. A picture that loads must survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pictures/memstream.h"
#include "pictures/pngloader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parvane::pictures;
  TPNGLoader& loader = PNGLoader();
  loader.PixelBudget = 1 << 20;  // keeps each run fast; the budget check itself is unit-tested
  loader.KeepAlpha = size > 0 && (data[size - 1] & 1);
  TMemStream in;
  in.Write(data, static_cast<int>(size));
  in.Seek(0);
  TLinearBitmap bitmap;
  try {
    loader.LoadFromStream(in, "PNG", bitmap);
  } catch (const parvane::classlib::Exception&) {
    return 0;
  }
  loader.Reset();
  loader.BitDepth = 0;
  TMemStream out;
  loader.SaveToStream(out, "PNG", bitmap);
  out.Seek(0);
  TLinearBitmap again;
  loader.LoadFromStream(out, "PNG", again);
  if (again.Size() != bitmap.Size() || std::memcmp(again.Map(), bitmap.Map(), bitmap.Size()) != 0) std::abort();
  return 0;
}

// A GIF read from arbitrary bytes, optimised or not, is written again (by either encoder) and read
// back by giflib and by our reader: both must see the pixels, bounds and
// colour tables that were written. The writer may refuse an image only with
// GIFException, before writing anything.
#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pictures/gifmodel.h"
#include "pictures/tests/giflib_judge.h"
#include "platform/classlib/stream.h"

using namespace parvane::pictures;
using parvane::classlib::TMemoryStream;

namespace {

void check(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "round trip differs (fuzz_gifroundtrip.cpp:%d)\n", line);
  std::abort();
}
#define CHECK(x) check((x), __LINE__)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TMemoryStream input;
  input.WriteBuffer(data + 1, size - 1);
  input.SetPosition(0);
  TGIFImage image;
  image.PixelBudget = 1 << 18;  // keeps each run fast
  try {
    image.LoadFromStream(input);
  } catch (const GIFException&) {
    return 0;
  }
  image.CompressKind = data[0] & 1;
  // Half the runs go through the frame optimiser first.
  if (data[0] & 2) image.Compact(31);
  TMemoryStream written;
  try {
    image.SaveToStream(written);
  } catch (const GIFException&) {
    CHECK(written.Size() == 0);
    return 0;
  }
  const std::string bytes(written.View());
  std::vector<const TGIFSubImage*> drawn;
  for (const auto& f : image.Frames)
    if (!f->IsEmpty()) drawn.push_back(f.get());

  // giflib refuses a GIF without any image; our reader is then the only judge.
  giftest::JudgedGif judged;
  CHECK(drawn.empty() || giftest::giflibSlurp(bytes, judged));
  CHECK(judged.frames.size() == drawn.size());
  CHECK(drawn.empty() ||
        (judged.screenWidth == image.WrittenScreenWidth() && judged.screenHeight == image.WrittenScreenHeight()));

  TMemoryStream again;
  again.WriteBuffer(bytes);
  again.SetPosition(0);
  TGIFImage reread;
  reread.LoadFromStream(again);
  std::vector<const TGIFSubImage*> rereadDrawn;
  for (const auto& f : reread.Frames)
    if (!f->IsEmpty()) rereadDrawn.push_back(f.get());
  CHECK(rereadDrawn.size() == drawn.size());

  for (size_t i = 0; i < drawn.size(); ++i) {
    const TGIFSubImage& f = *drawn[i];
    const giftest::JudgedFrame& g = judged.frames[i];
    CHECK(g.left == f.Left() && g.top == f.Top() && g.width == f.Width() && g.height == f.Height());
    CHECK(g.pixels == f.Pixels);
    CHECK(rereadDrawn[i]->Pixels == f.Pixels);
    const TGIFColorMap& colors = f.ActiveColors();
    CHECK(g.colors.size() >= static_cast<size_t>(colors.EntryCount()));
    for (int c = 0; c < colors.EntryCount(); ++c) {
      CHECK(g.colors[c].Red == colors.Entries[c].Red && g.colors[c].Green == colors.Entries[c].Green &&
            g.colors[c].Blue == colors.Entries[c].Blue);
    }
  }
  return 0;
}

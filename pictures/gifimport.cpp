#include "pictures/gifimport.h"

#include <algorithm>
#include <array>

#include "pictures/colorreduction.h"
#include "pictures/gifloader.h"
#include "pictures/veltstream.h"

namespace parvane::pictures {
namespace {

[[noreturn]] void RaiseGIFError(const char* message) { throw GIFException(std::string(message)); }

TGIFSubImage& NewFrame(TGIFImage& image, int width, int height) {
  image.Reset();
  auto owned = std::make_unique<TGIFSubImage>(image);
  TGIFSubImage& frame = *owned;
  image.AddFrame(std::move(owned));
  frame.ChangeBounds(0, 0, width, height);
  return frame;
}

// Indexes stay; the table ends at the highest index in use (a table cut at
// its last non-black entry would leave pixels that name black entries beyond
// it outside the table).
void AssignIndexed(TGIFImage& image, const TLinearBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  int highest = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    highest = std::max<int>(highest, *std::max_element(row, row + w));
  }
  const int used = std::max(highest + 1, 2);
  const int entries = used <= 2 ? 2 : used <= 16 ? 16 : 256;
  TGIFSubImage& frame = NewFrame(image, w, h);
  const uint8_t* bgr = bitmap.Palette();
  frame.LocalColors.Entries.resize(static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i)
    frame.LocalColors.Entries[i] = bgr ? TGIFColor{bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]}
                                       : TGIFColor{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
  for (int y = 0; y < h; ++y) std::copy_n(bitmap.ScanLine(y), w, frame.RowAt(y));
}

// Colours in order of first appearance, found through a cache of the 8 met last.
void AssignTrueColor(TGIFImage& image, const TLinearBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height(), step = bitmap.PixelSize();
  TGIFSubImage& frame = NewFrame(image, w, h);
  struct Slot {
    TGIFColor color;
    int index = -1;
  };
  std::array<Slot, 8> cache{};
  int last = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = bitmap.ScanLine(y);
    uint8_t* out = frame.RowAt(y);
    for (int x = 0; x < w; ++x, p += step) {
      const TGIFColor c{p[2], p[1], p[0]};
      int found = -1;
      for (int k = 0; k < 8 && found < 0; ++k) {
        const Slot& s = cache[(last - k + 8) % 8];
        if (s.index < 0) break;
        if (s.color == c) found = s.index;
      }
      if (found < 0) {
        found = frame.LocalColors.AppendUnique(c);
        last = (last + 1) % 8;
        cache[last] = {c, found};
      }
      out[x] = static_cast<uint8_t>(found);
    }
  }
}

}  // namespace

void AssignLinearBitmap(TGIFImage& image, const TLinearBitmap& bitmap, int reduceMethod, int ditherKind) {
  if (!bitmap.Present() || bitmap.Width() <= 0 || bitmap.Height() <= 0) {
    image.Reset();
    return;
  }
  switch (bitmap.PixelFormat()) {
    case pf8bit:
      AssignIndexed(image, bitmap);
      return;
    case pf16bit: {
      TLinearBitmap gray;
      gray.Assign(bitmap);
      ConvertToPixelFormat(gray, pf8bit);
      AssignIndexed(image, gray);
      return;
    }
    case pf24bit:
    case pf32bit: {
      if (reduceMethod == 0) {
        AssignTrueColor(image, bitmap);
        return;
      }
      classlib::TBitmap source;
      source.SetPixelFormat(bitmap.PixelFormat());
      source.SetSize(bitmap.Width(), bitmap.Height());
      bitmap.CopyToBitmap(source);
      const std::unique_ptr<classlib::TBitmap> reduced =
          QuantizeBitmap(source, reduceMethod, ditherKind, classlib::HPALETTE{}, image.ReduceBitCount());
      if (!reduced || reduced->Width() == 0 || reduced->PixelFormat() != pf8bit)
        RaiseGIFError("Invalid reduction method");
      TLinearBitmap indexed;
      indexed.CopyFromBitmap(*reduced);
      AssignIndexed(image, indexed);
      return;
    }
    default:
      RaiseGIFError("Unsupported PixelFormat");
  }
}

bool TGIFLoader::CanSave(const std::string& ext) { return ext == "GIF"; }

namespace {

// A 24-bit picture is reduced to an octree palette of 256 colours with
// Floyd-Steinberg dithering; an 8-bit one keeps its indexes. The library-wide
// settings are left as they are.
void AssignForSaving(TGIFImage& image, const TLinearBitmap& bitmap, int64_t pixelBudget) {
  image.PixelBudget = pixelBudget;
  image.SetReduceBitCount(8);
  const bool trueColor = bitmap.PixelFormat() == pf24bit || bitmap.PixelFormat() == pf32bit;
  AssignLinearBitmap(image, bitmap, trueColor ? 7 : 0, trueColor ? 1 : 0);
}

}  // namespace

void TGIFLoader::SaveToStream(TBaseStream& stream, const std::string&, TLinearBitmap& bitmap) {
  TGIFImage image;
  AssignForSaving(image, bitmap, PixelBudget);
  TVeltStream adapter(stream);
  image.SaveToStream(adapter);
}

void TGIFLoader::SaveToFile(const std::string& fileName, const std::string&, TLinearBitmap& bitmap) {
  TGIFImage image;
  AssignForSaving(image, bitmap, PixelBudget);
  image.SaveToFile(fileName);
}

}  // namespace parvane::pictures

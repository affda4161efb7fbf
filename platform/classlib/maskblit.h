#pragma once
// A monochrome raster and the masked copy that draws a picture through it:
// where the mask has a bit set the destination keeps its pixel, elsewhere it
// takes the source's. This is how a frame with a transparent colour is drawn.
#include <cstdint>
#include <vector>

#include "platform/classlib/bitmap.h"

namespace parvane::classlib {

// One bit per pixel, most significant bit first, rows of RowBytes() bytes.
// Bits outside the raster read as clear.
class TMonoBitmap {
 public:
  TMonoBitmap(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  int RowBytes() const { return rowBytes_; }
  bool Bit(int x, int y) const;
  void SetBit(int x, int y, bool on);
  bool AnySet() const;

 private:
  int width_, height_, rowBytes_;
  std::vector<std::uint8_t> bits_;
};

// A transparent bitmap's mask: set where a pixel shows its TransparentColor.
TMonoBitmap TransparencyMask(const TBitmap& bitmap);

// Copies sourceRect of source into destRect of dest, stretching by nearest
// neighbour, through mask: the mask pixel of a source pixel (x, y) is
// (maskLeft + x - sourceRect.Left, maskTop + y - sourceRect.Top). Pixels
// outside either bitmap are skipped; colours go through each bitmap's format.
void MaskedStretchCopy(TBitmap& dest, const TRect& destRect, const TBitmap& source, const TRect& sourceRect,
                       const TMonoBitmap& mask, int maskLeft, int maskTop);

}  // namespace parvane::classlib

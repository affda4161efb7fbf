#pragma once
// A drawing surface over a TBitmap, drawn in software: pixels, filled
// rectangles, pictures drawn at a place or stretched into a rectangle, and
// rectangles copied from another canvas. Stretching picks the nearest pixel.
#include "platform/classlib/graphics.h"

namespace parvane::classlib {

class TBitmap;

struct TBrush {
  TColor Color = clWhite;
};

class TCanvas {
 public:
  explicit TCanvas(TBitmap& target) : target_(target) {}

  TBrush Brush;

  TBitmap& Bitmap() const { return target_; }
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);
  // Fills the rectangle (right and bottom excluded) with the brush colour.
  void FillRect(const TRect& rect);
  void Draw(int x, int y, const TGraphic& graphic);
  void StretchDraw(const TRect& rect, const TGraphic& graphic);
  void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);

 private:
  TBitmap& target_;
};

}  // namespace parvane::classlib

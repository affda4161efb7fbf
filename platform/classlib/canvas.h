#pragma once
// A drawing surface over a TBitmap, drawn in software: pixels, filled
// rectangles, pictures drawn at a place or stretched into a rectangle, and
// rectangles copied from another canvas. Stretching picks the nearest pixel,
// or scales smoothly in smHalftone.
#include "platform/classlib/graphics.h"

namespace parvane::classlib {

class TBitmap;

// How pictures are stretched onto the canvas: nearest pixel, or smooth
// scaling (SmoothStretchCopy).
enum TStretchMode : std::uint8_t { smColorOnColor, smHalftone };

struct TBrush {
  TColor Color = clWhite;
};

class TCanvas {
 public:
  explicit TCanvas(TBitmap& target) : target_(target) {}

  TBrush Brush;
  TStretchMode StretchMode = smColorOnColor;

  TBitmap& Bitmap() const { return target_; }
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);
  // Fills the rectangle (right and bottom excluded) with the brush colour.
  void FillRect(const TRect& rect);
  void Draw(int x, int y, const TGraphic& graphic);
  void StretchDraw(const TRect& rect, const TGraphic& graphic);
  // Both stretch by StretchMode.
  void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);
  void StretchBitmap(const TRect& dest, const TBitmap& source, const TRect& sourceRect);

 private:
  TBitmap& target_;
};

}  // namespace parvane::classlib

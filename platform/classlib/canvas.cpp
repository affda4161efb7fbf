/*
 * Draws on a TBitmap held by reference, so changes land directly in that bitmap's pixels. Pictures
 * draw themselves: Draw and StretchDraw hand this canvas and a rectangle to the graphic's own
 * Draw. CopyRect leads to StretchBitmap, which picks one of two copying routines by StretchMode.
 */
#include "platform/classlib/canvas.h"

#include <algorithm>

#include "platform/classlib/bitmap.h"

namespace parvane::classlib {

TColor TCanvas::Pixel(int x, int y) const { return target_.GetPixel(x, y); }

void TCanvas::SetPixel(int x, int y, TColor color) { target_.SetPixel(x, y, color); }

void TCanvas::FillRect(const TRect& rect) {
  // Clipping comes first, so the row pointers computed below stay inside the bitmap; an empty or
  // inverted rectangle ends here.
  const int x0 = std::max(rect.Left, 0), x1 = std::min(rect.Right, target_.Width());
  const int y0 = std::max(rect.Top, 0), y1 = std::min(rect.Bottom, target_.Height());
  if (x0 >= x1 || y0 >= y1) return;
  // One pixel is converted to the target's format, then its bytes repeated.
  target_.SetPixel(x0, y0, Brush.Color);
  const int bits = BitsPerPixel(target_.PixelFormat());
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* row = target_.ScanLine(y);
    if (bits >= 8) {
      const int size = bits / 8;
      // With 24 bits and x0 = 2 the sample starts 6 bytes into row y0. The loop skips that pixel,
      // as std::copy_n must not copy a range onto itself. Formats below 8 bits pack several pixels
      // into a byte, so they go through SetPixel instead.
      const std::uint8_t* sample = target_.ScanLine(y0) + x0 * size;
      for (int x = x0; x < x1; ++x)
        if (x != x0 || y != y0) std::copy_n(sample, size, row + x * size);
    } else {
      for (int x = x0; x < x1; ++x) target_.SetPixel(x, y, Brush.Color);
    }
  }
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
  graphic.Draw(*this, Rect(x, y, x + graphic.Width(), y + graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic) { graphic.Draw(*this, rect); }

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
  if (&source.target_ == &target_) {  // overlapping areas read from a copy
    TBitmap copy;
    copy.Assign(target_);
    StretchBitmap(dest, copy, sourceRect);
    return;
  }
  StretchBitmap(dest, source.target_, sourceRect);
}

void TCanvas::StretchBitmap(const TRect& dest, const TBitmap& source, const TRect& sourceRect) {
  // At its own size a picture reads the same either way; the nearest-pixel
  // copy moves whole rows.
  const bool scaled = dest.Width() != sourceRect.Width() || dest.Height() != sourceRect.Height();
  if (StretchMode == smHalftone && scaled) {
    SmoothStretchCopy(target_, dest, source, sourceRect);
  } else {
    StretchCopy(target_, dest, source, sourceRect);
  }
}

}  // namespace parvane::classlib

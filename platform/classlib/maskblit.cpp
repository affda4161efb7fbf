/*
 * Stores one-bit masks and copies a picture through them pixel by pixel. TransparencyMask makes a
 * mask of the bitmap's own size, and MaskedStretchCopy looks up each source pixel in it before
 * writing. Coordinates outside a raster are ignored, so neither step needs a mask that covers the
 * whole area.
 */
#include "platform/classlib/maskblit.h"

#include <algorithm>

namespace parvane::classlib {

// Rows are padded to whole 16-bit words: a width of 17 gives (17 + 15) / 16 * 2 = 4 bytes. A
// negative size counts as 0.
TMonoBitmap::TMonoBitmap(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      rowBytes_((width_ + 15) / 16 * 2),
      bits_(static_cast<std::size_t>(rowBytes_) * height_, 0) {}

bool TMonoBitmap::Bit(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return bits_[static_cast<std::size_t>(y) * rowBytes_ + x / 8] & (0x80 >> (x % 8));
}

void TMonoBitmap::SetBit(int x, int y, bool on) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::uint8_t& byte = bits_[static_cast<std::size_t>(y) * rowBytes_ + x / 8];
  const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
  byte = on ? byte | bit : byte & ~bit;
}

// Whole bytes can be tested because SetBit never reaches the padding bits, which stay zero.
bool TMonoBitmap::AnySet() const {
  return std::any_of(bits_.begin(), bits_.end(), [](std::uint8_t b) { return b != 0; });
}

TMonoBitmap TransparencyMask(const TBitmap& bitmap) {
  TMonoBitmap mask(bitmap.Width(), bitmap.Height());
  const TColor transparent = bitmap.TransparentColor();
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) mask.SetBit(x, y, bitmap.GetPixel(x, y) == transparent);
  return mask;
}

void MaskedStretchCopy(TBitmap& dest, const TRect& destRect, const TBitmap& source, const TRect& sourceRect,
                       const TMonoBitmap& mask, int maskLeft, int maskTop) {
  const int dw = destRect.Width(), dh = destRect.Height(), sw = sourceRect.Width(), sh = sourceRect.Height();
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  const int x0 = std::max(destRect.Left, 0), x1 = std::min(destRect.Right, dest.Width());
  const int y0 = std::max(destRect.Top, 0), y1 = std::min(destRect.Bottom, dest.Height());
  for (int y = y0; y < y1; ++y) {
    // Offsets count from the unclipped rectangle, so clipping does not shift the picture. Two
    // source rows stretched to four give 0, 0, 1, 1; the 64-bit product keeps large sizes from
    // overflowing.
    const int sy = sourceRect.Top + static_cast<int>(std::int64_t{y - destRect.Top} * sh / dh);
    if (sy < 0 || sy >= source.Height()) continue;
    for (int x = x0; x < x1; ++x) {
      const int sx = sourceRect.Left + static_cast<int>(std::int64_t{x - destRect.Left} * sw / dw);
      if (sx < 0 || sx >= source.Width()) continue;
      if (mask.Bit(maskLeft + sx - sourceRect.Left, maskTop + sy - sourceRect.Top)) continue;
      dest.SetPixel(x, y, source.GetPixel(sx, sy));
    }
  }
}

}  // namespace parvane::classlib

/*
 * Maps byte colour channels through 4 x 4 row-major matrices or a Lab formula, and runs such
 * per-pixel functions over 24-bit bitmaps. Each inverse matrix is computed from its forward matrix
 * on first use and then kept, so a changed forward coefficient carries over to its inverse.
 * Results are rounded and clamped to bytes, so a round trip can lose precision.
 */
#include "pictures/colorspace.h"

#include <algorithm>
#include <cmath>

namespace parvane::pictures {

namespace {

// Clamps before the cast, which would otherwise wrap: 260 gives 255 and -3 gives 0.
std::uint8_t toByte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

const TColorMatrix& RGBToYCbCr() {
  // The offset 127.5 centres the signed second and third rows in the byte range; their weights sum
  // to about zero, so grays land near the middle.
  static const TColorMatrix m = {0.299, 0.587, 0.114, 0,     -0.16875, -0.33126, 0.5, 127.5,
                                 0.5,   -0.41869, -0.08131, 127.5, 0, 0,        0,   1};
  return m;
}

const TColorMatrix& YCbCrToRGB() {
  static const TColorMatrix m = InvertColorMatrix(RGBToYCbCr());
  return m;
}

const TColorMatrix& SecondTransform() {
  static const TColorMatrix m = {0.299, 0.587, 0.114, 0,     0.569, -0.275, -0.321, 127.5,
                                 0.212, -0.523, 0.311, 127.5, 0,     0,      0,      1};
  return m;
}

const TColorMatrix& SecondTransformInverse() {
  static const TColorMatrix m = InvertColorMatrix(SecondTransform());
  return m;
}

TColorMatrix InvertColorMatrix(const TColorMatrix& m) {
  auto at = [&m](int row, int column) { return m[4 * row + column]; };
  // Cofactor of (row, column) of the 3 x 3 part.
  auto cofactor = [&at](int row, int column) {
    // The cyclic indices already carry the cofactor's sign: (0, 1) gives m12 * m20 - m10 * m22,
    // the negated minor.
    const int r0 = (row + 1) % 3, r1 = (row + 2) % 3, c0 = (column + 1) % 3, c1 = (column + 2) % 3;
    return at(r0, c0) * at(r1, c1) - at(r0, c1) * at(r1, c0);
  };
  const double determinant = at(0, 0) * cofactor(0, 0) + at(0, 1) * cofactor(0, 1) + at(0, 2) * cofactor(0, 2);
  if (determinant == 0) throw ELinearBitmap(std::string("Colour matrix cannot be inverted"));
  TColorMatrix inverse{};
  // Row and column are swapped on purpose: the inverse is the transposed cofactors over the
  // determinant.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) inverse[4 * row + column] = cofactor(column, row) / determinant;
  // Undoes the offset after the linear part, so it needs the 3 x 3 inverse filled in first. The
  // bottom row of m is never read and is taken as 0, 0, 0, 1.
  for (int row = 0; row < 3; ++row)
    inverse[4 * row + 3] = -(inverse[4 * row] * at(0, 3) + inverse[4 * row + 1] * at(1, 3) + inverse[4 * row + 2] * at(2, 3));
  inverse[15] = 1;
  return inverse;
}

TRGB TransformPixel(int red, int green, int blue, const TColorMatrix& m) {
  auto row = [&](int r) { return toByte(m[4 * r] * red + m[4 * r + 1] * green + m[4 * r + 2] * blue + m[4 * r + 3]); };
  return {row(0), row(1), row(2)};
}

TRGB LabToRGB(int l, int a, int b) {
  // Bytes 0..255 become lightness 0..100 and a, b -100..100.
  const double lStar = l * 100.0 / 255, aStar = (a - 127.5) * 200 / 255, bStar = (b - 127.5) * 200 / 255;
  double y = std::pow((lStar + 16) / 116, 3);
  // Near black the curve is linear: l = 0 gives 0 here, where the cube would leave about 0.0026.
  if (y <= 0.008856) y = lStar / 903.3;
  const double fy = y > 0.008856 ? std::cbrt(y) : 7.787 * y + 16.0 / 116;
  auto fromF = [](double f) { return f > 0.206893 ? f * f * f : (f - 16.0 / 116) / 7.787; };
  const double x = fromF(aStar / 500 + fy) * 0.950456, z = fromF(fy - bStar / 200) * 1.088754;
  return {toByte(255 * (3.240479 * x - 1.53715 * y - 0.498535 * z)),
          toByte(255 * (-0.969256 * x + 1.875992 * y + 0.041556 * z)),
          toByte(255 * (0.055648 * x - 0.204043 * y + 1.057311 * z))};
}

void ApplyPixelFunction(TLinearBitmap& bitmap, const TPixelFunction& function, TLinearBitmap* dest) {
  if (bitmap.PixelFormat() != pf24bit) throw ELinearBitmap(std::string("Unsupported pixel format"));
  // A null dest, or the bitmap itself, means working in place; New is then skipped because the
  // source pixels are still needed.
  TLinearBitmap& target = dest && dest != &bitmap ? *dest : bitmap;
  if (&target != &bitmap) target.New(bitmap.Width(), bitmap.Height(), pf24bit);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* in = bitmap.ScanLine(y);
    std::uint8_t* out = target.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      // All three channels are read before any is written, which in-place use relies on. Bytes are
      // stored blue, green, red.
      const TRGB c = function(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
      out[3 * x + 2] = c.Red;
      out[3 * x + 1] = c.Green;
      out[3 * x] = c.Blue;
    }
  }
}

void ApplyColorMatrix(TLinearBitmap& bitmap, const TColorMatrix& matrix, TLinearBitmap* dest) {
  ApplyPixelFunction(bitmap, [&matrix](int r, int g, int b) { return TransformPixel(r, g, b, matrix); }, dest);
}

}  // namespace parvane::pictures

#pragma once
// Colour-space transforms for pictures that image plug-ins deliver in other
// spaces: 4 x 4 colour matrices (built in: RGB to YCbCr and a second
// luminance-chrominance transform, and their inverses) and CIE L*a*b* to RGB.
// They work on pf24bit bitmaps, whose pixels are read as red = third byte,
// green = second, blue = first, and written back in that order.
#include <array>
#include <cstdint>
#include <functional>

#include "pictures/linearbitmap.h"

namespace parvane::pictures {

// Row by row; rows 0 to 2 give red, green and blue as three coefficients (for
// red, green, blue) and an offset; row 3 is (0, 0, 0, 1).
using TColorMatrix = std::array<double, 16>;

const TColorMatrix& RGBToYCbCr();
const TColorMatrix& YCbCrToRGB();
const TColorMatrix& SecondTransform();
const TColorMatrix& SecondTransformInverse();

// The inverse of the 3 x 3 part (cofactors, transposed, divided by the
// determinant), offsets minus the inverted part applied to the old offsets,
// row 3 (0, 0, 0, 1). A singular matrix raises ELinearBitmap.
TColorMatrix InvertColorMatrix(const TColorMatrix& matrix);

struct TRGB {
  std::uint8_t Red = 0, Green = 0, Blue = 0;
  bool operator==(const TRGB&) const = default;
};

// Each output round(c0 red + c1 green + c2 blue + offset) of its row, limited to 0..255.
TRGB TransformPixel(int red, int green, int blue, const TColorMatrix& matrix);
// L = third byte (0..255 for L* 0..100), A and B second and first byte (127.5
// for a* = b* = 0); D65 white, no gamma.
TRGB LabToRGB(int l, int a, int b);

using TPixelFunction = std::function<TRGB(int red, int green, int blue)>;

// Over a pf24bit bitmap, in place, or into dest (made pf24bit of the same
// size) when dest is given and is another bitmap. Other formats raise
// ELinearBitmap "Unsupported pixel format" before anything is touched.
void ApplyColorMatrix(TLinearBitmap& bitmap, const TColorMatrix& matrix, TLinearBitmap* dest = nullptr);
void ApplyPixelFunction(TLinearBitmap& bitmap, const TPixelFunction& function, TLinearBitmap* dest = nullptr);

}  // namespace parvane::pictures

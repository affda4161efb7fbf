#pragma once
// A picture of the library made into a single-frame GIF, and the GIF format
// handler's saving.
#include "pictures/gifmodel.h"
#include "pictures/linearbitmap.h"

namespace parvane::pictures {

// Replaces the image by one frame of the picture's size with a local colour
// table. An 8-bit picture keeps its indexes: its table holds the entries up to
// the highest index the pixels use, padded to 2, 16 or 256 entries. Other
// pictures are taken as 24-bit colour: without reduction (reduceMethod 0)
// their colours, in order of first appearance, become the table, and more than
// 256 raise "Color table overflow"; otherwise the picture is reduced to
// 2^ReduceBitCount colours first.
void AssignLinearBitmap(TGIFImage& image, const TLinearBitmap& bitmap, int reduceMethod = 0, int ditherKind = 0);

}  // namespace parvane::pictures

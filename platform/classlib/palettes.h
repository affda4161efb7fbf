#pragma once
// The platform's stock palettes and its nearest-entry search: the 20 static
// colours every 256-colour display reserves, the halftone palette a display
// offers for true-colour pictures, and the search that maps a colour to the
// entry of a palette that lies closest to it.
#include "platform/classlib/graphics.h"

namespace parvane::classlib {

// The 20 static colours: 10 at the low end of a system palette, 10 at the high end.
inline constexpr int kStaticColorCount = 20;

// The stock default palette: the 20 static colours, flags 0.
HPALETTE StockDefaultPalette();

// The halftone palette of a 256-colour display: entries 0-9 and 246-255 are the
// static colours; between them a 6 x 6 x 6 cube (levels 0, 51, .., 255; entry
// 10 + 36 r + 6 g + b) and 20 grays that the cube lacks. Flags 0.
HPALETTE HalftonePalette();

// The entry whose colour has the least squared distance to color (red, green
// and blue each weighing alike); the first of equal distances wins. -1 for no
// entries.
int NearestPaletteIndex(const TPaletteEntry* entries, int count, TColor color);
// The same on a palette; -1 for a null or empty palette.
int GetNearestPaletteIndex(const HPALETTE& palette, TColor color);

}  // namespace parvane::classlib

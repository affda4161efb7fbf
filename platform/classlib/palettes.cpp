/*
 * Builds two fixed palettes on first use and finds the entry of a palette closest to a colour.
 * Both palettes draw on one colour table whose order matters, because the halftone palette puts
 * its first ten colours at the bottom and the rest at the top. Each builder keeps its handle in a
 * function static, so later calls return the same palette. The search is a linear scan over an
 * entry array, with a wrapper that takes a palette handle.
 */
#include "platform/classlib/palettes.h"

namespace parvane::classlib {

namespace {

constexpr TPaletteEntry kStaticColors[kStaticColorCount] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

}  // namespace

HPALETTE StockDefaultPalette() {
  static const HPALETTE palette = [] {
    TLogPalette log;
    log.Entries.assign(std::begin(kStaticColors), std::end(kStaticColors));
    return CreatePalette(log);
  }();
  return palette;
}

HPALETTE HalftonePalette() {
  static const HPALETTE palette = [] {
    TLogPalette log;
    log.Entries.assign(kStaticColors, kStaticColors + 10);
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          log.Entries.push_back({static_cast<std::uint8_t>(51 * r), static_cast<std::uint8_t>(51 * g),
                                 static_cast<std::uint8_t>(51 * b), 0});
    // Grays between the cube's six: four in each of the five gaps, so that a
    // gray ramp is shown with 26 steps instead of 6.
    for (int gap = 0; gap < 5; ++gap)
      for (int k = 1; k <= 4; ++k) {
        // Adding 2 before dividing by 5 rounds to the nearest level: gap 0 gives 10, 20, 31 and
        // 41, gap 4 gives 214 to 245. The cube's own grays are not repeated, and 10 + 216 + 20 +
        // 10 makes 256 entries.
        const auto level = static_cast<std::uint8_t>(51 * gap + (51 * k + 2) / 5);
        log.Entries.push_back({level, level, level, 0});
      }
    log.Entries.insert(log.Entries.end(), kStaticColors + 10, kStaticColors + kStaticColorCount);
    return CreatePalette(log);
  }();
  return palette;
}

int NearestPaletteIndex(const TPaletteEntry* entries, int count, TColor color) {
  int best = -1;
  long bestDistance = 0;
  for (int i = 0; i < count; ++i) {
    const long dr = long{entries[i].peRed} - GetRValue(color), dg = long{entries[i].peGreen} - GetGValue(color),
               db = long{entries[i].peBlue} - GetBValue(color);
    const long distance = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the earlier entry on a tie, so stopping at an exact match gives
    // the same index as a full scan.
    if (best < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = i;
      if (distance == 0) break;
    }
  }
  return best;
}

int GetNearestPaletteIndex(const HPALETTE& palette, TColor color) {
  if (!palette) return -1;
  return NearestPaletteIndex(palette->Entries.data(), static_cast<int>(palette->Entries.size()), color);
}

}  // namespace parvane::classlib

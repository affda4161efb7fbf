#include <gtest/gtest.h>

#include <set>

#include "platform/classlib/palettes.h"

using namespace parvane::classlib;

namespace {

TEST(NearestPaletteIndex, PicksTheClosestEntryAndTheFirstOfATie) {
  const TPaletteEntry entries[] = {{10, 10, 10, 0}, {200, 0, 0, 0}, {0, 200, 0, 0}, {200, 0, 0, 0}, {0, 0, 0, 0}};
  struct Case {
    TColor color;
    int index;
  } cases[] = {
      {RGB(10, 10, 10), 0},   // exact
      {RGB(190, 5, 0), 1},    // the later equal entry 3 loses
      {RGB(150, 150, 0), 1},  // equally far from red and green: the first
      {RGB(0, 0, 3), 4},
      {RGB(0, 0, 12), 4},     // squared distances 144 against 100 + 100 + 4: sums of differences would pick 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearestPaletteIndex(entries, 5, c.color), c.index) << std::hex << c.color;
  }
  EXPECT_EQ(NearestPaletteIndex(entries, 0, RGB(1, 2, 3)), -1);
  EXPECT_EQ(GetNearestPaletteIndex(nullptr, RGB(1, 2, 3)), -1);
  EXPECT_EQ(GetNearestPaletteIndex(StockDefaultPalette(), RGB(250, 250, 250)), 19);
}

TEST(StockPalettes, StaticColoursFrameTheHalftonePalette) {
  const HPALETTE stock = StockDefaultPalette();
  const HPALETTE halftone = HalftonePalette();
  ASSERT_EQ(stock->Entries.size(), 20u);
  ASSERT_EQ(halftone->Entries.size(), 256u);
  EXPECT_EQ(stock->Entries[0], (TPaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(stock->Entries[19], (TPaletteEntry{255, 255, 255, 0}));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(halftone->Entries[i], stock->Entries[i]);
    EXPECT_EQ(halftone->Entries[246 + i], stock->Entries[10 + i]);
  }
  // Every cube colour is present, and each cube entry maps to itself.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) {
        const TColor c = RGB(51 * r, 51 * g, 51 * b);
        const int found = GetNearestPaletteIndex(halftone, c);
        const TPaletteEntry& e = halftone->Entries[found];
        EXPECT_EQ(RGB(e.peRed, e.peGreen, e.peBlue), c);
      }
  // The grays between the cube's levels make a ramp of at most 13 levels a step.
  std::set<int> grays;
  for (const TPaletteEntry& e : halftone->Entries) {
    if (e.peRed == e.peGreen && e.peGreen == e.peBlue) grays.insert(e.peRed);
  }
  int previous = -1;
  for (int level : grays) {
    if (previous >= 0) {
      EXPECT_LE(level - previous, 13) << level;
    }
    previous = level;
  }
}

}  // namespace

/*
 * Turns pictures and GIF frames into 8-bit bitmaps with a palette. QuantizeBitmap picks a palette
 * for the method, then a lookup that maps colours to indices of that palette, then a dither engine
 * that feeds pixels to the lookup. The lookup hands back the colour it chose, and the
 * error-diffusing engines spread the difference over pixels not yet done, so rows must come in
 * order from top to bottom, with a fresh engine for each picture. The quantizing methods take
 * their palette from an octree that is folded while colours are added. GetDitheredFrameBitmap
 * drives its engine pixel by pixel, to leave out transparent ones.
 */
#include "pictures/colorreduction.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "platform/classlib/palettes.h"

namespace parvane::pictures {

using classlib::TLogPalette;
using classlib::TPaletteEntry;

namespace {

// The reduce method and dither kind codes.
enum Method : int {
  kReduceNone = 0,
  kReduceWindows20 = 1,
  kReduceWindowsHalftone = 2,
  kReduceGray4 = 3,
  kReduceMonochrome = 4,
  kReduceGray256 = 5,
  kReduceNetscape216 = 6,
  kReduceQuantize = 7,
  kReduceQuantizeWindows = 8,
  kReducePalette = 9,
};
enum Dither : int {
  kDitherNearest = 0,
  kDitherFloydSteinberg = 1,
  kDitherStucki = 2,
  kDitherSierra = 3,
  kDitherJarvisJudiceNinke = 4,
  kDitherStevensonArce = 5,
  kDitherBurkes = 6,
};

constexpr std::uint8_t kUnusedFlag = 4;

HPALETTE paletteOf(std::vector<TPaletteEntry> entries) {
  TLogPalette log;
  log.Entries = std::move(entries);
  return classlib::CreatePalette(log);
}

int clampChannel(int value) { return std::clamp(value, 0, 255); }

int entryCount(const HPALETTE& palette) {
  return palette ? std::min(static_cast<int>(palette->Entries.size()), 256) : 0;
}

}  // namespace

// ---- Stock palettes ----

HPALETTE GrayPalette256() {
  std::vector<TPaletteEntry> entries(256);
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<std::uint8_t>(i);
    entries[i] = {level, level, level, kUnusedFlag};
  }
  return paletteOf(std::move(entries));
}

HPALETTE MonochromePalette() { return paletteOf({{0, 0, 0, kUnusedFlag}, {255, 255, 255, kUnusedFlag}}); }

HPALETTE Gray4Palette() {
  return paletteOf({{0, 0, 0, kUnusedFlag},
                    {128, 128, 128, kUnusedFlag},
                    {192, 192, 192, kUnusedFlag},
                    {255, 255, 255, kUnusedFlag}});
}

HPALETTE DisplayHalftone() { return classlib::CreatePalette(*classlib::HalftonePalette()); }

// Blue runs fastest, so levels r, g, b sit at 36r + 6g + b, the index TNetscapeColorLookup
// computes without reading the palette. Levels 1, 2, 3 give entry 51 with the colour 51, 102, 153.
HPALETTE NetscapeCubePalette() {
  std::vector<TPaletteEntry> entries;
  entries.reserve(216);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        entries.push_back({static_cast<std::uint8_t>(51 * r), static_cast<std::uint8_t>(51 * g),
                           static_cast<std::uint8_t>(51 * b), 0});
  return paletteOf(std::move(entries));
}

TDIBReader::TDIBReader(TBitmap& bitmap, classlib::TPixelFormat format) : bitmap_(bitmap) {
  bitmap_.SetPixelFormat(format);
}

// ---- Colour lookups ----

TFastColorLookup::TFastColorLookup(const HPALETTE& palette)
    : TColorLookup(entryCount(palette)), cells_(32768, -1) {
  if (palette) entries_.assign(palette->Entries.begin(), palette->Entries.begin() + PaletteSize);
  for (int i = 0; i < PaletteSize; ++i) {
    const TPaletteEntry& e = entries_[i];
    // One cell covers 8 x 8 x 8 colours, 5 bits per channel: red 255, green 128, blue 0 lands in
    // 31 + 32 * 16 = 543. The first palette entry of a cell claims it, and cells without an entry
    // stay at -1.
    std::int16_t& cell = cells_[e.peRed / 8 + 32 * (e.peGreen / 8) + 1024 * (e.peBlue / 8)];
    if (cell < 0) cell = static_cast<std::int16_t>(i);
  }
}

// Compares by the sum of the channel differences, at most 765 for byte channels, so the first
// entry beats the start value. On a tie the lower index stays. An empty palette gives 0, which no
// entry backs.
int TFastColorLookup::search(int red, int green, int blue) const {
  int best = 0, bestDistance = 1 << 30;
  for (int i = 0; i < PaletteSize; ++i) {
    const TPaletteEntry& e = entries_[i];
    const int distance = std::abs(e.peRed - red) + std::abs(e.peGreen - green) + std::abs(e.peBlue - blue);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

TSlowColorLookup::TSlowColorLookup(const HPALETTE& palette) : TColorLookup(entryCount(palette)), palette_(palette) {}

int TSlowColorLookup::MatchColor(int red, int green, int blue, int& r, int& g, int& b) {
  const int index = classlib::NearestPaletteIndex(palette_->Entries.data(), PaletteSize,
                                                  classlib::RGB(static_cast<std::uint8_t>(red),
                                                                static_cast<std::uint8_t>(green),
                                                                static_cast<std::uint8_t>(blue)));
  const TPaletteEntry& e = palette_->Entries[index];
  r = e.peRed;
  g = e.peGreen;
  b = e.peBlue;
  return index;
}

int TNetscapeColorLookup::MatchColor(int red, int green, int blue, int& r, int& g, int& b) {
  // A level takes the values from 3 below it to 47 above it: 47 gives level 0, 48 gives 1 and 255
  // gives 5. Inputs have to lie in 0 to 255, or the index could leave the cube.
  const int rl = (red + 3) / 51, gl = (green + 3) / 51, bl = (blue + 3) / 51;
  r = 51 * rl;
  g = 51 * gl;
  b = 51 * bl;
  return 36 * rl + 6 * gl + bl;
}

int TGrayScaleLookup::MatchColor(int red, int green, int blue, int& r, int& g, int& b) {
  // The weights add up to 256, so white comes out as exactly 255. The level serves as the index
  // too, because entry i of GrayPalette256 is level i.
  const int gray = (77 * red + 150 * green + 29 * blue) / 256;
  r = g = b = gray;
  return gray;
}

int TMonochromeLookup::MatchColor(int red, int green, int blue, int& r, int& g, int& b) {
  // 32512 is 127 * 256 on the weighted scale: a grey of 127 stays black, 128 turns white. The
  // indices match the order black, white of MonochromePalette.
  const bool white = 77 * red + 150 * green + 29 * blue > 32512;
  r = g = b = white ? 255 : 0;
  return white ? 1 : 0;
}

// ---- Ditherers ----

TDitherEngine::TDitherEngine(int width, TColorLookup& colorMatcher) : ColorMatcher(colorMatcher), Width(width) {}

int TDitherEngine::DitherPixel(int red, int green, int blue, int& r, int& g, int& b) {
  const int index = ColorMatcher.MatchColor(red, green, blue, r, g, b);
  WalkColumn += WalkStep;
  return index;
}

// Neighbouring rows are walked in opposite directions: a step to the right starts at column 0, a
// step to the left at the last column. It has to run between any two rows.
void TDitherEngine::AdvanceRow() {
  WalkStep = -WalkStep;
  WalkColumn = WalkStep > 0 ? 0 : Width - 1;
}

void TDitherEngine::DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) {
  int r, g, b;
  for (int x = WalkColumn; x >= 0 && x < Width; x = WalkColumn)
    indices[x] = static_cast<std::uint8_t>(DitherPixel(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x], r, g, b));
  AdvanceRow();
}

TErrorDiffusionDitherer::TErrorDiffusionDitherer(int width, TColorLookup& colorMatcher, int rows, int margin,
                                                 int divisor, std::vector<Weight> weights)
    : TDitherEngine(width, colorMatcher),
      rows_(rows),
      margin_(margin),
      divisor_(divisor),
      weights_(std::move(weights)),
      errors_(static_cast<std::size_t>(rows) * (std::max(width, 0) + 2 * margin) * 3, 0) {
  for (int row = 0; row < rows; ++row) rowStart_.push_back(row * (std::max(width, 0) + 2 * margin));
  for (int s = 0; s < 16; ++s)
    if (divisor == 1 << s) shift_ = s;
  placeWeights();
}

// Turns each weight into a distance from the current pixel's cell, three values per cell, mirrored
// when the walk goes left. With a width of 10 and a margin of 1 a row has 12 cells: walking right,
// the weight one row down and one column back lies at (12 - 1) * 3 = 33. After AdvanceRow, with
// two rows swapped and the step reversed, it lies at (-12 + 1) * 3 = -33, so the distances hold
// for one row only.
void TErrorDiffusionDitherer::placeWeights() {
  placed_.clear();
  for (const Weight& w : weights_) placed_.push_back((rowStart_[w.Row] - rowStart_[0] + w.Column * WalkStep) * 3);
}

// Corrects the colour by the error waiting for it, matches it and passes the new error on. Errors
// are stored multiplied by their weight and divided only when used, so the single shares are not
// rounded. With divisor 16 and the 216-colour lookup, 90 matches 51 and leaves 39; the next pixel
// receives 39 * 7 = 273, which counts as (273 + 8) / 16 = 17.
template <class Lookup>
int TErrorDiffusionDitherer::ditherAt(Lookup& lookup, int red, int green, int blue, int& r, int& g, int& b) {
  std::int32_t* pending = cell(0, WalkColumn);
  const int half = divisor_ / 2;
  // Clamping comes before the match, so the lookup sees byte values only, and the error is
  // measured from the clamped value: what was cut off is dropped instead of piling up along the
  // row.
  const int value[3] = {clampChannel(red + divide(pending[0] + half)), clampChannel(green + divide(pending[1] + half)),
                        clampChannel(blue + divide(pending[2] + half))};
  const int index = lookup.MatchColor(value[0], value[1], value[2], r, g, b);
  const int error[3] = {value[0] - r, value[1] - g, value[2] - b};
  if (error[0] | error[1] | error[2]) {
    for (std::size_t i = 0; i < weights_.size(); ++i) {
      std::int32_t* target = pending + placed_[i];
      const int weight = weights_[i].Value;
      target[0] += error[0] * weight;
      target[1] += error[1] * weight;
      target[2] += error[2] * weight;
    }
  }
  WalkColumn += WalkStep;
  return index;
}

int TErrorDiffusionDitherer::DitherPixel(int red, int green, int blue, int& r, int& g, int& b) {
  return ditherAt(ColorMatcher, red, green, blue, r, g, b);
}

template <class Lookup>
void TErrorDiffusionDitherer::ditherRow(Lookup& lookup, const std::uint8_t* bgr, std::uint8_t* indices) {
  int r, g, b;
  for (int x = WalkColumn; x >= 0 && x < Width; x = WalkColumn)
    indices[x] = static_cast<std::uint8_t>(ditherAt(lookup, bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x], r, g, b));
  AdvanceRow();
}

void TErrorDiffusionDitherer::DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) {
  // The quantizer's own lookup is called directly, so that it can be inlined.
  if (auto* fast = dynamic_cast<TFastColorLookup*>(&ColorMatcher))
    ditherRow(*fast, bgr, indices);
  else
    ditherRow(ColorMatcher, bgr, indices);
}

void TErrorDiffusionDitherer::AdvanceRow() {
  // The finished row is cleared and becomes the last row below.
  const int rowCells = Width + 2 * margin_;
  // Clearing needs the old rowStart_, and placeWeights needs both the rotated starts and the
  // reversed step, so these actions have to keep their order.
  std::fill_n(errors_.begin() + rowStart_[0] * 3, rowCells * 3, 0);
  std::rotate(rowStart_.begin(), rowStart_.begin() + 1, rowStart_.end());
  TDitherEngine::AdvanceRow();
  placeWeights();
}

// The weights add up to the divisor 16. DitherPixel goes by this list while ditherRow has 7, 3, 5
// and 1 written out, so a change to one has to be made in the other.
TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup& colorMatcher)
    : TErrorDiffusionDitherer(width, colorMatcher, 2, 1, 16, {{0, 1, 7}, {1, -1, 3}, {1, 0, 5}, {1, 1, 1}}) {}

// A whole row keeps its pending errors in running sums, as the classic
// formulation does: the error carried to the next pixel, and the two cells
// below that are still open (below the previous pixel and below this one).
// Each cell below gets its sum once, when the pixel beyond it is done.
template <class Lookup>
void TFloydSteinbergDitherer::ditherRow(Lookup& lookup, const std::uint8_t* bgr, std::uint8_t* indices) {
  const int step = WalkStep;
  const std::int32_t* current = cell(0, 0);
  std::int32_t* below = cell(1, 0);
  // For errors a, b, c of three neighbouring pixels the cell below the middle one gets a + 5b +
  // 3c: a waits in belowHere, joins 5b in belowBehind and is stored together with 3c one pixel
  // later.
  int carried[3] = {0, 0, 0}, belowBehind[3] = {0, 0, 0}, belowHere[3] = {0, 0, 0};
  int r, g, b;
  int x = WalkColumn;
  for (; x >= 0 && x < Width; x += step) {
    const std::int32_t* pending = current + 3 * x;
    const std::uint8_t* in = bgr + 3 * x;
    const int value[3] = {clampChannel(in[2] + divide(pending[0] + carried[0] + 8)),
                          clampChannel(in[1] + divide(pending[1] + carried[1] + 8)),
                          clampChannel(in[0] + divide(pending[2] + carried[2] + 8))};
    indices[x] = static_cast<std::uint8_t>(lookup.MatchColor(value[0], value[1], value[2], r, g, b));
    const int error[3] = {value[0] - r, value[1] - g, value[2] - b};
    std::int32_t* behind = below + 3 * (x - step);
    for (int c = 0; c < 3; ++c) {
      behind[c] += belowBehind[c] + 3 * error[c];
      belowBehind[c] = belowHere[c] + 5 * error[c];
      belowHere[c] = error[c];
      carried[c] = 7 * error[c];
    }
  }
  // The loop leaves two cells open: the one below the last pixel and the one beyond it, which lies
  // in the margin. x itself is already one step past the row.
  const int last = x - step;
  for (int c = 0; c < 3; ++c) {
    below[3 * last + c] += belowBehind[c];
    below[3 * (last + step) + c] += belowHere[c];
  }
  WalkColumn = x;
  AdvanceRow();
}

void TFloydSteinbergDitherer::DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) {
  if (Width <= 0) {
    AdvanceRow();
  } else if (auto* fast = dynamic_cast<TFastColorLookup*>(&ColorMatcher)) {
    ditherRow(*fast, bgr, indices);
  } else {
    ditherRow(ColorMatcher, bgr, indices);
  }
}

// Each triple is rows down, columns ahead in walking direction, and weight. The weights add up to
// the divisor, here 42 and likewise in the ditherers that follow, so an error is handed on in
// full.
TStuckiDitherer::TStuckiDitherer(int width, TColorLookup& colorMatcher)
    : T5by3Ditherer(width, colorMatcher, 42,
                    {{0, 1, 8}, {0, 2, 4},                                        //
                     {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},     //
                     {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}}) {}

TSierraDitherer::TSierraDitherer(int width, TColorLookup& colorMatcher)
    : T5by3Ditherer(width, colorMatcher, 32,
                    {{0, 1, 5}, {0, 2, 3},                                        //
                     {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},     //
                     {2, -1, 2}, {2, 0, 3}, {2, 1, 2}}) {}

TJaJuNiDitherer::TJaJuNiDitherer(int width, TColorLookup& colorMatcher)
    : T5by3Ditherer(width, colorMatcher, 48,
                    {{0, 1, 7}, {0, 2, 5},                                        //
                     {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},     //
                     {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}}) {}

TSteveArcheDitherer::TSteveArcheDitherer(int width, TColorLookup& colorMatcher)
    : TErrorDiffusionDitherer(width, colorMatcher, 4, 3, 200,
                              {{0, 2, 32},                                                //
                               {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16},         //
                               {2, -2, 12}, {2, 0, 26}, {2, 2, 12},                      //
                               {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5}}) {}

TBurkesDitherer::TBurkesDitherer(int width, TColorLookup& colorMatcher)
    : TErrorDiffusionDitherer(width, colorMatcher, 2, 2, 32,
                              {{0, 1, 8}, {0, 2, 4},  //
                               {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}) {}

std::unique_ptr<TDitherEngine> CreateDitherer(int ditherKind, int width, TColorLookup& colorMatcher) {
  switch (ditherKind) {
    case kDitherNearest: return std::make_unique<TDitherEngine>(width, colorMatcher);
    case kDitherFloydSteinberg: return std::make_unique<TFloydSteinbergDitherer>(width, colorMatcher);
    case kDitherStucki: return std::make_unique<TStuckiDitherer>(width, colorMatcher);
    case kDitherSierra: return std::make_unique<TSierraDitherer>(width, colorMatcher);
    case kDitherJarvisJudiceNinke: return std::make_unique<TJaJuNiDitherer>(width, colorMatcher);
    case kDitherStevensonArce: return std::make_unique<TSteveArcheDitherer>(width, colorMatcher);
    case kDitherBurkes: return std::make_unique<TBurkesDitherer>(width, colorMatcher);
  }
  return nullptr;
}

// ---- Octree quantizer ----

namespace {

// Colours are added to a tree of depth leafDepth whose node at depth d splits
// on bit 7 - d of red, green and blue. Whenever the leaves outnumber the
// target, the deepest reducible node is folded into a leaf holding its
// children's sums, so the tree never holds more than the target between
// pixels. Nodes live in one pool and are named by index.
class TColorQuantizer {
 public:
  TColorQuantizer(int colorTarget, int leafDepth) : colorTarget_(colorTarget), leafDepth_(leafDepth) {
    reducible_.fill(-1);
    nodes_.reserve(static_cast<std::size_t>(colorTarget) * 4 + 64);
    root_ = newNode(0);
  }

  // Walks down from the highest bits. Red 200, green 100, blue 50 have top bits 1, 0, 0 and take
  // child 4, then 1, 1, 0 and child 6. The walk stops early at a folded node, so later colours of
  // that region join its sums.
  void AddColor(int red, int green, int blue) {
    const int color = red | (green << 8) | (blue << 16);
    // Runs of one colour skip the walk. lastLeaf_ goes back to -1 after a fold, because the
    // remembered node may have been released.
    int at = color == lastColor_ ? lastLeaf_ : -1;
    if (at < 0) {
      at = root_;
      for (int depth = 0; !nodes_[at].Terminal; ++depth) {
        const int shift = 7 - depth;
        const int child = (((red >> shift) & 1) << 2) | (((green >> shift) & 1) << 1) | ((blue >> shift) & 1);
        int next = nodes_[at].Children[child];
        if (next < 0) {
          // newNode can grow the pool and move the nodes, so the parent is looked up by index
          // again afterwards rather than held by reference.
          next = newNode(depth + 1);
          nodes_[at].Children[child] = next;
        }
        at = next;
      }
      lastColor_ = color;
      lastLeaf_ = at;
    }
    Node& leaf = nodes_[at];
    ++leaf.Hits;
    leaf.RedTotal += red;
    leaf.GreenTotal += green;
    leaf.BlueTotal += blue;
    while (leaves_ > colorTarget_ && reduce()) lastLeaf_ = -1;
  }

  // The leaves' mean colours, depth first, children in index order.
  void Colors(std::vector<TPaletteEntry>& into) const { collect(root_, into); }

 private:
  struct Node {
    bool Terminal = false;
    std::uint64_t Hits = 0, RedTotal = 0, GreenTotal = 0, BlueTotal = 0;
    int NextReducible = -1;
    std::array<int, 8> Children;
  };

  // Hands out a released slot first. A node at leafDepth is a leaf from the start; others go to
  // the head of their depth's list of reducible nodes, linked through NextReducible. Children has
  // no initial value of its own, so it has to be filled with -1 in both cases.
  int newNode(int depth) {
    int index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
      nodes_[index] = Node{};
    } else {
      index = static_cast<int>(nodes_.size());
      nodes_.emplace_back();
    }
    Node& node = nodes_[index];
    node.Children.fill(-1);
    if (depth == leafDepth_) {
      node.Terminal = true;
      ++leaves_;
    } else {
      node.NextReducible = reducible_[depth];
      reducible_[depth] = index;
    }
    return index;
  }

  // Folds the newest node of the deepest non-empty list. Nothing reducible lies deeper, so its
  // children are leaves and their sums are complete. The result is false only when no list has a
  // node left.
  bool reduce() {
    int depth = leafDepth_ - 1;
    while (depth > 0 && reducible_[depth] < 0) --depth;
    const int index = reducible_[depth];
    if (index < 0) return false;
    Node& node = nodes_[index];
    reducible_[depth] = node.NextReducible;
    int children = 0;
    for (int& child : node.Children) {
      if (child < 0) continue;
      const Node& c = nodes_[child];
      node.Hits += c.Hits;
      node.RedTotal += c.RedTotal;
      node.GreenTotal += c.GreenTotal;
      node.BlueTotal += c.BlueTotal;
      free_.push_back(child);
      child = -1;
      ++children;
    }
    node.Terminal = true;
    // The children vanish and their parent becomes a leaf: five children lower the count by 4, a
    // single child by 0, which is why AddColor repeats the call.
    leaves_ -= children - 1;
    return true;
  }

  // Means are cut down, not rounded: reds 10 and 11 give 21 / 2 = 10. A root without children,
  // from a picture without pixels, adds no colour.
  void collect(int index, std::vector<TPaletteEntry>& into) const {
    const Node& node = nodes_[index];
    if (node.Terminal) {
      TPaletteEntry e{};
      if (node.Hits > 0) {
        e.peRed = static_cast<std::uint8_t>(node.RedTotal / node.Hits);
        e.peGreen = static_cast<std::uint8_t>(node.GreenTotal / node.Hits);
        e.peBlue = static_cast<std::uint8_t>(node.BlueTotal / node.Hits);
      }
      into.push_back(e);
      return;
    }
    for (int child : node.Children)
      if (child >= 0) collect(child, into);
  }

  const int colorTarget_, leafDepth_;
  std::vector<Node> nodes_;
  std::vector<int> free_;
  std::array<int, 8> reducible_;
  int root_ = -1;
  int leaves_ = 0;
  int lastColor_ = -1, lastLeaf_ = -1;
};

}  // namespace

// With keepWindowsColors the result has 256 entries whatever colorCount says, though colorCount
// must still be in range. The first half of the stock colours goes to the front, the second half
// to the end, and the quantizer gets the slots between.
HPALETTE OctreePalette(const TDIBReader& reader, int colorCount, int leafDepth, bool keepWindowsColors) {
  if (colorCount < 1 || colorCount > 256)
    throw GIFException("Invalid number of colors for the quantizer: " + std::to_string(colorCount));
  if (leafDepth < 1 || leafDepth > 8)
    throw GIFException("Invalid depth for the quantizer: " + std::to_string(leafDepth));
  const int target = keepWindowsColors ? 256 - classlib::kStaticColorCount : colorCount;
  const int offset = keepWindowsColors ? classlib::kStaticColorCount / 2 : 0;
  std::vector<TPaletteEntry> entries(keepWindowsColors ? 256 : colorCount, TPaletteEntry{0, 0, 0, kUnusedFlag});
  if (keepWindowsColors) {
    const auto& stock = classlib::StockDefaultPalette()->Entries;
    std::copy(stock.begin(), stock.begin() + offset, entries.begin());
    std::copy(stock.begin() + offset, stock.end(), entries.end() - offset);
  }

  TColorQuantizer quantizer(target, leafDepth);
  for (int y = 0; y < reader.Height(); ++y) {
    const std::uint8_t* row = reader.RowAddress(y);
    for (int x = 0; x < reader.Width(); ++x) quantizer.AddColor(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  }
  std::vector<TPaletteEntry> colors;
  quantizer.Colors(colors);
  // The quantizer ends each pixel with no more leaves than target, so the colours fit; a picture
  // with fewer colours leaves the remaining slots black.
  std::copy(colors.begin(), colors.end(), entries.begin() + offset);
  return paletteOf(std::move(entries));
}

HPALETTE OctreePaletteOfBitmap(TBitmap& bitmap, int colorCount, int leafDepth, bool keepWindowsColors) {
  const TDIBReader reader(bitmap, classlib::pf24bit);
  return OctreePalette(reader, colorCount, leafDepth, keepWindowsColors);
}

// ---- Reduction ----

namespace {

// kReduceQuantize asks for 1 << reduceBitCount colours, 16 for 4 bits, while
// kReduceQuantizeWindows disregards the bit count. Without a given palette kReducePalette yields
// null, which the lookup counts as empty.
HPALETTE paletteFor(int method, TBitmap& bitmap, const TDIBReader& reader, const HPALETTE& given,
                    int reduceBitCount) {
  switch (method) {
    case kReduceWindows20: return classlib::CreatePalette(*classlib::StockDefaultPalette());
    case kReduceWindowsHalftone: return DisplayHalftone();
    case kReduceGray4: return Gray4Palette();
    case kReduceMonochrome: return MonochromePalette();
    case kReduceGray256: return GrayPalette256();
    case kReduceNetscape216: return NetscapeCubePalette();
    case kReduceQuantize: return OctreePalette(reader, 1 << reduceBitCount, 8, false);
    case kReduceQuantizeWindows: return OctreePaletteOfBitmap(bitmap, 256, 8, true);
    default: return given ? classlib::CreatePalette(*given) : nullptr;
  }
}

// The first three lookups compute the index without reading the palette, so they fit only the
// palette that paletteFor builds for the same method. Changing the entry order there breaks them.
std::unique_ptr<TColorLookup> lookupFor(int method, const HPALETTE& palette) {
  switch (method) {
    case kReduceMonochrome: return std::make_unique<TMonochromeLookup>();
    case kReduceGray256: return std::make_unique<TGrayScaleLookup>();
    case kReduceNetscape216: return std::make_unique<TNetscapeColorLookup>();
    case kReduceQuantize: return std::make_unique<TFastColorLookup>(palette);
    default: return std::make_unique<TSlowColorLookup>(palette);
  }
}

}  // namespace

// Bad input shows in two ways: a bit count out of range raises GIFException for kReduceQuantize,
// whereas an unknown method or dither code, or an empty palette, returns a bitmap that was never
// given a size.
std::unique_ptr<TBitmap> QuantizeBitmap(TBitmap& bitmap, int method, int ditherKind, const HPALETTE& palette,
                                        int reduceBitCount) {
  auto result = std::make_unique<TBitmap>();
  if (method == kReduceNone) {
    result->Assign(bitmap);
    result->SetPixelFormat(classlib::pf24bit);
    return result;
  }
  if (method == kReduceQuantize && (reduceBitCount < 1 || reduceBitCount > 8))
    throw GIFException("Invalid reduction bit count: " + std::to_string(reduceBitCount));
  if (method < kReduceNone || method > kReducePalette || ditherKind < kDitherNearest || ditherKind > kDitherBurkes)
    return result;

  const TDIBReader reader(bitmap, classlib::pf24bit);
  const HPALETTE chosen = paletteFor(method, bitmap, reader, palette, reduceBitCount);
  const std::unique_ptr<TColorLookup> lookup = lookupFor(method, chosen);
  if (lookup->PaletteSize == 0) return result;
  const std::unique_ptr<TDitherEngine> ditherer = CreateDitherer(ditherKind, reader.Width(), *lookup);

  result->SetPixelFormat(classlib::pf8bit);
  result->SetSize(reader.Width(), reader.Height());
  result->SetPalette(chosen);
  for (int y = 0; y < reader.Height(); ++y) ditherer->DitherRow(reader.RowAddress(y), result->ScanLine(y));
  return result;
}

// ---- A GIF frame for a palette display ----

TDitheredFrame GetDitheredFrameBitmap(const TGIFSubImage& frame, bool mask,
                                      const std::function<void(int rowsDone)>& progress) {
  TDitheredFrame dithered;
  dithered.Bitmap = std::make_unique<TBitmap>();
  TBitmap& bitmap = *dithered.Bitmap;
  const int width = frame.Width(), height = frame.Height();
  bitmap.SetPixelFormat(classlib::pf8bit);
  bitmap.SetSize(width, height);
  bitmap.SetPalette(NetscapeCubePalette());
  if (frame.IsEmpty()) return dithered;
  if (frame.Pixels.size() < static_cast<std::size_t>(width) * height)
    throw GIFException("Frame pixels do not fill the frame");

  const std::vector<TGIFColor>& colors = frame.ActiveColors().Entries;
  // Indices beyond the colour table show black, as the plain frame bitmap does.
  auto colorOf = [&colors](int index) { return index < static_cast<int>(colors.size()) ? colors[index] : TGIFColor{}; };
  TNetscapeColorLookup lookup;
  TFloydSteinbergDitherer ditherer(width, lookup);
  int r, g, b;

  const bool masking = mask && frame.IsTransparent && frame.ControlExtension;
  // Without masking this stays -1, which no pixel byte equals, so maskRow is not touched while it
  // is null.
  int transparent = -1;
  std::uint8_t fill = 0;
  auto maskBitmap = std::make_unique<TBitmap>();
  bool transparentMet = false;
  if (masking) {
    transparent = frame.ControlExtension->TransparentColorIndex();
    // The fill is the cube entry the lookup itself picks for the transparent
    // colour, so that it is a valid index of the 216-entry palette.
    const TGIFColor c = colorOf(transparent);
    fill = static_cast<std::uint8_t>(lookup.MatchColor(c.Red, c.Green, c.Blue, r, g, b));
    maskBitmap->SetPixelFormat(classlib::pf1bit);
    maskBitmap->SetSize(width, height);
  }

  for (int y = 0; y < height; ++y) {
    // Reports the rows done so far: 0, 32 and 64 for a height of 70, with no call at the end.
    if (progress && y % 32 == 0) progress(y);
    std::uint8_t* out = bitmap.ScanLine(y);
    std::uint8_t* maskRow = masking ? maskBitmap->ScanLine(y) : nullptr;
    if (masking) std::fill_n(out, width, fill);
    const std::uint8_t* in = frame.Pixels.data() + static_cast<std::size_t>(y) * width;
    for (int x = ditherer.WalkColumn; x >= 0 && x < width; x = ditherer.WalkColumn) {
      if (in[x] == transparent) {
        // A set bit marks a transparent pixel, the leftmost pixel in the high bit: x = 10 sets
        // 0x20 in byte 1. The colour row keeps its fill there.
        maskRow[x >> 3] = static_cast<std::uint8_t>(maskRow[x >> 3] | (0x80 >> (x & 7)));
        transparentMet = true;
        ditherer.SkipPixel();
        continue;
      }
      const TGIFColor c = colorOf(in[x]);
      out[x] = static_cast<std::uint8_t>(ditherer.DitherPixel(c.Red, c.Green, c.Blue, r, g, b));
    }
    // DitherRow would do this by itself; here the pixels are fed one at a time, so the change of
    // row is up to this loop.
    ditherer.AdvanceRow();
  }
  // A mask goes out only if at least one pixel was transparent, so TransparencyMask can stay unset
  // although masking was asked for.
  if (transparentMet) dithered.TransparencyMask = std::move(maskBitmap);
  return dithered;
}

}  // namespace parvane::pictures

#pragma once
// Colour reduction: a true-colour class-library bitmap reduced to 8 bits per
// pixel with a palette chosen from stock palettes or built by an octree
// quantizer, colours mapped by one of five lookups and the error spread by one
// of seven dithering methods; and a GIF frame dithered to the 216-colour cube
// for palette displays.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pictures/gifmodel.h"
#include "platform/classlib/bitmap.h"

namespace parvane::pictures {

using classlib::HPALETTE;
using classlib::TBitmap;

// Methods and dither kinds are the codes of the GIF settings' reduce method
// (0 none, 1 the 20 static colours, 2 the halftone palette, 3 four grays,
// 4 black and white, 5 256 grays, 6 the 216-colour cube, 7 an octree palette of
// 2^bits colours, 8 an octree palette keeping the static colours, 9 a given
// palette) and dither kind (0 nearest colour, 1 Floyd-Steinberg, 2 Stucki,
// 3 Sierra, 4 Jarvis-Judice-Ninke, 5 Stevenson-Arce, 6 Burkes).

// ---- Stock palettes (each a new palette) ----
// Entry i = (i, i, i); 256 entries, flags 4.
HPALETTE GrayPalette256();
// Black, white; flags 4.
HPALETTE MonochromePalette();
// The grays 0, 128, 192 and 255; flags 4.
HPALETTE Gray4Palette();
// The display's halftone palette.
HPALETTE DisplayHalftone();
// 216 entries; entry 36 r + 6 g + b (each 0..5) is (51 r, 51 g, 51 b), flags 0.
HPALETTE NetscapeCubePalette();

// Reads the rows of a class-library bitmap in one pixel format; creating it
// converts the bitmap to that format in place.
class TDIBReader {
 public:
  TDIBReader(TBitmap& bitmap, classlib::TPixelFormat format);
  const std::uint8_t* RowAddress(int row) const { return bitmap_.ScanLine(row); }
  int Width() const { return bitmap_.Width(); }
  int Height() const { return bitmap_.Height(); }

 private:
  TBitmap& bitmap_;
};

// ---- Colour lookups: a colour to a palette index ----
class TColorLookup {
 public:
  explicit TColorLookup(int paletteSize) : PaletteSize(paletteSize) {}
  virtual ~TColorLookup() = default;
  TColorLookup(const TColorLookup&) = delete;
  TColorLookup& operator=(const TColorLookup&) = delete;

  // The number of palette colours; 0 means the lookup cannot be used.
  const int PaletteSize;
  // Answers the index and sets r, g, b to that entry's colour.
  virtual int MatchColor(int red, int green, int blue, int& r, int& g, int& b) = 0;
};

// A 32768-cell inverse table (5 bits a channel) filled as colours are asked
// for: each distinct 15-bit colour is searched once, by the least sum of
// absolute channel differences.
class TFastColorLookup final : public TColorLookup {
 public:
  explicit TFastColorLookup(const HPALETTE& palette);
  int MatchColor(int red, int green, int blue, int& r, int& g, int& b) final {
    std::int16_t& cell = cells_[red / 8 + 32 * (green / 8) + 1024 * (blue / 8)];
    if (cell < 0) cell = static_cast<std::int16_t>(search(red, green, blue));
    const classlib::TPaletteEntry& e = entries_[cell];
    r = e.peRed;
    g = e.peGreen;
    b = e.peBlue;
    return cell;
  }

 private:
  // The entry with the least sum of absolute channel differences; the first of equal sums.
  int search(int red, int green, int blue) const;

  std::vector<classlib::TPaletteEntry> entries_;
  std::vector<std::int16_t> cells_;  // -1: not searched yet
};

// The platform's nearest-entry search for every colour.
class TSlowColorLookup : public TColorLookup {
 public:
  explicit TSlowColorLookup(const HPALETTE& palette);
  int MatchColor(int red, int green, int blue, int& r, int& g, int& b) override;

 private:
  HPALETTE palette_;
};

// The 216-colour cube of NetscapeCubePalette.
class TNetscapeColorLookup : public TColorLookup {
 public:
  TNetscapeColorLookup() : TColorLookup(216) {}
  int MatchColor(int red, int green, int blue, int& r, int& g, int& b) override;
};

// GrayPalette256.
class TGrayScaleLookup : public TColorLookup {
 public:
  TGrayScaleLookup() : TColorLookup(256) {}
  int MatchColor(int red, int green, int blue, int& r, int& g, int& b) override;
};

// MonochromePalette: black below the middle of the weighted gray scale, white from it.
class TMonochromeLookup : public TColorLookup {
 public:
  TMonochromeLookup() : TColorLookup(2) {}
  int MatchColor(int red, int green, int blue, int& r, int& g, int& b) override;
};

// ---- Ditherers ----
// Rows are walked serpentine: left to right, then right to left. The caller
// walks from WalkColumn in steps of WalkStep while the column lies inside the
// row, calls DitherPixel (or SkipPixel) for each, then AdvanceRow. The base
// class maps each pixel to its nearest colour.
class TDitherEngine {
 public:
  TDitherEngine(int width, TColorLookup& colorMatcher);
  virtual ~TDitherEngine() = default;
  TDitherEngine(const TDitherEngine&) = delete;
  TDitherEngine& operator=(const TDitherEngine&) = delete;

  // Answers the palette index for the pixel at WalkColumn and moves on.
  virtual int DitherPixel(int red, int green, int blue, int& r, int& g, int& b);
  // Moves past a pixel that is not drawn (a transparent one) without spreading error.
  void SkipPixel() { WalkColumn += WalkStep; }
  virtual void AdvanceRow();
  // A whole row of 24-bit pixels (blue, green, red) into palette indices, in
  // the walking order, followed by AdvanceRow.
  virtual void DitherRow(const std::uint8_t* bgr, std::uint8_t* indices);

  TColorLookup& ColorMatcher;
  const int Width;
  int WalkStep = 1;
  int WalkColumn = 0;
};

// Error diffusion: each channel's accumulated error (scaled by the divisor) is
// added to the incoming channel, the sum clamped, and the difference from the
// chosen colour spread over the neighbours ahead and below by the method's
// weights, mirrored on right-to-left rows.
class TErrorDiffusionDitherer : public TDitherEngine {
 public:
  struct Weight {
    int Row;     // 0: the current row; 1, 2, 3: the rows below
    int Column;  // offset in the walking direction
    int Value;
  };
  int DitherPixel(int red, int green, int blue, int& r, int& g, int& b) override;
  void AdvanceRow() override;
  void DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) override;

 protected:
  // margin: cells kept beyond each edge, so that no neighbour needs an edge test.
  TErrorDiffusionDitherer(int width, TColorLookup& colorMatcher, int rows, int margin, int divisor,
                          std::vector<Weight> weights);

  // The three channels' error cell of a column in a row (0: the current row).
  std::int32_t* cell(int row, int column) { return errors_.data() + (rowStart_[row] + margin_ + column) * 3; }
  // Integer division towards zero; a shift for the power-of-two divisors.
  int divide(int n) const {
    if (shift_ < 0) return n / divisor_;
    return n >= 0 ? n >> shift_ : -(-n >> shift_);
  }

 private:
  // Where each weight's cell lies from the current cell, in this row's direction.
  void placeWeights();
  template <class Lookup>
  int ditherAt(Lookup& lookup, int red, int green, int blue, int& r, int& g, int& b);
  template <class Lookup>
  void ditherRow(Lookup& lookup, const std::uint8_t* bgr, std::uint8_t* indices);

  const int rows_, margin_, divisor_;
  int shift_ = -1;
  const std::vector<Weight> weights_;
  std::vector<std::int32_t> errors_;  // rows_ x (width + 2 margin) cells of 3 channels
  std::vector<int> rowStart_;         // cell index of each row's first cell, current row first
  std::vector<int> placed_;           // placeWeights: an offset in channel values per weight
};

class TFloydSteinbergDitherer : public TErrorDiffusionDitherer {
 public:
  TFloydSteinbergDitherer(int width, TColorLookup& colorMatcher);
  void DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) override;

 private:
  template <class Lookup>
  void ditherRow(Lookup& lookup, const std::uint8_t* bgr, std::uint8_t* indices);
};

// The common base of the methods that spread over five columns and two rows below.
class T5by3Ditherer : public TErrorDiffusionDitherer {
 protected:
  T5by3Ditherer(int width, TColorLookup& colorMatcher, int divisor, std::vector<Weight> weights)
      : TErrorDiffusionDitherer(width, colorMatcher, 3, 2, divisor, std::move(weights)) {}
};

class TStuckiDitherer : public T5by3Ditherer {
 public:
  TStuckiDitherer(int width, TColorLookup& colorMatcher);
};

class TSierraDitherer : public T5by3Ditherer {
 public:
  TSierraDitherer(int width, TColorLookup& colorMatcher);
};

class TJaJuNiDitherer : public T5by3Ditherer {
 public:
  TJaJuNiDitherer(int width, TColorLookup& colorMatcher);
};

class TSteveArcheDitherer : public TErrorDiffusionDitherer {
 public:
  TSteveArcheDitherer(int width, TColorLookup& colorMatcher);
};

class TBurkesDitherer : public TErrorDiffusionDitherer {
 public:
  TBurkesDitherer(int width, TColorLookup& colorMatcher);
};

// The ditherer of a dither kind code; null for an unknown kind.
std::unique_ptr<TDitherEngine> CreateDitherer(int ditherKind, int width, TColorLookup& colorMatcher);

// ---- Octree quantizer ----
// A palette of at most colorCount colours (1..256) from the pixels of a
// 24-bit reader, leaves at depth leafDepth (1..8). Without keepWindowsColors
// the palette has colorCount entries from entry 0; with it, 256 entries whose
// first and last 10 are the static colours and 236 quantized colours from
// entry 10. Entries the tree has no colour for are black with flags 4.
// Arguments outside these ranges raise GIFException.
HPALETTE OctreePalette(const TDIBReader& reader, int colorCount, int leafDepth, bool keepWindowsColors);
// The same for a bitmap, which is converted to 24 bits in place.
HPALETTE OctreePaletteOfBitmap(TBitmap& bitmap, int colorCount, int leafDepth, bool keepWindowsColors);

// ---- Reduction ----
// A new 8-bit bitmap of the picture reduced by method and dither kind; the
// picture itself is converted to 24 bits in place. Method 0 answers a 24-bit
// copy. palette is used by method 9 only. An unknown method or dither kind
// answers an empty bitmap. Method 7 takes 2^reduceBitCount colours: a count
// outside 1..8 raises GIFException before anything is done.
std::unique_ptr<TBitmap> QuantizeBitmap(TBitmap& bitmap, int reduceMethod, int ditherKind, const HPALETTE& palette,
                                        int reduceBitCount);

// ---- A GIF frame for a palette display ----
struct TDitheredFrame {
  std::unique_ptr<TBitmap> Bitmap;            // 8 bits, NetscapeCubePalette
  std::unique_ptr<TBitmap> TransparencyMask;  // 1 bit, set where transparent; null when none was met
};

// The frame's pixels dithered with Floyd-Steinberg to the 216-colour cube.
// With mask, a transparent frame's transparent pixels are left out of the
// dithering, filled with the cube index of their table colour and marked in
// the mask. progress, when given, is called every 32 rows with the rows done.
TDitheredFrame GetDitheredFrameBitmap(const TGIFSubImage& frame, bool mask,
                                      const std::function<void(int rowsDone)>& progress = {});

}  // namespace parvane::pictures

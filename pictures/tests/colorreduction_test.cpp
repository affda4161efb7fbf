#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "pictures/colorreduction.h"
#include "platform/classlib/palettes.h"

using namespace parvane::pictures;
using parvane::classlib::HPALETTE;
using parvane::classlib::RGB;
using parvane::classlib::TColor;
using parvane::classlib::TPaletteEntry;
using parvane::classlib::pf1bit;
using parvane::classlib::pf8bit;
using parvane::classlib::pf24bit;
using parvane::classlib::pf32bit;

namespace {

// The reduce method and dither kind codes, as the GIF settings hold them.
namespace method {
enum : int { None, Windows20, WindowsHalftone, Gray4, Monochrome, Gray256, Netscape216, Quantize, QuantizeWindows, Palette };
}
namespace dither {
enum : int { Nearest, FloydSteinberg, Stucki, Sierra, JarvisJudiceNinke, StevensonArce, Burkes };
}

using Pixel = std::function<TColor(int x, int y)>;

std::unique_ptr<TBitmap> picture(int width, int height, const Pixel& pixel) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap->SetPixel(x, y, pixel(x, y));
  return bitmap;
}

// A smooth picture with every channel running through its whole range.
std::unique_ptr<TBitmap> gradient(int width, int height) {
  return picture(width, height, [=](int x, int y) {
    return RGB(static_cast<std::uint8_t>(255 * x / (width - 1)), static_cast<std::uint8_t>(255 * y / (height - 1)),
               static_cast<std::uint8_t>(255 * (x + y) / (width + height - 2)));
  });
}

int indexAt(const TBitmap& bitmap, int x, int y) { return bitmap.ScanLine(y)[x]; }

// Mean absolute channel difference between two pictures after both are
// averaged over 3 x 3 neighbourhoods: how far the reduced picture looks from
// the original when seen from a little away.
double blurredError(const TBitmap& original, const TBitmap& reduced) {
  const int w = original.Width(), h = original.Height();
  auto average = [w, h](const TBitmap& b, int x, int y, int channel) {
    int sum = 0, n = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int cx = x + dx, cy = y + dy;
        if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
        sum += (b.GetPixel(cx, cy) >> (8 * channel)) & 0xFF;
        ++n;
      }
    return static_cast<double>(sum) / n;
  };
  double total = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) total += std::abs(average(original, x, y, c) - average(reduced, x, y, c));
  return total / (3.0 * w * h);
}

int usedEntries(const HPALETTE& palette) {
  int n = 0;
  for (const TPaletteEntry& e : palette->Entries) n += e.peFlags == 0;
  return n;
}

TEST(ColorLookups, FixedLookupsAnswerTheirDocumentedEntries) {
  TNetscapeColorLookup cube;
  TGrayScaleLookup gray;
  TMonochromeLookup mono;
  struct Case {
    TColorLookup* lookup;
    int red, green, blue;
    int index;
    TColor color;
  } cases[] = {
      {&cube, 255, 255, 255, 215, RGB(255, 255, 255)},
      {&cube, 255, 0, 0, 180, RGB(255, 0, 0)},
      {&cube, 0, 255, 0, 30, RGB(0, 255, 0)},
      {&cube, 0, 0, 255, 5, RGB(0, 0, 255)},
      {&cube, 47, 48, 0, 6, RGB(0, 51, 0)},  // 47 stays on level 0, 48 rounds up to 51
      {&gray, 10, 200, 30, 123, RGB(123, 123, 123)},
      {&gray, 255, 255, 255, 255, RGB(255, 255, 255)},
      {&mono, 127, 127, 127, 0, RGB(0, 0, 0)},
      {&mono, 128, 128, 128, 1, RGB(255, 255, 255)},
      {&mono, 0, 255, 0, 1, RGB(255, 255, 255)},
      {&mono, 255, 0, 0, 0, RGB(0, 0, 0)},
  };
  for (const Case& c : cases) {
    int r, g, b;
    EXPECT_EQ(c.lookup->MatchColor(c.red, c.green, c.blue, r, g, b), c.index) << c.red << "," << c.green << "," << c.blue;
    EXPECT_EQ(RGB(r, g, b), c.color) << c.red << "," << c.green << "," << c.blue;
  }
  EXPECT_EQ(cube.PaletteSize, 216);
  EXPECT_EQ(mono.PaletteSize, 2);
}

TEST(ColorLookups, FastLookupSearchesEachCellOnceByChannelDistance) {
  const HPALETTE palette = parvane::classlib::CreatePalette({0x300,
                                                             {{0, 0, 0, 0},
                                                              {100, 0, 0, 0},
                                                              {60, 60, 60, 0},
                                                              {2, 2, 2, 0},
                                                              {110, 200, 200, 0},
                                                              {160, 160, 160, 0}}});
  TFastColorLookup fast(palette);
  TSlowColorLookup slow(palette);
  EXPECT_EQ(fast.PaletteSize, 6);
  int r, g, b;
  EXPECT_EQ(fast.MatchColor(70, 40, 40, r, g, b), 2);
  EXPECT_EQ(RGB(r, g, b), RGB(60, 60, 60));
  // Entry 3 shares entry 0's cell, which entry 0 claimed first.
  EXPECT_EQ(fast.MatchColor(2, 2, 2, r, g, b), 0);
  EXPECT_EQ(slow.MatchColor(2, 2, 2, r, g, b), 3);
  // Sums of differences (90 against 120) pick entry 4; squares (8100 against
  // 4800) pick entry 5.
  EXPECT_EQ(fast.MatchColor(200, 200, 200, r, g, b), 4);
  EXPECT_EQ(slow.MatchColor(200, 200, 200, r, g, b), 5);
  EXPECT_EQ(RGB(r, g, b), RGB(160, 160, 160));
  // The cell keeps its answer for every colour that falls in it.
  EXPECT_EQ(fast.MatchColor(207, 207, 207, r, g, b), 4);
  EXPECT_EQ(fast.MatchColor(160, 160, 160, r, g, b), 5);
}

// A plain serpentine error diffusion over whole-picture error arrays, the
// kernels written as the usual matrices (X the current pixel): the reference
// that the rotating-row ditherers are compared with.
struct Kernel {
  int kind;
  int divisor;
  std::vector<std::vector<int>> weights;  // each row 7 cells wide, centred on the current pixel
};

std::vector<Kernel> kernels() {
  return {
      {dither::FloydSteinberg, 16, {{0, 0, 0, 0, 7, 0, 0}, {0, 0, 3, 5, 1, 0, 0}}},
      {dither::Stucki, 42, {{0, 0, 0, 0, 8, 4, 0}, {0, 2, 4, 8, 4, 2, 0}, {0, 1, 2, 4, 2, 1, 0}}},
      {dither::Sierra, 32, {{0, 0, 0, 0, 5, 3, 0}, {0, 2, 4, 5, 4, 2, 0}, {0, 0, 2, 3, 2, 0, 0}}},
      {dither::JarvisJudiceNinke, 48, {{0, 0, 0, 0, 7, 5, 0}, {0, 3, 5, 7, 5, 3, 0}, {0, 1, 3, 5, 3, 1, 0}}},
      {dither::StevensonArce,
       200,
       {{0, 0, 0, 0, 0, 32, 0}, {12, 0, 26, 0, 30, 0, 16}, {0, 12, 0, 26, 0, 12, 0}, {5, 0, 12, 0, 12, 0, 5}}},
      {dither::Burkes, 32, {{0, 0, 0, 0, 8, 4, 0}, {0, 2, 4, 8, 4, 2, 0}}},
  };
}

std::vector<int> referenceDither(const TBitmap& source, const Kernel& k, TColorLookup& lookup) {
  const int w = source.Width(), h = source.Height();
  std::vector<long> error(static_cast<std::size_t>(w) * h * 3, 0);
  std::vector<int> out(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const bool forward = y % 2 == 0;
    for (int i = 0; i < w; ++i) {
      const int x = forward ? i : w - 1 - i;
      const TColor c = source.GetPixel(x, y);
      int v[3];
      for (int ch = 0; ch < 3; ++ch) {
        const long e = error[(static_cast<std::size_t>(y) * w + x) * 3 + ch];
        v[ch] = std::clamp<int>(((c >> (8 * ch)) & 0xFF) + static_cast<int>((e + k.divisor / 2) / k.divisor), 0, 255);
      }
      int chosen[3];
      out[static_cast<std::size_t>(y) * w + x] = lookup.MatchColor(v[0], v[1], v[2], chosen[0], chosen[1], chosen[2]);
      for (std::size_t row = 0; row < k.weights.size(); ++row)
        for (int col = -3; col <= 3; ++col) {
          const int weight = k.weights[row][col + 3];
          const int tx = x + (forward ? col : -col), ty = y + static_cast<int>(row);
          if (weight == 0 || tx < 0 || tx >= w || ty >= h) continue;
          for (int ch = 0; ch < 3; ++ch) error[(static_cast<std::size_t>(ty) * w + tx) * 3 + ch] += (v[ch] - chosen[ch]) * weight;
        }
    }
  }
  return out;
}

TEST(Dithering, EveryMethodMatchesAPlainSerpentineDiffusion) {
  std::mt19937 random(7);
  auto noisy = picture(23, 9, [&](int, int) { return static_cast<TColor>(random() & 0xFFFFFF); });
  for (const Kernel& k : kernels()) {
    int sum = 0;
    for (const auto& row : k.weights)
      for (int weight : row) sum += weight;
    EXPECT_EQ(sum, k.divisor) << k.kind;
    for (int reduce : {method::Netscape216, method::Monochrome, method::Gray256, method::Quantize}) {
      std::unique_ptr<TColorLookup> lookup;
      if (reduce == method::Netscape216) lookup = std::make_unique<TNetscapeColorLookup>();
      if (reduce == method::Monochrome) lookup = std::make_unique<TMonochromeLookup>();
      if (reduce == method::Gray256) lookup = std::make_unique<TGrayScaleLookup>();
      // 32 colours for 207 pixels: the quantized picture has errors to spread.
      if (reduce == method::Quantize) lookup = std::make_unique<TFastColorLookup>(OctreePaletteOfBitmap(*noisy, 32, 8, false));
      const std::vector<int> expected = referenceDither(*noisy, k, *lookup);
      auto reduced = QuantizeBitmap(*noisy, reduce, k.kind, nullptr, 5);
      ASSERT_EQ(reduced->PixelFormat(), pf8bit);
      for (int y = 0; y < noisy->Height(); ++y)
        for (int x = 0; x < noisy->Width(); ++x)
          ASSERT_EQ(indexAt(*reduced, x, y), expected[y * noisy->Width() + x])
              << "kind " << k.kind << " method " << reduce << " at " << x << "," << y;
    }
  }
}

TEST(Dithering, RowsAreWalkedSerpentineAndLandInTheirColumns) {
  // A lookup that records the order in which colours arrive.
  struct Recorder : TColorLookup {
    Recorder() : TColorLookup(256) {}
    std::vector<int> seen;
    int MatchColor(int red, int, int, int& r, int& g, int& b) override {
      seen.push_back(red);
      r = g = b = red;
      return red;
    }
  } recorder;
  TDitherEngine engine(3, recorder);
  const int rows[3][3] = {{10, 11, 12}, {20, 21, 22}, {30, 31, 32}};
  int result[3][3];
  int r, g, b;
  for (int y = 0; y < 3; ++y) {
    for (int x = engine.WalkColumn; x >= 0 && x < 3; x = engine.WalkColumn)
      result[y][x] = engine.DitherPixel(rows[y][x], 0, 0, r, g, b);
    engine.AdvanceRow();
  }
  EXPECT_EQ(recorder.seen, (std::vector<int>{10, 11, 12, 22, 21, 20, 30, 31, 32}));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(result[y][x], rows[y][x]);

  // The same through a whole reduction: an uneven pattern comes back unmirrored.
  auto pattern = picture(3, 3, [](int x, int y) { return (x == y || x == 0) ? RGB(255, 255, 255) : RGB(0, 0, 0); });
  auto reduced = QuantizeBitmap(*pattern, method::Monochrome, dither::Nearest, nullptr, 8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(indexAt(*reduced, x, y), (x == y || x == 0) ? 1 : 0) << x << "," << y;
}

TEST(Reduction, FixedPalettesGiveTheirColoursAndSizes) {
  auto pure = picture(4, 1, [](int x, int) {
    const TColor colors[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};
    return colors[x];
  });
  auto cube = QuantizeBitmap(*pure, method::Netscape216, dither::Nearest, nullptr, 8);
  const int expected[] = {180, 30, 5, 215};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(indexAt(*cube, x, 0), expected[x]);
    EXPECT_EQ(cube->GetPixel(x, 0), pure->GetPixel(x, 0));
  }

  struct Case {
    int reduce;
    int colours;  // distinct colours the palette offers
  } cases[] = {{method::Windows20, 20}, {method::WindowsHalftone, 256}, {method::Gray4, 4},
               {method::Monochrome, 2}, {method::Gray256, 256},          {method::Netscape216, 216}};
  auto photo = gradient(40, 30);
  for (const Case& c : cases) {
    auto reduced = QuantizeBitmap(*photo, c.reduce, dither::FloydSteinberg, nullptr, 8);
    ASSERT_EQ(reduced->PixelFormat(), pf8bit) << c.reduce;
    ASSERT_EQ(reduced->Width(), 40);
    ASSERT_EQ(reduced->Height(), 30);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_LT(indexAt(*reduced, x, y), c.colours) << c.reduce;
  }
  // Each stock palette lies where the method says.
  EXPECT_EQ(Gray4Palette()->Entries[2], (TPaletteEntry{192, 192, 192, 4}));
  EXPECT_EQ(GrayPalette256()->Entries[77], (TPaletteEntry{77, 77, 77, 4}));
  EXPECT_EQ(NetscapeCubePalette()->Entries[36 * 1 + 6 * 2 + 3], (TPaletteEntry{51, 102, 153, 0}));
}

TEST(Reduction, ErrorDiffusionKeepsTheLookOfASmoothPicture) {
  auto ramp = picture(64, 48, [](int x, int y) {
    const auto level = static_cast<std::uint8_t>(255 * (x + y) / (63 + 47));
    return RGB(level, level, level);
  });
  const double nearest = blurredError(*ramp, *QuantizeBitmap(*ramp, method::Gray4, dither::Nearest, nullptr, 8));
  for (int kind : {dither::FloydSteinberg, dither::Stucki, dither::Sierra, dither::JarvisJudiceNinke,
                           dither::StevensonArce, dither::Burkes}) {
    const double dithered = blurredError(*ramp, *QuantizeBitmap(*ramp, method::Gray4, kind, nullptr, 8));
    // Four grays 64 apart, seen through a 3 x 3 average: within 9 levels
    // (Stevenson-Arce's wider pattern shows most), under half the error of
    // mapping each pixel to its nearest gray.
    EXPECT_LT(dithered, 9.0) << kind;
    EXPECT_LT(dithered, nearest / 2) << kind;
  }
}

TEST(Reduction, OctreeBuildsTheRequestedPalette) {
  // Four colours into a palette of four: every pixel comes back exactly.
  const TColor four[] = {RGB(200, 30, 30), RGB(30, 200, 30), RGB(30, 30, 200), RGB(250, 250, 10)};
  auto small = picture(8, 8, [&](int x, int y) { return four[(x / 2 + y) % 4]; });
  auto exact = QuantizeBitmap(*small, method::Quantize, dither::FloydSteinberg, nullptr, 2);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(exact->GetPixel(x, y), small->GetPixel(x, y)) << x << "," << y;

  // Fewer colours than asked for: the tail is black and marked unused.
  const HPALETTE sparse = OctreePaletteOfBitmap(*small, 16, 8, false);
  ASSERT_EQ(sparse->Entries.size(), 16u);
  EXPECT_EQ(usedEntries(sparse), 4);
  std::set<TColor> found;
  for (int i = 0; i < 4; ++i) found.insert(RGB(sparse->Entries[i].peRed, sparse->Entries[i].peGreen, sparse->Entries[i].peBlue));
  EXPECT_EQ(found, (std::set<TColor>(std::begin(four), std::end(four))));
  for (int i = 4; i < 16; ++i) EXPECT_EQ(sparse->Entries[i], (TPaletteEntry{0, 0, 0, 4})) << i;

  // Many colours: never more than asked, and close to the picture on average.
  auto photo = gradient(96, 64);
  for (int bits : {1, 3, 8}) {
    const HPALETTE palette = OctreePaletteOfBitmap(*photo, 1 << bits, 8, false);
    EXPECT_EQ(palette->Entries.size(), std::size_t{1} << bits);
    EXPECT_LE(usedEntries(palette), 1 << bits);
  }
  auto reduced = QuantizeBitmap(*photo, method::Quantize, dither::Nearest, nullptr, 8);
  double total = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x)
      for (int c = 0; c < 3; ++c)
        total += std::abs(((photo->GetPixel(x, y) >> (8 * c)) & 0xFF) - ((reduced->GetPixel(x, y) >> (8 * c)) & 0xFF));
  EXPECT_LT(total / (96 * 64 * 3), 6.0);

  // The static colours frame the palette whatever the picture holds.
  for (const auto& source : {small.get(), photo.get()}) {
    const HPALETTE windows = OctreePaletteOfBitmap(*source, 256, 8, true);
    const auto& stock = parvane::classlib::StockDefaultPalette()->Entries;
    ASSERT_EQ(windows->Entries.size(), 256u);
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(windows->Entries[i], stock[i]);
      EXPECT_EQ(windows->Entries[246 + i], stock[10 + i]);
    }
    EXPECT_LE(usedEntries(windows), 256);
  }
}

TEST(Reduction, BadArgumentsAreRefusedBeforeAnyWork) {
  auto source = gradient(5, 5);
  source->SetPixelFormat(pf32bit);
  for (int bits : {0, 9, -1, 31, 32}) {
    EXPECT_THROW(QuantizeBitmap(*source, method::Quantize, dither::Nearest, nullptr, bits), GIFException) << bits;
    EXPECT_EQ(source->PixelFormat(), pf32bit) << bits;
  }
  for (int count : {0, 257})
    EXPECT_THROW(OctreePaletteOfBitmap(*source, count, 8, false), GIFException) << count;
  EXPECT_THROW(OctreePaletteOfBitmap(*source, 16, 9, false), GIFException);

  // Unknown methods and kinds answer an empty bitmap without raising.
  EXPECT_TRUE(QuantizeBitmap(*source, 10, dither::Nearest, nullptr, 8)->Empty());
  EXPECT_TRUE(QuantizeBitmap(*source, method::Gray4, 7, nullptr, 8)->Empty());
  EXPECT_TRUE(QuantizeBitmap(*source, method::Palette, dither::Nearest, nullptr, 8)->Empty());  // no palette given

  // An empty picture reduces to an empty picture; its octree palette is all unused.
  TBitmap nothing;
  for (int kind : {dither::Nearest, dither::FloydSteinberg, dither::StevensonArce})
    EXPECT_TRUE(QuantizeBitmap(nothing, method::Quantize, kind, nullptr, 8)->Empty());
  EXPECT_EQ(usedEntries(OctreePaletteOfBitmap(nothing, 8, 8, false)), 0);

  // No reduction: a 24-bit copy; the given palette is the one used otherwise.
  auto copy = QuantizeBitmap(*source, method::None, 7, nullptr, 0);
  EXPECT_EQ(copy->PixelFormat(), pf24bit);
  EXPECT_EQ(copy->GetPixel(4, 4), source->GetPixel(4, 4));
  const HPALETTE two = parvane::classlib::CreatePalette({0x300, {{9, 9, 9, 0}, {250, 240, 230, 0}}});
  auto given = QuantizeBitmap(*source, method::Palette, dither::Nearest, two, 0);
  EXPECT_EQ(given->GetPixel(0, 0), RGB(9, 9, 9));
  EXPECT_EQ(given->GetPixel(4, 4), RGB(250, 240, 230));
}

// A frame of the given size, colours and pixels; transparent index t (or none).
std::unique_ptr<TGIFSubImage> frame(TGIFImage& image, int w, int h, std::vector<TGIFColor> colors,
                                    std::vector<uint8_t> pixels, int t) {
  auto f = std::make_unique<TGIFSubImage>(image);
  f->Descriptor[5] = static_cast<uint8_t>(w);
  f->Descriptor[7] = static_cast<uint8_t>(h);
  f->LocalColors.Entries = std::move(colors);
  f->Pixels = std::move(pixels);
  if (t >= 0) {
    auto control = std::make_unique<TGIFGraphicControlExtension>(*f);
    control->ControlBlock[1] = 1;
    control->ControlBlock[4] = static_cast<uint8_t>(t);
    f->ExtensionBlocks.push_back(std::move(control));
    f->IsTransparent = true;
  }
  return f;
}

TEST(DitheredFrame, TransparentPixelsTakeTheCubeIndexOfTheirColourAndTheMask) {
  TGIFImage image;
  // Index 1 is transparent and white: its fill must be the cube's white, 215
  // (a fill computed with an extra 1 would point past the 216 entries).
  const std::vector<TGIFColor> colors{{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {90, 90, 90}};
  const std::vector<uint8_t> pixels{0, 1, 2, 3, 1,  //
                                    1, 1, 3, 3, 2,  //
                                    2, 0, 1, 0, 7};  // 7 lies beyond the table: black
  auto f = frame(image, 5, 3, colors, pixels, 1);
  std::vector<int> progress;
  TDitheredFrame d = GetDitheredFrameBitmap(*f, true, [&](int rows) { progress.push_back(rows); });
  ASSERT_TRUE(d.Bitmap && d.TransparencyMask);
  EXPECT_EQ(progress, std::vector<int>{0});
  EXPECT_EQ(d.TransparencyMask->PixelFormat(), pf1bit);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool transparent = pixels[y * 5 + x] == 1;
      EXPECT_LT(indexAt(*d.Bitmap, x, y), 216);
      if (transparent) {
        EXPECT_EQ(indexAt(*d.Bitmap, x, y), 215) << x << "," << y;
      }
      EXPECT_EQ(d.TransparencyMask->GetPixel(x, y), transparent ? RGB(255, 255, 255) : RGB(0, 0, 0)) << x << "," << y;
    }
  // Pure colours stay exact; a transparent pixel spreads no error to them.
  EXPECT_EQ(indexAt(*d.Bitmap, 0, 0), 0);
  EXPECT_EQ(indexAt(*d.Bitmap, 2, 0), 180);

  // Without masking every pixel is dithered, the transparent ones too.
  TDitheredFrame plain = GetDitheredFrameBitmap(*f, false);
  EXPECT_FALSE(plain.TransparencyMask);
  EXPECT_EQ(indexAt(*plain.Bitmap, 1, 0), 215);

  // An opaque frame meets no transparent pixel and gets no mask.
  auto opaque = frame(image, 2, 2, colors, {0, 2, 2, 0}, 3);
  EXPECT_FALSE(GetDitheredFrameBitmap(*opaque, true).TransparencyMask);

  // An empty frame keeps only its size and the cube palette.
  auto empty = frame(image, 4, 2, colors, {}, -1);
  TDitheredFrame e = GetDitheredFrameBitmap(*empty, true);
  EXPECT_EQ(e.Bitmap->Width(), 4);
  EXPECT_EQ(e.Bitmap->ColorTable()[215], (TPaletteEntry{255, 255, 255, 0}));
}

}  // namespace

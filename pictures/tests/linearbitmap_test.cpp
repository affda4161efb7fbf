/*
 * Exercises TLinearBitmap and what surrounds it: loader lookup, format conversion, resizing,
 * drawing, exchange with class library bitmaps and the clipboard, stream adapters and the
 * temporary-file defaults of loaders. The tests write pixels straight into Map, ScanLine and
 * Palette, run an operation and compare raw bytes, so they pin down the memory layout: rows
 * without padding, colours in the order blue, green, red. Many expected failures go through
 * messageOf, which turns an exception into its text. Small stub classes supply graphics, streams
 * and loaders that lack some ability, to force the fallback paths.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/classlib/bitmap.h"
#include "platform/classlib/canvas.h"
#include "platform/classlib/clipboard.h"
#include "platform/classlib/picture.h"
#include "platform/os/tempfiles.h"
#include "pictures/bitmaploaders.h"
#include "pictures/lineargraphic.h"
#include "pictures/memstream.h"
#include "pictures/pngloader.h"
#include "pictures/veltstream.h"

namespace parvane::pictures {
namespace {

using classlib::RGB;
using classlib::TBitmap;

// Only Exception and its descendants are turned into text; another exception type leaves the
// function and fails the test. The fixed text for no error makes a missing throw show up as a
// mismatch in EXPECT_EQ.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.message();
  }
  return "(no error)";
}

// Takes red, green, blue but stores them in the bitmap's byte order, blue first. For pf24bit only,
// with x and y inside the picture: nothing is checked.
void setPixel24(TLinearBitmap& b, int x, int y, int red, int green, int blue) {
  std::uint8_t* p = b.ScanLine(y) + 3 * x;
  p[0] = static_cast<std::uint8_t>(blue);
  p[1] = static_cast<std::uint8_t>(green);
  p[2] = static_cast<std::uint8_t>(red);
}

TEST(LinearBitmap, NewChecksFormatAndSize) {
  TLinearBitmap b;
  EXPECT_FALSE(b.Present());
  EXPECT_EQ(b.PixelFormat(), pfCustom);
  b.New(5, 5, pf16bit);
  EXPECT_EQ(b.PixelSize(), 2);
  EXPECT_EQ(b.BytesPerLine(), 10);
  EXPECT_EQ(b.Size(), 50);
  EXPECT_EQ(b.Palette(), nullptr);
  b.Map()[7] = 42;
  b.New(5, 5, pf16bit);  // unchanged: the pixels stay
  EXPECT_EQ(b.Map()[7], 42);

  EXPECT_EQ(messageOf([&] { b.New(0, 5, pf24bit); }), "Invalid bitmap size");
  EXPECT_EQ(messageOf([&] { b.New(5, -1, pf24bit); }), "Invalid bitmap size");
  EXPECT_EQ(messageOf([&] { b.New(5, 5, classlib::pf4bit); }), "Unsupported pixel format");
  // 46341 x 46341 x 1 byte passes 2^31 - 1; a 32-bit product would wrap.
  EXPECT_EQ(messageOf([&] { b.New(46341, 46341, pf8bit); }), "Invalid bitmap size");
  // One row alone is 0x40000000 * 4 = 2^32 bytes, which wraps to 0 in 32 bits, so the size has to
  // be computed wider than that before it is compared.
  EXPECT_EQ(messageOf([&] { b.New(0x40000000, 4, pf32bit); }), "Invalid bitmap size");
  EXPECT_EQ(b.Width(), 5);  // a refused New leaves the bitmap as it was

  b.New(3, 2, pf8bit);
  ASSERT_NE(b.Palette(), nullptr);
  b.Clear();
  EXPECT_FALSE(b.Present());
  EXPECT_EQ(b.PixelFormat(), pfCustom);
  EXPECT_EQ(b.Palette(), nullptr);
  EXPECT_EQ(b.Width() + b.Height() + b.Size() + b.BytesPerLine() + b.PixelSize(), 0);
}

TEST(LinearBitmap, ExtensionsAreTheTextAfterTheLastDot) {
  // A dot counts only in the last path component, and backslash and slash both end a component,
  // hence dir.x gives nothing. A trailing dot gives the empty text, and the result is in upper
  // case.
  const std::pair<const char*, const char*> cases[] = {
      {"picture", ""},  {"C:\\dir.x\\picture", ""}, {"/tmp/dir.x/picture", ""}, {"a.b.png", "PNG"},
      {"x.Gif", "GIF"}, {"c:x", ""},                 {"name.", ""},                {"C:\\a.b\\c", ""},
  };
  for (auto [name, ext] : cases) EXPECT_EQ(GetExtension(name), ext) << name;
}

TEST(LinearBitmap, RegistryFindsLoadersByExtensionInAnyCase) {
  for (const char* ext : {"png", "PNG", "Png", "mng"}) {
    EXPECT_EQ(&BitmapLoaders().FindLoader(ext), &PNGLoader()) << ext;
    EXPECT_EQ(&BitmapLoaders().FindSaver(ext), &PNGLoader()) << ext;
  }
  TLinearBitmap b;
  b.New(2, 2, pf24bit);
  TMemStream stream;
  EXPECT_EQ(messageOf([&] { b.LoadFromBaseStream(stream, "dat"); }), "Unsupported file format: DAT");
  EXPECT_TRUE(b.Present());  // no loader: nothing cleared
  // The loader is looked up before the file is opened, so a path that cannot be created still
  // yields the format error, with nothing after the colon as the name has no extension.
  EXPECT_EQ(messageOf([&] { b.SaveToFile("/nonexistent/picture"); }), "Unsupported file format: ");
  EXPECT_THROW(BitmapLoaders().FindLoader("dat"), EUnsupportedFileFormat);
  ASSERT_NE(classlib::TPicture::FindFormat("png"), nullptr);
  EXPECT_EQ(classlib::TPicture::FindFormat("MNG")->ClassName, "TMNGGraphic");
}

TEST(LinearBitmap, ConversionsBetweenPixelFormats) {
  TLinearBitmap b;
  b.New(3, 1, pf24bit);
  setPixel24(b, 0, 0, 255, 0, 0);
  setPixel24(b, 1, 0, 200, 100, 50);
  setPixel24(b, 2, 0, 255, 255, 255);
  TLinearBitmap gray;
  GrayscaleCopy(b, gray);
  EXPECT_EQ(gray.Map()[2], 255);

  ConvertToPixelFormat(b, pf8bit);
  ASSERT_EQ(b.PixelFormat(), pf8bit);
  // The index packs the colour as 3 bits red, 3 green, 2 blue. (200, 100, 50) gives 200 >> 5 = 6,
  // 100 >> 5 = 3 and 50 >> 6 = 0, so 110 011 00 = 0xCC.
  EXPECT_EQ(b.Map()[0], 0xE0);
  EXPECT_EQ(b.Map()[1], 0xCC);
  const std::uint8_t* p = b.Palette();
  EXPECT_EQ(p[3 * 0xE0 + 2], 255);
  EXPECT_EQ(p[3 * 0xE0 + 1], 0);
  EXPECT_EQ(p[3 * 0xE0], 0);
  // The palette spreads the 3-bit levels over 0 to 255: 6 * 255 / 7 rounds to 219 and 3 * 255 / 7
  // to 109. The original 200 and 100 are lost from here on.
  EXPECT_EQ(p[3 * 0xCC + 2], 219);
  EXPECT_EQ(p[3 * 0xCC + 1], 109);
  EXPECT_EQ(p[3 * 0xCC], 0);

  ConvertToPixelFormat(b, pf32bit);  // through pf24bit
  ASSERT_EQ(b.PixelFormat(), pf32bit);
  EXPECT_EQ(b.BytesPerLine(), 12);
  EXPECT_EQ(b.Palette(), nullptr);
  EXPECT_EQ(b.Map()[4 + 2], 219);
  EXPECT_EQ(b.Map()[4 + 3], 0);
  EXPECT_EQ(messageOf([&] { ConvertToPixelFormat(b, pf16bit); }), "Unsupported pixel format");

  TLinearBitmap sixteen;
  sixteen.New(2, 1, pf16bit);
  // 16-bit pixels hold the low byte first, and the conversion keeps the high byte: 0x1234 becomes
  // 0x12. Byte 3 is the high byte of the second pixel and turns up in its red, byte 5.
  sixteen.Map()[0] = 0x34;
  sixteen.Map()[1] = 0x12;
  sixteen.Map()[3] = 0xFE;
  ConvertToPixelFormat(sixteen, pf24bit);
  EXPECT_EQ(sixteen.Map()[0], 0x12);
  EXPECT_EQ(sixteen.Map()[5], 0xFE);
}

TEST(LinearBitmap, GrayLevelsAndGrayScaleTests) {
  EXPECT_EQ(GrayLevel(255, 255, 255), 255);
  EXPECT_EQ(GrayLevel(0, 0, 1), 0);
  // Red weighs 2, green 3 and blue 1, with 3 added to round before dividing by 6: (2 * 3 + 3) / 6
  // = 1, while blue 1 gives (1 + 3) / 6 = 0.
  EXPECT_EQ(GrayLevel(3, 0, 0), 1);

  TLinearBitmap b;
  EXPECT_FALSE(b.IsGrayScale());
  b.New(2, 2, pf16bit);
  EXPECT_TRUE(b.IsGrayScale());
  b.New(2, 2, pf32bit);
  EXPECT_FALSE(b.IsGrayScale());
  b.New(2, 2, pf24bit);
  b.FillColor(RGB(9, 9, 9));
  EXPECT_TRUE(b.IsGrayScale());
  setPixel24(b, 1, 1, 9, 9, 8);
  EXPECT_FALSE(b.IsGrayScale());

  // An 8-bit picture keeps its indices; the palette becomes the gray levels.
  TLinearBitmap indexed;
  indexed.New(2, 1, pf8bit);
  std::memcpy(indexed.Palette(), GrayPalette().data(), 768);
  EXPECT_TRUE(indexed.IsGrayScale());
  indexed.Palette()[3 * 7 + 2] = 255;  // entry 7 red-ish: gray level (2*255 + 3*7 + 7 + 3) / 6
  indexed.Map()[0] = 7;
  EXPECT_FALSE(indexed.IsGrayScale());
  // The stored index moves as well: 7 becomes 541 / 6 = 90, the level its entry stood for, because
  // in the gray palette entry n shows gray n.
  ConvertToGrayscale(indexed);
  EXPECT_EQ(indexed.Map()[0], (2 * 255 + 3 * 7 + 7 + 3) / 6);
  EXPECT_TRUE(indexed.IsGrayScale());

  b.FillColor(RGB(255, 0, 0));
  ConvertToGrayscale(b);
  EXPECT_EQ(b.PixelFormat(), pf8bit);
  EXPECT_EQ(b.Map()[0], GrayLevel(255, 0, 0));
}

TEST(LinearBitmap, ResizeMovesClampsAndFills) {
  TLinearBitmap b;
  // An empty bitmap has no format to keep, so resizing it creates a pf8bit picture with the gray
  // palette, filled with the given colour.
  b.Resize(4, 3, 0, 0, 0);
  ASSERT_EQ(b.PixelFormat(), pf8bit);
  EXPECT_TRUE(b.IsGrayScale());
  for (int i = 0; i < b.Size(); ++i) ASSERT_EQ(b.Map()[i], 0);

  for (int i = 0; i < b.Size(); ++i) b.Map()[i] = static_cast<std::uint8_t>(i + 1);  // rows 1-4, 5-8, 9-12
  TLinearBitmap moved;
  moved.Assign(b);
  // Old pixel (x, y) lands at (x - 2, y + 1). Row 0 has no source and is all fill, row 1 gets 3
  // and 4 of the old first row, and the old last row falls off the bottom.
  moved.Resize(4, 3, -2, 1, RGB(60, 60, 60));
  const std::uint8_t expected[] = {60, 60, 60, 60, 3, 4, 60, 60, 7, 8, 60, 60};
  EXPECT_EQ(std::memcmp(moved.Map(), expected, 12), 0);

  // Offsets that put every old pixel outside the new picture copy nothing.
  struct Case {
    // 4 and -4 equal the width, 3 and -3 the height: the smallest shifts that leave no overlap.
    // With 100 an unclamped copy length such as 4 - 100 would be negative.
    int columnOffset, rowOffset;
  } outside[] = {{4, 0}, {100, 0}, {-4, 0}, {-100, 0}, {0, 3}, {0, 100}, {0, -3}, {0, -100}};
  for (const Case& c : outside) {
    TLinearBitmap copy;
    copy.Assign(b);
    copy.Resize(4, 3, c.columnOffset, c.rowOffset, 0);
    for (int i = 0; i < copy.Size(); ++i) ASSERT_EQ(copy.Map()[i], 0) << c.columnOffset << "," << c.rowOffset;
  }
  TLinearBitmap wider;
  wider.Assign(b);
  wider.Resize(6, 2, 3, 0, 0);  // three pixels right: only the first three of each row fit... and one is cut
  const std::uint8_t widerExpected[] = {0, 0, 0, 1, 2, 3, 0, 0, 0, 5, 6, 7};
  EXPECT_EQ(std::memcmp(wider.Map(), widerExpected, 12), 0);
  // A zero size is allowed here and empties the bitmap, whereas New refuses it.
  b.Resize(0, 3, 0, 0, 0);
  EXPECT_FALSE(b.Present());
}

TEST(LinearBitmap, ExchangeWithClassLibraryBitmaps) {
  // A 16-bit gray picture becomes an 8-bit bitmap of its high bytes.
  TLinearBitmap gray;
  gray.New(3, 1, pf16bit);
  for (int x = 0; x < 3; ++x) {
    gray.Map()[2 * x] = 0x11;
    gray.Map()[2 * x + 1] = static_cast<std::uint8_t>(100 * x);
  }
  TBitmap bitmap;
  gray.AssignTo(bitmap);
  ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
  EXPECT_EQ(bitmap.GetPixel(2, 0), RGB(200, 200, 200));
  EXPECT_EQ(bitmap.ScanLine(0)[1], 100);

  // Back: an 8-bit bitmap with its palette; one row only.
  TLinearBitmap back;
  back.Assign(bitmap);
  ASSERT_EQ(back.PixelFormat(), pf8bit);
  EXPECT_EQ(back.Map()[2], 200);
  EXPECT_TRUE(back.IsGrayScale());

  // A 4-bit bitmap is not copied as it is: it arrives as pf24bit.
  TBitmap four;
  four.SetPixelFormat(classlib::pf4bit);
  four.SetSize(2, 1);
  four.SetPixel(1, 0, RGB(255, 0, 0));
  back.Assign(four);
  ASSERT_EQ(back.PixelFormat(), pf24bit);
  EXPECT_EQ(back.Map()[5], 255);

  // pf8bit into a 24-bit bitmap expands through the palette; other pairs raise.
  TLinearBitmap indexed;
  indexed.New(1, 1, pf8bit);
  // Palette entries are stored blue, green, red, so 1, 2, 3 reads back as RGB(3, 2, 1).
  indexed.Palette()[0] = 1;
  indexed.Palette()[1] = 2;
  indexed.Palette()[2] = 3;
  TBitmap wide;
  wide.SetPixelFormat(pf24bit);
  wide.SetSize(1, 1);
  indexed.CopyToBitmap(wide);
  EXPECT_EQ(wide.GetPixel(0, 0), RGB(3, 2, 1));
  TLinearBitmap color;
  color.New(1, 1, pf24bit);
  TBitmap eight;
  eight.SetPixelFormat(pf8bit);
  eight.SetSize(1, 1);
  EXPECT_EQ(messageOf([&] { color.CopyToBitmap(eight); }), "Unsupported pixel format");

  // Through a picture, and drawn stretched onto a canvas.
  classlib::TPicture picture;
  color.FillColor(RGB(1, 2, 3));
  color.AssignTo(picture);
  EXPECT_EQ(picture.Bitmap().GetPixel(0, 0), RGB(1, 2, 3));
  TBitmap target;
  target.SetSize(4, 4);
  // Right and bottom of the rectangle are exclusive: the single pixel is stretched over columns
  // and rows 1 and 2, and (3, 3) keeps the black it started with.
  color.DrawOnCanvas(target.Canvas(), classlib::Rect(1, 1, 3, 3), true);
  EXPECT_EQ(target.GetPixel(2, 2), RGB(1, 2, 3));
  EXPECT_EQ(target.GetPixel(3, 3), classlib::clBlack);
}

// Halftone drawing scales smoothly: a black and white checkerboard drawn at
// twice its size blends the pixels between the edges, drawn at half its size
// averages to gray; without halftone only black and white appear, in blocks.
// Either way the rectangle is filled exactly, its corners show the picture's
// corners, and the canvas keeps its own stretch mode.
TEST(LinearBitmap, HalftoneDrawingScalesSmoothly) {
  // The border differs from black, white and both grays, so a pixel drawn outside the rectangle or
  // left out inside it can be told.
  const classlib::TColor border = RGB(1, 2, 3), black = classlib::clBlack, white = classlib::clWhite;
  // Enlarging: the inner pixel takes 3/4 of the near and 1/4 of the far neighbour in each
  // direction, so white has 2 * 3/4 * 1/4 = 0.375 of it, and 255 * 0.375 = 95.6. Halving: two
  // white pixels of four give 127.5.
  const classlib::TColor gray96 = RGB(96, 96, 96), gray128 = RGB(128, 128, 128);
  struct Case {
    TPixelFormat format;
    int size, drawn;
    bool halftone;
    // The rectangle's top-left (and bottom-right) and top-right pixels, and
    // the one diagonally in from its top-left corner.
    classlib::TColor corner, topRight, inner;
  } cases[] = {
      {pf24bit, 2, 4, true, black, white, gray96},     {pf24bit, 2, 4, false, black, white, black},
      {pf8bit, 2, 4, true, black, white, gray96},      {pf8bit, 2, 4, false, black, white, black},
      {pf24bit, 4, 2, true, gray128, gray128, gray128}, {pf24bit, 4, 2, false, black, black, black},
      {pf8bit, 4, 2, true, gray128, gray128, gray128},  {pf8bit, 4, 2, false, black, black, black},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.format) + " " + std::to_string(c.size) + " to " +
                             std::to_string(c.drawn) + (c.halftone ? " halftone" : " nearest");
    TLinearBitmap checker;
    checker.New(c.size, c.size, c.format);
    if (c.format == pf8bit) {
      std::fill_n(checker.Palette(), 3, 0);
      std::fill_n(checker.Palette() + 3, 3, 255);
    }
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x) {
        const bool on = (x + y) % 2;
        if (c.format == pf8bit) {
          checker.ScanLine(y)[x] = on;
        } else {
          setPixel24(checker, x, y, on ? 255 : 0, on ? 255 : 0, on ? 255 : 0);
        }
      }
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(c.drawn + 2, c.drawn + 2);
    target.Canvas().Brush.Color = border;
    target.Canvas().FillRect(classlib::Rect(0, 0, c.drawn + 2, c.drawn + 2));
    checker.DrawOnCanvas(target.Canvas(), classlib::Rect(1, 1, 1 + c.drawn, 1 + c.drawn), c.halftone);
    EXPECT_EQ(target.Canvas().StretchMode, classlib::smColorOnColor) << what;
    // The rectangle covers 1 to drawn, its far edge being exclusive, so drawn is the last column
    // and row inside the one-pixel border.
    const int last = c.drawn;
    EXPECT_EQ(target.GetPixel(1, 1), c.corner) << what;
    EXPECT_EQ(target.GetPixel(last, last), c.corner) << what;
    EXPECT_EQ(target.GetPixel(last, 1), c.topRight) << what;
    EXPECT_EQ(target.GetPixel(2, 2), c.inner) << what;
    int blended = 0;
    for (int y = 0; y < c.drawn + 2; ++y)
      for (int x = 0; x < c.drawn + 2; ++x) {
        const classlib::TColor p = target.GetPixel(x, y);
        const bool inside = x >= 1 && y >= 1 && x <= last && y <= last;
        if (!inside) {
          EXPECT_EQ(p, border) << what << " at " << x << "," << y;
        } else if (!c.halftone) {
          // Nearest sampling maps back by integer division: from 2 to 4, x of 1, 2, 3, 4 gives
          // source columns 0, 0, 1, 1; from 4 to 2 it gives 0 and 2, which is why that result is
          // all black.
          const int sx = (x - 1) * c.size / c.drawn, sy = (y - 1) * c.size / c.drawn;
          EXPECT_EQ(p, (sx + sy) % 2 ? white : black) << what << " at " << x << "," << y;
        } else {
          blended += p != black && p != white;
        }
      }
    if (c.halftone) {
      // Shrunk, all 4 pixels must be blended. Enlarged, at least 8 of the 16 must be, as the four
      // corners stay pure.
      EXPECT_GE(blended, c.drawn > c.size ? 8 : 4) << what;
    }
  }
}

class OtherObject : public TAssignObject {
 public:
  std::string ClassName() const override { return "TOtherObject"; }
};

// Has no assignment of its own and offers only a size of 3x2 and Draw, which fills the rectangle
// with one colour; this leaves drawing as the one way to get its picture.
class DrawOnlyGraphic : public classlib::TGraphic {
 public:
  std::string ClassName() const override { return "TDrawOnlyGraphic"; }
  bool Empty() const override { return false; }
  int Width() const override { return 3; }
  int Height() const override { return 2; }
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  void Draw(classlib::TCanvas& canvas, const classlib::TRect& rect) const override {
    canvas.Brush.Color = RGB(10, 20, 30);
    canvas.FillRect(rect);
  }
  void LoadFromStream(classlib::TStream&) override {}
  void SaveToStream(classlib::TStream&) const override {}
};

// The picture on the in-process clipboard as bitmap data, and back: 8-bit
// pictures keep indexes and palette, 24-bit ones their pixels.
TEST(LinearGraphic, ClipboardFormats) {
  classlib::Clipboard().Clear();
  TLinearGraphic empty;
  empty.SaveToClipboardFormat();
  EXPECT_FALSE(classlib::Clipboard().HasFormat(classlib::CF_BITMAP)) << "an empty picture puts nothing there";
  for (TPixelFormat format : {pf8bit, pf24bit}) {
    TLinearGraphic picture;
    // Rows of 5 pixels take 5 or 15 bytes, neither a multiple of 4, so row padding that slipped
    // through the clipboard would shift the later rows.
    picture.Image().New(5, 3, format);
    for (int i = 0; i < picture.Image().Size(); ++i) picture.Image().Map()[i] = static_cast<std::uint8_t>(i * 13);
    // Entry n becomes 255 - n, the reverse of the gray palette, so a default palette put in place
    // of the copied one would show.
    if (format == pf8bit)
      for (int i = 0; i < 768; ++i) picture.Image().Palette()[i] = static_cast<std::uint8_t>(255 - i / 3);
    picture.SaveToClipboardFormat();
    TLinearGraphic back;
    back.LoadFromClipboardFormat(classlib::CF_BITMAP);
    ASSERT_EQ(back.Image().PixelFormat(), format);
    ASSERT_EQ(back.Width(), 5);
    EXPECT_EQ(std::memcmp(back.Image().Map(), picture.Image().Map(), picture.Image().Size()), 0) << format;
    if (format == pf8bit) {
      EXPECT_EQ(std::memcmp(back.Image().Palette(), picture.Image().Palette(), 768), 0);
    }
  }
  TLinearGraphic other;
  EXPECT_EQ(messageOf([&] { other.LoadFromClipboardFormat(classlib::CF_PALETTE); }), "Unsupported clipboard format");
  classlib::Clipboard().Clear();
  EXPECT_EQ(messageOf([&] { other.LoadFromClipboardFormat(classlib::CF_BITMAP); }), "Unsupported clipboard format");
}

TEST(LinearBitmap, AssignmentFallbacksAndErrors) {
  TLinearBitmap b;
  // A graphic that cannot assign itself is drawn onto a 24-bit bitmap.
  b.Assign(DrawOnlyGraphic());
  ASSERT_EQ(b.PixelFormat(), pf24bit);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Map()[3 * 5 + 2], 10);

  // Neither side knows the other: an error, not an endless hand-over.
  OtherObject other;
  EXPECT_EQ(messageOf([&] { b.Assign(other); }), "Cannot assign TOtherObject to TLinearBitmap");
  EXPECT_EQ(messageOf([&] { b.AssignTo(other); }), "Cannot assign TLinearBitmap to TOtherObject");
  classlib::TObject plain;
  EXPECT_EQ(messageOf([&] { b.Assign(plain); }), "Cannot assign TObject to TLinearBitmap");

  TLinearBitmap source;
  source.New(2, 1, pf8bit);
  source.Palette()[5] = 9;
  source.Map()[1] = 4;
  std::unique_ptr<TLinearBitmap> copy = TLinearBitmap::CreateCopy(source);
  EXPECT_EQ(copy->Map()[1], 4);
  EXPECT_EQ(copy->Palette()[5], 9);
  // TakeOver leaves the source empty, palette included, where Assign and CreateCopy leave theirs
  // alone.
  b.TakeOver(source);
  EXPECT_EQ(b.Map()[1], 4);
  EXPECT_FALSE(source.Present());
  EXPECT_EQ(source.Palette(), nullptr);
  TLinearBitmap empty;
  b.Assign(empty);
  EXPECT_FALSE(b.Present());
}

// A class-library stream that takes at most a few bytes per write.
class ShortWriteStream : public classlib::TMemoryStream {
 public:
  std::size_t Write(const void* buffer, std::size_t count) override {
    return classlib::TMemoryStream::Write(buffer, std::min<std::size_t>(count, 3));
  }
};

TEST(StreamAdapters, SeekingSizesAndShortWrites) {
  TMemStream base;
  base.Write("0123456789", 10);
  TSeekableVeltStream seekable(base);
  EXPECT_EQ(seekable.Seek(-3, classlib::soEnd), 7);
  EXPECT_EQ(seekable.Seek(1, classlib::soCurrent), 8);
  EXPECT_EQ(messageOf([&] { seekable.Seek(0, static_cast<classlib::TSeekOrigin>(3)); }), "Unknown seek origin");
  seekable.SetSize(20);  // never grows
  EXPECT_EQ(base.GetSize(), 10);
  // Still 8: neither the refused seek nor the ignored growth moved the position.
  EXPECT_EQ(base.GetPosition(), 8);
  seekable.SetSize(5);
  EXPECT_EQ(base.GetSize(), 5);
  // The cut to 5 pulls the position back from 8 to the new end; the cut to 3 further down leaves
  // it at 1, which is still inside.
  EXPECT_EQ(base.GetPosition(), 5);
  seekable.Seek(1, classlib::soBeginning);
  seekable.SetSize(3);
  EXPECT_EQ(base.GetPosition(), 1);

  TVeltStream plain(base);
  EXPECT_FALSE(base.ExactTransfer);  // class-library readers expect short reads
  EXPECT_EQ(messageOf([&] { plain.Seek(0, classlib::soBeginning); }), "Seeking not supported");
  char buffer[10];
  // The base now holds 3 bytes and stands at 1, so a request for 10 yields the 2 that are left
  // instead of an error.
  EXPECT_EQ(plain.Read(buffer, 10), 2u);  // "12" from position 1

  ShortWriteStream target;
  TVeltFilterStream filter(target);
  EXPECT_THROW(filter.Write("abcdef", 6), EInOutError);
  classlib::TMemoryStream memory;
  TVeltFilterStream whole(memory);
  whole.Write("abcdef", 6);
  whole.Seek(2);
  whole.Truncate();
  EXPECT_EQ(memory.View(), "ab");
  EXPECT_EQ(whole.Available(), 0);
}

TEST(StreamAdapters, CopyFromLeavesExactTransferAsItWas) {
  const std::string folder = os::createTempFolder("PV~");
  const std::string path = folder + "/data";
  std::string content(4096 * 2 + 123, 'x');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  {
    TSeekableFileStream file(path, fsWrite | fsCreate);
    file.Write(content.data(), static_cast<int>(content.size()));
  }
  TSeekableFileStream file(path, fsRead);
  TMemStream copy;
  copy.CopyFrom(file);
  EXPECT_TRUE(file.ExactTransfer);
  EXPECT_EQ(copy.View(), content);

  // A stream over a descriptor opened elsewhere reads, writes and closes it.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    const std::unique_ptr<TSeekableFileStream> wrapped = TSeekableFileStream::CreateFromHandle(fd);
    // Neither mode is passed in; both must come from the descriptor, opened with O_RDWR.
    EXPECT_TRUE(wrapped->CanRead && wrapped->CanWrite);
    EXPECT_EQ(wrapped->GetSize(), static_cast<std::int64_t>(content.size()));
    wrapped->Seek(1);
    char b = 0;
    wrapped->Read(&b, 1);
    EXPECT_EQ(b, content[1]);
  }
  // The stream owned the descriptor, and nothing has reused its number since, so fcntl fails and
  // wrapping it again must fail too.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed with the stream";
  EXPECT_THROW(TSeekableFileStream::CreateFromHandle(fd), classlib::EOSError);
  EXPECT_THROW(TSeekableFileStream::CreateFromHandle(-1), classlib::EOSError);
  // file is still open here; POSIX allows its directory entry to be removed all the same.
  std::filesystem::remove_all(folder);
}

// A loader that handles files only: the stream defaults go through a
// temporary file of the extension's name.
class FileOnlyLoader : public TBitmapLoader {
 public:
  std::string GetLoadFilter() override { return "Test (*.tst)|*.tst"; }
  void LoadFromFile(const std::string& fileName, const std::string&, TLinearBitmap& bitmap) override {
    seen = fileName;
    EXPECT_TRUE(std::filesystem::exists(fileName));
    // The width is the number of bytes in the file, so the test can read off how much of the
    // stream was written to it; a file of 0 bytes would make New throw.
    bitmap.New(static_cast<int>(std::filesystem::file_size(fileName)), 1, pf8bit);
  }
  void SaveToFile(const std::string& fileName, const std::string&, TLinearBitmap& bitmap) override {
    seen = fileName;
    TSeekableFileStream file(fileName, fsWrite | fsCreate);
    file.Write(bitmap.Map(), bitmap.Size());
  }
  std::string seen;
};

TEST(BitmapLoader, DefaultsGoThroughTemporaryFilesAndRemoveThem) {
  FileOnlyLoader loader;
  EXPECT_TRUE(loader.CanLoad("TST"));
  EXPECT_TRUE(loader.CanLoad("TS"));  // the filter is searched as text
  // The empty text occurs in every filter, so it needs a refusal of its own.
  EXPECT_FALSE(loader.CanLoad(""));
  EXPECT_FALSE(loader.CanSave("PNG"));

  TMemStream in;
  in.Write("12345", 5);
  // Loading starts at the current position: of 5 bytes the 4 after the first reach the file, hence
  // a width of 4.
  in.Seek(1);
  TLinearBitmap b;
  loader.LoadFromStream(in, "TST", b);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_TRUE(in.ExactTransfer);
  EXPECT_EQ(GetExtension(loader.seen), "TST");
  EXPECT_FALSE(std::filesystem::exists(loader.seen));

  b.Map()[0] = 'A';
  TMemStream out;
  loader.SaveToStream(out, "TST", b);
  EXPECT_EQ(out.View().substr(0, 1), "A");
  EXPECT_EQ(out.GetSize(), 4);
  EXPECT_FALSE(std::filesystem::exists(loader.seen));
}

}  // namespace
}  // namespace parvane::pictures

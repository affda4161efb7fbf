/*
 * Exercises bitmaps, canvases and pictures by setting pixels, running one operation and reading
 * the pixels back with GetPixel. Most pictures come from paint, whose colours depend on position,
 * so shifted or mirrored results are noticed. BMP reading is tested both with files the class
 * saved itself and with bytes put together by handMadeBmp, which also serves as the base for
 * damaged files. The picture tests use the process-wide format registry, so what they register
 * they also remove.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/classlib/bitmap.h"
#include "platform/classlib/canvas.h"
#include "platform/classlib/picture.h"
#include "platform/os/tempfiles.h"

namespace parvane::classlib {
namespace {

// Every pixel gets its own colour from (x, y), so misplaced pixels show.
TColor colorAt(int x, int y) { return RGB(static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 50), 0x80); }

void paint(TBitmap& bitmap) {
  // Channels wrap past 255, so colours stay distinct only for small sizes. The largest bitmap
  // painted here is 7 x 5, where 6 * 40 = 240 and 4 * 50 = 200 still fit.
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) bitmap.SetPixel(x, y, colorAt(x, y));
}

TEST(Bitmap, RowsArePaddedToFourBytesAndScanLinesAreChecked) {
  struct Case {
    TPixelFormat format;
    // rowBytes is the width in bits rounded up to 32 bits: 33 pixels of 1 bit need 8 bytes, and 5
    // pixels of 24 bits need 15, padded to 16.
    int width, rowBytes;
  } cases[] = {{pf1bit, 33, 8}, {pf4bit, 9, 8}, {pf8bit, 5, 8}, {pf15bit, 3, 8},
               {pf16bit, 2, 4}, {pf24bit, 5, 16}, {pf32bit, 3, 12}, {pfDevice, 1, 4}};
  for (const Case& c : cases) {
    TBitmap b;
    b.SetPixelFormat(c.format);
    b.SetSize(c.width, 2);
    EXPECT_EQ(b.RowBytes(), c.rowBytes) << int(c.format);
    // Row 1 lies above row 0 in memory, one padded row further on, whichever way a BMP file stores
    // its rows.
    EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), c.rowBytes);
    EXPECT_THROW(b.ScanLine(2), EInvalidGraphicOperation);
    EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);
  }
  TBitmap b;
  EXPECT_THROW(b.SetPixelFormat(pfCustom), EInvalidGraphicOperation);
}

TEST(Bitmap, SixteenBitChannelsWidenByBitReplication) {
  TBitmap b;
  b.SetPixelFormat(pf15bit);
  b.SetSize(3, 1);
  // 5-5-5: red 31, green 16, blue 1; then all ones; then zero.
  const std::uint16_t words15[] = {(31 << 10) | (16 << 5) | 1, 0x7FFF, 0};
  // Three 16-bit pixels take 6 bytes; the other 2 bytes of the row are padding.
  std::memcpy(b.ScanLine(0), words15, 6);
  b.SetPixelFormat(pf24bit);
  const std::uint8_t* row = b.ScanLine(0);
  EXPECT_EQ(row[0], 0x08);  // blue 00001 -> 00001000
  EXPECT_EQ(row[1], 0x84);  // green 10000 -> 10000100
  // Bytes of a 24-bit pixel lie in the order blue, green, red, so this is the red channel: 31
  // becomes 255.
  EXPECT_EQ(row[2], 0xFF);
  EXPECT_EQ(b.GetPixel(1, 0), clWhite);
  EXPECT_EQ(b.GetPixel(2, 0), clBlack);

  TBitmap c;
  c.SetPixelFormat(pf16bit);
  c.SetSize(1, 1);
  const std::uint16_t word16 = (1 << 11) | (33 << 5) | 30;  // 5-6-5
  std::memcpy(c.ScanLine(0), &word16, 2);
  // Green has 6 bits here and repeats only its top two: 33 is 100001 and becomes 10000110, 0x86.
  // Blue 30 is 11110 and becomes 11110111, 0xF7.
  EXPECT_EQ(c.GetPixel(0, 0), RGB(0x08, 0x86, 0xF7));
}

TEST(Bitmap, FormatConversionsKeepColoursThatTheTargetCanHold) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(4, 3);
  paint(b);
  // The loop ends on the starting format, so the colours have passed through both 32-bit formats
  // and back.
  for (TPixelFormat format : {pf32bit, pfDevice, pf24bit}) {
    b.SetPixelFormat(format);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) ASSERT_EQ(b.GetPixel(x, y), colorAt(x, y)) << int(format);
  }
  // Into 8 bits: each colour becomes its nearest entry of the 3-3-2 cube.
  b.SetPixelFormat(pf8bit);
  ASSERT_EQ(b.ColorTable().size(), 256u);
  EXPECT_EQ(b.GetPixel(0, 0), RGB(0, 0, 0xAA));  // blue 0x80 is nearer 170 than 85
  // The source is (120, 100, 128). Red and green have eight levels 255/7 apart, and 109 (0x6D) is
  // the nearest to both 120 and 100; blue has four levels 85 apart and goes to 170.
  EXPECT_EQ(b.GetPixel(3, 2), RGB(0x6D, 0x6D, 0xAA));

  // Indexed to a wider indexed format keeps the indices and the table.
  TBitmap mono;
  mono.SetPixelFormat(pf1bit);
  mono.SetSize(10, 1);
  mono.SetPixel(9, 0, clWhite);
  mono.SetPixelFormat(pf4bit);
  EXPECT_EQ(mono.ColorTable().size(), 16u);
  // Entry 1 has to stay white, because pixels keep their index when the table grows from 2 to 16
  // entries.
  EXPECT_EQ(mono.ColorTable()[1], (TPaletteEntry{255, 255, 255, 0}));
  EXPECT_EQ(mono.GetPixel(9, 0), clWhite);
  EXPECT_EQ(mono.GetPixel(8, 0), clBlack);
}

TEST(Bitmap, PaletteReplacesTheColourTableOfIndexedFormats) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(2, 1);
  b.ScanLine(0)[0] = 0;
  b.ScanLine(0)[1] = 2;
  TLogPalette log;
  // Three entries for a 256-entry table; pixel 1 holds index 2 and so takes the last of them.
  log.Entries = {{1, 2, 3, 1}, {4, 5, 6, 1}, {7, 8, 9, 1}};
  b.SetPalette(CreatePalette(log));
  EXPECT_EQ(b.GetPixel(1, 0), RGB(7, 8, 9));
  TPaletteEntry read[256];
  EXPECT_EQ(GetPaletteEntries(b.Palette(), 0, 256, read), 256);
  // The fourth member was given as 1 and reads back as 0, so flags do not survive in the bitmap's
  // table.
  EXPECT_EQ(read[2], (TPaletteEntry{7, 8, 9, 0}));
  // Entries beyond the three supplied are zero, not left over from the default table.
  EXPECT_EQ(read[3], TPaletteEntry{});
  EXPECT_EQ(GetPaletteEntries(nullptr, 0, 256, read), 0);
  TBitmap direct;
  // A new bitmap holds its colours directly and has no palette to hand out.
  EXPECT_EQ(direct.Palette(), nullptr);
}

TEST(Bitmap, ResizingKeepsTheTopLeftPixels) {
  for (TPixelFormat format : {pf1bit, pf4bit, pf24bit}) {
    TBitmap b;
    b.SetPixelFormat(format);
    b.SetSize(11, 3);
    for (int x = 0; x < 11; x += 2) b.SetPixel(x, 1, clWhite);
    // Width shrinks while height grows. At 4 bits a row goes from 8 bytes to 4, so rows must be
    // copied one by one; keeping the old block of bytes would shift them.
    b.SetSize(7, 5);
    for (int x = 0; x < 7; ++x) EXPECT_EQ(b.GetPixel(x, 1), x % 2 ? clBlack : clWhite) << int(format) << " " << x;
    // Rows gained by growing start out black.
    EXPECT_EQ(b.GetPixel(0, 4), clBlack);
  }
}

TEST(Bitmap, BmpFilesRoundTripInEveryFormat) {
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(7, 5);
    paint(b);
    // Converted before saving, so the loaded pixels are compared with b as it is now, with the
    // colours this format could hold, and not with colorAt.
    b.SetPixelFormat(format);
    TMemoryStream stream;
    b.SaveToStream(stream);
    EXPECT_EQ(stream.View().substr(0, 2), "BM");
    stream.SetPosition(0);
    TBitmap c;
    c.LoadFromStream(stream);
    // 15 and 16 bits both use two bytes per pixel, so the file must carry enough to tell them
    // apart.
    EXPECT_EQ(c.PixelFormat(), format);
    ASSERT_EQ(c.Width(), 7);
    ASSERT_EQ(c.Height(), 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(c.GetPixel(x, y), b.GetPixel(x, y)) << int(format);
  }
}

// A 2 x 2 top-down 24-bit BMP written by hand: rows of 6 bytes padded to 8.
std::string handMadeBmp(std::int32_t height) {
  // Fields go in little-endian order, as the BMP format requires; the lambdas append to the
  // string, so the order of the calls is the layout of the file.
  std::string bmp = "BM";
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp += static_cast<char>(v >> (8 * i));
  };
  auto put16 = [&](std::uint16_t v) {
    bmp += static_cast<char>(v);
    bmp += static_cast<char>(v >> 8);
  };
  // File size: 14 bytes of file header and 40 of info header, then two rows of 8 bytes.
  put32(54 + 16);
  put32(0);
  // Where the pixels start, directly after both headers.
  put32(54);
  put32(40);
  put32(2);
  // The sign gives the row order: a negative height means the top row is stored first.
  put32(static_cast<std::uint32_t>(height));
  put16(1);
  put16(24);
  // The remaining 24 bytes of the info header. The first field is the compression, where 0 means
  // plain pixels.
  for (int i = 0; i < 6; ++i) put32(0);
  // Pixels are stored blue first, so 00 00 FF is red. The length is passed explicitly because the
  // literal contains zero bytes.
  bmp += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);  // red, green
  bmp += std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8);  // blue, white
  return bmp;
}

TEST(Bitmap, ReadsBottomUpAndTopDownFiles) {
  for (std::int32_t height : {2, -2}) {
    TMemoryStream stream;
    stream.WriteBuffer(handMadeBmp(height));
    stream.SetPosition(0);
    TBitmap b;
    b.LoadFromStream(stream);
    // The row the first stored line ends up in: the top one for -2, the bottom one (1) for 2.
    const int first = height < 0 ? 0 : 1;
    EXPECT_EQ(b.GetPixel(0, first), RGB(255, 0, 0));
    EXPECT_EQ(b.GetPixel(1, first), RGB(0, 255, 0));
    EXPECT_EQ(b.GetPixel(0, 1 - first), RGB(0, 0, 255));
    EXPECT_EQ(b.GetPixel(1, 1 - first), clWhite);
  }
}

TEST(Bitmap, BadBmpDataRaisesAndLeavesTheBitmapAsItWas) {
  const std::string good = handMadeBmp(2);
  // Overwrites bytes in place and keeps the length, so the changed header field alone makes the
  // file bad.
  auto patched = [&](std::size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  // The offsets are BMP header fields: 14 info header size, 18 width, 22 height, 26 planes, 28
  // bits per pixel, 30 compression. A height of -2^31 has its own row because its positive
  // counterpart does not fit a signed 32-bit number.
  const std::string cases[] = {
      "",
      "BM",
      good.substr(0, 60),                                    // pixel data cut short
      patched(0, "XX"),                                      // no signature
      patched(18, std::string("\xFF\xFF\xFF\x7F", 4)),       // a huge width the data cannot hold
      patched(18, std::string("\xFF\xFF\xFF\x7F\xFF\xFF\xFF\x7F\x01\x00\x20", 11)),  // rows x height pass 64 bits
      patched(22, std::string("\x00\x00\x00\x80", 4)),       // height -2^31
      patched(14, std::string("\x10\x00\x00\x00", 4)),       // unknown header size
      patched(28, std::string("\x05\x00", 2)),               // 5 bits per pixel
      patched(30, std::string("\x01\x00\x00\x00", 4)),       // run-length coded
      patched(26, std::string("\x02\x00", 2)),               // two planes
  };
  for (const std::string& data : cases) {
    // A fresh bitmap with a marked centre for each case: the load has to check the data before it
    // replaces the size or the pixels.
    TBitmap b;
    b.SetSize(3, 3);
    b.SetPixel(1, 1, clWhite);
    TMemoryStream stream;
    stream.WriteBuffer(data);
    stream.SetPosition(0);
    EXPECT_THROW(b.LoadFromStream(stream), EInvalidGraphic) << data.size();
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.GetPixel(1, 1), clWhite);
  }
}

TEST(Canvas, FillsStretchesAndCopies) {
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(6, 4);
  TCanvas& canvas = target.Canvas();
  canvas.Brush.Color = RGB(10, 20, 30);
  canvas.FillRect(Rect(-5, 1, 3, 100));  // clipped to the bitmap
  EXPECT_EQ(target.GetPixel(0, 1), RGB(10, 20, 30));
  EXPECT_EQ(target.GetPixel(2, 3), RGB(10, 20, 30));
  // The right and bottom edges of a rectangle are not part of it, so column 3 stays black.
  EXPECT_EQ(target.GetPixel(3, 1), clBlack);
  EXPECT_EQ(target.GetPixel(0, 0), clBlack);

  // A 2 x 2 picture stretched to 4 x 4: each pixel becomes a 2 x 2 block.
  TBitmap small;
  small.SetSize(2, 2);
  paint(small);
  canvas.StretchDraw(Rect(2, 0, 6, 4), small);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(target.GetPixel(2 + x, y), colorAt(x / 2, y / 2));
  // Drawn at its own size into an 8-bit target, through its colour table.
  TBitmap indexed;
  indexed.SetPixelFormat(pf8bit);
  indexed.SetSize(2, 2);
  indexed.Canvas().Draw(0, 0, small);
  // The source is (40, 50, 128); the nearest levels of the target's colour table are 36, 36 and
  // 170.
  EXPECT_EQ(indexed.GetPixel(1, 1), RGB(36, 36, 170));

  // Overlapping copy within one canvas reads the pixels as they were.
  canvas.CopyRect(Rect(0, 0, 4, 4), canvas, Rect(2, 0, 6, 4));
  // Columns 2 and 3 were both read from and written to, so an in-place copy in the wrong order
  // would show up here.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(target.GetPixel(x, y), colorAt(x / 2, y / 2));
}

// Smooth stretching gives the colours between the source pixels: growing
// blends the two nearest pixel centres (the edges repeat the edge pixels),
// shrinking averages the pixels covered. Nearest-pixel stretching gives only
// source colours. Both write exactly the destination rectangle.
TEST(Canvas, HalftoneStretchingScalesSmoothly) {
  // Red rises along x and green along y by the same step, so one list of expected values serves
  // both axes. Blue stays at 7.
  auto source = [](int w, int h, int step) {
    auto b = std::make_unique<TBitmap>();
    b->SetSize(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        b->SetPixel(x, y, RGB(static_cast<std::uint8_t>(step * x), static_cast<std::uint8_t>(step * y), 7));
    return b;
  };
  const TColor border = RGB(1, 2, 3);
  struct Case {
    const char* what;
    int sourceSize, step, destSize;
    TStretchMode mode;
    // Growing {0, 200} to four pixels puts their centres at -0.25, 0.25, 0.75 and 1.25 of the
    // source, which gives 0, 50, 150 and 200. Shrinking {0, 40, 80, 120} to two averages pairs
    // into 20 and 100.
    std::vector<int> channel;  // red along x (and green along y) of the drawn pixels
  } cases[] = {
      {"growing 2x, halftone", 2, 200, 4, smHalftone, {0, 50, 150, 200}},
      {"growing 2x, nearest", 2, 200, 4, smColorOnColor, {0, 0, 200, 200}},
      {"shrinking 2x, halftone", 4, 40, 2, smHalftone, {20, 100}},
      {"shrinking 2x, nearest", 4, 40, 2, smColorOnColor, {0, 80}},
      {"same size, halftone", 3, 90, 3, smHalftone, {0, 90, 180}},
  };
  for (const Case& c : cases) {
    const auto picture = source(c.sourceSize, c.sourceSize, c.step);
    TBitmap target;
    // One pixel wider on each side than the drawing, filled with a colour no source has, so a
    // write outside the rectangle is caught.
    target.SetSize(c.destSize + 2, c.destSize + 2);
    target.Canvas().Brush.Color = border;
    target.Canvas().FillRect(Rect(0, 0, c.destSize + 2, c.destSize + 2));
    target.Canvas().StretchMode = c.mode;
    target.Canvas().StretchDraw(Rect(1, 1, 1 + c.destSize, 1 + c.destSize), *picture);
    for (int y = 0; y < c.destSize + 2; ++y)
      for (int x = 0; x < c.destSize + 2; ++x) {
        const bool inside = x >= 1 && y >= 1 && x <= c.destSize && y <= c.destSize;
        const TColor expected = inside ? RGB(static_cast<std::uint8_t>(c.channel[x - 1]),
                                             static_cast<std::uint8_t>(c.channel[y - 1]), 7)
                                       : border;
        EXPECT_EQ(target.GetPixel(x, y), expected) << c.what << " at " << x << "," << y;
      }
  }

  // One axis shrinking while the other grows; a copy between canvases
  // follows the target canvas's mode too.
  const auto wide = source(4, 1, 40);
  TBitmap target;
  target.SetSize(2, 2);
  // Set on the target alone; the source canvas keeps its own mode, which must not matter.
  target.Canvas().StretchMode = smHalftone;
  target.Canvas().CopyRect(Rect(0, 0, 2, 2), wide->Canvas(), Rect(0, 0, 4, 1));
  // Across, four pixels average to 20 and 100; down, the single source row fills both target rows,
  // so green stays 0.
  EXPECT_EQ(target.GetPixel(0, 1), RGB(20, 0, 7));
  EXPECT_EQ(target.GetPixel(1, 0), RGB(100, 0, 7));
}

// A bitmap's transparent colour is its bottom-left pixel's (white for 1 bit)
// until one is set; drawn transparent, its pixels of that colour leave the
// target as it was. Copies keep the transparency.
TEST(Bitmap, TransparentColourAndTransparentDrawing) {
  TBitmap b;
  b.SetSize(3, 2);
  paint(b);
  int changes = 0;
  // Attached after painting, so the count checked further down starts with the calls that follow.
  b.OnChange = [&changes](TObject*) { ++changes; };
  EXPECT_FALSE(b.Transparent());
  EXPECT_EQ(b.TransparentMode(), tmAuto);
  // In a bitmap of height 2 the bottom-left pixel is (0, 1).
  EXPECT_EQ(b.TransparentColor(), colorAt(0, 1));
  b.SetPixel(0, 1, RGB(9, 9, 9));
  EXPECT_EQ(b.TransparentColor(), RGB(9, 9, 9)) << "follows the pixel";
  b.SetTransparentMode(tmFixed);
  b.SetPixel(0, 1, colorAt(0, 1));
  EXPECT_EQ(b.TransparentColor(), RGB(9, 9, 9)) << "fixed at the colour shown when switching";
  // Setting a colour selects the fixed mode, and clDefault below switches back to following the
  // pixel.
  b.SetTransparentColor(colorAt(2, 0));
  EXPECT_EQ(b.TransparentMode(), tmFixed);
  EXPECT_EQ(b.TransparentColor(), colorAt(2, 0));
  b.SetTransparentColor(clDefault);
  EXPECT_EQ(b.TransparentMode(), tmAuto);
  EXPECT_EQ(b.TransparentColor(), colorAt(0, 1));
  TBitmap mono;
  mono.SetPixelFormat(pf1bit);
  mono.SetSize(2, 2);
  EXPECT_EQ(mono.TransparentColor(), clWhite);

  b.SetTransparentColor(colorAt(1, 0));
  b.SetTransparent(true);
  // Matches the transparency setters called since the handler was attached: the mode once, the
  // colour three times and Transparent once. The two SetPixel calls are not among them.
  EXPECT_EQ(changes, 5);
  TBitmap copy;
  copy.Assign(b);
  EXPECT_TRUE(copy.Transparent());
  EXPECT_EQ(copy.TransparentColor(), colorAt(1, 0));
  TBitmap target;
  target.SetSize(6, 4);
  target.Canvas().Brush.Color = RGB(5, 5, 5);
  target.Canvas().FillRect(Rect(0, 0, 6, 4));
  target.Canvas().StretchDraw(Rect(0, 0, 6, 4), copy);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(target.GetPixel(x, y), x / 2 == 1 && y / 2 == 0 ? RGB(5, 5, 5) : colorAt(x / 2, y / 2)) << x << "," << y;
}

// The least a graphic needs in order to be registered, loaded and refused by another class. It
// counts its loads, and its ClassName is the text that the registry and the error message are
// checked against.
class TestGraphic : public TGraphic {
 public:
  std::string ClassName() const override { return "TTestGraphic"; }
  bool Empty() const override { return false; }
  int Width() const override { return 1; }
  int Height() const override { return 1; }
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  void Draw(TCanvas& canvas, const TRect& rect) const override {
    canvas.Brush.Color = clWhite;
    canvas.FillRect(rect);
  }
  void LoadFromStream(TStream&) override { ++loads; }
  void SaveToStream(TStream&) const override {}
  int loads = 0;
};

TEST(Picture, RegistryPicksTheNewestFormatForAnExtension) {
  ASSERT_NE(TPicture::FindFormat("BMP"), nullptr);
  EXPECT_EQ(TPicture::FindFormat("bmp")->ClassName, "TBitmap");
  // The same extension as the built-in format; the later registration wins until it is removed,
  // and letter case in the extension does not matter.
  TPicture::RegisterFileFormat("bmp", "Test", "TTestGraphic", [] { return std::make_unique<TestGraphic>(); });
  EXPECT_EQ(TPicture::FindFormat("Bmp")->ClassName, "TTestGraphic");

  const std::string folder = os::createTempFolder("PV~");
  const std::string path = folder + "/x.BMP";
  { TFileStream(path, fmCreate).WriteBuffer(std::string("data")); }
  TPicture picture;
  picture.LoadFromFile(path);
  // The graphic's type shows that LoadFromFile chose the class by extension, since "data" is no
  // valid content for a bitmap.
  ASSERT_NE(dynamic_cast<TestGraphic*>(picture.Graphic()), nullptr);
  EXPECT_EQ(dynamic_cast<TestGraphic*>(picture.Graphic())->loads, 1);

  // The registry is reached through static functions and outlives this test, so the entry has to
  // go. Removing it brings the earlier one for the extension back.
  TPicture::UnregisterGraphicClass("TTestGraphic");
  EXPECT_EQ(TPicture::FindFormat("bmp")->ClassName, "TBitmap");
  try {
    picture.LoadFromFile(folder + "/x.xyz");
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.message(), "Unknown picture file extension (.xyz)");
  }
  std::filesystem::remove_all(folder);

  // A bitmap cannot take an unknown graphic; the error names both classes.
  TBitmap b;
  try {
    b.Assign(TestGraphic());
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.message(), "Cannot assign TTestGraphic to TBitmap");
  }
  // The picture still holds a TestGraphic, whose width is fixed at 1. The width of 2 in the copy
  // shows that Bitmap() put a real bitmap in its place and that Assign carried it over.
  picture.Bitmap().SetSize(2, 2);
  TPicture copy;
  copy.Assign(picture);
  EXPECT_EQ(copy.Width(), 2);
}

}  // namespace
}  // namespace parvane::classlib

/*
 * Tests of BMP loading on files built in memory. bmpFile turns a BmpSpec into bytes, load or
 * loadError runs them through the loader, and rowColors turns the resulting pixels into text that
 * a case can list. Further tests call LoadDIB, the fallback parser, for its result codes, and
 * TUniDIB for its pixel storage. Pixel bytes in a spec are in file order, bottom row first unless
 * the height is negative, while expected rows are listed from the top.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "pictures/bitmaploaders.h"
#include "pictures/bmploader.h"
#include "pictures/memstream.h"
#include "platform/classlib/stream.h"

// Specs name only the fields they set; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace parvane::pictures;
using namespace std::string_literals;

namespace {

struct Rgb {
  int r, g, b;
};

void put16(std::string& s, int v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
// Writes the low four bytes, lowest first. The 64-bit parameter lets a spec hold negative and
// extreme sizes; -2 becomes FE FF FF FF.
void put32(std::string& s, std::int64_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A BMP file with a 12-, 40- or 64-byte header; colour entries of entrySize bytes.
struct BmpSpec {
  int infoSize = 40;
  std::int64_t width = 0, height = 0;
  int bits = 24;
  int compression = 0;
  std::vector<Rgb> colors;
  int entrySize = 4;
  std::string pixels;
  // Zero makes bmpFile write the real number of colours; another value is written as it is, so the
  // header can disagree with the table.
  std::int64_t colorsUsed = 0;
};

// The header and colour table are built first because their lengths fix the pixel offset: 14 + 40
// + 16 * 4 = 118 for sixteen 4-byte entries. Sizes are not checked against the pixels, which is
// how the damaged files are made.
std::string bmpFile(const BmpSpec& b) {
  std::string info;
  // This short header has 16-bit dimensions and no fields for compression or colour count, so
  // those parts of the spec are ignored.
  if (b.infoSize == 12) {
    put32(info, 12);
    put16(info, static_cast<int>(b.width));
    put16(info, static_cast<int>(b.height));
    put16(info, 1);
    put16(info, b.bits);
  } else {
    put32(info, b.infoSize);
    put32(info, b.width);
    put32(info, b.height);
    put16(info, 1);
    put16(info, b.bits);
    put32(info, b.compression);
    put32(info, static_cast<std::int64_t>(b.pixels.size()));
    put32(info, 0);
    put32(info, 0);
    put32(info, b.colorsUsed ? b.colorsUsed : static_cast<std::int64_t>(b.colors.size()));
    put32(info, 0);
    // The fields above come to exactly 40 bytes, so this changes nothing for a 40-byte header and
    // adds 24 zeros for a 64-byte one.
    info.resize(static_cast<size_t>(b.infoSize), '\0');  // the longer headers' further fields
  }
  std::string table;
  for (const Rgb& c : b.colors) {
    table += static_cast<char>(c.b);
    table += static_cast<char>(c.g);
    table += static_cast<char>(c.r);
    if (b.entrySize == 4) table += '\0';
  }
  const std::int64_t offset = 14 + static_cast<std::int64_t>(info.size() + table.size());
  std::string file = "BM";
  put32(file, offset + static_cast<std::int64_t>(b.pixels.size()));
  put32(file, 0);
  put32(file, offset);
  return file + info + table + b.pixels;
}

// The three channels differ by one, so swapped channels show up in a comparison. Entry 15 is
// 241,242,243; more than 16 entries would no longer fit in a byte.
std::vector<Rgb> grayRamp(int n) {
  std::vector<Rgb> v;
  for (int i = 0; i < n; ++i) v.push_back({i * 16 + 1, i * 16 + 2, i * 16 + 3});
  return v;
}

TLinearBitmap load(const std::string& bytes) {
  TMemStream stream;
  stream.Write(bytes.data(), static_cast<int>(bytes.size()));
  // Writing leaves the position at the end, so the stream is rewound before loading.
  stream.Seek(0);
  TLinearBitmap bitmap;
  bitmap.LoadFromBaseStream(stream, "bmp");
  return bitmap;
}

// The loader's failure message; the stream must be where it was.
std::string loadError(const std::string& bytes) {
  TMemStream stream;
  // Three bytes in front make the starting position 3, so a loader that simply rewound to 0 after
  // a failure would be noticed. An empty result means that the load succeeded.
  stream.Write("xyz", 3);
  stream.Write(bytes.data(), static_cast<int>(bytes.size()));
  stream.Seek(3);
  TLinearBitmap bitmap;
  try {
    BMPLoader().LoadFromStream(stream, "BMP", bitmap);
  } catch (const parvane::classlib::Exception& e) {
    EXPECT_EQ(stream.GetPosition(), 3) << "a failed load leaves the stream where it was";
    return e.what();
  }
  return "";
}

// The colour of a pixel as "r,g,b", through the palette for pf8bit.
std::string colorAt(const TLinearBitmap& b, int x, int y) {
  // A pf8bit pixel is an index into 3-byte palette entries; otherwise the scan line holds the
  // colour itself. Both store blue first, hence the reversed order below.
  const std::uint8_t* bgr =
      b.PixelFormat() == pf8bit ? b.Palette() + 3 * b.ScanLine(y)[x] : b.ScanLine(y) + b.PixelSize() * x;
  return std::to_string(bgr[2]) + "," + std::to_string(bgr[1]) + "," + std::to_string(bgr[0]);
}

std::string rowColors(const TLinearBitmap& b, int y) {
  std::string out;
  for (int x = 0; x < b.Width(); ++x) out += (x ? " " : "") + colorAt(b, x, y);
  return out;
}

// Taking ints lets a list contain values such as 0xF9 without a narrowing error, and zero bytes
// are kept, which a plain C string would cut off.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

}  // namespace

TEST(BmpLoader, ReadsEachLayoutIntoTheRightFormatAndColours) {
  const std::vector<Rgb> sixteen = grayRamp(16);
  struct Case {
    const char* name;
    std::string file;
    TPixelFormat format;
    int width, height;
    std::vector<std::string> rows;  // top row first
  };
  // In the 1-bit case 0xA0 is binary 1010 0000, giving entries 1, 0, 1. In the 4-bit case 0x0F
  // 0x70 gives entries 0, 15, 7. The RLE4 pair 3, 0x1F repeats its two nibbles in turn: 1, 15, 1.
  // With 3-byte entries behind a 40-byte header, the pixel offset is 60 where 4-byte entries would
  // need 62. In the RLE8 case the pixel skipped by the move keeps entry 0, so the top row starts
  // with 1,2,3.
  const std::vector<Case> cases = {
      {"32-bit: through the fallback parser, as pf24bit",
       bmpFile({.width = 2, .height = 2, .bits = 32, .pixels = bytes({1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9, 10, 11, 12, 9})}),
       pf24bit, 2, 2, {"9,8,7 12,11,10", "3,2,1 6,5,4"}},
      {"32-bit top-down",
       bmpFile({.width = 1, .height = -2, .bits = 32, .pixels = bytes({1, 2, 3, 0, 4, 5, 6, 0})}),
       pf24bit, 1, 2, {"3,2,1", "6,5,4"}},
      {"24-bit top-down",
       bmpFile({.width = 1, .height = -2, .bits = 24, .pixels = bytes({1, 2, 3, 0, 4, 5, 6, 0})}),
       pf24bit, 1, 2, {"3,2,1", "6,5,4"}},
      {"4-bit: pf8bit with its palette",
       bmpFile({.width = 3, .height = 1, .bits = 4, .colors = sixteen, .pixels = bytes({0x0F, 0x70, 0, 0})}),
       pf8bit, 3, 1, {"1,2,3 241,242,243 113,114,115"}},
      {"40-byte header with 3-byte colour entries",
       bmpFile({.width = 2, .height = 1, .bits = 8, .colors = {{10, 20, 30}, {40, 50, 60}}, .entrySize = 3,
                .pixels = bytes({1, 0, 0, 0}), .colorsUsed = 2}),
       pf24bit, 2, 1, {"40,50,60 10,20,30"}},
      {"64-byte header",
       bmpFile({.infoSize = 64, .width = 2, .height = 2, .bits = 8, .colors = {{10, 20, 30}, {40, 50, 60}},
                .pixels = bytes({1, 0, 0, 0, 0, 1, 0, 0})}),
       pf8bit, 2, 2, {"10,20,30 40,50,60", "40,50,60 10,20,30"}},
      {"64-byte header, RLE4",
       bmpFile({.infoSize = 64, .width = 3, .height = 1, .bits = 4, .compression = 2, .colors = sixteen,
                .pixels = bytes({3, 0x1F, 0, 1})}),
       pf24bit, 3, 1, {"17,18,19 241,242,243 17,18,19"}},
      {"12-byte header with 3-byte colour entries",
       bmpFile({.infoSize = 12, .width = 3, .height = 1, .bits = 1, .colors = {{1, 2, 3}, {200, 201, 202}},
                .entrySize = 3, .pixels = bytes({0xA0, 0, 0, 0})}),
       pf8bit, 3, 1, {"200,201,202 1,2,3 200,201,202"}},
      {"RLE8 with a move; runs and moves beyond the bitmap are clipped",
       bmpFile({.width = 3, .height = 2, .bits = 8, .compression = 1, .colors = grayRamp(16),
                // bottom row: run of 9 (clipped at the row end); end of line;
                // top row: move right 1, absolute run 1,2,3 (last one clipped);
                // move far outside; end of bitmap.
                .pixels = bytes({9, 2, 0, 0, 0, 2, 1, 0, 0, 3, 1, 2, 3, 0, 0, 2, 200, 200, 5, 4, 0, 1})}),
       pf24bit, 3, 2, {"1,2,3 17,18,19 33,34,35", "33,34,35 33,34,35 33,34,35"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLinearBitmap b = load(c.file);
    // Format and size are asserted first, since the row loop would otherwise read pixels that may
    // not exist. A failed ASSERT also ends the test, leaving the later cases unrun.
    ASSERT_EQ(b.PixelFormat(), c.format);
    ASSERT_EQ(b.Width(), c.width);
    ASSERT_EQ(b.Height(), c.height);
    for (int y = 0; y < c.height; ++y) EXPECT_EQ(rowColors(b, y), c.rows[y]) << "row " << y;
  }
}

TEST(BmpLoader, FourBitPaletteEndsInBlack) {
  TLinearBitmap b = load(bmpFile({.width = 1, .height = 1, .bits = 4, .colors = grayRamp(16), .pixels = bytes({0, 0, 0, 0})}));
  ASSERT_EQ(b.PixelFormat(), pf8bit);
  // Byte 47 is the red of entry 15, the last one in the file: 15 * 16 + 1 = 241.
  EXPECT_EQ(b.Palette()[3 * 15 + 2], 241);
  // The sixteen entries fill the first 48 bytes; the other 240 entries must be zero.
  for (int i = 3 * 16; i < 768; ++i) ASSERT_EQ(b.Palette()[i], 0) << "palette byte " << i;
}

// Absolute runs of 5, 6 and 7 nibbles take 3 bytes and a filler, 3 bytes and a
// filler, and 4 bytes without one; the run after each shows where reading resumed.
TEST(BmpLoader, Rle4AbsoluteRunsArePaddedToWords) {
  std::vector<Rgb> colors;
  // Only red varies, in steps of ten, so each colour names its index: 140 is nibble E.
  for (int i = 0; i < 16; ++i) colors.push_back({i * 10, 0, 0});
  // Each row comes to the full width of 8, as 5 + 3, 6 + 2 and 7 + 1 pixels. If the filler in the
  // bottom row were not skipped, the next pair would be read as 0, 3, an absolute run of three,
  // instead of a run of three E nibbles.
  const std::string rle = bytes({0, 5, 0x12, 0x34, 0x50, 0, 3, 0xEE, 0, 0,      // row 0 (bottom)
                                 0, 6, 0x12, 0x34, 0x56, 0, 2, 0xEE, 0, 0,      // row 1
                                 0, 7, 0x12, 0x34, 0x56, 0x70, 1, 0xEE, 0, 1});  // row 2
  TLinearBitmap b = load(bmpFile({.width = 8, .height = 3, .bits = 4, .compression = 2, .colors = colors, .pixels = rle}));
  ASSERT_EQ(b.PixelFormat(), pf24bit);
  EXPECT_EQ(rowColors(b, 2), "10,0,0 20,0,0 30,0,0 40,0,0 50,0,0 140,0,0 140,0,0 140,0,0");
  EXPECT_EQ(rowColors(b, 1), "10,0,0 20,0,0 30,0,0 40,0,0 50,0,0 60,0,0 140,0,0 140,0,0");
  EXPECT_EQ(rowColors(b, 0), "10,0,0 20,0,0 30,0,0 40,0,0 50,0,0 60,0,0 70,0,0 140,0,0");
}

TEST(BmpLoader, BitmapsWithoutFileHeaderUseTheStandardColours) {
  // Width 3, height 2, stored row length 2, one plane, 4 bits; rows padded to 4 bytes, bottom first.
  const std::string bare = bytes({0, 0, 3, 0, 2, 0, 2, 0, 1, 4, 0x01, 0x20, 0, 0, 0xF9, 0xC0, 0, 0});
  TLinearBitmap b = load(bare);
  ASSERT_EQ(b.Width(), 3);
  ASSERT_EQ(b.Height(), 2);
  // The top row is stored last: 0xF9 0xC0 gives indices 15, 9 and 12. The bottom row, 0x01 0x20,
  // gives 0, 1 and 2. The bytes hold no colour table, so these colours come from the loader.
  EXPECT_EQ(rowColors(b, 0), "255,255,255 85,85,255 255,85,85");
  EXPECT_EQ(rowColors(b, 1), "0,0,0 0,0,170 0,170,0");
}

TEST(BmpLoader, RefusesWhatItCannotReadSafely) {
  const std::string unsupported = "Unsupported file format";
  struct Case {
    const char* name;
    std::string file;
  };
  // Several cases aim at arithmetic. The overflowing size needs almost 2^64 bytes, more than a
  // signed 64-bit number holds, and the lowest height has no positive counterpart in 32 bits. The
  // truncated picture needs 64 bytes and has 4, and the unfinished RLE data stops in the middle of
  // an escape.
  const std::vector<Case> cases = {
      {"not a bitmap", "GIF89a and more bytes than a header needs........................................"s},
      {"empty", ""},
      {"2 bits per pixel", bmpFile({.width = 4, .height = 1, .bits = 2, .colors = grayRamp(4), .pixels = bytes({0, 0, 0, 0})})},
      {"0 bits per pixel", bmpFile({.width = 4, .height = 1, .bits = 0, .pixels = bytes({0, 0, 0, 0})})},
      {"RLE8 on 4-bit data", bmpFile({.width = 1, .height = 1, .bits = 4, .compression = 1, .colors = grayRamp(16),
                                      .pixels = bytes({1, 1, 0, 1})})},
      {"unknown compression", bmpFile({.width = 1, .height = 1, .bits = 32, .compression = 4, .pixels = bytes({0, 0, 0, 0})})},
      {"overflowing size", bmpFile({.width = 0x7FFFFFFF, .height = 0x7FFFFFFF, .bits = 32, .pixels = bytes({0, 0, 0, 0})})},
      {"lowest height", bmpFile({.width = 1, .height = -0x80000000LL, .bits = 32, .pixels = bytes({0, 0, 0, 0})})},
      {"negative width", bmpFile({.width = -4, .height = 1, .bits = 32, .pixels = bytes({0, 0, 0, 0})})},
      {"truncated rows", bmpFile({.width = 4, .height = 4, .bits = 32, .pixels = bytes({0, 0, 0, 0})})},
      {"RLE without its end", bmpFile({.width = 4, .height = 4, .bits = 8, .compression = 1, .colors = grayRamp(16),
                                       .pixels = bytes({2, 1, 0})})},
      {"bare bitmap of 2 planes", bytes({0, 0, 1, 0, 1, 0, 4, 0, 2, 8, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One message serves all refusals, so only the trace tells which case failed. loadError also
    // checks the stream position each time.
    EXPECT_EQ(loadError(c.file), unsupported);
  }
}

// The fallback parser's result codes, for data that reaches it.
TEST(BmpLoader, LoadDIBResults) {
  struct Case {
    const char* name;
    std::string file;
    TDIBResult result;
  };
  // Replacing byte 14, the first after the file header, changes the stated header length from 40
  // to 52 and nothing else. Cutting at 60 bytes leaves 6 of the 64 bytes of the colour table, as
  // the headers take 54. Four bits allow 16 colours, so a count of 17 is refused.
  const std::vector<Case> cases = {
      {"RLE8", bmpFile({.width = 2, .height = 1, .bits = 8, .compression = 1, .colors = grayRamp(2), .pixels = bytes({2, 1, 0, 1})}),
       dibOk},
      {"colours used above 2^bits", bmpFile({.width = 1, .height = 1, .bits = 4, .colors = grayRamp(16),
                                             .pixels = bytes({0, 0, 0, 0}), .colorsUsed = 17}),
       dibUnsupported},
      {"header of 52 bytes", bmpFile({.width = 1, .height = 1, .bits = 24, .pixels = bytes({0, 0, 0, 0})}).replace(14, 1, "\x34"),
       dibUnsupported},
      {"3 bits per pixel", bmpFile({.width = 1, .height = 1, .bits = 3, .colors = grayRamp(8), .pixels = bytes({0, 0, 0, 0})}),
       dibUnsupported},
      {"truncated colour table", bmpFile({.width = 1, .height = 1, .bits = 8, .colors = grayRamp(16)}).substr(0, 60), dibReadError},
      {"pixel data beyond the end", bmpFile({.width = 1, .height = 1, .bits = 24}), dibReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = std::make_unique<parvane::classlib::TMemoryStream>();
    stream->WriteBuffer(c.file);
    stream->SetPosition(0);
    std::unique_ptr<TUniDIB> dib;
    EXPECT_EQ(LoadDIB(*stream, dib, 1 << 20), c.result);
    // A picture is handed out only together with dibOk; the other results must leave the pointer
    // null.
    EXPECT_EQ(dib != nullptr, c.result == dibOk);
  }
}

TEST(BmpLoader, HugePicturesAreRefusedBeforeAllocation) {
  // An RLE file of a few bytes may describe a picture of any size.
  TBMPLoader loader;
  // The picture has 11 * 10 = 110 pixels, ten more than this allows.
  loader.PixelBudget = 100;
  TMemStream stream;
  const std::string file = bmpFile({.width = 11, .height = 10, .bits = 8, .compression = 1, .colors = grayRamp(16),
                                    .pixels = bytes({0, 1})});
  stream.Write(file.data(), static_cast<int>(file.size()));
  stream.Seek(0);
  TLinearBitmap bitmap;
  EXPECT_THROW(loader.LoadFromStream(stream, "BMP", bitmap), parvane::classlib::Exception);
  // A budget equal to the pixel count is enough. The data holds only the end marker, so a picture
  // whose pixels were never written still loads.
  loader.PixelBudget = 110;
  stream.Seek(0);
  loader.LoadFromStream(stream, "BMP", bitmap);
  EXPECT_EQ(bitmap.Width(), 11);
}

TEST(BmpLoader, SavedBitmapReadsBackTheSame) {
  TLinearBitmap b = load(bmpFile({.width = 3, .height = 2, .bits = 24, .pixels = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,
                                                                                      11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0})}));
  TMemStream out;
  // Saver and loader are looked up by names in different case, "bmp" here and "BMP" below.
  BitmapLoaders().FindSaver("bmp").SaveToStream(out, "BMP", b);
  out.Seek(0);
  TLinearBitmap back;
  back.LoadFromBaseStream(out, "BMP");
  // The sizes must agree first, because memcmp reads b.Size() bytes from both maps.
  ASSERT_EQ(back.Size(), b.Size());
  EXPECT_EQ(std::memcmp(back.Map(), b.Map(), static_cast<std::size_t>(b.Size())), 0);
}

TEST(BmpLoader, TUniDIBPixelValuesByBitCount) {
  struct Case {
    int requested, bits;
    std::uint32_t value, stored;
  };
  // A requested depth is rounded up to the next stored one: 2 becomes 4, 5 becomes 8, 30 becomes
  // 32. At 16 bits a value still carries one channel per byte, but none comes back above 0x1F, so
  // 0xFFFFFF reads as 0x1F1F1F.
  for (const Case& c : std::vector<Case>{{1, 1, 1, 1}, {2, 4, 0xB, 0xB}, {5, 8, 0xAB, 0xAB}, {15, 16, 0x1F0A1F, 0x1F0A1F},
                                         {16, 16, 0xFFFFFF, 0x1F1F1F}, {24, 24, 0x123456, 0x123456}, {30, 32, 0x12345678, 0x12345678}}) {
    // The negative height asks for three rows stored top-down.
    TUniDIB dib(9, 0, c.requested, -3, 1000);
    EXPECT_EQ(dib.BitCount(), c.bits);
    EXPECT_TRUE(dib.TopDown());
    // Rows are padded to whole 32-bit units: 9 pixels take 4 bytes at 1 bit, and 28 bytes at 24
    // bits.
    EXPECT_EQ(dib.RowLength(), (9 * c.bits + 31) / 32 * 4);
    dib.SetCursor(7, 2);
    dib.PutNext(c.value);
    EXPECT_EQ(dib.GetPixel(7, 2), c.stored) << c.requested;
    // At 4 bits pixels 6 and 7 share a byte, so this shows that a write leaves its neighbour
    // alone.
    EXPECT_EQ(dib.GetPixel(6, 2), 0u);
    dib.SetPixel(9, 2, c.value);  // outside: dropped
    // The cursor is placed again so that ReadNext starts at the pixel written above.
    dib.SetCursor(7, 2);
    EXPECT_EQ(dib.ReadNext(), c.stored);
  }
  // A requested height of 0 still gives one row, as the last check shows.
  TUniDIB one(1, 0, 1, 0, 1000);
  one.SetPixel(0, 0, 1);
  EXPECT_EQ(one.Row(0)[0], 0x80) << "the leftmost pixel is the most significant bit";
  EXPECT_EQ(one.Height(), 1);
}

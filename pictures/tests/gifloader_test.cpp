// The GIF loader as the forwarding engine reaches it: the registry's "gif"
// loader and the bitmap it hands back.
#include <gtest/gtest.h>

#include <memory>

#include "pictures/bitmaploaders.h"
#include "pictures/gifloader.h"
#include "pictures/memstream.h"
#include "pictures/tests/gif_fixtures.h"

using namespace parvane::pictures;
using giftest::Builder;

namespace {

// Puts `prefix` dashes before the data and leaves the position just after them, so the loader
// starts at a non-zero offset. Code that assumes the data begins at 0, or rewinds to 0 after an
// error, then shows up.
std::unique_ptr<TMemStream> streamOf(const std::string& bytes, int prefix) {
  auto s = std::make_unique<TMemStream>();
  s->Write(std::string(static_cast<size_t>(prefix), '-').data(), prefix);
  s->Write(bytes.data(), static_cast<int>(bytes.size()));
  s->Seek(prefix);
  return s;
}

}  // namespace

TEST(GifLoader, HandsFrameZeroToTheBitmap) {
  for (const char* ext : {"gif", "GIF", "Gif"})
    EXPECT_EQ(&BitmapLoaders().FindLoader(ext), static_cast<TBitmapLoader*>(&GIFLoader()));
  // The same object must serve both lookups, so addresses are compared, each cast to the base type
  // the registry returns.
  EXPECT_EQ(&BitmapLoaders().FindSaver("gif"), static_cast<TBitmapLoader*>(&GIFLoader()));

  // Frame 0 fills the screen: its indexes and colour table.
  auto filling = streamOf(Builder().header(2, 1, 2).descriptor(0, 0, 2, 1).image({3, 1}, 2).trailer().out, 3);
  TLinearBitmap a;
  a.LoadFromBaseStream(*filling, "gif");
  ASSERT_EQ(a.PixelFormat(), pf8bit);
  EXPECT_EQ(a.Map()[0], 3);
  EXPECT_EQ(a.Map()[1], 1);
  // Palette entries take three bytes, blue first. Entry 3 is (30, 60, 90), so byte 9 holds the
  // blue 90 and byte 11 the red 30.
  EXPECT_EQ(a.Palette()[3 * 3 + 2], 30) << "red of entry 3";
  EXPECT_EQ(a.Palette()[3 * 3], 90) << "blue of entry 3";
  EXPECT_EQ(a.Palette()[3 * 4], 0) << "entries past the table are black";

  // Frame 0 smaller than the screen: 24-bit on white.
  auto smaller = streamOf(Builder().header(3, 2, 2).descriptor(1, 1, 1, 1).image({2}, 2).trailer().out, 0);
  TLinearBitmap b;
  b.LoadFromBaseStream(*smaller, "gif");
  ASSERT_EQ(b.PixelFormat(), pf24bit);
  ASSERT_EQ(b.Width(), 3);
  ASSERT_EQ(b.Height(), 2);
  const std::uint8_t* white = b.ScanLine(0);
  // The AND of the three bytes is 255 only if each of them is 255.
  EXPECT_EQ(white[0] & white[1] & white[2], 255);
  // Three bytes into row 1 is pixel (1, 1), the frame's only one. Its index 2 stands for (20, 40,
  // 60), stored as 60, 40, 20.
  const std::uint8_t* framed = b.ScanLine(1) + 3;
  EXPECT_EQ(framed[0], 60);
  EXPECT_EQ(framed[2], 20);

  // No frames at all: an empty bitmap, no error.
  auto none = streamOf(Builder().header(3, 2, 2).trailer().out, 0);
  TLinearBitmap c;
  c.LoadFromBaseStream(*none, "gif");
  EXPECT_FALSE(c.Present());
}

TEST(GifLoader, FailedLoadsLeaveTheStreamWhereItWas) {
  // The inputs fail at different depths. The missing colour table can be noticed with the frame
  // already read, a case where the model's own tests do not require the position to be restored;
  // here the loader must still go back.
  const std::string cases[] = {
      "not a GIF at all",
      Builder().header(1, 1, 0).descriptor(0, 0, 1, 1).image({0}, 2).trailer().out,  // no colour table
      Builder().header(1, 1, 1).raw("\x21\xF8\x00").trailer().out,                  // unknown extension
  };
  for (const std::string& data : cases) {
    auto stream = streamOf(data, 7);
    TLinearBitmap bitmap;
    EXPECT_THROW(GIFLoader().LoadFromStream(*stream, "GIF", bitmap), GIFException);
    EXPECT_EQ(stream->GetPosition(), 7);
  }
}

// Hand-built files through the loader, as the forwarding engine receives them:
// the bitmap's format, size and indexes, or the error with the stream untouched.
TEST(GifLoader, HandBuiltFilesTable) {
  using namespace std::string_literals;
  enum Outcome { Indexed, Rgb, Empty, Fails };
  // Width and height are compared only for Indexed and Rgb, the message only for Fails. Empty
  // indexes skip the pixel comparison.
  struct Case {
    std::string name, data;
    Outcome outcome;
    int width = 0, height = 0;
    std::vector<std::uint8_t> indexes = {};  // Indexed: every pixel, top row first
    std::string error = "";
  };
  // Each row of three pixels holds its own row number, so a misplaced row changes the result. The
  // modulo keeps values within the 5 bits given to the encoder.
  auto interlaced = [](int h) {
    std::vector<std::uint8_t> px(static_cast<size_t>(3 * h));
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i / 3) % 32);
    return px;
  };
  // With code size 8, 256 is the clear code and the first free entry is 258. Each code after the
  // first literal adds an entry whose prefix is the code before it: in 256, 97, 259, 98, 259, the
  // first 259 adds entry 258 and 98 adds entry 259 with prefix 259, so the last code would follow
  // itself forever. The `s` suffix on the closing literal keeps its leading zero byte.
  auto cyclic = [](std::initializer_list<int> codes) {
    giftest::CodeWriter w;
    for (int c : codes) w.put(c, 9);
    return Builder().header(16, 1, 8).descriptor(0, 0, 16, 1).out + "\x08"s + w.subBlocks() + "\x00;"s;
  };
  // The signature and screen descriptor take 13 bytes and the two-entry table 6. Cutting at 15
  // therefore ends inside the table, and substr(19) starts at the image descriptor.
  const std::string minimal = Builder().header(1, 1, 1).descriptor(0, 0, 1, 1).image({1}, 2).trailer().out;
  // Left without a trailer, so that removing three bytes reaches into the image data.
  const std::string four = Builder().header(2, 2, 2).descriptor(0, 0, 2, 2).image({3, 2, 1, 0}, 2).out;
  // The Rgb sizes come from the screen growing to hold every frame: a 2 x 1 frame at (6, 3) gives
  // 8 x 4. A later 2 x 2 frame at (1, 1) gives 3 x 3, so frame 0 no longer fills the screen and
  // the result is not indexed.
  std::vector<Case> cases = {
      {"minimal 1x1", minimal, Indexed, 1, 1, {1}},
      {"screen larger than the frame", Builder().header(4, 3, 2).descriptor(1, 1, 2, 1).image({1, 2}, 2).trailer().out,
       Rgb, 4, 3},
      {"frame outside the declared screen",
       Builder().header(2, 2, 1).descriptor(6, 3, 2, 1).image({1, 0}, 2).trailer().out, Rgb, 8, 4},
      {"later frame growing the screen",
       Builder().header(2, 1, 1).descriptor(0, 0, 2, 1).image({1, 0}, 2).descriptor(1, 1, 2, 2).image({1, 1, 0, 0}, 2)
           .trailer().out,
       Rgb, 3, 3},
      {"4 bytes before the signature", "abcd" + minimal, Indexed, 1, 1, {1}},
      {"truncated in the image data", four.substr(0, four.size() - 3), Indexed, 2, 2},
      {"truncated in the colour table", minimal.substr(0, 15), Fails, 0, 0, {}, "Premature end of data"},
      {"code size above 8", Builder().header(2, 1, 2).descriptor(0, 0, 2, 1).image({1, 2}, 8, 12).trailer().out,
       Indexed, 2, 1, {1, 2}},
      {"zero-width descriptor", Builder().header(2, 1, 1).descriptor(0, 0, 0, 1).image({1, 0}, 2).trailer().out,
       Indexed, 2, 1, {1, 0}},
      {"no image", Builder().header(3, 3, 1).trailer().out, Empty},
      {"only a comment", Builder().header(3, 2, 1).raw("\x21\xFE\x02hi\x00"s).trailer().out, Rgb, 3, 2},
      {"no colour table", Builder().header(1, 1).descriptor(0, 0, 1, 1).image({0}, 2).trailer().out, Fails, 0, 0, {},
       "No global or local color table defined"},
      {"unknown extension", Builder().header(1, 1, 1).raw("\x21\x99\x01x\x00"s).out + minimal.substr(19), Fails, 0, 0,
       {}, "Unknown extension type"},
      {"self-referencing table entry", cyclic({256, 97, 259, 98, 259}), Fails, 0, 0, {}, "Circular decoder table entry"},
      {"two-entry table cycle", cyclic({256, 97, 260, 259, 99, 259}), Fails, 0, 0, {}, "Circular decoder table entry"},
  };
  // Four is left out because the table above expects that prefix to load.
  for (int prefix : {1, 2, 3, 5})
    cases.push_back({std::to_string(prefix) + " bytes before the signature", std::string(prefix, 'x') + minimal, Fails,
                     0, 0, {}, "Invalid GIF signature"});
  // Height 3 leaves the second interlace pass empty, while 10 uses all four and stores rows 0, 8,
  // 4, 2, 6, 1, 3, 5, 7, 9.
  for (int h : {3, 5, 10}) cases.push_back({"interlaced, height " + std::to_string(h),
                                            giftest::giflibEncode(3, h, interlaced(h), 5, true), Indexed, 3, h,
                                            interlaced(h)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = streamOf(c.data, 5);
    TLinearBitmap bitmap;
    if (c.outcome == Fails) {
      // Caught by hand so the exact message can be compared; ADD_FAILURE lets the remaining cases
      // run.
      try {
        GIFLoader().LoadFromStream(*stream, "GIF", bitmap);
        ADD_FAILURE() << "no error";
      } catch (const GIFException& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
      EXPECT_EQ(stream->GetPosition(), 5);
      continue;
    }
    GIFLoader().LoadFromStream(*stream, "GIF", bitmap);
    if (c.outcome == Empty) {
      EXPECT_FALSE(bitmap.Present());
      continue;
    }
    // These stop the test on a mismatch, since the row copy below relies on one byte per pixel and
    // on the expected size.
    ASSERT_EQ(bitmap.PixelFormat(), c.outcome == Indexed ? pf8bit : pf24bit);
    ASSERT_EQ(bitmap.Width(), c.width);
    ASSERT_EQ(bitmap.Height(), c.height);
    if (c.indexes.empty()) continue;
    std::vector<std::uint8_t> got;
    // Rows are fetched one by one and cut to the width, so neither row padding nor the bitmap's
    // storage order affects the comparison.
    for (int y = 0; y < c.height; ++y) got.insert(got.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + c.width);
    EXPECT_EQ(got, c.indexes);
  }
}

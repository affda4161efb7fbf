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
  EXPECT_THROW(BitmapLoaders().FindSaver("gif"), EUnsupportedFileFormat);

  // Frame 0 fills the screen: its indexes and colour table.
  auto filling = streamOf(Builder().header(2, 1, 2).descriptor(0, 0, 2, 1).image({3, 1}, 2).trailer().out, 3);
  TLinearBitmap a;
  a.LoadFromBaseStream(*filling, "gif");
  ASSERT_EQ(a.PixelFormat(), pf8bit);
  EXPECT_EQ(a.Map()[0], 3);
  EXPECT_EQ(a.Map()[1], 1);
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
  EXPECT_EQ(white[0] & white[1] & white[2], 255);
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

// TGIFImage as a class-library graphic: registration, the cached screen,
// palettes, frame bitmaps and masks, still drawing, sizes and notifications.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pictures/bitmaploaders.h"
#include "pictures/bmploader.h"
#include "pictures/gifloader.h"
#include "pictures/jpegloader.h"
#include "pictures/pngloader.h"
#include "pictures/tests/gifdraw_fixtures.h"
#include "platform/classlib/clipboard.h"
#include "platform/classlib/picture.h"
#include "platform/os/tempfiles.h"

using namespace parvane::pictures;
using parvane::classlib::Rect;
using parvane::classlib::TBitmap;
using parvane::classlib::TPicture;
using giftest::Builder;
using giftest::FrameSpec;

namespace {

// Registering must add the GIF graphic to the class library without replacing a loader in the
// separate registry asked for files by extension, so this test checks both registries after a
// single call.
TEST(GifGraphic, RegistrationLeavesTheForwardersLoadersAsTheyWere) {
  RegisterPictureFormats();
  // The loader registry that the forwarding engine asks is not touched.
  const struct {
    const char* ext;
    TBitmapLoader* loader;
  } loaders[] = {{"gif", &GIFLoader()}, {"GIF", &GIFLoader()}, {"png", &PNGLoader()},
                 {"bmp", &BMPLoader()}, {"jpg", &JPEGLoader()}, {"jpeg", &JPEGLoader()}};
  // The comparison is by address, so a second loader object of the same class would fail too. Both
  // "gif" and "GIF" must find the one GIF loader, which holds the lookup to ignoring case.
  for (const auto& l : loaders) EXPECT_EQ(&BitmapLoaders().FindLoader(l.ext), l.loader) << l.ext;
  EXPECT_TRUE(GIFLoader().CanSave("GIF"));

  // The class library's picture registry and clipboard know the GIF graphic.
  const auto* format = TPicture::FindFormat("gif");
  // The lines below dereference this pointer, so a missing format has to end the test here.
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->ClassName, "TGIFImage");
  EXPECT_EQ(format->Description, "GIF Image");
  // BMP files stay with the class library's own bitmap class; registering GIF must not take them
  // over.
  EXPECT_EQ(TPicture::FindFormat("bmp")->ClassName, "TVKBitmap");
  const auto clip = GIFSettings().ClipboardFormat;
  EXPECT_EQ(parvane::classlib::GetClipboardFormatName(clip), "GIF Image");
  // Registering the same name again has to give the number already in the settings, otherwise
  // pictures put on the clipboard under one number would not be found under the other.
  EXPECT_EQ(parvane::classlib::RegisterClipboardFormat("GIF Image"), clip);
  ASSERT_NE(parvane::classlib::FindClipboardGraphic(clip), nullptr);
  EXPECT_EQ(parvane::classlib::FindClipboardGraphic(clip)->Create()->ClassName(), "TGIFImage");

  // The loader's start-up chose quantising with Burkes dithering; a new
  // image copies the defaults.
  EXPECT_EQ(GIFSettings().ReduceMethod, ReduceQuantize);
  EXPECT_EQ(GIFSettings().DitherKind, DitherBurkes);
  TGIFImage image;
  EXPECT_EQ(image.DrawFlags, 0x068F);
  EXPECT_EQ(image.ReduceMethod, ReduceQuantize);
  EXPECT_EQ(image.DitherKind, DitherBurkes);
  EXPECT_EQ(image.CompressKind, CompressLZW);
  EXPECT_EQ(image.ReduceBitCount(), 8);
  EXPECT_EQ(image.PaintPriority, tpNormal);
  EXPECT_EQ(image.SpeedPercent, 100);
  EXPECT_EQ(image.ShownFrame, -1);
  EXPECT_EQ(image.BackdropColor, clNone);
  // A dither kind is set by default, yet it does not turn dithering on by itself. While
  // DrawAutoDither is among the flags, the answer depends on the display.
  EXPECT_FALSE(image.IsDithering());  // no palette displays here
  EXPECT_TRUE(image.Empty());
}

TEST(GifGraphic, APictureLoadsAGifFileAsTGIFImage) {
  RegisterPictureFormats();
  const auto dir = parvane::os::createTempFolder("PV~");
  const std::string path = (std::filesystem::path(dir) / "anim.gif").string();
  // The stream is a temporary destroyed at the end of this statement, which flushes and closes the
  // file before the picture opens it.
  std::ofstream(path, std::ios::binary) << giftest::animatedGif(3, 2, {{0, 0, 3, 2, {1, 2, 3, 1, 2, 3}}});
  TPicture picture;
  picture.LoadFromFile(path);
  ASSERT_NE(picture.Graphic(), nullptr);
  EXPECT_EQ(picture.Graphic()->ClassName(), "TGIFImage");
  EXPECT_EQ(picture.Width(), 3);
  EXPECT_EQ(picture.Height(), 2);
  // As a bitmap it is the logical screen.
  TBitmap bitmap;
  bitmap.Assign(*picture.Graphic());
  // The text holds one character per pixel and a slash between rows, so "123/123" is two rows of
  // three pixels, each digit an index into the colour table.
  EXPECT_EQ(giftest::lettersOf(bitmap), "123/123");
  std::filesystem::remove_all(dir);
}

TEST(GifGraphic, TheScreenBitmapShowsFrameZeroAsTheForwarderSeesIt) {
  struct Case {
    const char* name;
    std::string gif;
    // A frame that covers the screen needs only its own palette, so 8 bits are enough. A smaller
    // frame leaves an area that is painted white, a colour its table need not hold, so the screen
    // becomes 24 bits deep. In the second case the 2x1 frame at (1,1) leaves row 0 and the first
    // pixel of row 1 white.
    int bits;             // of the screen bitmap
    std::string letters;  // its pixels
  } cases[] = {
      {"a frame filling the screen: 8 bits with the frame's palette",
       giftest::animatedGif(2, 1, {{0, 0, 2, 1, {1, 3}}}), 8, "13"},
      {"a smaller frame: white around it",
       giftest::animatedGif(3, 2, {{1, 1, 2, 1, {2, 1}}}), 24, "www/w21"},
      {"later frames play no part",
       giftest::animatedGif(2, 1, {{0, 0, 2, 1, {1, 1}}, {0, 0, 2, 1, {3, 3}}}), 8, "11"},
  };
  for (const Case& c : cases) {
    auto image = giftest::loadGif(c.gif);
    TBitmap* screen = image->GetScreenBitmap();
    ASSERT_NE(screen, nullptr) << c.name;
    EXPECT_EQ(parvane::classlib::BitsPerPixel(screen->PixelFormat()), c.bits) << c.name;
    EXPECT_EQ(giftest::lettersOf(*screen), c.letters) << c.name;
    // Getting the same pointer back shows that the second call returns the cached bitmap instead
    // of rendering again.
    EXPECT_EQ(image->GetScreenBitmap(), screen) << c.name << ": built once";
    // The same pixels as the picture the loader hands the forwarder.
    GifPicture picture = RenderFirstFrame(*image);
    TBitmap assigned;
    assigned.Assign(*image);
    ASSERT_EQ(assigned.Width(), picture.Width) << c.name;
    for (int y = 0; y < picture.Height; ++y)
      for (int x = 0; x < picture.Width; ++x) {
        TGIFColor expect;
        // The loader's picture has the two layouts too: one byte per pixel that indexes its
        // palette, or three bytes of colour.
        if (picture.BitsPerPixel == 8) {
          expect = picture.Palette[picture.Pixels[y * picture.Width + x]];
        } else {
          // Rows follow each other without padding and the bytes run blue, green, red. In a
          // picture 3 pixels wide, pixel (1,1) starts at byte (1 * 3 + 1) * 3 = 12.
          const uint8_t* bgr = &picture.Pixels[(y * picture.Width + x) * 3];
          expect = {bgr[2], bgr[1], bgr[0]};
        }
        EXPECT_EQ(assigned.GetPixel(x, y), parvane::classlib::RGB(expect.Red, expect.Green, expect.Blue))
            << c.name << " at " << x << "," << y;
      }
  }
  TGIFImage empty;
  // An image without frames answers with null rather than an exception, and assigning it gives an
  // empty bitmap.
  EXPECT_EQ(empty.GetScreenBitmap(), nullptr);
  TBitmap none;
  none.Assign(empty);
  EXPECT_TRUE(none.Empty());
}

TEST(GifGraphic, PalettesComeFromTheTablesAndAMissingTableIsAnError) {
  auto image = giftest::loadGif(giftest::animatedGif(1, 1, {{0, 0, 1, 1, {1}}}));
  auto palette = image->GetPalette();
  ASSERT_NE(palette, nullptr);
  ASSERT_EQ(palette->Entries.size(), 4u);
  EXPECT_EQ(palette->Entries[2], (parvane::classlib::TPaletteEntry{20, 40, 60, 4}));
  EXPECT_EQ(image->GetPalette(), palette) << "kept";
  // This compares the palette objects, not their colours: the frame must share the image's
  // palette, not build an equal one.
  EXPECT_EQ(image->Frames[0]->FramePalette(), palette) << "a frame without a local table uses the image's";

  // Neither a global nor a local table.
  auto bare = giftest::loadGif(Builder().header(1, 1).descriptor(0, 0, 1, 1).image({1}, 2).trailer().out);
  // The try block lets the message be checked as well as the type; FAIL reports the case where
  // nothing is thrown.
  try {
    bare->GetScreenBitmap();
    FAIL() << "no colour table";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "No global or local color table defined");
  }
  // Dithering (asked for without the automatic switch) gives the colour cube.
  bare->DrawFlags &= ~DrawAutoDither;
  ASSERT_TRUE(bare->IsDithering());
  auto cube = bare->GetPalette();
  ASSERT_EQ(cube->Entries.size(), 216u);
  // The cube has 6 levels per channel, 51 apart, which makes 6 * 6 * 6 = 216 entries. Index 36 *
  // red + 6 * green + blue with levels 5, 1 and 2 is 188, and its colour is 255, 51, 102.
  EXPECT_EQ(cube->Entries[36 * 5 + 6 * 1 + 2], (parvane::classlib::TPaletteEntry{255, 51, 102, 0}));
}

TEST(GifGraphic, FrameBitmapsAndTransparencyMasks) {
  // The last number of a frame's list is its transparent index. Index 0 matches the middle pixel
  // of frame 0, index 3 matches no pixel of frame 1, and frame 2 names none.
  auto image = giftest::loadGif(giftest::animatedGif(
      3, 1, {{0, 0, 3, 1, {1, 0, 2}, 1, 0, 0}, {0, 0, 3, 1, {1, 1, 1}, 1, 0, 3}, {0, 0, 3, 1, {2, 2, 2}}}));
  TGIFSubImage& masked = *image->Frames[0];
  TBitmap* bitmap = masked.GetFrameBitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->PixelFormat(), parvane::classlib::pf8bit);
  // The transparent pixel keeps its colour in the bitmap; that it is transparent shows only in the
  // mask.
  EXPECT_EQ(giftest::lettersOf(*bitmap), "102");
  ASSERT_TRUE(masked.MaskAvailable());
  // A set bit marks a transparent pixel, a clear bit one to be drawn.
  EXPECT_FALSE(masked.TransparencyMask->Bit(0, 0));
  EXPECT_TRUE(masked.TransparencyMask->Bit(1, 0));
  // Transparent, but no pixel uses the index: no mask.
  EXPECT_FALSE(image->Frames[1]->MaskAvailable());
  EXPECT_FALSE(image->Frames[2]->MaskAvailable());
  // Releasing drops the caches; the next use builds them again.
  masked.ReleaseBitmap();
  EXPECT_EQ(masked.FrameBitmap, nullptr);
  // No bitmap has been asked for since the release, so asking for the mask must itself be enough
  // to rebuild it.
  EXPECT_TRUE(masked.MaskAvailable());

  // Dithering asked for outright: the frame on the colour cube, the mask as before.
  image->DrawFlags &= ~DrawAutoDither;
  // The release follows the change of flags, so that the next bitmap is rendered on the cube and
  // not taken from the cache.
  masked.ReleaseBitmap();
  bitmap = masked.GetFrameBitmap();
  ASSERT_NE(bitmap, nullptr);
  // An 8-bit bitmap has a table of 256 entries, of which the cube fills 0 to 215. The last of
  // them, 36 * 5 + 6 * 5 + 5 = 215, is white.
  EXPECT_EQ(bitmap->ColorTable().size(), 256u);
  EXPECT_EQ(bitmap->ColorTable()[215], (parvane::classlib::TPaletteEntry{255, 255, 255, 0}));
  ASSERT_TRUE(masked.MaskAvailable());
  EXPECT_TRUE(masked.TransparencyMask->Bit(1, 0));
  EXPECT_FALSE(masked.TransparencyMask->Bit(2, 0));
}

TEST(GifGraphic, StillDrawingPicksTheFrameAndHonoursTransparencyAndTiling) {
  // The screen is 2x1. Frame 0 fills it with colour 1; frame 1 is a single pixel at x = 1 whose
  // index 0 is also its transparent index.
  const std::string gif = giftest::animatedGif(2, 1, {{0, 0, 2, 1, {1, 1}}, {1, 0, 1, 1, {0}, 1, 0, 0}});
  struct Case {
    const char* name;
    uint16_t flags;
    int shownFrame;
    parvane::classlib::TRect rect;
    // Stretching the 2x1 screen to 4x2 doubles offsets as well as sizes, so frame 1 covers columns
    // 2 and 3 of both rows. Tiling keeps the size and repeats the screen, so the same pixel lands
    // in columns 1 and 3 of each row.
    std::string canvas;  // 4 x 2, grey at first
  } cases[] = {
      {"ShownFrame picks the frame", DrawTransparent, 0, Rect(0, 0, 2, 1), "11gg/gggg"},
      {"a transparent frame keeps the canvas", DrawTransparent, 1, Rect(0, 0, 2, 1), "gggg/gggg"},
      {"without DrawTransparent its index is a colour", 0, 1, Rect(0, 0, 2, 1), "g0gg/gggg"},
      {"out of range means frame 0", 0, 7, Rect(0, 0, 2, 1), "11gg/gggg"},
      {"stretched into the rectangle", 0, 0, Rect(0, 0, 4, 2), "1111/1111"},
      {"frame 1 scaled with its offset", 0, 1, Rect(0, 0, 4, 2), "gg00/gg00"},
      {"tiled at the screen's size", DrawTiling, 0, Rect(0, 0, 4, 2), "1111/1111"},
      {"tiled frame 1 lands at its offset in every tile", DrawTiling, 1, Rect(0, 0, 4, 2), "g0g0/g0g0"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh image and a fresh grey canvas, so nothing drawn or cached by one case
    // can show in the next.
    auto image = giftest::loadGif(gif);
    image->DrawFlags = c.flags;  // not animated: no painter
    image->ShownFrame = c.shownFrame;
    auto canvas = giftest::greyCanvas(4, 2);
    canvas->Canvas().StretchDraw(c.rect, *image);
    EXPECT_EQ(giftest::lettersOf(*canvas), c.canvas) << c.name;
    EXPECT_EQ(image->MainPainter, nullptr);
  }
}

TEST(GifGraphic, SizesNotificationsAndProgress) {
  auto image = giftest::loadGif(giftest::animatedGif(2, 2, {{1, 1, 1, 1, {1}}}));
  int changes = 0;
  image->OnChange = [&](parvane::classlib::TObject*) { ++changes; };
  std::vector<std::string> progress;
  using Stage = parvane::classlib::TGraphic::TProgressStage;
  image->OnProgress = [&](parvane::classlib::TObject*, Stage stage, int percent, bool, const parvane::classlib::TRect&,
                          const std::string& message) {
    progress.push_back(message + std::to_string(static_cast<int>(stage)) + ":" + std::to_string(percent));
  };
  // The frame is one pixel at (1,1), so the screen needs at least 1 + 1 = 2 pixels each way and a
  // size of 1 is refused. The count of 1 checked further down also proves that these refusals
  // notify nobody.
  EXPECT_THROW(image->SetWidth(1), GIFException);
  EXPECT_THROW(image->SetHeight(1), GIFException);
  // The cached screen has to exist first, or the check that a new width drops it would prove
  // nothing.
  ASSERT_NE(image->GetScreenBitmap(), nullptr);
  image->SetWidth(5);
  EXPECT_EQ(image->Width(), 5);
  EXPECT_EQ(image->CachedBitmap, nullptr) << "a new size drops the cached screen";
  EXPECT_EQ(changes, 1);
  image->SetWidth(5);
  EXPECT_EQ(changes, 1) << "no change, no notification";

  // Reports from the calls above are discarded, so the list compared below holds just the load and
  // one rendering.
  progress.clear();
  parvane::classlib::TMemoryStream stream;
  const std::string gif = giftest::animatedGif(1, 1, {{0, 0, 1, 1, {1}}});
  stream.WriteBuffer(gif);
  // Writing leaves the position at the end of the stream, and loading reads from the current
  // position.
  stream.SetPosition(0);
  image->LoadFromStream(stream);
  image->Frames[0]->GetFrameBitmap();
  // Once per frame while loading: how far into the stream (here up to the trailer).
  const std::string afterFrame = "Loading...1:" + std::to_string((gif.size() - 1) * 100 / gif.size());
  // Each entry is the message, the stage number (0 start, 1 running, 2 end), a colon and the
  // percentage.
  EXPECT_EQ(progress, (std::vector<std::string>{"Loading...0:0", afterFrame, "Loading...2:100",
                                                "Rendering...0:0", "Rendering...1:0", "Rendering...2:100"}));

  // A silent abort while rendering leaves the frame without a bitmap, quietly.
  image->Frames[0]->ReleaseBitmap();
  image->OnProgress = [](parvane::classlib::TObject*, Stage stage, int, bool, const parvane::classlib::TRect&,
                         const std::string&) {
    // Aborting only in the running stage lets the rendering begin and then stops it midway. The
    // exception must not leave GetFrameBitmap, which returns null instead.
    if (stage == Stage::psRunning) parvane::classlib::Abort();
  };
  EXPECT_EQ(image->Frames[0]->GetFrameBitmap(), nullptr);
}

}  // namespace

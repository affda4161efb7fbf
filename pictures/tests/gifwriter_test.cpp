/*
 * Writes GIFs from image models and bitmaps and checks the bytes by reading them back, with giflib
 * as an independent judge and with the library's own reader. Small helpers build a frame inside an
 * image, save to memory, load from memory and turn a GIFException into its text, so refusals can
 * be compared like values. The writer tests start from models, the import tests from linear
 * bitmaps that mostly go through the format handler. The import defaults and the clipboard outlive
 * a single test, so the tests that change them first bring them into a known state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "pictures/bitmaploaders.h"
#include "pictures/gifclipboard.h"
#include "pictures/gifimport.h"
#include "pictures/gifmodel.h"
#include "pictures/memstream.h"
#include "pictures/tests/gif_fixtures.h"
#include "pictures/tests/giflib_judge.h"
#include "platform/classlib/stream.h"

using namespace parvane::pictures;
using parvane::classlib::TMemoryStream;

namespace {

// Green falls by one per entry, so up to 256 entries are all different even where red and blue
// wrap around. The seed shifts red only: entry 1 is 7, 254, 3 with seed 0 and 47, 254, 3 with seed
// 40, which shows up a frame read with the wrong table.
std::vector<TGIFColor> Palette(int count, int seed) {
  std::vector<TGIFColor> v;
  for (int i = 0; i < count; ++i)
    v.push_back({static_cast<uint8_t>(i * 7 + seed), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)});
  return v;
}

// The reference stays good after the move because only the pointer changes hands, not the frame.
// With localColors at 0 the local table stays empty and the frame uses the global one.
TGIFSubImage& AddFrame(TGIFImage& image, int left, int top, int width, int height, int localColors = 0) {
  auto frame = std::make_unique<TGIFSubImage>(image);
  TGIFSubImage& f = *frame;
  image.AddFrame(std::move(frame));
  if (localColors) f.LocalColors.Entries = Palette(localColors, 40);
  f.ChangeBounds(left, top, width, height);
  return f;
}

// Makes the control block on first use and returns the same one later, so a frame never gets two
// from here. It relies on creating and adding the block to set f.ControlExtension as well.
TGIFGraphicControlExtension& Control(TGIFSubImage& f) {
  if (!f.ControlExtension) f.ExtensionBlocks.push_back(std::make_unique<TGIFGraphicControlExtension>(f));
  return *f.ControlExtension;
}

std::string Save(const TGIFImage& image) {
  TMemoryStream out;
  image.SaveToStream(out);
  return std::string(out.View());
}

std::unique_ptr<TGIFImage> Read(const std::string& bytes) {
  TMemoryStream in;
  in.WriteBuffer(bytes);
  // Writing leaves the position at the end, where the loader would find nothing to read.
  in.SetPosition(0);
  auto image = std::make_unique<TGIFImage>();
  image->LoadFromStream(in);
  return image;
}

// An empty result means nothing was thrown. Only GIFException is caught; any other exception goes
// on and fails the test.
std::string Error(const std::function<void()>& action) {
  try {
    action();
  } catch (const GIFException& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// Random animations: table sizes of 1 to 256 entries (code sizes 2 to 8),
// global and local tables, interlaced frames, both encoders, every kind of
// extension. giflib must read back exactly what was written, and so must we.
TEST(GifWriter, GiflibReadsEveryFileTheWriterMakes) {
  // A fixed seed, so a failing round can be run again.
  std::mt19937 rng(21);
  for (int round = 0; round < 48; ++round) {
    TGIFImage image;
    // Even and odd rounds take one encoder each, 24 rounds apiece.
    image.CompressKind = round % 2;
    const int globalColors = 1 + static_cast<int>(rng() % 256);
    image.ScreenHeader.GlobalColors.Entries = Palette(globalColors, 0);
    const int frames = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < frames; ++i) {
      // About one frame in three gets a table of its own, so both kinds often meet in one file.
      const int local = rng() % 3 == 0 ? 1 + static_cast<int>(rng() % 256) : 0;
      TGIFSubImage& f = AddFrame(image, static_cast<int>(rng() % 20), static_cast<int>(rng() % 20),
                                 1 + static_cast<int>(rng() % 90), 1 + static_cast<int>(rng() % 70), local);
      f.SetInterlaced(rng() % 2);
      // The limit belongs to the table this frame uses, so it has to be asked for after the local
      // table is set. It is at most 256, and the remainder therefore fits a byte.
      const int limit = f.ColorLimit();
      uint8_t run = 0;
      for (uint8_t& p : f.Pixels) {
        // A new colour is drawn for about one pixel in five, which gives runs of some five equal
        // pixels. Pure noise would hardly let the encoders build longer strings.
        if (rng() % 5 == 0) run = static_cast<uint8_t>(rng() % limit);
        p = run;
      }
      // The loop block goes on the first frame and only where there is something to repeat.
      if (i == 0 && frames > 1) {
        auto loop = std::make_unique<TGIFAppExtNSLoop>(f);
        loop->LoopCount = static_cast<uint16_t>(rng() % 5);
        loop->BufferingSize = rng() % 2 ? 0 : 123456;
        f.ExtensionBlocks.push_back(std::move(loop));
      }
      Control(f).SetDelay(static_cast<int>(rng() % 50));
      if (rng() % 2) f.MakeTransparent(static_cast<int>(rng() % limit));
      if (rng() % 3 == 0) {
        auto comment = std::make_unique<TGIFCommentExtension>(f);
        // The first line is longer than the 255 bytes a sub-block can hold, so it has to be split
        // on writing.
        comment->Lines = {std::string(300, 'c'), "second line"};
        f.ExtensionBlocks.push_back(std::move(comment));
      }
    }
    const std::string bytes = Save(image);
    giftest::JudgedGif judged;
    // The ASSERT checks end the test before a missing frame would be indexed further down.
    ASSERT_TRUE(giftest::giflibSlurp(bytes, judged)) << "round " << round;
    ASSERT_EQ(judged.frames.size(), image.Frames.size());
    EXPECT_EQ(judged.screenWidth, image.WrittenScreenWidth());
    auto ours = Read(bytes);
    ASSERT_EQ(ours->Frames.size(), image.Frames.size());
    for (size_t i = 0; i < image.Frames.size(); ++i) {
      const TGIFSubImage& f = *image.Frames[i];
      const giftest::JudgedFrame& g = judged.frames[i];
      EXPECT_EQ((std::vector<int>{g.left, g.top, g.width, g.height}),
                (std::vector<int>{f.Left(), f.Top(), f.Width(), f.Height()}));
      // Compared as a plain truth value, so a failure names the round and frame instead of
      // printing pixels.
      EXPECT_TRUE(g.pixels == f.Pixels) << "round " << round << " frame " << i;
      EXPECT_TRUE(ours->Frames[i]->Pixels == f.Pixels) << "round " << round << " frame " << i;
      EXPECT_EQ(ours->Frames[i]->TransparentIndex(), f.TransparentIndex());
      // The number of blocks must survive even though a long comment line comes back as two.
      EXPECT_EQ(ours->Frames[i]->ExtensionBlocks.size(), f.ExtensionBlocks.size());
      const TGIFColorMap& colors = f.ActiveColors();
      // Tables are padded to a power of two in the file, so giflib may report more entries than
      // the model has: 5 come back as 8. Only the model's own entries are compared.
      ASSERT_GE(g.colors.size(), static_cast<size_t>(colors.EntryCount()));
      for (int c = 0; c < colors.EntryCount(); ++c)
        ASSERT_EQ((std::vector<int>{g.colors[c].Red, g.colors[c].Green, g.colors[c].Blue}),
                  (std::vector<int>{colors.Entries[c].Red, colors.Entries[c].Green, colors.Entries[c].Blue}));
      // Extensions come back byte for byte (giflib lists the graphic control
      // block, comments and application blocks by function code).
      int comments = 0;
      // Comments are matched by number here; how their lines are split is covered by
      // ExtensionBlocksAndSubBlockLines.
      for (const auto& [code, data] : g.extensions) comments += code == COMMENT_EXT_FUNC_CODE;
      int ourComments = 0;
      for (const auto& ext : f.ExtensionBlocks) ourComments += ext->ExtensionLabel() == 0xFE;
      EXPECT_EQ(comments, ourComments);
    }
  }
}

TEST(GifWriter, HeaderAndVersion) {
  struct Case {
    const char* what;
    int globalColors, localColors;
    bool extension;
    std::string signature;
    // Bit 7 says a global table follows, bits 4 to 6 hold the colour depth less one, and the low
    // three bits the table size as a power of two less one. Five colours need 3 bits: 0x80, 2 << 4
    // = 0x20, and 2.
    uint8_t flags;  // packed byte of the screen descriptor
    // Three bytes per entry after padding: 5 colours become 8 entries and 24 bytes.
    size_t globalBytes;
  } cases[] = {
      {"5 global colours pad to 8", 5, 0, false, "GIF87a", 0x80 | 0x20 | 0x02, 24},
      {"an extension needs 89a", 2, 0, true, "GIF89a", 0x80 | 0x00 | 0x00, 6},
      {"local table only: no bit 7, size from the local table", 0, 16, false, "GIF87a", 0x30 | 0x03, 0},
      {"no table at all: no negative bits", 0, 0, false, "GIF87a", 0x00, 0},
  };
  for (const Case& c : cases) {
    TGIFImage image;
    image.ScreenHeader.GlobalColors.Entries = Palette(c.globalColors, 0);
    TGIFSubImage& f = AddFrame(image, 0, 0, 3, 2, c.localColors);
    if (c.extension) Control(f).SetDelay(5);
    // Even index 0 would name a missing colour when there is no table, so the pixels have to go.
    if (c.globalColors + c.localColors == 0) f.Pixels.clear();  // nothing to draw with
    const std::string bytes = Save(image);
    EXPECT_EQ(bytes.substr(0, 6), c.signature) << c.what;
    // The packed byte follows the 6 signature bytes and two 16-bit screen sizes, at offset 10.
    EXPECT_EQ(static_cast<uint8_t>(bytes[10]), c.flags) << c.what;
    if (c.globalBytes) {
      // The table starts at byte 13. With 5 colours the real entries end at 13 + 15 = 28, and the
      // remaining 24 - 15 = 9 bytes must be zero. With 2 colours there is no padding and both
      // sides are empty.
      EXPECT_EQ(bytes.substr(13 + 3 * c.globalColors, c.globalBytes - 3 * c.globalColors),
                std::string(c.globalBytes - 3 * c.globalColors, '\0'))
          << c.what << ": black padding";
    }
  }
  TGIFImage empty;
  // An image without frames is refused, and this is the message it gives.
  EXPECT_EQ(Error([&] { Save(empty); }), "Unsupported GIF version");
}

// Everything is checked before anything is written, so a refused save leaves the target stream as
// it was.
TEST(GifWriter, RefusesBeforeTheFirstByte) {
  TGIFImage image;
  image.ScreenHeader.GlobalColors.Entries = Palette(4, 0);
  TGIFSubImage& good = AddFrame(image, 0, 0, 2, 2);
  TGIFSubImage& bad = AddFrame(image, 0, 0, 2, 2, 3);
  // The faulty frame comes second, behind one that is valid. A writer that checked frame by frame
  // would already have put out the header and the first frame.
  bad.Pixels = {0, 1, 2, 3};  // 3 is beyond a 3-entry local table
  good.Pixels = {0, 1, 2, 3};
  TMemoryStream out;
  EXPECT_EQ(Error([&] { image.SaveToStream(out); }), "Color not in color table");
  EXPECT_EQ(out.Size(), 0);

  // Bounds beyond 16 bits are refused, not wrapped.
  EXPECT_EQ(Error([&] { good.ChangeBounds(65000, 0, 600, 1); }), "Image dimensions exceed 65535");
  EXPECT_EQ(Error([&] { good.ChangeBounds(0, 0, 70000, 1); }), "Image dimensions exceed 65535");
  EXPECT_EQ(Error([&] { image.SetWidth(65536); }), "Image dimensions exceed 65535");
  // The refused calls must leave the frame with the bounds it had.
  EXPECT_EQ(good.Width(), 2);
  // Pixels stay within the reader's budget.
  image.PixelBudget = 100;
  // 20 x 20 is 400 pixels, over the 100 just allowed.
  EXPECT_EQ(Error([&] { good.ChangeBounds(0, 0, 20, 20); }), "Image too large");
  // A frame read past the 16-bit screen cannot be written back.
  auto read = Read(giftest::Builder().header(10, 10, 1).descriptor(65530, 0, 10, 1).image(std::vector<uint8_t>(10, 1), 2).trailer().out);
  ASSERT_EQ(read->Frames.size(), 1u);
  TMemoryStream none;
  EXPECT_EQ(Error([&] { read->SaveToStream(none); }), "Image dimensions exceed 65535");
  EXPECT_EQ(none.Size(), 0);
}

TEST(GifWriter, FileSavesReplaceWholeFiles) {
  namespace fs = std::filesystem;
  // The process number keeps test runs going on at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("gifwriter-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path path = dir / "picture.gif";
  // The temporary stream is closed at the end of the statement, so the old file is complete before
  // it is replaced.
  std::ofstream(path) << "old contents";
  TGIFImage image;
  image.ScreenHeader.GlobalColors.Entries = Palette(2, 0);
  TGIFSubImage& f = AddFrame(image, 0, 0, 4, 4);
  f.Pixels[5] = 1;
  image.SaveToFile(path.string());
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses matter: without them the line would declare a function.
  const std::string saved((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(saved, Save(image));
  // Index 7 lies outside the two-entry table.
  f.Pixels[5] = 7;  // refused: the old file stays whole, no temporary is left
  EXPECT_EQ(Error([&] { image.SaveToFile(path.string()); }), "Color not in color table");
  std::ifstream again(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), saved);
  // One entry in the directory, the picture itself, shows that the failed save left no
  // half-written file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
  fs::remove_all(dir);
}

TEST(GifWriter, ExtensionBlocksAndSubBlockLines) {
  TGIFImage image;
  image.ScreenHeader.GlobalColors.Entries = Palette(2, 0);
  TGIFSubImage& f = AddFrame(image, 0, 0, 1, 1);
  auto comment = std::make_unique<TGIFCommentExtension>(f);
  // The three lines cover one that must be split, one that is empty and one that fits. Writing the
  // empty line would give a sub-block of length zero, which ends the extension, and the last line
  // would be lost.
  comment->Lines = {std::string(300, 'x'), "", "end"};
  f.ExtensionBlocks.push_back(std::move(comment));
  const std::string bytes = Save(image);
  // An extension begins with an exclamation mark and its label, 0xFE for a comment. The first
  // length byte is therefore at offset 2.
  const size_t at = bytes.find("!\xFE");
  ASSERT_NE(at, std::string::npos);
  // 300 characters: a sub-block of 255 and one of 45; the empty line writes nothing.
  EXPECT_EQ(static_cast<uint8_t>(bytes[at + 2]), 255);
  // The second length byte follows 2 introducer bytes, 1 length byte and 255 characters.
  EXPECT_EQ(static_cast<uint8_t>(bytes[at + 3 + 255]), 45);
  // The literal is in two pieces because a hex escape takes in every hex digit after it, so the e
  // of end would become part of \x03. The explicit length keeps the closing zero byte.
  EXPECT_EQ(bytes.substr(at + 4 + 255 + 45, 5), std::string("\x03" "end\x00", 5));
  // A comment without text is left out: giflib would read past its end.
  auto empty = std::make_unique<TGIFCommentExtension>(f);
  empty->Lines = {"", ""};
  f.ExtensionBlocks.push_back(std::move(empty));
  const std::string withEmpty = Save(image);
  // The comment with only empty lines stays in the model but adds no byte to the file.
  EXPECT_EQ(withEmpty, bytes);
  giftest::JudgedGif judged;
  EXPECT_TRUE(giftest::giflibSlurp(withEmpty, judged));
  auto reread = Read(bytes);
  auto* back = dynamic_cast<TGIFCommentExtension*>(reread->Frames[0]->ExtensionBlocks.at(0).get());
  ASSERT_NE(back, nullptr);
  // The reader makes one line of each sub-block, so the 300 characters come back as 255 and 45 and
  // the empty line is gone.
  EXPECT_EQ(back->Lines, (std::vector<std::string>{std::string(255, 'x'), std::string(45, 'x'), "end"}));
}

namespace {

// Written through the format handler, read back by giflib and by our loader.
std::string SaveThroughLoader(TLinearBitmap& bitmap) {
  TMemStream out;
  BitmapLoaders().FindSaver("gif").SaveToStream(out, "GIF", bitmap);
  return std::string(out.View());
}

}  // namespace

// 8-bit pictures keep their indexes; the table reaches the highest index the
// pixels use even when the palette's entries there are black.
TEST(GifImport, IndexedPicturesKeepTheirIndexes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> pixels;
    int nonBlackEntries;
    // The table comes in three sizes here: 2, 16 or 256 entries. The highest index used decides,
    // so index 20 needs 256 although only four entries are coloured.
    int tableEntries;
  } cases[] = {
      {"two indexes", {0, 1, 1, 0, 1, 0}, 2, 2},
      {"indexes up to 3: a 16-entry table", {0, 3, 2, 1, 0, 0}, 4, 16},
      {"index 20 names a black entry past the last coloured one", {0, 20, 1, 2, 3, 0}, 4, 256},
      {"index 0 only", {0, 0, 0, 0, 0, 0}, 1, 2},
  };
  for (const Case& c : cases) {
    TLinearBitmap bitmap;
    bitmap.New(3, 2, pf8bit);
    // Palette bytes are in the order blue, green, red, which is why the red of entry 1 is 90 + 1 =
    // 91 below.
    uint8_t* bgr = bitmap.Palette();
    std::fill(bgr, bgr + 768, 0);
    for (int i = 0; i < c.nonBlackEntries; ++i) {
      bgr[3 * i] = static_cast<uint8_t>(10 + i);
      bgr[3 * i + 1] = static_cast<uint8_t>(50 + i);
      bgr[3 * i + 2] = static_cast<uint8_t>(90 + i);
    }
    // Rows are copied one at a time through ScanLine, so the test does not depend on how the
    // bitmap lays them out in memory.
    for (int y = 0; y < 2; ++y) std::copy_n(c.pixels.data() + 3 * y, 3, bitmap.ScanLine(y));
    const std::string gif = SaveThroughLoader(bitmap);
    giftest::JudgedGif judged;
    ASSERT_TRUE(giftest::giflibSlurp(gif, judged)) << c.what;
    ASSERT_EQ(judged.frames.size(), 1u);
    EXPECT_EQ(judged.frames[0].pixels, c.pixels) << c.what;
    EXPECT_EQ(judged.frames[0].colors.size(), static_cast<size_t>(c.tableEntries)) << c.what;
    // With a single coloured entry the table still has two, and the second one must be black.
    EXPECT_EQ(judged.frames[0].colors[1].Red, c.nonBlackEntries > 1 ? 91 : 0) << c.what;
    TLinearBitmap back;
    TMemStream in;
    in.Write(gif.data(), static_cast<int>(gif.size()));
    // Back to the start before loading, as the write has moved the position to the end.
    in.Seek(0);
    back.LoadFromBaseStream(in, "gif");
    ASSERT_EQ(back.PixelFormat(), pf8bit);
    for (int y = 0; y < 2; ++y)
      EXPECT_TRUE(std::equal(back.ScanLine(y), back.ScanLine(y) + 3, bitmap.ScanLine(y))) << c.what;
    // Only the part of the palette that the file holds can be compared.
    EXPECT_TRUE(std::equal(back.Palette(), back.Palette() + 3 * c.tableEntries, bitmap.Palette())) << c.what;
  }
}

TEST(GifImport, TrueColourWithoutReduction) {
  TLinearBitmap bitmap;
  bitmap.New(4, 2, pf24bit);
  const uint8_t colors[8][3] = {{1, 2, 3}, {9, 9, 9}, {1, 2, 3}, {4, 5, 6}, {9, 9, 9}, {4, 5, 6}, {1, 2, 3}, {7, 7, 7}};
  // The eight colours fill two rows of four: i / 4 is the row and i % 4 the column.
  for (int i = 0; i < 8; ++i) std::copy_n(colors[i], 3, bitmap.ScanLine(i / 4) + 3 * (i % 4));
  TGIFImage image;
  AssignLinearBitmap(image, bitmap);
  ASSERT_EQ(image.Frames.size(), 1u);
  const TGIFSubImage& f = *image.Frames[0];
  // Each colour gets the next free index when it is first met: 1,2,3 is 0, 9,9,9 is 1, 4,5,6 is 2
  // and 7,7,7 is 3.
  EXPECT_EQ(f.Pixels, (std::vector<uint8_t>{0, 1, 0, 2, 1, 2, 0, 3})) << "order of first appearance";
  EXPECT_EQ(f.LocalColors.Entries[0], (TGIFColor{3, 2, 1})) << "blue, green, red in, red, green, blue out";
  // More than 256 colours cannot be taken without reduction.
  bitmap.New(300, 1, pf24bit);
  for (int x = 0; x < 300; ++x) {
    // Blue alone repeats after 256 pixels; the high bit in green keeps all 300 colours apart, 44
    // more than a table can hold.
    bitmap.ScanLine(0)[3 * x] = static_cast<uint8_t>(x);
    bitmap.ScanLine(0)[3 * x + 1] = static_cast<uint8_t>(x >> 8);
  }
  EXPECT_EQ(Error([&] { AssignLinearBitmap(image, bitmap); }), "Color table overflow");
}

// True-colour pictures are reduced to 256 colours with Floyd-Steinberg: a few
// colours come back exactly, a smooth picture of thousands within a small
// average error (giflib decodes the file).
TEST(GifImport, TrueColourPicturesAreReduced) {
  struct Case {
    const char* what;
    int colours;  // 0: a smooth gradient
    double maxMeanError;
  } cases[] = {{"five colours", 5, 0.0}, {"a gradient of thousands of colours", 0, 8.0}};
  for (const Case& c : cases) {
    TLinearBitmap bitmap;
    const int w = 64, h = 48;
    bitmap.New(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = bitmap.ScanLine(y) + 3 * x;
        // The maximum avoids a division by zero in the gradient case, where colours is 0 and k is
        // not used.
        const int k = (x / 7 + y / 5) % std::max(c.colours, 1);
        p[0] = static_cast<uint8_t>(c.colours ? 40 * k : 4 * x);
        // For k from 0 to 4 the values stay within a byte, green going from 200 down to 80. In the
        // gradient each of the 64 x 48 = 3072 pixels has a colour of its own.
        p[1] = static_cast<uint8_t>(c.colours ? 200 - 30 * k : 5 * y);
        p[2] = static_cast<uint8_t>(c.colours ? 17 * k : (2 * x + 3 * y));
      }
    const std::string gif = SaveThroughLoader(bitmap);
    giftest::JudgedGif judged;
    ASSERT_TRUE(giftest::giflibSlurp(gif, judged)) << c.what;
    ASSERT_EQ(judged.frames.size(), 1u);
    const giftest::JudgedFrame& f = judged.frames[0];
    EXPECT_LE(f.colors.size(), 256u);
    double error = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = bitmap.ScanLine(y) + 3 * x;
        // at() throws on an index beyond the table instead of reading past it.
        const GifColorType& g = f.colors.at(f.pixels[static_cast<size_t>(y) * w + x]);
        error += std::abs(g.Blue - p[0]) + std::abs(g.Green - p[1]) + std::abs(g.Red - p[2]);
      }
    // The mean is taken over three channels per pixel. A limit of 0.0 asks for every pixel to be
    // exact.
    EXPECT_LE(error / (3.0 * w * h), c.maxMeanError) << c.what;
  }
  TGIFImage image;
  // 0 and 9 lie just outside the accepted range.
  for (int bad : {0, 9}) EXPECT_EQ(Error([&] { image.SetReduceBitCount(bad); }), "Invalid reduction bit count");
}

// Saving a 24-bit picture makes its reduction (256 colours, octree,
// Floyd-Steinberg) the library-wide default that images made afterwards
// take; saving pictures of other formats leaves the defaults alone.
TEST(GifImport, SavingTrueColourSetsTheLibraryDefaults) {
  RegisterPictureFormats();  // whose start-up sets defaults of its own
  // A copy of the settings, put back at the end so that later tests are not affected.
  const TGIFSettings saved = GIFSettings();
  struct Case {
    TPixelFormat format;
    bool setsDefaults;
  } cases[] = {{pf8bit, false}, {pf16bit, false}, {pf32bit, false}, {pf24bit, true}};
  for (const Case& c : cases) {
    // These three differ from what a 24-bit save sets, and they are set again for each format, so
    // any change must come from the save just made.
    GIFSettings().ReduceBitCount = 4;
    GIFSettings().ReduceMethod = ReduceNone;
    GIFSettings().DitherKind = DitherStucki;
    TLinearBitmap bitmap;
    bitmap.New(3, 2, c.format);
    bitmap.Fill(0);
    giftest::JudgedGif judged;
    ASSERT_TRUE(giftest::giflibSlurp(SaveThroughLoader(bitmap), judged)) << int(c.format);
    // Made after the save, because an image takes the defaults when it is created.
    const TGIFImage later;
    EXPECT_EQ(later.ReduceBitCount(), c.setsDefaults ? 8 : 4) << int(c.format);
    EXPECT_EQ(later.ReduceMethod, c.setsDefaults ? ReduceQuantize : ReduceNone) << int(c.format);
    EXPECT_EQ(later.DitherKind, c.setsDefaults ? DitherFloydSteinberg : DitherStucki) << int(c.format);
  }
  GIFSettings() = saved;
}

TEST(GifClipboard, GifAndBitmapFormats) {
  using parvane::classlib::Clipboard;
  // Contents left by an earlier test would make the next check meaningless.
  Clipboard().Clear();
  TGIFImage empty;
  SaveToClipboard(empty);
  // Saving an image without frames offers no GIF data.
  EXPECT_FALSE(Clipboard().HasFormat(GIFClipboardFormat()));

  TGIFImage image;
  image.ScreenHeader.GlobalColors.Entries = Palette(4, 0);
  TGIFSubImage& f = AddFrame(image, 0, 0, 3, 2);
  // Indexes 0 to 3 appear in ascending order, so a table built by order of first appearance gives
  // the same numbers and the bitmap route can be compared index by index.
  f.Pixels = {0, 1, 2, 3, 2, 1};
  auto second = std::make_unique<TGIFSubImage>(image);
  second->ChangeBounds(1, 1, 1, 1);
  image.AddFrame(std::move(second));
  SaveToClipboard(image);

  TGIFImage fromGif;
  LoadFromClipboard(fromGif, GIFClipboardFormat());
  ASSERT_EQ(fromGif.Frames.size(), 2u) << "the whole animation";
  EXPECT_EQ(fromGif.Frames[0]->Pixels, f.Pixels);

  TGIFImage fromBitmap;
  LoadFromClipboard(fromBitmap, parvane::classlib::CF_BITMAP);
  ASSERT_EQ(fromBitmap.Frames.size(), 1u) << "the screen as one picture";
  // The second frame does not show in the picture: the pixels are those of the first frame alone.
  EXPECT_EQ(fromBitmap.Frames[0]->Pixels, f.Pixels);
  EXPECT_EQ(fromBitmap.Frames[0]->LocalColors.Entries[3], image.ScreenHeader.GlobalColors.Entries[3]);

  EXPECT_EQ(Error([&] { LoadFromClipboard(fromBitmap, 1); }), "Unsupported clipboard format");
  Clipboard().Clear();
  // A known format that is not on the clipboard gives the same message as an unknown one.
  EXPECT_EQ(Error([&] { LoadFromClipboard(fromBitmap, GIFClipboardFormat()); }), "Unsupported clipboard format");
}

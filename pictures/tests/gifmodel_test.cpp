#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "pictures/gifmodel.h"
#include "pictures/tests/gif_fixtures.h"
#include "platform/classlib/stream.h"

using namespace parvane::pictures;
using parvane::classlib::TMemoryStream;
using giftest::Builder;
using namespace std::string_literals;

namespace {

std::unique_ptr<TMemoryStream> streamOf(const std::string& bytes) {
  auto s = std::make_unique<TMemoryStream>();
  s->WriteBuffer(bytes);
  s->SetPosition(0);
  return s;
}

struct Loaded {
  std::unique_ptr<TGIFImage> image = std::make_unique<TGIFImage>();
  std::vector<std::string> warnings;
  GifPicture picture;
};

Loaded load(const std::string& bytes) {
  Loaded l;
  l.image->WarningEvent = [&w = l.warnings](const std::string& m) { w.push_back(m); };
  auto s = streamOf(bytes);
  l.image->LoadFromStream(*s);
  l.picture = RenderFirstFrame(*l.image);
  return l;
}

std::string loadError(const std::string& bytes) {
  auto s = streamOf(bytes);
  TGIFImage image;
  try {
    image.LoadFromStream(*s);
    RenderFirstFrame(image);
  } catch (const GIFException& e) {
    if (image.Frames.empty() || e.what() != std::string("No global or local color table defined")) {
      EXPECT_EQ(s->Position(), 0) << "a failed load leaves the stream where it was";
    }
    return e.what();
  }
  return "";
}

std::vector<uint8_t> ramp(int n, int mod = 256) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i % mod);
  return v;
}

}  // namespace

TEST(GifReader, FrameFillingTheScreenGivesIndexesAndPalette) {
  Loaded l = load(Builder().header(1, 1, 2).descriptor(0, 0, 1, 1).image({3}, 2).trailer().out);
  ASSERT_EQ(l.picture.BitsPerPixel, 8);
  EXPECT_EQ(l.picture.Width, 1);
  EXPECT_EQ(l.picture.Pixels, std::vector<uint8_t>{3});
  EXPECT_EQ(l.picture.Palette[3], (TGIFColor{30, 60, 90}));
  EXPECT_EQ(l.picture.Palette[4], TGIFColor{});  // padded with black
  EXPECT_TRUE(l.warnings.empty());
}

TEST(GifReader, ScreenLargerThanFrameIsWhiteAround) {
  Loaded l = load(Builder().header(4, 3, 2).descriptor(1, 1, 2, 1).image({1, 2}, 2).trailer().out);
  ASSERT_EQ(l.picture.BitsPerPixel, 24);
  ASSERT_EQ(l.picture.Width, 4);
  ASSERT_EQ(l.picture.Height, 3);
  auto px = [&](int x, int y) {
    const uint8_t* p = &l.picture.Pixels[(y * 4 + x) * 3];
    return std::vector<int>{p[2], p[1], p[0]};  // R, G, B
  };
  EXPECT_EQ(px(0, 0), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(px(1, 1), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(px(2, 1), (std::vector<int>{20, 40, 60}));
  EXPECT_EQ(px(3, 1), (std::vector<int>{255, 255, 255}));
}

TEST(GifReader, ScreenGrowsAroundFrames) {
  // Frame 0 at (5, 5) on a declared 10 x 10 screen: the screen becomes 15 x 15.
  Loaded a = load(Builder().header(10, 10, 1).descriptor(5, 5, 10, 10).image(ramp(100, 2), 2).trailer().out);
  EXPECT_EQ(a.image->ScreenWidth, 15);
  EXPECT_EQ(a.picture.BitsPerPixel, 24);
  EXPECT_EQ(a.picture.Width, 15);
  // A later frame grows the screen, so frame 0 no longer fills it.
  Loaded b = load(Builder().header(2, 2, 1).descriptor(0, 0, 2, 2).image({0, 1, 1, 0}, 2)
                      .descriptor(0, 0, 3, 2).image(ramp(6, 2), 2).trailer().out);
  EXPECT_EQ(b.image->Frames.size(), 2u);
  EXPECT_EQ(b.picture.BitsPerPixel, 24);
  EXPECT_EQ(b.picture.Width, 3);
  // A frame wholly outside the declared screen: the screen reaches out to it.
  Loaded far = load(Builder().header(2, 2, 2).descriptor(6, 3, 2, 1).image({3, 1}, 2).trailer().out);
  ASSERT_EQ(far.picture.BitsPerPixel, 24);
  ASSERT_EQ(far.picture.Width, 8);
  ASSERT_EQ(far.picture.Height, 4);
  const uint8_t* framed = &far.picture.Pixels[(3 * 8 + 6) * 3];
  EXPECT_EQ((std::vector<int>{framed[2], framed[1], framed[0]}), (std::vector<int>{30, 60, 90}));
  EXPECT_EQ(far.picture.Pixels[0] & far.picture.Pixels[(2 * 8 + 5) * 3], 255) << "white elsewhere";
  // Screen extents beyond 16 bits stay exact.
  Loaded c = load(Builder().header(1, 1, 1).descriptor(65535, 0, 1, 1).image({1}, 2).trailer().out);
  EXPECT_EQ(c.image->ScreenWidth, 65536);
}

TEST(GifReader, SignatureMayFollowFourForeignBytes) {
  std::string gif = Builder().header(1, 1, 1).descriptor(0, 0, 1, 1).image({1}, 2).trailer().out;
  for (int prefix = 1; prefix <= 5; ++prefix) {
    std::string data = std::string(static_cast<size_t>(prefix), 'x') + gif;
    if (prefix == 4) {
      EXPECT_EQ(load(data).picture.Pixels, std::vector<uint8_t>{1});
    } else {
      EXPECT_EQ(loadError(data), "Invalid GIF signature") << prefix;
    }
  }
  std::string lower = gif;
  lower.replace(0, 6, "gifXYZ");
  EXPECT_EQ(load(lower).picture.Pixels, std::vector<uint8_t>{1});
}

TEST(GifReader, TruncatedDataKeepsTheFill) {
  std::string full = Builder().header(4, 4, 2).control(true, 2).descriptor(0, 0, 4, 4).image(ramp(16, 2), 2).out;
  // Cut inside the image data: no exception, the rest keeps the transparent index.
  std::string cut = full.substr(0, full.size() - 4);
  Loaded l = load(cut);
  ASSERT_EQ(l.picture.BitsPerPixel, 8);
  EXPECT_EQ(l.picture.Pixels[0], 0);
  EXPECT_EQ(l.picture.Pixels[15], 2);
  EXPECT_TRUE(l.image->HasTransparency());
  // Without the graphic control extension the fill is 0.
  std::string opaque = Builder().header(4, 4, 2).descriptor(0, 0, 4, 4).image(std::vector<uint8_t>(16, 3), 2).out;
  Loaded o = load(opaque.substr(0, opaque.size() - 4));
  EXPECT_EQ(o.picture.Pixels[15], 0);
  // A terminator before the last pixel ends the frame; blocks after it are still read.
  std::string early = Builder().header(2, 1, 1).descriptor(0, 0, 2, 1).out;
  early += std::string("\x02") + giftest::literalLzw({1}, 2, false) + std::string(1, '\0');
  early += "\x21\xFE\x01z\x00;"s;
  Loaded e = load(early);
  EXPECT_EQ(e.picture.Pixels, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(e.image->Frames.size(), 2u);  // the comment after the image made a frame of its own
}

TEST(GifReader, CodeEndingExactlyAtTheDataEndIsKept) {
  // Eight 3-bit codes fill three bytes exactly; the terminator follows without
  // an end code. The last code still gives its pixel.
  giftest::CodeWriter w;
  for (int c : {4, 1, 2, 4, 3, 0, 4, 1}) w.put(c, 3);
  std::string gif = Builder().header(5, 1, 2).descriptor(0, 0, 5, 1).out;
  gif += std::string("\x02") + w.subBlocks() + std::string(1, '\0') + ";";
  Loaded l = load(gif);
  EXPECT_EQ(l.picture.Pixels, (std::vector<uint8_t>{1, 2, 3, 0, 1}));
  giftest::GiflibFrame ref;
  ASSERT_TRUE(giftest::giflibDecode(gif, ref));
  EXPECT_EQ(ref.pixels, l.picture.Pixels);
}

TEST(GifReader, InterlacedFramesDecodeEveryRowOnce) {
  for (int h : {1, 2, 3, 5, 10, 17}) {
    std::vector<uint8_t> pixels(static_cast<size_t>(3 * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 3; ++x) pixels[y * 3 + x] = static_cast<uint8_t>(y);
    std::string gif = giftest::giflibEncode(3, h, pixels, 5, true);
    EXPECT_EQ(load(gif).picture.Pixels, pixels) << "height " << h;
  }
}

TEST(GifReader, OddDescriptorsAndBlocks) {
  // Code size above 8 is read as 8.
  std::string big = Builder().header(2, 1, 2).descriptor(0, 0, 2, 1).image({1, 2}, 8, 11).trailer().out;
  EXPECT_EQ(load(big).picture.Pixels, (std::vector<uint8_t>{1, 2}));
  // A zero width takes the screen's size, with a warning.
  Loaded z = load(Builder().header(2, 1, 1).descriptor(0, 0, 0, 1).image({1, 0}, 2).trailer().out);
  EXPECT_EQ(z.picture.Width, 2);
  EXPECT_EQ(z.warnings, std::vector<std::string>{"Image exceeds Logical Screen size"});
  // No image at all: no frames, no picture, no error.
  Loaded none = load(Builder().header(3, 3, 1).trailer().out);
  EXPECT_TRUE(none.image->Frames.empty());
  EXPECT_EQ(none.picture.BitsPerPixel, 0);
  // Only extensions: one frame without pixels; white screen with a global table.
  Loaded ext = load(Builder().header(3, 2, 1).raw("\x21\xFE\x02hi\x00"s).trailer().out);
  ASSERT_EQ(ext.image->Frames.size(), 1u);
  EXPECT_EQ(ext.picture.BitsPerPixel, 24);
  EXPECT_EQ(ext.picture.Pixels, std::vector<uint8_t>(3 * 2 * 3, 255));
  EXPECT_EQ(loadError(Builder().header(3, 2).raw("\x21\xFE\x02hi\x00"s).trailer().out),
            "No global or local color table defined");
  EXPECT_EQ(loadError(Builder().header(1, 1).descriptor(0, 0, 1, 1).image({0}, 2).trailer().out),
            "No global or local color table defined");
  // A local table wins over the global one.
  Loaded local = load(Builder().header(1, 1, 1).descriptor(0, 0, 1, 1, 2).image({3}, 2).trailer().out);
  EXPECT_EQ(local.picture.Palette[3], (TGIFColor{200, 3, 100}));
  // Missing trailer: silent; a wrong byte there: a warning only.
  EXPECT_TRUE(load(Builder().header(1, 1, 1).descriptor(0, 0, 1, 1).image({1}, 2).out).warnings.empty());
  Loaded wrong = load(Builder().header(1, 1, 1).descriptor(0, 0, 1, 1).image({1}, 2).raw("\x07").out);
  EXPECT_EQ(wrong.warnings, (std::vector<std::string>{"Unknown GIF block type", "Invalid Image trailer"}));
  EXPECT_EQ(wrong.picture.Pixels, std::vector<uint8_t>{1});
}

TEST(GifReader, ExtensionsAreReadOrRefused) {
  std::string head = Builder().header(1, 1, 1).out;
  std::string img = Builder().descriptor(0, 0, 1, 1).image({1}, 2).trailer().out;
  // NETSCAPE2.0 with loop count 0.
  Loaded loop = load(head + "\x21\xFF\x0BNETSCAPE2.0\x03\x01" + std::string(2, '\0') + std::string(1, '\0') + img);
  auto* ns = dynamic_cast<TGIFAppExtNSLoop*>(loop.image->Frames[0]->ExtensionBlocks[0].get());
  ASSERT_NE(ns, nullptr);
  EXPECT_EQ(ns->LoopCount, 0);
  // An unknown application keeps its blocks.
  Loaded app = load(head + "\x21\xFF\x0BXMP DataXMP\x02" "ab\x01" "c" + std::string(1, '\0') + img);
  auto* unknown = dynamic_cast<TGIFUnknownAppExtension*>(app.image->Frames[0]->ExtensionBlocks[0].get());
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->DataBlocks.size(), 2u);
  struct Case {
    std::string ext, error;
  } cases[] = {
      {"\x21\xF8\x01x\x00"s, "Unknown extension type"},
      {"\x21\xFF\x05" "abcde\x00"s, "Unsupported Application Extension block size"},
      {"\x21\xFF\x0C" "abcdefghijkl\x00"s, "Unsupported Application Extension block size"},
      {"\x21\xFF\x0BNETSCAPE2.0\x01\x01\x00"s, "Invalid GIF data"},
      {"\x21\x01\x0C" "abc", "Premature end of data"},
  };
  for (const auto& c : cases) EXPECT_EQ(loadError(head + c.ext + img), c.error) << c.error;
}

TEST(GifReader, DamagedCodeTablesRaise) {
  // Codes (9 bits): clear, 'a', 259, 'b', 259 makes entry 259 its own prefix;
  // clear, 'a', 260, 259, 'c', 259 makes 259 and 260 each other's prefix.
  const std::vector<std::vector<int>> sequences = {{256, 97, 259, 98, 259}, {256, 97, 260, 259, 99, 259}};
  for (const auto& codes : sequences) {
    giftest::CodeWriter w;
    for (int c : codes) w.put(c, 9);
    std::string gif = Builder().header(16, 1, 8).descriptor(0, 0, 16, 1).out;
    gif += std::string("\x08") + w.subBlocks() + std::string(1, '\0') + ";";
    EXPECT_EQ(loadError(gif), "Circular decoder table entry");
  }
}

TEST(GifReader, RefusesSizesBeyondTheBudget) {
  // 65535 x 65535 frames declared in a few bytes.
  std::string gif = Builder().header(65535, 65535, 1).descriptor(0, 0, 65535, 65535).image({1}, 2).trailer().out;
  EXPECT_EQ(loadError(gif), "Image too large");
  // Many frames that are small one by one but large together.
  Builder many;
  many.header(4000, 4000, 1);
  for (int i = 0; i < 4; ++i) many.descriptor(0, 0, 4000, 4000).image({1}, 2);
  EXPECT_EQ(loadError(many.trailer().out), "Image too large");
}

// giflib is the independent judge: frame 0 of GIFs it writes decodes to the same pixels.
TEST(GifReader, AgreesWithGiflibOnRandomImages) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    int w = 1 + rng() % 70, h = 1 + rng() % 50, bits = 1 + rng() % 8;
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h));
    bool noisy = rng() % 2;
    for (size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = static_cast<uint8_t>((noisy ? rng() : i / 7) % (1u << bits));
    }
    std::string gif = giftest::giflibEncode(w, h, pixels, bits, rng() % 3 == 0);
    giftest::GiflibFrame ref;
    ASSERT_TRUE(giftest::giflibDecode(gif, ref));
    GifPicture ours = load(gif).picture;
    ASSERT_EQ(ours.BitsPerPixel, 8);
    EXPECT_EQ(ours.Pixels, ref.pixels) << "round " << round;
    for (size_t i = 0; i < ref.colors.size(); ++i) {
      EXPECT_EQ(ours.Palette[i], (TGIFColor{ref.colors[i].Red, ref.colors[i].Green, ref.colors[i].Blue}));
    }
  }
}

// Real-world GIFs: those shipped in Debian packages that scripts/install-deps.sh
// installs (web server icons, document stylesheet images), read where the
// packages put them. Skips when neither is installed.
TEST(GifReader, AgreesWithGiflibOnDebianIcons) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const char* dir : {"/usr/share/apache2/icons", "/usr/share/xml/docbook/stylesheet/docbook-xsl/images"}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.path().extension() == ".gif") files.push_back(entry.path());
    }
  }
  if (files.empty()) GTEST_SKIP() << "apache2-data and docbook-xsl are not installed";
  int compared = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), {});
    giftest::GiflibFrame ref;
    if (!giftest::giflibDecode(data, ref)) continue;
    GifPicture ours = load(data).picture;
    if (ref.width == ref.screenWidth && ref.height == ref.screenHeight) {
      ASSERT_EQ(ours.BitsPerPixel, 8) << file;
      EXPECT_EQ(ours.Pixels, ref.pixels) << file;
    } else {
      ASSERT_EQ(ours.BitsPerPixel, 24) << file;
      for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
          const GifColorType& c = ref.colors.at(ref.pixels[y * ref.width + x]);
          const uint8_t* p = &ours.Pixels[((ref.top + y) * ours.Width + ref.left + x) * 3];
          ASSERT_EQ((std::vector<int>{p[2], p[1], p[0]}), (std::vector<int>{c.Red, c.Green, c.Blue})) << file;
        }
    }
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no GIF files in the corpus";
  std::printf("compared %d GIF files with giflib\n", compared);
}

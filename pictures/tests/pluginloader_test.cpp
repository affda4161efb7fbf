/*
 * Drives the plug-in bitmap loader with a real shared library and checks the helpers around it:
 * colour matrices, error texts, the dynamic record list and loading from streams. Most plug-in
 * tests write a small file describing what the plug-in should hand back, load it through a local
 * loader, and compare the bitmap or the error text with values worked out from the file's byte
 * pattern. The same library is also opened directly, so that its release counter and last
 * extension can be read beside the loader's results. Tests share no bitmaps or folders, but the
 * counter belongs to the library, so it is compared before and after a load.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "pictures/bmploader.h"
#include "pictures/colorspace.h"
#include "pictures/dynamiclist.h"
#include "pictures/gifloader.h"
#include "pictures/jpegloader.h"
#include "pictures/memstream.h"
#include "pictures/pluginloader.h"
#include "pictures/pngloader.h"
#include "platform/os/tempfiles.h"

using namespace parvane::pictures;
namespace fs = std::filesystem;

namespace {

// Turns success and failure into one comparable string, so that a table can hold both in the same
// column. Only Exception and its descendants are caught; anything else escapes and fails the test.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.message();
  }
  return "(no error)";
}

// A work folder removed at the end of the test.
struct Folder {
  Folder() : path(parvane::os::createTempFolder("pvplug")) {}
  // Removes the contents too, so tests need not delete the files they write.
  ~Folder() { fs::remove_all(path); }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// A file of the test plug-in's layout (see testplugin.cpp).
struct PluginFile {
  int32_t code = 0, format = 0, width = 0, height = 0, bytesPerLine = 0;
  std::vector<uint8_t> rows;  // stored pixel bytes, bytesPerLine a row
  std::vector<uint8_t> palette;

  // Writes seven 32-bit integers, then the rows, then the palette. The stream closes on return, so
  // a loader called next sees the complete file.
  void write(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    // Counts the rows of all planes, not the height: three planes of 2 rows with a stride of 8
    // hold 48 bytes, giving 6. A stride of 0 gives 0 instead of dividing by zero.
    const int32_t storedRows = bytesPerLine ? static_cast<int32_t>(rows.size() / bytesPerLine) : 0;
    const int32_t header[7] = {code, format, width, height, bytesPerLine, !palette.empty(), storedRows};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size()));
    out.write(reinterpret_cast<const char*>(palette.data()), static_cast<std::streamsize>(palette.size()));
  }
};

// Rows of width x bytes each, padded to stride with 0xEE bytes that must never
// reach the bitmap; byte k of row y is y * 16 + k + 1.
std::vector<uint8_t> paddedRows(int rows, int bytes, int stride) {
  std::vector<uint8_t> out;
  // Byte 2 of row 1 is 1 * 16 + 2 + 1 = 19. Rows of up to 16 pixel bytes share no values, so a
  // byte taken from the wrong row or column shows up.
  for (int y = 0; y < rows; ++y)
    for (int k = 0; k < stride; ++k) out.push_back(k < bytes ? static_cast<uint8_t>(y * 16 + k + 1) : 0xEE);
  return out;
}

// Joins the scan lines from row 0 down, so two bitmaps can be compared in one step. A 24-bit
// bitmap of 2 by 1 gives six bytes, blue first.
std::vector<uint8_t> pixelsOf(const TLinearBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.BytesPerLine());
  return out;
}

// The test plug-in's own counters, reached through the same loaded library.
struct PluginProbe {
  // Opening a library that is already loaded yields the same instance with one more reference, so
  // the loader and the probe see the same static variables.
  PluginProbe() : handle(dlopen(PARVANE_TEST_PLUGIN, RTLD_NOW)) {}
  // Gives back only the probe's own reference; a loader that still holds the library keeps it in
  // memory.
  ~PluginProbe() { dlclose(handle); }
  // The count runs on from test to test, so callers compare differences and not absolute values.
  int releases() const { return reinterpret_cast<int (*)()>(dlsym(handle, "TestPluginReleases"))(); }
  std::string lastExtension() const {
    return reinterpret_cast<const char* (*)()>(dlsym(handle, "TestPluginLastExtension"))();
  }
  void* handle;
};

TEST(PluginLoader, RegisteredFirstItTakesNothingAndLeavesTheChoiceAsItWas) {
  // Every extension a built-in loader offers goes to the first built-in
  // loader that takes it, exactly as before the plug-in loader was put
  // in front of them.
  std::vector<TBitmapLoader*> builtIn = {&PNGLoader(), &BMPLoader(), &GIFLoader(), &JPEGLoader()};
  // Seeds the set with extensions that need not occur in any filter, and with the empty one; the
  // loop below adds those that the filters name.
  std::set<std::string> extensions = {"DAT", "TXT", "TPX", "EML", ""};
  for (TBitmapLoader* loader : builtIn) {
    // The bar keeps the last pattern of the load filter from running into the first text of the
    // save filter.
    const std::string filters = loader->GetLoadFilter() + "|" + loader->GetSaveFilter();
    const std::regex pattern(R"(\*\.([A-Za-z0-9]+))");
    for (std::sregex_iterator it(filters.begin(), filters.end(), pattern), end; it != end; ++it)
      extensions.insert(UpperCase((*it)[1]));
  }
  // Proves that the pattern really found extensions; with no matches the loop below would test
  // little more than the seeds.
  EXPECT_TRUE(extensions.count("JPEG") && extensions.count("PNG") && extensions.count("GIF"));
  for (const std::string& ext : extensions) {
    EXPECT_FALSE(ImageDLLLoader().CanLoad(ext)) << ext;
    EXPECT_FALSE(ImageDLLLoader().CanSave(ext)) << ext;
    TBitmapLoader* expectedLoader = nullptr;
    TBitmapLoader* expectedSaver = nullptr;
    for (TBitmapLoader* loader : builtIn) {
      // Filled only while still null, so the first loader in the order of builtIn wins, which is
      // the rule the registry is held to below.
      if (!expectedLoader && loader->CanLoad(ext)) expectedLoader = loader;
      if (!expectedSaver && loader->CanSave(ext)) expectedSaver = loader;
    }
    // Asked in lower case too, as file names carry them.
    std::string lower = ext;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const std::string& asked : {ext, lower}) {
      if (expectedLoader) {
        EXPECT_EQ(&BitmapLoaders().FindLoader(asked), expectedLoader) << asked;
      } else {
        EXPECT_THROW(BitmapLoaders().FindLoader(asked), EUnsupportedFileFormat) << asked;
      }
      if (expectedSaver) {
        EXPECT_EQ(&BitmapLoaders().FindSaver(asked), expectedSaver) << asked;
      } else {
        EXPECT_THROW(BitmapLoaders().FindSaver(asked), EUnsupportedFileFormat) << asked;
      }
    }
  }
  // The shared loader declines everything because it holds no plug-ins. The other tests add theirs
  // to local loaders, which keeps this true whatever order the tests run in.
  EXPECT_EQ(ImageDLLLoader().PluginCount(), 0);
}

TEST(PluginLoader, OnlyAPluginNamedByItsFullPathIsEntered) {
  TImageDLLLoader loader;
  const std::string plugin = PARVANE_TEST_PLUGIN;
  // Without a slash in the name, dlopen would search the system's library folders, so the bare
  // name could reach a different file.
  const std::string bareName = fs::path(plugin).filename().string();
  struct Case {
    std::string path;
    std::string message;
  } refused[] = {
      {bareName, "A plug-in is loaded only by its full path: " + bareName},
      {"./" + bareName, "A plug-in is loaded only by its full path: ./" + bareName},
      {"", "A plug-in is loaded only by its full path: "},
      {PARVANE_TEST_PLUGIN_INCONSISTENT, "Inconsistent plug-in exports: " PARVANE_TEST_PLUGIN_INCONSISTENT},
  };
  for (const Case& c : refused) EXPECT_EQ(messageOf([&] { loader.AddPlugin(c.path); }), c.message);
  // Looks only for the fixed part of the text, without pinning down the rest of the message.
  EXPECT_NE(messageOf([&] { loader.AddPlugin("/nonexistent/libnothing.so"); }).find("Unable to load plug-in"),
            std::string::npos);
  // A refused plug-in leaves no entry behind, so the additions below start from zero.
  EXPECT_EQ(loader.PluginCount(), 0);
  EXPECT_FALSE(loader.CanLoad("TPX"));

  loader.AddPlugin(plugin);
  // Adding the same path twice is not merged: the count becomes 2 and the filter text below
  // appears twice.
  loader.AddPlugin(plugin);
  EXPECT_EQ(loader.PluginCount(), 2);
  EXPECT_TRUE(loader.CanLoad("TPX"));
  // Extensions match in either case; the filter spells this one TPE.
  EXPECT_TRUE(loader.CanSave("tpe"));
  EXPECT_FALSE(loader.CanLoad("PNG"));
  EXPECT_EQ(loader.GetLoadFilter(),
            "Test pictures (*.TPX;*.TPE)|*.TPX;*.TPE|Test pictures (*.TPX;*.TPE)|*.TPX;*.TPE");
}

TEST(PluginLoader, EveryFormatCodeBecomesItsBitmap) {
  Folder folder;
  TImageDLLLoader loader;
  loader.AddPlugin(PARVANE_TEST_PLUGIN);
  PluginProbe probe;
  // 256 entries of three equal bytes, falling from 255 at entry 0 to 0 at entry 255, so a palette
  // taken from the file can be told from a rising gray ramp.
  std::vector<uint8_t> palette(768);
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(255 - i / 3);

  struct Case {
    const char* name;
    int format;
    int bytesPerPixel;  // bytes of one row per pixel in the file (planes: 1)
    int planes;         // stored planes of Height rows each
    bool withPalette;
    // pfCustom marks the cases that leave no bitmap to examine.
    TPixelFormat result;
    // An error does not always mean that there is no picture: with four planes the loader fills
    // the bitmap with three and then raises, so those cases carry both a text and a result format.
    std::string error;
  } cases[] = {
      {"gray8", 0x01, 1, 1, false, pf8bit, ""},
      {"indexed8", 0x01, 1, 1, true, pf8bit, ""},
      {"gray16", 0x21, 2, 1, false, pf16bit, ""},
      {"bgr24", 0x03, 3, 1, false, pf24bit, ""},
      {"bgrx32", 0x04, 4, 1, false, pf24bit, "The image contains 4 color planes, only 3 were loaded"},
      {"planes2", 0x12, 1, 2, false, pf24bit, ""},
      {"planes3", 0x13, 1, 3, false, pf24bit, ""},
      {"planes4", 0x14, 1, 4, false, pf24bit, "The image contains 4 color planes, only 3 were loaded"},
      {"none", 0x00, 1, 1, false, pfCustom, "Unsupported bitmap format"},
      {"packed2", 0x02, 2, 1, false, pfCustom, "Unsupported pixel format"},
      {"packed5", 0x05, 5, 1, false, pfCustom, "Unsupported pixel format"},
      {"gray16planes2", 0x22, 1, 2, false, pfCustom, "Unsupported pixel format"},
  };
  const int w = 3, h = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows of the plug-in's own stride, wider than the pixels need.
    const int rowBytes = w * c.bytesPerPixel, stride = rowBytes + 5;
    // Planes are stored one after another, each with h rows, hence h * planes rows in all.
    PluginFile f{0, c.format, w, h, stride, paddedRows(h * c.planes, rowBytes, stride), {}};
    if (c.withPalette) f.palette = palette;
    const std::string path = folder.file(std::string(c.name) + ".tpx");
    f.write(path);
    const int releasesBefore = probe.releases();
    TLinearBitmap b;
    EXPECT_EQ(messageOf([&] { loader.LoadFromFile(path, "TPX", b); }), c.error.empty() ? "(no error)" : c.error);
    // The plug-in's image must be released exactly once per load, also when the load ends in an
    // exception.
    EXPECT_EQ(probe.releases(), releasesBefore + 1);
    EXPECT_EQ(probe.lastExtension(), "TPX");
    if (c.result == pfCustom) continue;
    // Stops the test on a mismatch, because the pixel loops below would otherwise read with the
    // wrong size.
    ASSERT_EQ(b.PixelFormat(), c.result);
    ASSERT_EQ(b.Width(), w);
    ASSERT_EQ(b.Height(), h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* px = b.ScanLine(y) + x * b.PixelSize();
        for (int k = 0; k < b.PixelSize(); ++k) {
          // Packed: byte k of pixel x in row y. Planes: plane k's byte x in row y.
          int expected;
          // The fourth byte of each pixel is dropped, but the step between pixels stays 4: byte 2
          // of pixel 1 in row 1 is 16 + 4 + 2 + 1 = 23.
          if (c.format == 0x04)
            expected = y * 16 + 4 * x + k + 1;
          else if (c.planes > 1)
            expected = k < c.planes ? (k * h + y) * 16 + x + 1 : 0;
          else
            expected = y * 16 + x * c.bytesPerPixel + k + 1;
          EXPECT_EQ(px[k], expected) << x << "," << y << " byte " << k;
        }
      }
    // An 8-bit image without a palette in the file gets the gray one.
    if (c.result == pf8bit) {
      EXPECT_EQ(std::memcmp(b.Palette(), c.withPalette ? palette.data() : GrayPalette().data(), 768), 0);
    }
  }
}

TEST(PluginLoader, ErrorCodesAndInconsistentRecordsAreReportedAndReleased) {
  Folder folder;
  TImageDLLLoader loader;
  loader.AddPlugin(PARVANE_TEST_PLUGIN);
  PluginProbe probe;
  struct Case {
    // The first number is the code the plug-in returns. The short strides miss by one byte: two
    // 24-bit pixels need 6 and get 5, four pixels of a plane need 4 and get 3, three 16-bit pixels
    // need 6 and get 5.
    PluginFile file;
    std::string message;
  } cases[] = {
      {{2, 3, 2, 2, 6, paddedRows(2, 6, 6), {}}, "Unable to open file"},
      {{3, 3, 2, 2, 6, paddedRows(2, 6, 6), {}}, "Error in bitmap data"},
      {{4, 3, 2, 2, 6, paddedRows(2, 6, 6), {}}, "Unsupported pixel format"},
      {{5, 3, 2, 2, 6, paddedRows(2, 6, 6), {}}, "Unable to close file"},
      {{9, 3, 2, 2, 6, paddedRows(2, 6, 6), {}}, "Error in bitmap data: 9"},
      {{-1, 3, 2, 2, 6, paddedRows(2, 6, 6), {}}, "Error in bitmap data: -1"},
      // A stride shorter than a row, sizes of nothing, no pixels at all.
      {{0, 3, 2, 2, 5, paddedRows(2, 5, 5), {}}, "Inconsistent plug-in image record"},
      {{0, 0x13, 4, 1, 3, paddedRows(3, 3, 3), {}}, "Inconsistent plug-in image record"},
      {{0, 0x21, 3, 1, 5, paddedRows(1, 5, 5), {}}, "Inconsistent plug-in image record"},
      {{0, 3, 0, 2, 6, paddedRows(2, 6, 6), {}}, "Inconsistent plug-in image record"},
      {{0, 3, 2, -2, 6, paddedRows(2, 6, 6), {}}, "Inconsistent plug-in image record"},
      {{0, 3, 2, 2, 6, {}, {}}, "Inconsistent plug-in image record"},
  };
  for (const Case& c : cases) {
    const std::string path = folder.file("case.tpx");
    c.file.write(path);
    const int releasesBefore = probe.releases();
    TLinearBitmap b;
    EXPECT_EQ(messageOf([&] { loader.LoadFromFile(path, "tpx", b); }), c.message) << c.file.code;
    // Rejecting a record must still release it, as must an error code.
    EXPECT_EQ(probe.releases(), releasesBefore + 1) << c.message;
  }
  TLinearBitmap b;
  EXPECT_EQ(messageOf([&] { loader.LoadFromFile(folder.file("missing.tpx"), "TPX", b); }), "Unable to open file");
  // No plug-in offers DAT, so the request is refused before the plug-in is asked; its last
  // extension therefore remains that of the call above.
  EXPECT_EQ(messageOf([&] { loader.LoadFromFile(folder.file("x.dat"), "DAT", b); }), "Unsupported file format");
  // The plug-in gets the extension as the caller wrote it.
  EXPECT_EQ(probe.lastExtension(), "TPX");
  EXPECT_EQ(messageOf([&] { loader.LoadFromFile(folder.file("missing.tpx"), "tpx", b); }), "Unable to open file");
  EXPECT_EQ(probe.lastExtension(), "tpx");
}

TEST(PluginLoader, SavesThroughThePluginAndReadsBack) {
  Folder folder;
  TImageDLLLoader loader;
  loader.AddPlugin(PARVANE_TEST_PLUGIN);
  TLinearBitmap picture;
  picture.New(5, 3, pf24bit);
  // Covers the 15 bytes of a row of five pixels. The largest value is 2 * 40 + 14 * 3 = 122, so
  // nothing wraps.
  for (int y = 0; y < 3; ++y)
    for (int k = 0; k < 15; ++k) picture.ScanLine(y)[k] = static_cast<uint8_t>(y * 40 + k * 3);
  loader.SaveToFile(folder.file("p.tpx"), "TPX", picture);
  TLinearBitmap back;
  loader.LoadFromFile(folder.file("p.tpx"), "TPX", back);
  EXPECT_EQ(back.PixelFormat(), pf24bit);
  EXPECT_EQ(pixelsOf(back), pixelsOf(picture));

  TLinearBitmap indexed;
  indexed.New(4, 2, pf8bit);
  indexed.Fill(7);
  // Byte 21 opens palette entry 7, the index that fills the picture.
  indexed.Palette()[21] = 99;
  loader.SaveToFile(folder.file("i.tpx"), "TPX", indexed);
  // Reuses the bitmap that held 24-bit data, so the load must also change its format and size.
  loader.LoadFromFile(folder.file("i.tpx"), "TPX", back);
  EXPECT_EQ(back.PixelFormat(), pf8bit);
  EXPECT_EQ(pixelsOf(back), pixelsOf(indexed));
  EXPECT_EQ(back.Palette()[21], 99);

  // The number in the text is the code returned by the plug-in when saving.
  EXPECT_EQ(messageOf([&] { loader.SaveToFile(folder.file("p.tpe"), "TPE", picture); }), "Error writing image file: 77");
  TLinearBitmap gray16;
  gray16.New(2, 2, pf16bit);
  // Sixteen-bit pictures can be loaded through a plug-in but not saved.
  EXPECT_EQ(messageOf([&] { loader.SaveToFile(folder.file("g.tpx"), "TPX", gray16); }), "Unsupported pixel format");
  EXPECT_EQ(messageOf([&] { loader.SaveToFile(folder.file("p.dat"), "DAT", picture); }), "Unsupported file format");
}

TEST(PluginLoader, ColourSpacesTransformTwentyFourBitResultsOnly) {
  Folder folder;
  TImageDLLLoader loader;
  loader.AddPlugin(PARVANE_TEST_PLUGIN);
  const int rgb[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {30, 120, 200}, {90, 90, 10}};
  PluginFile f{0, 3, 6, 1, 18, {}, {}};
  for (const auto& c : rgb) {
    // JPEG's YCbCr, computed here on its own: Y, Cb, Cr in the red, green and blue bytes.
    const double y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    const double cb = 128 - 0.168736 * c[0] - 0.331264 * c[1] + 0.5 * c[2];
    const double cr = 128 + 0.5 * c[0] - 0.418688 * c[1] - 0.081312 * c[2];
    // Limits as well as rounds: pure red has a Cr of 255.5, which rounds to 256 and must become
    // 255.
    auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    // Rows are stored blue first, so pure red becomes the bytes 255, 85, 76 for Cr, Cb, Y.
    f.rows.insert(f.rows.end(), {byte(cr), byte(cb), byte(y)});
  }
  f.write(folder.file("ycc.tpx"));
  // Must be set before the load, and stays in force for later loads until it is changed.
  loader.ColorSpace = "YCbCr";
  TLinearBitmap b;
  loader.LoadFromFile(folder.file("ycc.tpx"), "TPX", b);
  // Index 2 - k turns the blue-first bytes into red, green, blue order. The margin of 2 covers the
  // rounding of the stored values.
  for (int x = 0; x < 6; ++x)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.ScanLine(0)[3 * x + 2 - k], rgb[x][k], 2) << x << " channel " << k;

  // L*a*b*: white, black, and a mid gray of L* = 50, whose relative luminance
  // is 0.1842. Bytes of 128 put a* and b* half a step off neutral, worth up
  // to 3 levels in a channel.
  PluginFile lab{0, 3, 3, 1, 9, {128, 128, 255, 128, 128, 0, 128, 128, 128}, {}};
  // Byte 8 is the red byte of the third pixel, which holds L*. Scaled from 0..100 to 0..255, 50
  // becomes 127.5 and rounds to 128.
  lab.rows[8] = static_cast<uint8_t>(std::lround(50 * 255 / 100.0));
  lab.write(folder.file("lab.tpx"));
  loader.ColorSpace = "Lab";
  loader.LoadFromFile(folder.file("lab.tpx"), "TPX", b);
  const uint8_t* px = b.ScanLine(0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(px[k], 255, 3);
    EXPECT_NEAR(px[3 + k], 0, 1);
    // About 47, the luminance scaled straight to a byte; a gamma-encoded mid gray would be far
    // brighter.
    EXPECT_NEAR(px[6 + k], 0.1842 * 255, 3);
  }

  // An 8-bit result keeps its indices whatever the colour space.
  PluginFile gray{0, 1, 4, 1, 4, {10, 20, 30, 40}, {}};
  gray.write(folder.file("gray.tpx"));
  // The colour space is still Lab here, so the loader itself must skip the transform.
  loader.LoadFromFile(folder.file("gray.tpx"), "TPX", b);
  EXPECT_EQ(pixelsOf(b), (std::vector<uint8_t>{10, 20, 30, 40}));
  // Called directly, the matrix function refuses 8-bit pixels instead of skipping them, and leaves
  // them unchanged.
  EXPECT_EQ(messageOf([&] { ApplyColorMatrix(b, YCbCrToRGB()); }), "Unsupported pixel format");
  EXPECT_EQ(pixelsOf(b), (std::vector<uint8_t>{10, 20, 30, 40}));
}

TEST(ColorMatrices, InversesUndoTheirMatrices) {
  for (const TColorMatrix* m : {&RGBToYCbCr(), &SecondTransform()}) {
    const TColorMatrix inverse = InvertColorMatrix(*m);
    // inverse x m is the identity, offsets included.
    for (int row = 0; row < 4; ++row)
      for (int column = 0; column < 4; ++column) {
        double sum = 0;
        // Matrices are stored row by row, four values to a row, with the offsets in the last
        // column.
        for (int k = 0; k < 4; ++k) sum += inverse[4 * row + k] * (*m)[4 * k + column];
        EXPECT_NEAR(sum, row == column ? 1 : 0, 1e-9) << row << "," << column;
      }
  }
  EXPECT_EQ(YCbCrToRGB(), InvertColorMatrix(RGBToYCbCr()));
  EXPECT_EQ(SecondTransformInverse(), InvertColorMatrix(SecondTransform()));
  // The second row is twice the first, so this matrix has no inverse.
  EXPECT_THROW(InvertColorMatrix(TColorMatrix{1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1}), ELinearBitmap);

  // Out of range results are limited; the source bitmap is left as it was with a separate destination.
  EXPECT_EQ(TransformPixel(255, 255, 255, TColorMatrix{2, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0.5, 0, 0, 0, 1}),
            (TRGB{255, 0, 255}));
  TLinearBitmap source, dest;
  source.New(2, 1, pf24bit);
  source.FillColor(parvane::classlib::RGB(10, 20, 30));
  // With a destination given, the result goes there. Its red byte receives Y: 2.99 + 11.74 + 3.42
  // = 18.15, rounded to 18.
  ApplyColorMatrix(source, RGBToYCbCr(), &dest);
  EXPECT_EQ(pixelsOf(source), (std::vector<uint8_t>{30, 20, 10, 30, 20, 10}));
  EXPECT_EQ(dest.ScanLine(0)[2], std::lround(0.299 * 10 + 0.587 * 20 + 0.114 * 30));
}

TEST(PluginErrors, CodesBecomeTheirTexts) {
  struct Case {
    int code;
    // The format counts only for codes without a text of their own: 2 ignores "x %d", while 6 with
    // an empty format falls back to a general message.
    std::string format, message;
  } cases[] = {
      {0, "", "(no error)"},
      {2, "x %d", "Unable to open file"},
      {3, "", "Error in bitmap data"},
      {4, "", "Unsupported pixel format"},
      {5, "", "Unable to close file"},
      {6, "", "Process failed: 6"},
      {-7, "Oops %d!", "Oops -7!"},
      {8, "%s %n %x", "%s %n %x"},  // only the code is put in; other directives are text
  };
  for (const Case& c : cases) EXPECT_EQ(messageOf([&] { RaisePluginError(c.code, c.format); }), c.message);
}

TEST(DynamicList, KeepsTheOwnersPointerAndZeroesNewRecords) {
  struct Record {
    int32_t a, b;
  };
  // Starts as a non-null value that is never dereferenced, so the check below proves that the
  // constructor clears the owner's pointer.
  void* records = reinterpret_cast<void*>(1);
  {
    TDynamicList list(sizeof(Record), &records);
    EXPECT_EQ(records, nullptr);
    list.SetCount(3);
    ASSERT_NE(records, nullptr);
    auto* r = static_cast<Record*>(records);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i].a | r[i].b, 0);
    r[2] = {7, 8};
    list.SetCount(1);   // shrinks the count, keeps the block
    list.SetCount(3);   // the records come back zeroed, not as they were
    // Fetched again because a change of count or capacity may move the block; the list updates the
    // owner's variable, not copies of it.
    r = static_cast<Record*>(records);
    EXPECT_EQ(r[2].a, 0);
    r[0] = {1, 2};
    list.SetCapacity(100);
    r = static_cast<Record*>(records);
    EXPECT_EQ(r[0].b, 2);
    list.Pack();
    EXPECT_EQ(list.Capacity(), 3);
    // A capacity below the count cuts the count down with it.
    list.SetCapacity(1);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_THROW(list.SetCapacity(-1), parvane::classlib::EAssertionFailed);
    EXPECT_THROW(list.SetCount(-5), parvane::classlib::EAssertionFailed);
    // 536870911 records of 8 bytes make 4294967288 bytes, so the limit applies to the byte size
    // and not just to the record count.
    EXPECT_THROW(list.SetCapacity(INT32_MAX / 4), parvane::classlib::EAssertionFailed);  // bytes past 2^31
    list.Clear();
    EXPECT_EQ(records, nullptr);
    // Gives the destructor a live block to free, so the check after the scope tests more than an
    // already cleared pointer.
    list.SetCount(2);
  }
  EXPECT_EQ(records, nullptr);  // gone with the list
}

TEST(DynamicList, StreamsRefuseCountsTheyCannotHold) {
  void* records = nullptr;
  TDynamicList list(6, &records);
  list.SetCount(2);
  std::memcpy(records, "abcdefghijkl", 12);
  TMemStream stream;
  list.SaveToStream(stream);
  // Four bytes of record count, then two records of 6 bytes.
  EXPECT_EQ(stream.GetSize(), 16);

  void* copied = nullptr;
  TDynamicList back(6, &copied);
  // Writing leaves the position at the end, so reading must start by going back.
  stream.Seek(0);
  back.LoadFromStream(stream);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(std::memcmp(copied, "abcdefghijkl", 12), 0);

  // Loads into the same list each time, so each case also shows what becomes of the previous
  // contents.
  auto loadBytes = [&](const std::string& bytes) {
    TMemStream s;
    s.Write(bytes.data(), static_cast<int>(bytes.size()));
    s.Seek(0);
    return messageOf([&] { back.LoadFromStream(s); });
  };
  struct Case {
    // The count is read low byte first and unsigned, so four FF bytes mean 4294967295. A count of
    // 3 needs 18 bytes where 6 follow. The explicit lengths keep the zero bytes, which would
    // otherwise end the string.
    std::string bytes, message;
    int count;
  } cases[] = {
      {std::string("\x01\x00\x00\x00", 4) + "123456", "(no error)", 1},
      {std::string("\x00\x00", 2), "(no error)", 0},  // no whole count: an empty list
      {std::string("\x03\x00\x00\x00", 4) + "123456", "Invalid record count: 3", 0},
      {std::string("\xFF\xFF\xFF\xFF", 4) + "123456", "Invalid record count: 4294967295", 0},
      {std::string("\x00\x00\x00\x40", 4), "Invalid record count: 1073741824", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loadBytes(c.bytes), c.message);
    // A refused count leaves the list empty, not with the records it held before.
    EXPECT_EQ(back.Count(), c.count) << c.message;
  }

  back.Assign(list);
  EXPECT_EQ(back.Count(), 2);
  EXPECT_EQ(std::memcmp(copied, "abcdefghijkl", 12), 0);
  void* other = nullptr;
  // Assigning requires equal record sizes; 6-byte records do not go into an 8-byte list.
  TDynamicList wider(8, &other);
  EXPECT_THROW(wider.Assign(list), parvane::classlib::EAssertionFailed);
}

TEST(DynamicList, FilesAreReplacedWhole) {
  Folder folder;
  void* records = nullptr;
  TDynamicList list(4, &records);
  list.SetCount(3);
  std::memcpy(records, "0123456789AB", 12);
  const std::string path = folder.file("list.bin");
  {
    // The inner block closes this stream before the list replaces the file. The old text has 12
    // bytes, so the size of 16 below shows that it was replaced.
    std::ofstream old(path);
    old << "old contents";
  }
  list.SaveToFile(path);
  EXPECT_EQ(fs::file_size(path), 16u);
  // One directory entry is the list itself; a leftover working file would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);

  void* loaded = nullptr;
  TDynamicList back(4, &loaded);
  back.LoadFromFile(path);
  EXPECT_EQ(back.Count(), 3);
  EXPECT_EQ(std::memcmp(loaded, "0123456789AB", 12), 0);

  // A class that cannot save leaves the old file and no temporary file.
  TStreamClass plain;
  EXPECT_EQ(messageOf([&] { plain.SaveToFile(path); }), "TStreamClass.SaveToStream not implemented");
  EXPECT_EQ(messageOf([&] { plain.LoadFromFile(path); }), "TStreamClass.LoadFromStream not implemented");
  EXPECT_EQ(fs::file_size(path), 16u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

TEST(BitmapLoader, StreamsReachFileLoadersUnderPlainTemporaryNames) {
  // A loader that handles only files, and notes the name it was given.
  struct FileOnly : TBitmapLoader {
    std::string seen;
    // The inherited stream loading puts the data in a file and calls this with its name.
    void LoadFromFile(const std::string& fileName, const std::string&, TLinearBitmap&) override { seen = fileName; }
  } loader;
  struct Case {
    std::string ext;
    // Plain letters and digits become the suffix, with their case kept. An extension that is empty
    // or holds a slash, dot or space is left off, so it cannot move the file out of the temporary
    // folder.
    bool suffixed;
  } cases[] = {{"PNG", true}, {"jp2", true}, {"../../x", false}, {"a/b", false}, {"A B", false}, {"", false}};
  for (const Case& c : cases) {
    TMemStream stream;
    stream.Write("data", 4);
    stream.Seek(0);
    TLinearBitmap b;
    loader.LoadFromStream(stream, c.ext, b);
    const fs::path seen(loader.seen);
    EXPECT_EQ(seen.parent_path(), fs::path(parvane::os::tempFolder())) << c.ext;
    EXPECT_EQ(seen.extension().string(), c.suffixed ? "." + c.ext : "") << c.ext;
    // The file exists only during the call, so a file loader must finish reading before it
    // returns.
    EXPECT_FALSE(fs::exists(seen)) << "temporary file left behind";
  }
}

}  // namespace

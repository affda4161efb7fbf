// Every PNG the writer produces is judged by libpng (its simplified reader must
// give back the same pixels) and by pngfix (which must find nothing to
// repair). The reader is fed files that libpng wrote in every colour type,
// bit depth and interlace method, and damaged files.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>

#include "platform/classlib/picture.h"
#include "platform/os/tempfiles.h"
#include "pictures/checksums.h"
#include "pictures/lineargraphic.h"
#include "pictures/memstream.h"
#include "pictures/pngloader.h"
#include "pictures/veltstream.h"

namespace parvane::pictures {
namespace {

using Bytes = std::string;

// Takes each byte as unsigned, so a value from 0x80 up gives two digits instead of a negative
// index into the table: 0x8A becomes "8A". Pairs are upper case with one space between them, which
// is the form the expected strings in the tests use.
std::string hex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The loader's settings are process-wide; every test starts from the defaults.
class PngTest : public ::testing::Test {
 protected:
  // Resetting on both sides of a test means that neither an earlier test nor a failed assertion in
  // this one can leave a setting behind.
  void SetUp() override { resetLoader(); }
  void TearDown() override { resetLoader(); }
  // Puts the fields below back one by one after Reset(), so a test may change them freely. A new
  // process-wide setting that a test touches has to be restored here too if Reset() doesn't cover
  // it.
  static void resetLoader() {
    TPNGLoader& l = PNGLoader();
    l.Reset();
    l.KeepAlpha = false;
    l.BitDepth = 0;
    l.Filter = TPNGLoader::FilterLeastSum;
    l.Lossy = 0;
    // A callback set by a test may capture that test's local variables by reference, so it must
    // not stay in the loader, which outlives them.
    l.OnProgress = nullptr;
    // 2^27 is 134,217,728. The shift is done in 64 bits to match the width of the budget.
    l.PixelBudget = std::int64_t{1} << 27;
  }
};

// Encodes with whatever settings the loader holds at the time of the call, so tests set Filter,
// Lossy and the like beforehand. The extension selects the PNG or the MNG form. The result is
// copied into a string of its own because the stream ends with this function.
Bytes save(TLinearBitmap& bitmap, const char* ext = "PNG") {
  TMemStream out;
  PNGLoader().SaveToStream(out, ext, bitmap);
  return Bytes(out.View());
}

void load(const Bytes& png, TLinearBitmap& bitmap) {
  TMemStream in;
  in.Write(png.data(), static_cast<int>(png.size()));
  // Goes back to the first byte after the write, as the loader reads from the current position.
  in.Seek(0);
  PNGLoader().LoadFromStream(in, "PNG", bitmap);
}

// Turns the outcome of a load into a string, so that good and damaged files can be compared in the
// same way. Each call uses a new bitmap, and exceptions not derived from Exception pass through
// and fail the test.
std::string loadError(const Bytes& png) {
  TLinearBitmap bitmap;
  try {
    load(png, bitmap);
  } catch (const Exception& e) {
    return e.message();
  }
  return "(no error)";
}

// What libpngRead found. ok stays false until the whole picture has been read without even a
// warning, and width and height are filled in only once the read has finished. The pixels are
// packed row after row without padding.
struct LibpngImage {
  bool ok = false;
  std::string message;
  png_uint_32 width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes in the two steps of libpng's simplified API: the first reads the header, the second
// converts the pixels to the requested format. Failure of either one returns early with libpng's
// message and ok still false.
LibpngImage libpngRead(const Bytes& png, png_uint_32 format) {
  LibpngImage result;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    result.message = image.message;
    return result;
  }
  // The format has to be set before the size is computed, because PNG_IMAGE_SIZE depends on it: 13
  // x 1 pixels need 39 bytes as RGB and 26 as 16-bit gray.
  image.format = format;
  result.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows, which is what expectedPixels builds.
  if (!png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr)) {
    result.message = image.message;
    return result;
  }
  // libpng can finish the read and still have warned. A warning counts as a failure here, so the
  // writer has to produce files that libpng accepts without complaint.
  result.ok = image.warning_or_error == 0;
  if (!result.ok) result.message = image.message;
  result.message = image.message;
  result.width = image.width;
  result.height = image.height;
  return result;
}

// pngfix's verdict on a file: its exit code (0 when nothing needed fixing)
// and what it printed.
std::pair<int, std::string> pngfix(const Bytes& png) {
  // Each call gets a folder of its own, so the fixed file name can't collide with that of another
  // run.
  const std::string folder = os::createTempFolder("PV~");
  const std::string path = folder + "/check.png";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool opens it.
  std::ofstream(path, std::ios::binary) << png;
  std::string output;
  // Error output is merged into the pipe so that it shows up in the failure message. If the tool
  // isn't installed, the shell exits with 127 and the tests that call this fail; they aren't
  // skipped.
  FILE* pipe = popen(("pngfix -e -w " + path + " 2>&1").c_str(), "r");
  char line[512];
  while (pipe && std::fgets(line, sizeof line, pipe)) output += line;
  // pclose waits for the tool to end, so the folder can be removed right after it.
  const int status = pipe ? pclose(pipe) : -1;
  std::filesystem::remove_all(folder);
  // A pipe that couldn't be opened and a tool killed by a signal both come out as -1, which can't
  // be mistaken for the exit code 0 of success.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The pixels as libpng's simplified reader gives them: gray, RGB or 16-bit
// gray samples, row after row.
std::vector<std::uint8_t> expectedPixels(const TLinearBitmap& b, png_uint_32 format) {
  // Bitmaps keep blue first, both in 24-bit pixels and in the three bytes of a palette entry,
  // while libpng's RGB has red first. The colour branches therefore push bytes 2, 1, 0.
  std::vector<std::uint8_t> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const std::uint8_t* p = b.ScanLine(y) + x * b.PixelSize();
      switch (b.PixelFormat()) {
        case pf8bit:
          // With the gray format the index itself is taken as the sample. That holds only for a
          // palette in which entry i is the gray level i, so callers ask for this format just for
          // gray-scale pictures.
          if (format == PNG_FORMAT_GRAY) {
            out.push_back(p[0]);
          } else {
            const std::uint8_t* c = b.Palette() + 3 * p[0];
            out.insert(out.end(), {c[2], c[1], c[0]});
          }
          break;
        case pf16bit: out.insert(out.end(), {p[0], p[1]}); break;  // host order: little-endian
        default: out.insert(out.end(), {p[2], p[1], p[0]});
      }
    }
  return out;
}

void expectLibpngReadsTheSamePixels(const TLinearBitmap& bitmap, const Bytes& png) {
  // The format follows the kind of picture, so that libpng has nothing to convert but palette
  // lookups. It treats a 16-bit file without gAMA as linear, so PNG_FORMAT_LINEAR_Y hands its
  // samples back unchanged; an 8-bit format would scale them down.
  const png_uint_32 format = bitmap.PixelFormat() == pf16bit                          ? PNG_FORMAT_LINEAR_Y
                             : bitmap.PixelFormat() == pf8bit && bitmap.IsGrayScale() ? PNG_FORMAT_GRAY
                                                                                      : PNG_FORMAT_RGB;
  const LibpngImage read = libpngRead(png, format);
  // Stops here if the read failed, since the size and pixels would then be meaningless. ASSERT
  // returns only from this helper, so the calling test goes on.
  ASSERT_TRUE(read.ok) << read.message;
  EXPECT_EQ(read.width, static_cast<png_uint_32>(bitmap.Width()));
  EXPECT_EQ(read.height, static_cast<png_uint_32>(bitmap.Height()));
  EXPECT_TRUE(read.pixels == expectedPixels(bitmap, format)) << "pixels differ";
  const auto [code, output] = pngfix(png);
  EXPECT_EQ(code, 0) << output;
  // Position 0 means that the report has to begin with this text; npos, when it is absent, fails
  // as well.
  EXPECT_EQ(output.find("IDAT OK"), 0u) << output;
}

// Byte patterns for makeBitmap, from incompressible noise to long runs, so that different filters
// and match lengths come into play.
enum class Content { Random, Flat, Gradient, Stripes };

// Fills bytes, not pixels: x runs over BytesPerLine(), so in a 24-bit picture the stripes and
// gradients cut across the colour channels. The same arguments give the same picture, which keeps
// failures repeatable.
TLinearBitmap makeBitmap(int width, int height, TPixelFormat format, Content content, unsigned seed = 1) {
  TLinearBitmap b;
  b.New(width, height, format);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < b.BytesPerLine(); ++x) {
      // Gradient wraps at 256; at x = 10, y = 4 it gives 30 + 20 = 50. Stripes takes the values 0,
      // 100 and 200 in blocks 7 bytes wide and 3 rows high: at x = 15, y = 2 it is (2 + 0) % 3 *
      // 100 = 200.
      std::uint8_t v = 0;
      switch (content) {
        case Content::Random: v = static_cast<std::uint8_t>(rng()); break;
        case Content::Flat: v = 0x5A; break;
        case Content::Gradient: v = static_cast<std::uint8_t>(x * 3 + y * 5); break;
        case Content::Stripes: v = static_cast<std::uint8_t>(((x / 7 + y / 3) % 3) * 100); break;
      }
      b.ScanLine(y)[x] = v;
    }
  // The first byte of entry k is 111 * k + seed modulo 256. As 111 is odd, no two entries share
  // it, so a wrong index shows up as a wrong colour. The palette is no gray ramp, so these
  // pictures are stored with PLTE.
  if (format == pf8bit)
    for (int i = 0; i < 768; ++i) b.Palette()[i] = static_cast<std::uint8_t>(i * 37 + seed);
  return b;
}

// The filter type byte of every row, from the IDAT data inflated by zlib.
std::vector<int> rowFilters(const Bytes& png, int rowBytes) {
  // Joins the data of all IDAT chunks before inflating, because together they form a single zlib
  // stream and one chunk alone may stop in the middle of it.
  std::string compressed;
  // Starts behind the 8-byte signature. A chunk is a 4-byte big-endian length, a 4-byte type, the
  // data and a 4-byte CRC, hence the step of 12 + length.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = (std::uint8_t(png[at]) << 24) | (std::uint8_t(png[at + 1]) << 16) |
                                 (std::uint8_t(png[at + 2]) << 8) | std::uint8_t(png[at + 3]);
    if (png.compare(at + 4, 4, "IDAT") == 0) compressed += png.substr(at + 8, length);
    at += 12 + length;
  }
  // Room for 1 MiB of filtered rows. A larger picture makes uncompress return an error, and the
  // expectation below fails.
  std::string raw(1 << 20, '\0');
  uLongf size = raw.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                       reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()),
            Z_OK);
  std::vector<int> filters;
  // Each row is one filter byte followed by rowBytes bytes. For 10 RGB pixels rowBytes is 30, so
  // the filters of four rows lie at 0, 31, 62 and 93. This layout holds only for pictures that
  // aren't interlaced.
  for (uLongf at = 0; at < size; at += rowBytes + 1) filters.push_back(raw[at]);
  return filters;
}

// Pins the output byte for byte, including the deflate coding. A change in the compressor that
// yields an equally valid file still fails here. The size adds up as 8 for the signature, 25 for
// IHDR, 31 for IDAT and 12 for IEND.
TEST_F(PngTest, OneRedPixelIsThe76BytePicture) {
  TLinearBitmap b;
  b.New(1, 1, pf24bit);
  // Byte 2 is red; the expected bytes rely on New leaving the other two at zero.
  b.Map()[2] = 255;
  const Bytes png = save(b);
  EXPECT_EQ(hex(png),
            "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 00 01 00 00 00 01 08 02 00 00 00 90 77 53 DE "
            "00 00 00 13 49 44 41 54 78 DA 05 C0 01 09 00 00 00 80 20 FF 9F 2E C4 03 01 01 00 32 E8 3F FF "
            "00 00 00 00 49 45 4E 44 AE 42 60 82");
  expectLibpngReadsTheSamePixels(b, png);
}

// Runs format, shape, content and filter setting against each other. Each file is read back twice,
// by libpng and by the loader itself, so an error that writer and reader share can't cancel out.
TEST_F(PngTest, LibpngReadsEveryFormatAndFilterSetting) {
  struct Shape {
    int width, height;
  } shapes[] = {{1, 1}, {1, 9}, {13, 1}, {37, 23}};
  for (TPixelFormat format : {pf8bit, pf16bit, pf24bit})
    for (Shape s : shapes)
      for (Content content : {Content::Random, Content::Flat, Content::Gradient, Content::Stripes})
        for (int filter = TPNGLoader::FilterSmallest; filter <= 4; ++filter) {
          SCOPED_TRACE(::testing::Message() << "format " << int(format) << " " << s.width << "x" << s.height
                                            << " content " << int(content) << " filter " << filter);
          // The 1 x 1 shape is tried with FilterLeastSum only.
          if (filter != TPNGLoader::FilterLeastSum && s.width * s.height == 1) continue;
          TLinearBitmap b = makeBitmap(s.width, s.height, format, content);
          PNGLoader().Filter = filter;
          const Bytes png = save(b);
          // pngfix runs once per shape and format: it is slow next to libpng.
          if (content == Content::Random && filter == TPNGLoader::FilterLeastSum) {
            expectLibpngReadsTheSamePixels(b, png);
          } else {
            // The palettes of makeBitmap aren't gray, so 8-bit pictures are compared in RGB. Both
            // the read and expectedPixels must be given the same format.
            const png_uint_32 f = format == pf16bit ? PNG_FORMAT_LINEAR_Y : PNG_FORMAT_RGB;
            const LibpngImage read = libpngRead(png, f);
            ASSERT_TRUE(read.ok) << read.message;
            ASSERT_TRUE(read.pixels == expectedPixels(b, f));
          }
          TLinearBitmap back;
          load(png, back);
          ASSERT_EQ(back.PixelFormat(), format);
          // Compares the raw bitmap memory, so palette indices have to come back unchanged and not
          // just the colours they stand for.
          ASSERT_EQ(std::memcmp(back.Map(), b.Map(), b.Size()), 0);
        }
  // A gray palette gives colour type 0 without PLTE.
  TLinearBitmap gray = makeBitmap(20, 10, pf8bit, Content::Gradient);
  std::memcpy(gray.Palette(), GrayPalette().data(), 768);
  const Bytes png = save(gray);
  // Offset 25 is the colour type: 8 bytes of signature, 8 of chunk length and type, 8 of width and
  // height, then the bit depth at 24. Type 0 is gray, 3 is palette.
  EXPECT_EQ(png[25], 0);
  EXPECT_EQ(png.find("PLTE"), Bytes::npos);
  expectLibpngReadsTheSamePixels(gray, png);
  // A palette of the loader's own goes with RGB pictures as a suggestion, but
  // never with gray ones, where the format forbids PLTE.
  PNGLoader().Palette = std::make_unique<TPaletteBytes>(GrayPalette());
  (*PNGLoader().Palette)[767] = 7;
  EXPECT_EQ(save(gray).find("PLTE"), Bytes::npos);
  TLinearBitmap rgb = makeBitmap(5, 4, pf24bit, Content::Random);
  const Bytes suggested = save(rgb);
  EXPECT_NE(suggested.find("PLTE"), Bytes::npos);
  expectLibpngReadsTheSamePixels(rgb, suggested);
  // Removed so that the last check depends on the picture's own palette alone.
  PNGLoader().Palette.reset();
  gray.Palette()[3 * 200] = 1;  // one entry off the gray ramp: a palette image
  EXPECT_EQ(save(gray)[25], 3);
}

// FilterLeastSum takes for each row the filter whose output has the smallest sum, and the lowest
// number on a tie. The expected lists follow from working this out by hand.
TEST_F(PngTest, FilterChoicePerRow) {
  // Constant colour: Sub for the first row (only its first pixel stays), Up
  // for every other row (all zero).
  TLinearBitmap flat = makeBitmap(10, 4, pf24bit, Content::Flat);
  // In the first row, None sums to 30 * 90 = 2700, while Sub leaves only the first pixel, 3 * 90 =
  // 270. Paeth also gives 270 there, and the tie goes to the lower number, 1. Further down, Up and
  // Paeth both reach 0, so 2 wins.
  EXPECT_EQ(rowFilters(save(flat), 30), (std::vector<int>{1, 2, 2, 2}));
  // Every filter gives the same sum for a single pixel: the lowest, None.
  TLinearBitmap one = makeBitmap(1, 3, pf8bit, Content::Flat);
  // For one byte of 90 with nothing to its left or above, all five filters yield 90 and None wins.
  // From the second row on Up gives 0, while None and Sub still give 90.
  EXPECT_EQ(rowFilters(save(one), 1), (std::vector<int>{0, 2, 2}));
  // A fixed setting filters every row with it.
  TLinearBitmap random = makeBitmap(16, 5, pf24bit, Content::Random);
  for (int filter = 0; filter <= 4; ++filter) {
    PNGLoader().Filter = filter;
    // 16 RGB pixels make 48 bytes a row. The first row is no exception, even for the filters that
    // refer to the row above.
    EXPECT_EQ(rowFilters(save(random), 48), std::vector<int>(5, filter));
  }
  // The trial setting keeps the smallest of all the settings' outputs and
  // reports its progress.
  TLinearBitmap stripes = makeBitmap(64, 40, pf24bit, Content::Stripes);
  std::size_t smallest = SIZE_MAX;
  // Tries every setting above the trial one separately, to learn which size the trial has to
  // match.
  for (int filter = TPNGLoader::FilterMostRuns; filter <= 4; ++filter) {
    PNGLoader().Filter = filter;
    smallest = std::min(smallest, save(stripes).size());
  }
  std::vector<int> progress;
  PNGLoader().Filter = TPNGLoader::FilterSmallest;
  // Captures a local vector by reference; TearDown removes the callback before another test can
  // save.
  PNGLoader().OnProgress = [&](int percent) { progress.push_back(percent); };
  EXPECT_EQ(save(stripes).size(), smallest);
  // The reports are whole percentages of eighths, rounded down: 100 * 3 / 8 = 37. There is none
  // for 0 or 100.
  EXPECT_EQ(progress, (std::vector<int>{12, 25, 37, 50, 62, 75, 87}));
  // The trials must not leave one of the other settings behind in the loader.
  EXPECT_EQ(PNGLoader().Filter, TPNGLoader::FilterSmallest);
}

TEST_F(PngTest, PaletteChunkCoversEveryUsedIndex) {
  struct Case {
    int lastNonBlack;  // -1: entries 1-255 all black
    int highestUsed;
    // One more than the larger of the last entry that isn't black and the highest index in use,
    // and at least 1. With 9 and 3 the palette decides, giving 10; with 9 and 20 the pixels do,
    // giving 21. Cutting below a used index would make the file invalid.
    int entries;
  } cases[] = {{9, 3, 10}, {-1, 0, 1}, {9, 20, 21}, {255, 255, 256}, {-1, 7, 8}};
  for (const Case& c : cases) {
    TLinearBitmap b;
    b.New(4, 2, pf8bit);
    std::memset(b.Palette(), 0, 768);
    b.Palette()[0] = 5;  // entry 0 is never cut
    // A single nonzero component is enough to keep an entry.
    if (c.lastNonBlack > 0) b.Palette()[3 * c.lastNonBlack + 1] = 200;
    b.Map()[5] = static_cast<std::uint8_t>(c.highestUsed);
    const Bytes png = save(b);
    const std::size_t at = png.find("PLTE");
    ASSERT_NE(at, Bytes::npos);
    // The byte before the type is the low byte of the chunk length. 10 entries give 30, while 256
    // entries give 768, whose low byte is 0, hence the remainder.
    EXPECT_EQ(static_cast<std::uint8_t>(png[at - 1]), c.entries * 3 % 256) << c.highestUsed;
    expectLibpngReadsTheSamePixels(b, png);
  }
}

TEST_F(PngTest, SixteenBitSamplesAreStoredHighByteFirst) {
  TLinearBitmap b;
  b.New(2, 1, pf16bit);
  // The samples 0x1234 and 0xABCD as a little-endian host stores them.
  const std::uint8_t samples[] = {0x34, 0x12, 0xCD, 0xAB};
  std::memcpy(b.Map(), samples, 4);
  // Without filtering the inflated row shows the samples themselves behind a filter byte of 0.
  PNGLoader().Filter = 0;
  const Bytes png = save(b);
  EXPECT_EQ(png[24], 16);
  EXPECT_EQ(png[25], 0);
  std::string raw(16, '\0');
  uLongf size = raw.size();
  // Assumes a single IDAT chunk directly before IEND. Its data starts 4 bytes after the type's
  // position, and the 16 bytes left off the end are its CRC and the 12 bytes of IEND.
  const std::size_t idat = png.find("IDAT");
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                       reinterpret_cast<const Bytef*>(png.data() + idat + 4), png.size() - idat - 4 - 16),
            Z_OK);
  EXPECT_EQ(hex(raw.substr(0, size)), "00 12 34 AB CD");
}

TEST_F(PngTest, UnsupportedFormatsRaiseAfterTheSignature) {
  TLinearBitmap b;
  b.New(2, 2, pf32bit);
  TMemStream out;
  try {
    PNGLoader().SaveToStream(out, "PNG", b);
    // Reached only if nothing was thrown.
    FAIL();
  } catch (const ELinearBitmap& e) {
    EXPECT_EQ(e.message(), "Unsupported pixel format");
  }
  // The signature goes out before the format is checked, so a caller whose save fails is left with
  // these 8 bytes in the stream.
  EXPECT_EQ(out.GetSize(), 8);
  // Packed palette rows cannot hold an index beyond their depth.
  TLinearBitmap indexed = makeBitmap(5, 2, pf8bit, Content::Flat);
  // Content::Flat stores the index 0x5A = 90, while 4 bits reach only to 15. The writer has to
  // refuse rather than cut the index down.
  PNGLoader().BitDepth = 4;
  EXPECT_THROW(save(indexed), ELinearBitmap);
}

TEST_F(PngTest, PackedPaletteDepths) {
  for (int depth : {1, 2, 4}) {
    TLinearBitmap b = makeBitmap(11, 5, pf8bit, Content::Random, 3);
    // Keeps the indices below 2^depth. The palette still has 256 colours, but PLTE may hold no
    // more than 2^depth entries, so the writer has to cut it to the depth as well.
    for (int i = 0; i < b.Size(); ++i) b.Map()[i] %= 1 << depth;
    PNGLoader().BitDepth = depth;
    const Bytes png = save(b);
    // A row of 11 pixels doesn't fill its last byte at any of these depths: 11, 22 and 44 bits
    // take 2, 3 and 6 bytes. The end of the row is thus tested too.
    EXPECT_EQ(png[24], depth);
    expectLibpngReadsTheSamePixels(b, png);
    TLinearBitmap back;
    load(png, back);
    EXPECT_EQ(PNGLoader().BitDepth, depth);
    EXPECT_EQ(std::memcmp(back.Map(), b.Map(), b.Size()), 0);
  }
}

TEST_F(PngTest, GammaAndTransparencyChunks) {
  struct Case {
    TPixelFormat format;
    bool grayPalette;
    int transparent;
    // Gray and RGB files name the transparent colour in 16 bits per channel. The RGB value has red
    // in its lowest byte, so 0x00030201 becomes 1, 2, 3. A palette file lists one alpha byte per
    // entry up to the transparent one: index 2 gives FF FF 00, and later entries count as opaque.
    const char* trns;  // the chunk's data
  } cases[] = {
      {pf8bit, true, 0x0042, "00 42"},
      {pf24bit, false, 0x00030201, "00 01 00 02 00 03"},
      {pf8bit, false, 2, "FF FF 00"},
  };
  for (const Case& c : cases) {
    TLinearBitmap b = makeBitmap(6, 3, c.format, Content::Gradient);
    if (c.grayPalette) std::memcpy(b.Palette(), GrayPalette().data(), 768);
    if (c.format == pf8bit) std::memset(b.Map(), 0, b.Size());
    PNGLoader().Gamma = 0.45455;
    PNGLoader().TransparentColor = c.transparent;
    const Bytes png = save(b);
    const std::size_t gama = png.find("gAMA"), trns = png.find("tRNS");
    ASSERT_NE(gama, Bytes::npos);
    ASSERT_NE(trns, Bytes::npos);
    EXPECT_LT(gama, trns);
    // A gray or RGB file has no PLTE here; find then returns npos, the largest value, and min
    // falls back to IDAT.
    EXPECT_LT(gama, std::min(png.find("PLTE"), png.find("IDAT")));  // gamma must precede the palette
    // The chunk stores gamma times 100,000 as an integer: 45455 is 0xB18F.
    EXPECT_EQ(hex(png.substr(gama + 4, 4)), "00 00 B1 8F");
    // One byte is enough for the length, which is 2, 6 or 3 in these cases.
    const std::size_t length = static_cast<std::uint8_t>(png[trns - 1]);
    EXPECT_EQ(hex(png.substr(trns + 4, length)), c.trns);
    EXPECT_EQ(pngfix(png).first, 0);
    EXPECT_TRUE(libpngRead(png, PNG_FORMAT_RGBA).ok) << libpngRead(png, PNG_FORMAT_RGBA).message;

    // Clears the values set for saving, so that those checked below have to come from the file.
    PNGLoader().Reset();
    TLinearBitmap back;
    load(png, back);
    EXPECT_DOUBLE_EQ(PNGLoader().Gamma, 0.45455);
    EXPECT_EQ(PNGLoader().TransparentColor, c.transparent);
  }
}

TEST_F(PngTest, MngVariantStoresRedAndBlueLessGreen) {
  TLinearBitmap b = makeBitmap(9, 4, pf24bit, Content::Random);
  const Bytes mng = save(b, "MNG");
  EXPECT_EQ(static_cast<std::uint8_t>(mng[0]), 0x8A);
  EXPECT_EQ(mng.substr(1, 3), "MNG");
  // Method 64 is the MNG extension that subtracts green from red and blue in each pixel before the
  // row is filtered. Offset 27 follows depth, colour type and compression method in IHDR.
  EXPECT_EQ(mng[27], 64);  // filter method
  TLinearBitmap back;
  // The helper still passes "PNG" as the extension, so the loader has to recognise the MNG form
  // from the data.
  load(mng, back);
  EXPECT_EQ(std::memcmp(back.Map(), b.Map(), b.Size()), 0);

  // As a PNG with filter method 0, libpng must see the differences.
  Bytes png = mng;
  png.replace(0, 8, std::string("\x89PNG\r\n\x1A\n", 8));
  png[27] = 0;
  // The header was changed, so its CRC must be computed anew or libpng would reject the chunk. It
  // covers the 4 bytes of type and 13 of data from offset 12 and is stored high byte first at 29.
  const std::uint32_t crc = crc32Of(png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  const LibpngImage read = libpngRead(png, PNG_FORMAT_RGB);
  ASSERT_TRUE(read.ok) << read.message;
  // 9 x 4 pixels, with 27 bytes a row and no padding, so one index runs through both buffers.
  for (int i = 0; i < 36; ++i) {
    const std::uint8_t* p = b.Map() + 3 * i;
    // The difference wraps at 256: red 10 less green 200 is stored as 66. The casts do the same to
    // the expected value.
    ASSERT_EQ(read.pixels[3 * i], static_cast<std::uint8_t>(p[2] - p[1]));
    ASSERT_EQ(read.pixels[3 * i + 1], p[1]);
    ASSERT_EQ(read.pixels[3 * i + 2], static_cast<std::uint8_t>(p[0] - p[1]));
  }
  // Palette pictures keep filter method 0.
  TLinearBitmap indexed = makeBitmap(3, 3, pf8bit, Content::Gradient);
  EXPECT_EQ(save(indexed, "MNG")[27], 0);
}

TEST_F(PngTest, LossyPrepassStaysWithinItsTolerance) {
  for (TPixelFormat format : {pf24bit, pf8bit}) {
    TLinearBitmap b = makeBitmap(40, 30, format, Content::Random, 5);
    // A gray ramp makes the index equal to the gray level, so the tolerance can be checked on the
    // samples directly.
    if (format == pf8bit) std::memcpy(b.Palette(), GrayPalette().data(), 768);
    PNGLoader().Lossy = 8;
    const Bytes png = save(b);
    const png_uint_32 f = format == pf8bit ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    const LibpngImage read = libpngRead(png, f);
    ASSERT_TRUE(read.ok) << read.message;
    const std::vector<std::uint8_t> original = expectedPixels(b, f);
    for (std::size_t i = 0; i < original.size(); ++i)
      ASSERT_LE(std::abs(read.pixels[i] - original[i]), 8) << i;
    // With Lossy set, the second row has to use Average (3), although the loader's Filter is still
    // FilterLeastSum.
    EXPECT_EQ(rowFilters(png, b.BytesPerLine())[1], 3);
    EXPECT_EQ(pngfix(png).first, 0);
    PNGLoader().Lossy = 0;
    // Giving up exactness has to pay: the same picture saved without loss must be larger.
    EXPECT_LT(png.size(), save(b).size());
  }
  // A colour palette: pixels move only to entries of nearly the same colour.
  TLinearBitmap indexed = makeBitmap(30, 20, pf8bit, Content::Random, 6);
  // Entry k holds k, k ^ 1 and k ^ 2, so entry 10 is 10, 11, 8 and entry 11 is 11, 10, 9. They
  // differ by 3 in total, which leaves near neighbours to move to, although the palette isn't an
  // exact gray ramp.
  for (int i = 0; i < 768; ++i) indexed.Palette()[i] = static_cast<std::uint8_t>((i / 3) ^ (i % 3));
  PNGLoader().Lossy = 10;
  const Bytes png = save(indexed);
  const LibpngImage read = libpngRead(png, PNG_FORMAT_RGB);
  ASSERT_TRUE(read.ok);
  const std::vector<std::uint8_t> original = expectedPixels(indexed, PNG_FORMAT_RGB);
  for (std::size_t i = 0; i < original.size(); i += 3) {
    // Here the three channel differences are added up and must stay below Lossy, whereas the check
    // above allows each channel up to Lossy by itself.
    const int distance = std::abs(read.pixels[i] - original[i]) + std::abs(read.pixels[i + 1] - original[i + 1]) +
                         std::abs(read.pixels[i + 2] - original[i + 2]);
    ASSERT_LT(distance, 10);
  }
}

// Pictures of real sizes, whose image data spans many deflate blocks: a
// screenshot (flat areas, repeated widgets, text-like specks) and a photograph
// (smooth shading with grain), in every format the writer stores.
TEST_F(PngTest, LargePicturesPassLibpngAndPngfix) {
  // Even the smallest of these, the 8-bit pictures, has 240 * 401 = 96,240 bytes of filtered rows;
  // the 24-bit ones have 240 * 1201 = 288,240.
  const int width = 400, height = 240;
  // One generator serves all six pictures, so changing the order of the loops changes their noise.
  std::mt19937 rng(23);
  for (TPixelFormat format : {pf8bit, pf16bit, pf24bit})
    for (bool photo : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "format " << int(format) << (photo ? " photo" : " screenshot"));
      TLinearBitmap b;
      b.New(width, height, format);
      for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < b.BytesPerLine(); ++x) {
          int v;
          if (photo) {
            // Two slow waves around 128 with a grain of -6 to 6 added. The waves reach at most
            // 120, so the sum stays between 2 and 254.
            v = 128 + static_cast<int>(90 * std::sin(x * 0.013 + y * 0.021) + 30 * std::cos(y * 0.05)) +
                static_cast<int>(rng() % 13) - 6;
          } else {
            // Panels 24 rows high and 90 bytes wide in two shades. The specks lie in rows 7 to 15
            // of each band, in 7 of every 11 bytes, and about one in three of those is set. As in
            // makeBitmap, x counts bytes.
            v = (y / 24 + x / 90) % 3 == 0 ? 0xF0 : 0x3C;
            if (y % 24 > 6 && y % 24 < 16 && x % 11 < 7 && rng() % 3 == 0) v = 0x10;
          }
          row[x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
      }
      // Entry k is 5k, 5k + 60, 5k + 120, each modulo 256; entry 60 is 44, 104, 164. No two
      // entries are alike, so a wrong index shows.
      if (format == pf8bit)
        for (int i = 0; i < 768; ++i) b.Palette()[i] = static_cast<std::uint8_t>(i / 3 * 5 + i % 3 * 60);
      const Bytes png = save(b);
      expectLibpngReadsTheSamePixels(b, png);
      TLinearBitmap back;
      load(png, back);
      // Checked first because the comparison below reads b.Size() bytes from both bitmaps.
      ASSERT_EQ(back.Size(), b.Size());
      EXPECT_EQ(std::memcmp(back.Map(), b.Map(), b.Size()), 0);
    }
}

// ---- reading ----

// Writes a PNG with libpng's full writer: any colour type, depth and
// interlace. Samples are given per pixel and channel, at the file's depth.
struct LibpngHeader {
  int width, height, depth, colorType, interlace;
};

// Kept apart from anything with a destructor, as libpng reports errors by longjmp.
bool writeWithLibpng(const LibpngHeader& h, png_bytepp rows, png_colorp palette, int paletteSize, Bytes& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 at first; an error in a later libpng call jumps back here with a nonzero
  // value. Whatever was written to out by then stays in it, and the caller discards it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // libpng hands its output over piece by piece. The lambda captures nothing, since it has to
  // convert to a C function pointer, and finds the string through the I/O pointer instead.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<Bytes*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), length);
      },
      nullptr);
  png_set_IHDR(png, info, h.width, h.height, h.depth, h.colorType, h.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (paletteSize) png_set_PLTE(png, info, palette, paletteSize);
  png_set_rows(png, info, rows);
  // The rows are already packed at the file's depth with 16-bit samples high byte first, so no
  // transform is needed. For interlaced files too, libpng takes whole rows and splits them into
  // passes itself.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Samples are ordered by row, then pixel, then channel. Returns an empty string if libpng refuses
// the combination.
Bytes libpngWrite(int width, int height, int depth, int colorType, int interlace,
                  const std::vector<std::uint16_t>& samples, int channels, int paletteSize = 0) {
  Bytes out;
  std::vector<std::vector<png_byte>> rows(height);
  for (int y = 0; y < height; ++y) {
    auto& row = rows[y];
    // Rounds the bits up to whole bytes: 19 pixels of 1 bit need 3. The zero fill matters, because
    // the packed depths below only OR bits in.
    row.assign((static_cast<std::size_t>(width) * channels * depth + 7) / 8, 0);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        const std::uint16_t v = samples[(static_cast<std::size_t>(y) * width + x) * channels + c];
        const std::size_t index = static_cast<std::size_t>(x) * channels + c;
        if (depth == 16) {
          row[2 * index] = static_cast<png_byte>(v >> 8);
          row[2 * index + 1] = static_cast<png_byte>(v);
        } else if (depth == 8) {
          row[index] = static_cast<png_byte>(v);
        } else {
          // The leftmost sample takes the highest bits. At depth 2, sample 5 goes to byte 5 * 2 /
          // 8 = 1, shifted left by 8 - 2 - 10 % 8 = 4.
          row[index * depth / 8] |= static_cast<png_byte>(v << (8 - depth - index * depth % 8));
        }
      }
  }
  std::vector<png_bytep> pointers;
  // These point into the vectors in rows, which must not be resized before libpng is done.
  for (auto& row : rows) pointers.push_back(row.data());
  std::vector<png_color> palette(paletteSize);
  for (int i = 0; i < paletteSize; ++i)
    palette[i] = {static_cast<png_byte>(i * 3), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7)};
  const LibpngHeader header{width, height, depth, colorType, interlace};
  return writeWithLibpng(header, pointers.data(), palette.data(), paletteSize, out) ? out : Bytes();
}

TEST_F(PngTest, ReadsWhatLibpngWritesInEveryColourTypeAndDepth) {
  struct Case {
    int colorType, depth, channels;
    // The bitmap format the loader has to choose. Only plain gray keeps 16 bits; gray with alpha
    // and RGB are reduced to 8 bits per channel, and the alpha goes to a bitmap of its own.
    TPixelFormat format;
  } cases[] = {
      {0, 1, 1, pf8bit},  {0, 2, 1, pf8bit},  {0, 4, 1, pf8bit},  {0, 8, 1, pf8bit},  {0, 16, 1, pf16bit},
      {2, 8, 3, pf24bit}, {2, 16, 3, pf24bit}, {3, 1, 1, pf8bit}, {3, 2, 1, pf8bit},  {3, 4, 1, pf8bit},
      {3, 8, 1, pf8bit},  {4, 8, 2, pf8bit},  {4, 16, 2, pf8bit}, {6, 8, 4, pf24bit}, {6, 16, 4, pf24bit},
  };
  std::mt19937 rng(17);
  for (const Case& c : cases)
    for (int interlace : {0, 1})
      for (auto [width, height] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{19, 11}}) {
        SCOPED_TRACE(::testing::Message() << "type " << c.colorType << " depth " << c.depth << " interlace "
                                          << interlace << " " << width << "x" << height);
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * height * c.channels);
        // One entry for each possible sample value, so that random samples are all valid indices.
        const int paletteSize = c.colorType == 3 ? 1 << c.depth : 0;
        for (auto& s : samples) s = static_cast<std::uint16_t>(rng() % (1u << c.depth));
        const Bytes png = libpngWrite(width, height, c.depth, c.colorType, interlace, samples, c.channels, paletteSize);
        ASSERT_FALSE(png.empty());
        PNGLoader().KeepAlpha = true;
        TLinearBitmap b;
        load(png, b);
        ASSERT_EQ(b.PixelFormat(), c.format);
        ASSERT_EQ(b.Width(), width);
        const bool alpha = c.colorType == 4 || c.colorType == 6;
        // An alpha bitmap may appear only for the colour types that carry alpha, even though
        // KeepAlpha is set for all of them.
        ASSERT_EQ(PNGLoader().AlphaBitmap != nullptr, alpha);
        const int shift = c.depth == 16 ? 8 : 0;  // 16-bit colour keeps the high bytes
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            const std::uint16_t* s = &samples[(static_cast<std::size_t>(y) * width + x) * c.channels];
            const std::uint8_t* p = b.ScanLine(y) + x * b.PixelSize();
            switch (c.colorType) {
              case 0:
                if (c.depth == 16) {
                  ASSERT_EQ(p[0] | (p[1] << 8), s[0]);
                } else {
                  ASSERT_EQ(p[0], s[0]);
                  // Low depths keep the raw sample as the index, and the palette spreads it over 0
                  // to 255: at depth 2, sample 2 maps to 2 * 255 / 3 = 170.
                  ASSERT_EQ(b.Palette()[3 * p[0]], c.depth == 8 ? s[0] : s[0] * 255 / ((1 << c.depth) - 1));
                }
                break;
              case 3:
                ASSERT_EQ(p[0], s[0]);
                // libpngWrite gave entry i the red value 3 * i cut to a byte, so entry 100 has 300
                // % 256 = 44.
                ASSERT_EQ(b.Palette()[3 * p[0] + 2], s[0] * 3 % 256);  // red of entry s[0]
                break;
              case 4:
                ASSERT_EQ(p[0], s[0] >> shift);
                ASSERT_EQ(PNGLoader().AlphaBitmap->ScanLine(y)[x], s[1] >> shift);
                break;
              default:
                ASSERT_EQ(p[2], s[0] >> shift);
                ASSERT_EQ(p[1], s[1] >> shift);
                ASSERT_EQ(p[0], s[2] >> shift);
                if (alpha) {
                  ASSERT_EQ(PNGLoader().AlphaBitmap->ScanLine(y)[x], s[3] >> shift);
                }
            }
          }
      }
}

// A chunk with its length and CRC.
Bytes chunk(const std::string& type, const Bytes& data) {
  // The length counts the data alone, while the CRC covers type and data but not the length; hence
  // the offset of 4.
  Bytes out;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
  };
  put32(static_cast<std::uint32_t>(data.size()));
  out += type + data;
  put32(crc32Of(out.data() + 4, out.size() - 4));
  return out;
}

// Builds the 13 bytes of IHDR without checking them, so the tests can make invalid headers whose
// CRC is right. Compression and filter method are both 0.
Bytes ihdr(std::uint32_t width, std::uint32_t height, int depth, int colorType, int interlace = 0) {
  Bytes data;
  for (std::uint32_t v : {width, height})
    for (int i = 3; i >= 0; --i) data += static_cast<char>(v >> (8 * i));
  data += static_cast<char>(depth);
  data += static_cast<char>(colorType);
  data += '\0';
  data += '\0';
  data += static_cast<char>(interlace);
  return chunk("IHDR", data);
}

Bytes zlibOf(const Bytes& raw) {
  // compressBound gives the worst case; compress then reports the real size, and the string is cut
  // to it.
  Bytes out(compressBound(raw.size()), '\0');
  uLongf size = out.size();
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  out.resize(size);
  return out;
}

TEST_F(PngTest, DamagedDataRaisesTheReadersErrors) {
  const Bytes signature("\x89PNG\r\n\x1A\n", 8);
  const Bytes header = signature + ihdr(2, 2, 8, 0);
  // Two rows of a filter byte 0 and two gray samples. The length is given because the literal
  // contains zero bytes, which would otherwise end it.
  const Bytes rows = Bytes("\0\x01\x02\0\x03\x04", 6);
  const Bytes idat = chunk("IDAT", zlibOf(rows));
  const Bytes iend = chunk("IEND", "");
  // The undamaged file has to load; otherwise the errors below would prove nothing.
  ASSERT_EQ(loadError(header + idat + iend), "(no error)");

  Bytes badCrc = header + idat + iend;
  // Offset 10 is the third data byte of IDAT, after 4 bytes of length and 4 of type. The stored
  // CRC no longer matches, and this has to be reported before any trouble in the compressed data.
  badCrc[header.size() + 10] ^= 1;
  Bytes badAdler = zlibOf(rows);
  // The last byte belongs to the Adler-32 sum. chunk() computes a CRC over the altered data, so
  // the file passes that check and fails at this one.
  badAdler.back() ^= 1;
  Bytes cut = header + idat;
  // Leaves one byte of the CRC, so the file ends inside the chunk.
  cut.resize(cut.size() - 3);
  const Bytes split = zlibOf(rows);
  // Most entries break one rule and keep the rest intact, so that the intended check is the one
  // that fires. Row filters go up to 4, hence the 5. A zlib header must be divisible by 31: 0x789C
  // is, 0x7802 leaves 1. After 78 9C, a byte of FF selects the reserved deflate block type 3.
  const std::pair<Bytes, const char*> cases[] = {
      {"", "Invalid PNG header"},
      {Bytes("\x89PNG\r\n\x1A\x0B", 8), "Invalid PNG header"},
      {signature, "Unsupported PNG data"},
      {header + iend, "Unsupported PNG data"},
      {header + chunk("ABCD", "x") + idat + iend, "Unsupported PNG data"},
      {signature + chunk("IHDR", Bytes(12, '\0')), "Invalid PNG data"},
      {signature + ihdr(2, 2, 3, 0), "Invalid PNG data"},    // depth 3
      {signature + ihdr(2, 2, 8, 5), "Invalid PNG data"},    // colour type 5
      {signature + ihdr(2, 2, 8, 0, 2), "Invalid PNG data"}, // interlace 2
      {signature + ihdr(0, 2, 8, 0), "Invalid PNG data"},
      {signature + idat + iend, "Invalid PNG data"},         // no header first
      {badCrc, "CRC error"},
      {header + chunk("IDAT", badAdler) + iend, "Adler32 error"},
      {header + chunk("IDAT", zlibOf(Bytes("\x05\x01\x02\0\x03\x04", 6))) + iend, "Invalid PNG data"},
      {header + chunk("IDAT", zlibOf(rows.substr(0, 5))) + iend, "Invalid PNG data"},  // too few rows
      {header + chunk("IDAT", "\x78\x02" + split.substr(2)) + iend, "Invalid PNG data"},  // header check bits
      {header + chunk("IDAT", split.substr(0, 5)) + chunk("tEXt", "a") + chunk("IDAT", split.substr(5)) + iend,
       "Invalid PNG data"},
      {cut, "Invalid PNG data"},
      {header + chunk("IDAT", "\x78\x9C\xFF\xFF\xFF") + iend, "Error in compressed data"},
      {signature + ihdr(100000, 100000, 8, 2) + idat + iend, "Invalid bitmap size"},
  };
  for (const auto& [data, message] : cases) EXPECT_EQ(loadError(data), message) << hex(data);

  // IDAT data split over consecutive chunks, with an ancillary chunk before
  // them and an MNG chunk skipped.
  const Bytes spanning = header + chunk("tIME", "1234567") + chunk("IDAT", split.substr(0, 3)) +
                         chunk("IDAT", split.substr(3)) + chunk("MEND", "") + iend;
  TLinearBitmap b;
  // The first IDAT holds the two zlib header bytes and one byte of the deflate stream, so decoding
  // has to carry on across the chunk border.
  load(spanning, b);
  EXPECT_EQ(hex(Bytes(reinterpret_cast<const char*>(b.Map()), 4)), "01 02 03 04");
  // A picture that loaded before keeps nothing of a failed load.
  EXPECT_THROW(load(badCrc, b), Exception);
  EXPECT_FALSE(b.Present());
}

TEST_F(PngTest, FilesAndPicturesGoThroughTheRegistry) {
  const std::string folder = os::createTempFolder("PV~");
  TLinearBitmap b = makeBitmap(30, 20, pf24bit, Content::Gradient);
  b.SaveToFile(folder + "/picture.png");
  TLinearBitmap back;
  // Loading returns the loader that was used; comparing addresses shows that it is the
  // process-wide one and not another instance.
  EXPECT_EQ(&back.LoadFromFile(folder + "/picture.png"), &PNGLoader());
  EXPECT_EQ(std::memcmp(back.Map(), b.Map(), b.Size()), 0);

  classlib::TPicture picture;
  picture.LoadFromFile(folder + "/picture.png");
  auto* graphic = dynamic_cast<TPNGGraphic*>(picture.Graphic());
  // The cast gives null if another graphic class was chosen for the file, and the lines below
  // dereference it.
  ASSERT_NE(graphic, nullptr);
  EXPECT_EQ(graphic->Width(), 30);
  classlib::TMemoryStream stream;
  graphic->SaveToStream(stream);
  std::ifstream file(folder + "/picture.png", std::ios::binary);
  // The saved stream has to equal the file byte for byte, not merely decode to the same pixels.
  EXPECT_EQ(stream.View(), Bytes(std::istreambuf_iterator<char>(file), {}));

  // A BMP through the class library's bitmap and back.
  classlib::TMemoryStream bmp;
  TLinearGraphic linear;
  linear.Image().Assign(b);
  linear.SaveToStream(bmp);
  // Writing left the position at the end, so it goes back before the bitmap is read.
  bmp.SetPosition(0);
  TLinearGraphic reread;
  reread.LoadFromStream(bmp);
  EXPECT_EQ(std::memcmp(reread.Image().Map(), b.Map(), b.Size()), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace parvane::pictures

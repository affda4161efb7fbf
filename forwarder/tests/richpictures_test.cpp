// The pictures of a rendering: Notes bitmaps decoded and image records
// reassembled, written by SavePicture as PNG files that libpng (not our own
// reader) decodes to the fixture's pixels; damaged Notes bitmaps fail only
// their picture.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// libjpeg's header needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "forwarder/richhtml.h"
#include "picturesupport.h"
#include "platform/classlib/graphics.h"
#include "platform/notesapi/compositerecords.h"
#include "platform/notesapi/fixture_richtext.h"
#include "platform/notesapi/richtext.h"
#include "platform/os/tempfiles.h"
#include "platform/text/utf.h"

namespace {

using namespace parvane;
using namespace parvane::forwarder;
namespace fx = notesapi::fixture;
using namespace parvane::forwarder::testing;

// Each test gets its own temporary folder, which gtest's TearDown removes even when an ASSERT
// ended the test early. saveAll is the shared path: records go into a renderer, and the renderer's
// graphics go to SavePicture. The renderer stays in a member so that a test can still read its
// HTML, link list and emptied graphics afterwards.
class RichPictures : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = os::createTempFolder("richpic"); }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Renders the records and saves every picture; the renderer stays for
  // inspection.
  std::vector<std::string> saveAll(const fx::RichText& rt) {
    // A new renderer for each call starts the picture numbers again at pic00001.png, so a second
    // call in the same test writes over the files of the first.
    renderer_ = std::make_unique<TNRichText>();
    auto spans = notesapi::compositeRecords(rt.records());
    // The spans hold offsets into rt.records(), not copies, so the records must stay as they are
    // until this loop ends.
    for (const auto& s : *spans) renderer_->AddCDRecord(nullptr, rt.records().data() + s.offset, s.signature, s.length);
    renderer_->Finish();
    std::vector<std::string> paths;
    // A path is returned for each graphic, whether or not SavePicture wrote a file. The paths
    // therefore keep the index of their graphic, and a test must ask the file system whether the
    // file exists.
    for (auto& g : renderer_->Graphics()) paths.push_back(SavePicture(*g, folder_));
    return paths;
  }

  std::string folder_;
  std::unique_ptr<TNRichText> renderer_;
};

// Gives an empty string for a missing file as well as for an empty one, so a test that means
// "empty" must also check that the file exists.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds a palette picture whose four kinds of row, chosen by y % 4, each give a different
// encoding something to work on. All values stay below 4, the number of colours.
fx::NotesBitmap eightBit(WORD width, WORD height) {
  fx::NotesBitmap b;
  b.width = width;
  b.height = height;
  b.colours = {{255, 255, 255}, {200, 0, 0}, {0, 120, 0}, {10, 20, 250}};
  // The patterns repeat two of the row kinds below: stripes starts 3,1,3,1 like the rows with y %
  // 4 == 0, and halves starts 2,2,2,2,0,0,0,0 like those with y % 4 == 1. If one side changes,
  // those rows no longer match a pattern.
  std::array<BYTE, 24> stripes{};
  for (int k = 0; k < 8; ++k) stripes[static_cast<size_t>(k)] = static_cast<BYTE>(k % 2 ? 1 : 3);
  std::array<BYTE, 24> halves{};
  for (int k = 0; k < 8; ++k) halves[static_cast<size_t>(k)] = static_cast<BYTE>(k < 4 ? 2 : 0);
  b.patterns = {stripes, halves};
  for (unsigned y = 0; y < height; ++y) {
    // Row 2 is a single run of 1. In row 3 the value is (7x + 3) % 4, which gives 3,2,1,0 over and
    // over, so no two neighbours are equal and no run can form.
    for (unsigned x = 0; x < width; ++x) {
      // Pattern stretches, long runs, short runs and noise.
      WORD v = y % 4 == 0 ? (x % 2 ? 1 : 3) : y % 4 == 1 ? (x % 8 < 4 ? 2 : 0) : y % 4 == 2 ? 1 : (x * 7 + y) % 4;
      b.pixels.push_back(v);
    }
  }
  return b;
}

// Values hold five bits a channel with red on top, and stay below 0x8000. Of each three rows the
// first is 0x7FFF (white), the second 0x7C01 (full red, blue 1), and the third changes from pixel
// to pixel. The first two suit runs, the third does not.
fx::NotesBitmap sixteenBit(WORD width, WORD height) {
  fx::NotesBitmap b;
  b.width = width;
  b.height = height;
  b.bitsPerPixel = 16;
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x)
      b.pixels.push_back(static_cast<WORD>(y % 3 == 0   ? 0x7FFF
                                           : y % 3 == 1 ? (31u << 10 | 1)
                                                        : (x * 977 + y) % 0x8000));
  return b;
}

// Unlike the other two builders, this one fills pixels with bytes of eight pixels each, so the
// inner loop counts valuesPerRow() and not the width. Odd rows are all ones and form runs; even
// rows vary from byte to byte.
fx::NotesBitmap oneBit(WORD width, WORD height) {
  fx::NotesBitmap b;
  b.width = width;
  b.height = height;
  b.bitsPerPixel = 1;
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < b.valuesPerRow(); ++x)
      b.pixels.push_back(static_cast<WORD>(y % 2 ? 0xFF : (x * 37 + y) & 0xFF));
  return b;
}

TEST_F(RichPictures, NotesBitmapsBecomePngsOfTheirPixels) {
  using E = fx::NotesBitmap::Encoding;
  struct Case {
    const char* name;
    fx::NotesBitmap bitmap;
    E encoding;
    WORD rowsPerSegment;
  };
  // The long-run cases of 300 pixels need a count larger than one byte can hold. Where rows are
  // split over segments, they do not divide evenly (13 rows by 3, 7 by 2, 6 by 4), so the last
  // segment is shorter than the others.
  std::vector<Case> cases = {
      {"8 bit literal", eightBit(37, 9), E::Literal, 0},
      {"8 bit short runs", eightBit(37, 9), E::ShortRun, 0},
      {"8 bit long runs", eightBit(300, 5), E::LongRun, 0},
      {"8 bit patterns", eightBit(64, 8), E::Pattern, 0},
      {"8 bit mixed over segments", eightBit(41, 13), E::Mixed, 3},
      {"16 bit literal", sixteenBit(19, 6), E::Literal, 0},
      {"16 bit short runs over segments", sixteenBit(70, 7), E::ShortRun, 2},
      {"16 bit long runs", sixteenBit(300, 4), E::LongRun, 0},
      {"1 bit literal, width not a multiple of 8", oneBit(13, 5), E::Literal, 0},
      {"1 bit long runs over segments", oneBit(64, 6), E::LongRun, 4},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.bitmap.encoding = c.encoding;
    c.bitmap.rowsPerSegment = c.rowsPerSegment;
    fx::RichText rt;
    rt.bitmap(c.bitmap);
    auto paths = saveAll(rt);
    // This must be an ASSERT, because paths[0] is read next.
    ASSERT_EQ(paths.size(), 1u);
    Decoded d = LibpngRgb(paths[0]);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, c.bitmap.width);
    EXPECT_EQ(d.height, c.bitmap.height);
    // The expectation is worked out from the fixture's values, not from its encoded bytes, so the
    // same picture must come out whichever encoding was used.
    EXPECT_EQ(d.pixels, ExpectedPixels(c.bitmap));
    EXPECT_EQ(renderer_->Graphics()[0]->Data, nullptr) << "picture data is freed after a save";
  }
}

// A two by two GIF: red and blue in a checker.
const unsigned char kGif[] = {'G',  'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0xFF, 0,    0,    0, 0,
                              0xFF, ',', 0,   0,   0,   0,   2, 0, 2, 0, 0,    2, 3, 0x44, 0x02, 0x05, 0, ';'};

// A 24-bit bottom-up BMP of 3 x 2 pixels.
std::string smallBmp(const Rgb& topDown) {
  // Appends the low bytes of v, lowest first: le(s, 78, 4) adds 4E 00 00 00.
  auto le = [](std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  // BMP rows are padded to a multiple of four bytes: 3 pixels of 3 bytes make 9, stored as 12.
  const int w = 3, h = 2, row = 12;
  std::string s = "BM";
  // The pixels start at 54, after a file header of 14 bytes and an info header of 40. The whole
  // file is therefore 54 + 12 * 2 = 78 bytes.
  le(s, 54 + row * h, 4);
  le(s, 0, 4);
  le(s, 54, 4);
  le(s, 40, 4);
  le(s, w, 4);
  le(s, h, 4);
  le(s, 1, 2);
  le(s, 24, 2);
  le(s, 0, 4);
  le(s, row * h, 4);
  for (int i = 0; i < 4; ++i) le(s, 0, 4);
  // A positive height in the header means that the bottom row is stored first, so the top-down
  // input is walked backwards by row. Within a pixel the order is blue, green, red.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &topDown[static_cast<size_t>((y * w + x) * 3)];
      s += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
    }
    s.append(row - w * 3, '\0');
  }
  return s;
}

// Makes a JPEG in memory from a gradient: red grows with x, green with y, and blue stays at 128.
// At width 23 the last column has red 22 * 255 / 23 = 243.
std::string compressJpeg(int width, int height) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null pointer and size 0, libjpeg allocates the output buffer itself and leaves it to
  // the caller to free.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that must be set before this call, and the
  // quality after it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own. The
  // green value has to be computed before the row is written.
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < width; ++x) {
      row[static_cast<size_t>(x) * 3] = static_cast<unsigned char>(x * 255 / width);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<unsigned char>(c.next_scanline * 255 / c.image_height);
      row[static_cast<size_t>(x) * 3 + 2] = 128;
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  // Only finishing flushes the last bytes and sets out and size to their final values, so the
  // string is built after this.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string data(reinterpret_cast<char*>(out), size);
  std::free(out);
  return data;
}

TEST_F(RichPictures, ImageRecordsAreReassembledFromTheirSegments) {
  const Rgb bmpPixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7, 100, 110, 120, 250, 251, 252};
  // JPEG loses detail, so the gradient itself cannot be the expectation. The case below compares
  // with libjpeg's own decoding of these same bytes.
  const std::string jpeg = compressJpeg(23, 11);
  struct Case {
    const char* name;
    WORD type;
    std::string bytes;
    unsigned width, height;
    Rgb pixels;
  };
  // The second value is the image type in the record header: 1 for GIF, 2 for JPEG, 3 for BMP.
  const std::vector<Case> cases = {
      {"GIF",
       1,
       std::string(reinterpret_cast<const char*>(kGif), sizeof kGif),
       2,
       2,
       {255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0}},
      {"JPEG", 2, jpeg, 23, 11, LibjpegRgb(jpeg)},
      {"BMP", 3, smallBmp(bmpPixels), 3, 2, bmpPixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With at most 7 data bytes a segment, the 36 bytes of the GIF take six segments and the 78 of
    // the BMP take twelve. In both the last segment holds a single byte.
    fx::RichText rt;
    // Odd segment sizes: each segment is padded, and only its data size counts.
    rt.image(c.type, static_cast<WORD>(c.width), static_cast<WORD>(c.height), c.bytes, 7);
    auto paths = saveAll(rt);
    ASSERT_EQ(paths.size(), 1u);
    // The name ends in .png whatever the source type, since the picture is converted on saving.
    EXPECT_EQ(paths[0], folder_ + "/pic00001.png");
    Decoded d = LibpngRgb(paths[0]);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.pixels, c.pixels);
  }
}

TEST_F(RichPictures, SavePictureEdgeCases) {
  fx::RichText rt;
  // 1: a graphic without picture records; 2: a header without segments;
  // 3: an unknown image type; 4: a GIF that does not decode.
  rt.record(SIG_CD_GRAPHIC, std::string(20, '\0'));
  // The numbers in these comments count from 1, so case n is found at paths[n - 1].
  rt.image(1, 1, 1, "");
  rt.image(9, 1, 1, "raw bytes");
  // The length is given because the text holds zero bytes, which would otherwise end it: 6 for the
  // signature, 4 for the two sizes, 7 for "garbage".
  const std::string badGif("GIF89a\x02\x00\x02\x00garbage", 17);
  rt.image(1, 2, 2, badGif);
  // 5: a segment claiming more data than it holds.
  rt.image(9, 1, 1, "");
  // Both size words are E8 03, low byte first, which is 1000, while only the four bytes "held"
  // follow. The unknown type 9 makes SavePicture write the bytes as they are, so the file shows
  // exactly how much was taken.
  rt.record(SIG_CD_IMAGESEGMENT, std::string("\xE8\x03\xE8\x03held", 8));
  auto paths = saveAll(rt);
  ASSERT_EQ(paths.size(), 5u);
  EXPECT_EQ(readFile(paths[4]), "held");
  EXPECT_FALSE(std::filesystem::exists(paths[0]));
  // Checked apart from the content, because readFile would also give "" if no file had been
  // written.
  EXPECT_TRUE(std::filesystem::exists(paths[1]));
  EXPECT_EQ(readFile(paths[1]), "");
  EXPECT_EQ(readFile(paths[2]), "raw bytes") << "data the library cannot read is kept as it was";
  EXPECT_EQ(readFile(paths[3]), badGif);
  // Saved pictures have given up their data: a second save writes nothing.
  std::filesystem::remove(paths[2]);
  SavePicture(*renderer_->Graphics()[2], folder_);
  EXPECT_FALSE(std::filesystem::exists(paths[2]));
}

// Hand-made segments: what each damaged or borderline item does.
TEST_F(RichPictures, DamagedNotesBitmapsFailOnlyTheirPicture) {
  // Builds the decoder's input directly, without going through records, so that a segment can hold
  // bytes the fixture's encoder would not write. The colour table has two entries, 0 black and 1
  // white, and the pattern table has one pattern, made up of index 1.
  auto bitmap = [](WORD width, WORD height, WORD bits, std::vector<std::string> segments) {
    auto b = std::make_unique<TNBitmapBMP>();
    b->Width = width;
    b->Height = height;
    b->BitsPerPixel = bits;
    b->SamplesPerPixel = bits == 16 ? 3 : 1;
    b->ColorTable = std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    b->PatternTable = std::string(24, '\x01');
    for (auto& s : segments) b->Segments.push_back({1, static_cast<WORD>(s.size()), s});
    return b;
  };
  struct Case {
    const char* name;
    std::unique_ptr<TNBitmapBMP> b;
    const char* error;  // nullptr: decodes
    Rgb pixels = {};
  };
  const Rgb W = {255, 255, 255}, K = {0, 0, 0};
  auto row = [](std::initializer_list<Rgb> px) {
    Rgb out;
    for (const Rgb& p : px) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // The cases own their bitmaps through unique_ptr and cannot be copied, which rules out an
  // initializer list; they are moved in one at a time.
  std::vector<Case> cases;
  // 04 announces four literal values, 1 0 0 1. They fill both rows of two, so one item may run
  // past the end of a row.
  cases.push_back(
      {"exactly filled", bitmap(2, 2, 8, {std::string("\x04\x01\x00\x00\x01", 5)}), nullptr, row({W, K, K, W})});
  // C2 is a short run of two, its count sitting in the low bits under C0. Each segment fills one
  // row, and the second goes on at row 1.
  cases.push_back({"rows carry on over segments, columns restart",
                   bitmap(2, 2, 8, {std::string("\xC2\x01", 2), std::string("\xC2\x00", 2)}), nullptr,
                   row({W, W, K, K})});
  // 40 starts a pattern item, and its third byte is the index into the pattern table. Pattern 0
  // holds colour index 1, so all eight pixels are white.
  cases.push_back({"a pattern of colour indexes", bitmap(8, 1, 8, {std::string("\x40\x01\x00", 3)}), nullptr,
                   row({W, W, W, W, W, W, W, W})});
  // F0 is written twice, then 0F and FF come as two literals. The highest bit is the leftmost
  // pixel and a set bit is white, so row 0 reads four white, four black, twice over.
  cases.push_back(
      {"a 1-bit short run repeats a monochrome byte",
       bitmap(16, 2, 1, {std::string("\xC2\xF0", 2), std::string("\x02\x0F\xFF", 3)}), nullptr,
       row({W, W, W, W, K, K, K, K, W, W, W, W, K, K, K, K, K, K, K, K, W, W, W, W, W, W, W, W, W, W, W, W})});
  cases.push_back({"16-bit channels are widened", bitmap(1, 1, 16, {std::string("\x01\x7F\x8F", 3)}), nullptr,
                   Rgb{Widen5((0x7F * 255 + 0x8F) >> 10 & 31), Widen5((0x7F * 255 + 0x8F) >> 5 & 31),
                       Widen5((0x7F * 255 + 0x8F) & 31)}});
  // A run of three meets a picture of two pixels, so the third has no place to go.
  cases.push_back(
      {"one pixel too many", bitmap(2, 1, 8, {std::string("\xC3\x00", 2)}), "Scan line index out of range"});
  cases.push_back({"colour index outside the table", bitmap(1, 1, 8, {std::string("\x01\x02", 2)}),
                   "Notes bitmap colour index out of range"});
  // The pattern index is valid here; it is the colour 7 inside the pattern that the table of two
  // colours lacks.
  cases.push_back({"pattern colour outside the table",
                   [&] {
                     auto b = bitmap(8, 1, 8, {std::string("\x40\x01\x00", 3)});
                     b->PatternTable = std::string(24, '\x07');
                     return b;
                   }(),
                   "Notes bitmap colour index out of range"});
  // Index 1 would need a second pattern of 24 bytes, and the table holds only one.
  cases.push_back({"pattern index outside the table", bitmap(8, 1, 8, {std::string("\x40\x01\x01", 3)}),
                   "Notes bitmap pattern index out of range"});
  cases.push_back({"pattern in a 1-bit picture", bitmap(8, 1, 1, {std::string("\x40\x01\x00", 3)}),
                   "Notes bitmap pattern in a 1-bit picture"});
  // The item announces three values and only two follow. An item must end within its own segment.
  cases.push_back({"literal cut at the segment end", bitmap(3, 1, 8, {std::string("\x03\x00\x01", 3)}),
                   "Notes bitmap item cut at the end of a segment"});
  cases.push_back({"long run without its count", bitmap(3, 1, 8, {std::string("\x80", 1)}),
                   "Notes bitmap item cut at the end of a segment"});
  // One value of 16 bits needs two bytes after the count, and there is only one.
  cases.push_back({"16-bit value cut in half", bitmap(3, 1, 16, {std::string("\x01\x05", 2)}),
                   "Notes bitmap item cut at the end of a segment"});
  // 65535 * 65535 is 4294836225, too large for a signed 32-bit number. The segment holds just one
  // pixel, so the refusal has to come from the stated size and not from the data.
  cases.push_back(
      {"above 2^26 pixels", bitmap(65535, 65535, 8, {std::string("\x01\x00", 2)}), "Notes bitmap too large"});
  cases.push_back({"no pixels", bitmap(0, 4, 8, {std::string("\x01\x00", 2)}), "Notes bitmap without pixels"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one file name, so a file left by an earlier case would make the check at the
    // end of this loop fail.
    std::filesystem::remove(folder_ + "/pic00001.png");
    TNGraphic g;
    g.FileName = "pic00001.png";
    g.Data = std::move(c.b);
    if (c.error == nullptr) {
      std::string path = SavePicture(g, folder_);
      Decoded d = LibpngRgb(path);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(d.pixels, c.pixels);
      continue;
    }
    try {
      SavePicture(g, folder_);
      // ADD_FAILURE reports the missing exception without leaving the loop, so the remaining cases
      // still run.
      ADD_FAILURE() << "no exception";
    } catch (const classlib::Exception& e) {
      EXPECT_EQ(e.message(), c.error);
    }
    // A failed save must leave no partly written file behind and, unlike a successful one, must
    // not free the data.
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/pic00001.png"));
    EXPECT_NE(g.Data, nullptr) << "a failed picture keeps its data";
  }
}

// Lines of an expected HTML text, each ended by CR LF as the renderer ends them.
std::string crlf(std::string_view lines) {
  std::string out;
  for (char c : lines) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The Body that "nsfstub add-sample" writes. Its table's first cell states a
// column span whose anchor would lie left of the table.
fx::NotesBitmap addSampleBitmap() {
  fx::NotesBitmap bitmap;
  bitmap.width = 16;
  bitmap.height = 4;
  // Blocks four pixels wide change colour along the row and swap from row to row: row 0 is 0000
  // 1111 0000 1111, and row 1 is the reverse. The test calls this function again for its
  // expectation, so it must give the same picture each time.
  bitmap.colours = {{255, 255, 255}, {0, 0, 160}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) bitmap.pixels.push_back(static_cast<WORD>((x / 4 + y) % 2));
  return bitmap;
}

fx::RichText addSampleBody() {
  // The order of the calls is the order of the records, and so the order of the expected HTML. The
  // face and size of the named font leave no trace there; only its colour is written.
  fx::RichText rt;
  rt.paragraphStyle(1)
      .text(u"Plain, ", fx::fontId(1))
      .text(u"bold", fx::fontId(1, fx::FONT_BOLD))
      .text(u" and red italic ", fx::fontId(1, fx::FONT_ITALIC, 2))
      .text(u"in a named font", fx::fontId(5, 0, 0, 12))
      .paragraph()
      .urlLink("https://www.example.com/", u"a web page")
      .paragraph()
      .fileHotspot("file0000", u"readme.txt")
      .paragraph()
      .docLink(0, u"This document")
      .paragraph();
  // The table helper appends to rt and hands back a builder, so the two pictures follow the table
  // directly. The GIF becomes pic00001.png and the bitmap pic00002.png.
  fx::firstSampleTable(rt)
      .image(1, 2, 2, std::string_view(reinterpret_cast<const char*>(kGif), sizeof kGif))
      .bitmap(addSampleBitmap())
      .paragraph();
  return rt;
}

TEST_F(RichPictures, TheFirstSampleBody) {
  auto paths = saveAll(addSampleBody());
  EXPECT_EQ(
      text::utf16ToUtf8(renderer_->Html()),
      crlf(
          R"HTML(<SPAN STYLE="color: #000000">Plain,&nbsp;</SPAN><STRONG><SPAN STYLE="color: #000000">bold</SPAN></STRONG><EM><SPAN STYLE="color: #FF0000">&nbsp;and&nbsp;red&nbsp;italic&nbsp;</SPAN></EM><SPAN STYLE="color: #000000">in&nbsp;a&nbsp;named&nbsp;font</SPAN><BR>
<A HREF="https://www.example.com/"><U><SPAN STYLE="color: #0000FF">a&nbsp;web&nbsp;page</SPAN></U></A><BR>
<A NAME="readme.txt" HREF="#readme.txt"><U><SPAN STYLE="color: #0000FF">&lt;readme.txt&gt;</SPAN></U></A><BR>
<A HREF="[ParvaneLink:0]">[This&nbsp;document]</A><BR>
<TABLE BORDER="1"><TR><TD COLSPAN="2" VALIGN="top"><SPAN STYLE="color: #000000">A&nbsp;cell&nbsp;two&nbsp;columns&nbsp;wide</SPAN></TD></TR><TR><TD VALIGN="top"><SPAN STYLE="color: #000000">left</SPAN></TD><TD VALIGN="top"><TABLE BORDER="1"><TR><TD VALIGN="top"><SPAN STYLE="color: #000000">nested</SPAN></TD></TR></TABLE></TD></TR></TABLE><IMG BORDER="0" SRC="pic00001.png"><IMG BORDER="0" SRC="pic00002.png"><BR>
)HTML"));
  // An entry is the link's marker, then its caption in brackets on the next line. The web link and
  // the file hot spot are not listed.
  EXPECT_EQ(text::utf16ToUtf8(renderer_->LinkList()), "[ParvaneLink:0]\r\n[This&nbsp;document]");
  // Zero shows that the renderer knew each record of the body, which the HTML alone would not
  // reveal.
  EXPECT_EQ(renderer_->SkippedRecords(), 0);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(LibpngRgb(paths[0]).pixels, (Rgb{255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0}));
  Decoded d = LibpngRgb(paths[1]);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.pixels, ExpectedPixels(addSampleBitmap()));
}

// The second sample: every record kind, and a picture of every kind.
TEST_F(RichPictures, TheSecondSampleBody) {
  NOTELINK self{};
  auto paths = saveAll(fx::sample2Body(self));
  // The text goes from UTF-16 to UTF-8 for the comparison, and the emoji makes sure that a
  // surrogate pair survives the way through the renderer.
  EXPECT_EQ(
      text::utf16ToUtf8(renderer_->Html()),
      crlf(
          R"HTML(<SPAN STYLE="color: #000000">E&nbsp;=&nbsp;mc</SPAN><SUP><SPAN STYLE="color: #FF0000">2</SPAN></SUP><SPAN STYLE="color: #000000">,&nbsp;H</SPAN><SUB><SPAN STYLE="color: #000000">2</SPAN></SUB><SPAN STYLE="color: #000000">O,&nbsp;</SPAN><STRONG><BIG><SPAN STYLE="color: #008000">shadow</SPAN></BIG></STRONG><SPAN STYLE="color: #000000">&nbsp;</SPAN><U><EM><BIG><SPAN STYLE="color: #000080">extrude</SPAN></BIG></EM></U><STRIKE><SPAN STYLE="color: #808000">&nbsp;struck</SPAN></STRIKE><BR>
<SPAN STYLE="color: #000000">日本語と&nbsp;été&nbsp;😀</SPAN><BR>
<A HREF="https://example.com/?q=1&amp;r=2"><U><SPAN STYLE="color: #0000FF">a&nbsp;later&nbsp;kind&nbsp;of&nbsp;URL&nbsp;hot&nbsp;spot</SPAN></U></A><BR>
<A HREF="[ParvaneLink:0]">Exported&nbsp;link</A><BR>
<FORM ACTION="[ParvaneLink:DOC]"><BUTTON TYPE="submit">Open&nbsp;the&nbsp;document</BUTTON></FORM><HR>
<SPAN STYLE="color: #000000">&gt;<STRONG><SPAN STYLE="color: #000080">Section&nbsp;title</SPAN></STRONG><HR>
<SPAN STYLE="color: #000000">Inside&nbsp;the&nbsp;section</SPAN><BR>
<TABLE BORDER="1"><TR><TD VALIGN="top"><SPAN STYLE="color: #000000">top&nbsp;left</SPAN></TD><TD ROWSPAN="2" COLSPAN="2" VALIGN="middle"><SPAN STYLE="color: #000000">spans&nbsp;two&nbsp;rows&nbsp;and&nbsp;two&nbsp;columns,&nbsp;centred</SPAN></TD></TR><TR><TD VALIGN="top"><TABLE BORDER="1"><TR><TD VALIGN="top"><SPAN STYLE="color: #000000">nested</SPAN></TD><TD VALIGN="bottom"><SPAN STYLE="color: #000000">bottom</SPAN></TD></TR></TABLE></TD></TR><TR><TD VALIGN="top"><SPAN STYLE="color: #000000">last&nbsp;row</SPAN></TD></TR></TABLE><BR>
<IMG BORDER="0" SRC="pic00001.png"><BR>
<IMG BORDER="0" SRC="pic00002.png"><BR>
<IMG BORDER="0" SRC="pic00003.png"><BR>
<IMG BORDER="0" SRC="pic00004.png"><BR>
<IMG BORDER="0" SRC="pic00005.png"><BR>
<IMG BORDER="0" SRC="pic00006.png"><BR>
)HTML"));
  // A blank line separates the two entries. The button's link to the document is listed like the
  // ordinary one, with DOC in place of a number.
  EXPECT_EQ(text::utf16ToUtf8(renderer_->LinkList()),
            "[ParvaneLink:0]\r\n[Exported&nbsp;link]\r\n\r\n[ParvaneLink:DOC]\r\n[Open&nbsp;the&nbsp;document]");
  EXPECT_EQ(renderer_->SkippedRecords(), 0);

  const std::vector<Decoded> expected = Sample2Expected();
  // The sizes must agree before the loop, which walks both lists by the same index. The order is
  // that of the six IMG tags above.
  ASSERT_EQ(paths.size(), expected.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    Decoded d = LibpngRgb(paths[i]);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, expected[i].width);
    EXPECT_EQ(d.height, expected[i].height);
    EXPECT_EQ(d.pixels, expected[i].pixels);
  }
}

// The second sample's HTML and pictures as the mail's HTML part shows them:
// each PNG passes pngcheck, a headless browser shows each picture's exact
// pixels, and its DOM holds the block span and the nested table.
TEST_F(RichPictures, TheSecondSampleInAHeadlessBrowser) {
  const std::string browser = FindBrowser();
  // Skipping comes first, so a machine without a browser reports a skipped test and not a failed
  // one.
  if (browser.empty()) GTEST_SKIP() << "no headless browser installed";
  NOTELINK self{};
  auto paths = saveAll(fx::sample2Body(self));
  for (const std::string& path : paths) EXPECT_TRUE(PngcheckPasses(path)) << path;
  // The page must lie in the same folder as the pictures, because the IMG tags name them without a
  // path.
  const std::string page = folder_ + "/index.html";
  {
    // The inner scope closes the stream, so the whole page is on disk before the browser opens it.
    std::ofstream out(page, std::ios::binary);
    out << "<HTML><HEAD><META CHARSET=\"UTF-8\">\r\n<STYLE TYPE=\"text/css\">\r\n<!--\r\n"
           "BODY {font-size: x-small}\r\nTABLE {font-size: x-small}\r\n-->\r\n</STYLE>\r\n</HEAD><BODY>\r\n"
        << text::utf16ToUtf8(renderer_->Html()) << "\r\n</BODY></HTML>\r\n";
  }
  BrowserView view = ShowInBrowser(browser, page, folder_);
  ASSERT_TRUE(view.ok);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Decoded picture = LibpngRgb(path);
    ASSERT_TRUE(picture.ok);
    EXPECT_TRUE(ContainsBlock(view.screenshot, picture));
  }
  // The browser writes its DOM out with lower-case names and adds the TBODY that the HTML leaves
  // out, so these searches differ in spelling from the renderer's text. Only the attribute order
  // is the same.
  EXPECT_NE(view.dom.find("<td rowspan=\"2\" colspan=\"2\" valign=\"middle\">"), std::string::npos) << view.dom;
  EXPECT_NE(view.dom.find("<td valign=\"top\"><table border=\"1\"><tbody><tr><td valign=\"top\">"), std::string::npos)
      << "a table nested in a cell";
  EXPECT_NE(view.dom.find("<td valign=\"bottom\">"), std::string::npos);
}

}  // namespace

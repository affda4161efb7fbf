// The JPEG loader against libjpeg's own decoder: fixtures are compressed here
// with libjpeg, and every decoded pixel must equal libjpeg's ISLOW decode.
#include <gtest/gtest.h>

#include <memory>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "pictures/bitmaploaders.h"
#include "pictures/jpegloader.h"
#include "pictures/memstream.h"

using namespace parvane::pictures;

namespace {

struct Fixture {
  int width, height, components;
  int hSampling, vSampling;  // of the first component; 2, 2 is 4:2:0
  bool progressive;
};

// Compresses a made-up pattern at quality 80. The standard error manager ends the process on
// failure, so there is no error path and callers must pass sizes and sampling factors that libjpeg
// accepts.
std::string compressFixture(const Fixture& f) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null pointer and a zero size libjpeg allocates the buffer itself and grows it as
  // needed; out and size are final only after jpeg_finish_compress.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(f.width);
  c.image_height = static_cast<JDIMENSION>(f.height);
  c.input_components = f.components;
  c.in_color_space = f.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Needs in_color_space to be set already and overwrites the sampling factors and scan settings,
  // so the calls that change those have to follow it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 80, TRUE);
  c.comp_info[0].h_samp_factor = f.hSampling;
  c.comp_info[0].v_samp_factor = f.vSampling;
  if (f.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(f.width) * f.components);
  while (c.next_scanline < c.image_height) {
    const unsigned y = c.next_scanline;
    // Slopes that differ per channel plus a product term keep the picture from being flat: x = 10,
    // y = 4, k = 0 gives 30 + 20 + 40 % 37 = 53. Sums past 255 wrap around, which adds hard edges.
    for (int x = 0; x < f.width; ++x)
      for (int k = 0; k < f.components; ++k)
        row[static_cast<size_t>(x) * f.components + k] = static_cast<unsigned char>((x * (3 + k) + y * (5 - k) + (x * y) % 37) & 0xFF);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  // Copied before the free: destroying the compressor does not release the memory destination's
  // buffer, which belongs to the caller.
  std::string data(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return data;
}

// pub has to stay the first member: libjpeg hands its handlers a jpeg_error_mgr pointer, and
// error_exit casts it back to the whole struct to reach the jump buffer.
struct JumpingErrors {
  jpeg_error_mgr pub;
  std::jmp_buf back;
};

// libjpeg's own decode: ISLOW, fancy upsampling, RGB or gray rows. Returns the
// error code libjpeg reports, 0 on success.
int referenceDecode(const std::string& data, std::vector<unsigned char>& pixels, int& components, bool& gray) {
  jpeg_decompress_struct d;
  JumpingErrors errors;
  d.err = jpeg_std_error(&errors.pub);
  // error_exit must not return to libjpeg, so it jumps to the setjmp below. Warnings do not come
  // this way: a file that only causes warnings still decodes with result 0.
  errors.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JumpingErrors*>(c->err)->back, 1); };
  errors.pub.output_message = [](j_common_ptr) {};
  jpeg_create_decompress(&d);
  // Reached again with a non-zero value when a later libjpeg call fails. The code is read first,
  // then the decompressor released; the locals here are plain data, so the jump skips no
  // destructor.
  if (setjmp(errors.back)) {
    const int code = errors.pub.msg_code;
    jpeg_destroy_decompress(&d);
    return code;
  }
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&d, TRUE);
  // jpeg_read_header fills in default decoding parameters, so the choices of DCT and output colour
  // space must come after it and before jpeg_start_decompress, which fixes the output size used
  // below.
  d.dct_method = JDCT_ISLOW;
  gray = d.jpeg_color_space == JCS_GRAYSCALE;
  d.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&d);
  components = d.output_components;
  pixels.resize(static_cast<size_t>(d.output_width) * d.output_height * components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW p = pixels.data() + static_cast<size_t>(d.output_scanline) * d.output_width * components;
    jpeg_read_scanlines(&d, &p, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return 0;
}

// Returns a stream positioned at the JPEG data, behind prefix filler bytes. A non-zero prefix lets
// a test tell a restored position from one simply rewound to 0.
std::unique_ptr<TMemStream> streamOf(const std::string& bytes, int prefix = 0) {
  auto s = std::make_unique<TMemStream>();
  s->Write(std::string(static_cast<size_t>(prefix), 'p').data(), prefix);
  s->Write(bytes.data(), static_cast<int>(bytes.size()));
  s->Seek(prefix);
  return s;
}

}  // namespace

// Sizes such as 33x17 and 37x29 are no multiples of the 8 or 16 pixel blocks, so the partly filled
// blocks at the right and bottom edges are compared too; 16x8 covers whole blocks.
TEST(JpegLoader, DecodesExactlyAsLibjpeg) {
  const struct {
    const char* name;
    Fixture fixture;
  } cases[] = {
      {"gray", {33, 17, 1, 1, 1, false}},
      {"colour 4:2:0", {37, 29, 3, 2, 2, false}},
      {"colour 4:4:4", {16, 8, 3, 1, 1, false}},
      {"progressive colour 4:2:0", {41, 23, 3, 2, 2, true}},
      {"progressive gray", {9, 31, 1, 1, 1, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = compressFixture(c.fixture);
    std::vector<unsigned char> expected;
    int components = 0;
    bool gray = false;
    ASSERT_EQ(referenceDecode(data, expected, components, gray), 0);

    auto stream = streamOf(data);
    TLinearBitmap bitmap;
    bitmap.LoadFromBaseStream(*stream, "jpg");
    ASSERT_EQ(bitmap.Width(), c.fixture.width);
    ASSERT_EQ(bitmap.Height(), c.fixture.height);
    // Read back from the shared loader, so this holds only if the registry used the same object
    // for "jpg"; its size fields describe the latest load.
    EXPECT_EQ(JPEGLoader().FullWidth, c.fixture.width);
    EXPECT_EQ(JPEGLoader().FullHeight, c.fixture.height);
    EXPECT_EQ(stream->GetPosition(), static_cast<std::int64_t>(data.size()));
    if (gray) {
      ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
      EXPECT_EQ(std::memcmp(bitmap.Palette(), GrayPalette().data(), 768), 0);
      EXPECT_EQ(std::memcmp(bitmap.Map(), expected.data(), expected.size()), 0);
    } else {
      ASSERT_EQ(bitmap.PixelFormat(), pf24bit);
      // The bitmap stores blue, green, red where libjpeg gives red, green, blue. Comparing the
      // whole map at once also requires rows without padding: 37 pixels take 111 bytes, not 112.
      std::vector<unsigned char> swapped(expected.size());
      for (size_t i = 0; i < expected.size(); i += 3) {
        swapped[i] = expected[i + 2];
        swapped[i + 1] = expected[i + 1];
        swapped[i + 2] = expected[i];
      }
      EXPECT_EQ(std::memcmp(bitmap.Map(), swapped.data(), swapped.size()), 0);
    }
  }
}

TEST(JpegLoader, LibjpegErrorsBecomeJpegErrorWithTheMessageCode) {
  const std::string good = compressFixture({8, 8, 3, 2, 2, false});
  std::string badFrame = good;
  // The frame header's precision byte (after SOF0's marker and length) set to 0.
  const size_t sof = badFrame.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  badFrame[sof + 4] = 0;
  const std::string cases[] = {"not a picture at all", good.substr(0, 2), badFrame};
  for (const std::string& data : cases) {
    std::vector<unsigned char> ignored;
    int components;
    bool gray;
    const int code = referenceDecode(data, ignored, components, gray);
    ASSERT_NE(code, 0);
    auto stream = streamOf(data, 5);
    TLinearBitmap bitmap;
    try {
      JPEGLoader().LoadFromStream(*stream, "JPG", bitmap);
      ADD_FAILURE() << "no error";
    } catch (const EJPEG& e) {
      EXPECT_EQ(e.message(), "JPEG \x83\x47\x83\x89\x81\x5B #" + std::to_string(code));
    }
    EXPECT_EQ(stream->GetPosition(), 5) << "a failed load leaves the stream where it was";
  }
}

// The file with its first scan repeated: libjpeg only warns about the bogus
// progression and decodes every copy.
std::string repeatFirstScan(const std::string& data, int copies) {
  const size_t sos = data.find("\xFF\xDA");
  size_t next = sos + 2;
  // A scan runs until an 0xFF followed by neither 0x00, which marks a stuffed data byte, nor 0xD0
  // to 0xD7, the restart markers. data must hold another marker after the scan, as a complete file
  // does.
  while (!(static_cast<unsigned char>(data[next]) == 0xFF && data[next + 1] != 0 &&
           (static_cast<unsigned char>(data[next + 1]) < 0xD0 || static_cast<unsigned char>(data[next + 1]) > 0xD7)))
    ++next;
  std::string out = data.substr(0, sos);
  // copies counts the original too, so 1 gives the file back unchanged. The repeats sit before the
  // next marker, so they use the Huffman tables already in force.
  for (int i = 0; i < copies; ++i) out += data.substr(sos, next - sos);
  return out + data.substr(next);
}

TEST(JpegLoader, FilesWithEndlessScansAreRefused) {
  const std::string progressive = compressFixture({16, 16, 3, 2, 2, true});
  // A few repeated scans: decoded as libjpeg decodes them.
  const std::string few = repeatFirstScan(progressive, 10);
  std::vector<unsigned char> expected;
  int components;
  bool gray;
  ASSERT_EQ(referenceDecode(few, expected, components, gray), 0);
  auto fine = streamOf(few);
  TLinearBitmap bitmap;
  JPEGLoader().LoadFromStream(*fine, "JPG", bitmap);
  EXPECT_EQ(bitmap.ScanLine(5)[7 * 3], expected[(5 * 16 + 7) * 3 + 2]);
  // Hundreds of them: refused before they are all decoded.
  auto endless = streamOf(repeatFirstScan(progressive, 600), 3);
  try {
    JPEGLoader().LoadFromStream(*endless, "JPG", bitmap);
    ADD_FAILURE() << "no error";
  } catch (const EJPEG& e) {
    // libjpeg treats this code as a warning, so the refusal is the loader's own; the reference
    // decoder is not asked about this file.
    EXPECT_EQ(e.message(), "JPEG \x83\x47\x83\x89\x81\x5B #" + std::to_string(JWRN_BOGUS_PROGRESSION));
  }
  EXPECT_EQ(endless->GetPosition(), 3);
}

TEST(JpegLoader, RefusesPicturesBeyondThePixelBudget) {
  const std::string data = compressFixture({20, 10, 1, 1, 1, false});
  TJPEGLoader loader;
  // One less than the 20 * 10 = 200 pixels of the picture. A loader of its own keeps this budget
  // away from the shared one.
  loader.PixelBudget = 199;
  auto stream = streamOf(data);
  TLinearBitmap bitmap;
  EXPECT_THROW(loader.LoadFromStream(*stream, "JPG", bitmap), ELinearBitmap);
  EXPECT_EQ(stream->GetPosition(), 0);
}

TEST(JpegLoader, SavingWritesWhatLibjpegReadsAndBisectsForTheTargetSize) {
  const std::string source = compressFixture({64, 48, 3, 2, 2, false});
  auto in = streamOf(source);
  TLinearBitmap picture;
  picture.LoadFromBaseStream(*in, "jpg");

  auto save = [&](TJPEGLoader& loader, const TLinearBitmap& bitmap) {
    TMemStream out;
    loader.SaveToStream(out, "JPG", const_cast<TLinearBitmap&>(bitmap));
    return std::string(out.View());
  };
  TJPEGLoader plain;
  const std::string atDefault = save(plain, picture);
  TJPEGLoader lowest;
  lowest.Quality = 1;
  const std::string atLowest = save(lowest, picture);
  ASSERT_LT(atLowest.size(), atDefault.size());

  // A target between the two: the file fits and is larger than at quality 1.
  TJPEGLoader sized;
  sized.TargetSize = static_cast<int>((atLowest.size() + atDefault.size()) / 2);
  const std::string fitted = save(sized, picture);
  EXPECT_LE(fitted.size(), static_cast<size_t>(sized.TargetSize));
  EXPECT_GT(fitted.size(), atLowest.size());
  // The quality found by the search is not written back to the loader.
  EXPECT_EQ(sized.Quality, TJPEGLoader::kDefaultQuality);
  // A target the first try meets: compressed once at the default quality.
  TJPEGLoader roomy;
  roomy.TargetSize = 1 << 30;
  EXPECT_EQ(save(roomy, picture), atDefault);

  std::vector<unsigned char> decoded;
  int components;
  bool gray;
  ASSERT_EQ(referenceDecode(fitted, decoded, components, gray), 0);
  EXPECT_EQ(components, 3);
  EXPECT_EQ(decoded.size(), 64u * 48u * 3u);

  // A gray picture is written as a one-component JPEG.
  ConvertToGrayscale(picture);
  ASSERT_EQ(referenceDecode(save(plain, picture), decoded, components, gray), 0);
  EXPECT_TRUE(gray);
  EXPECT_EQ(components, 1);

  TLinearBitmap gray16;
  gray16.New(2, 2, pf16bit);
  EXPECT_THROW(save(plain, gray16), ELinearBitmap);
}

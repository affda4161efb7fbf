#include "pictures/jpegloader.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

namespace parvane::pictures {

namespace {

// libjpeg reports a fatal error through error_exit, which must not return.
// A C++ exception thrown there would unwind through libjpeg's C frames, so
// error_exit jumps back to the frame that called into libjpeg instead, and
// that frame raises once libjpeg's frames are gone. The jumping frames hold
// only trivially destructible locals.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf back;
};

void errorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->back, 1); }
// Warnings about damaged data are not shown: the picture is decoded as far as it goes.
void outputMessage(j_common_ptr) {}

[[noreturn]] void raiseJPEGError(int code) {
  std::u16string text = u"JPEG エラー #";
  for (char c : std::to_string(code)) text += static_cast<char16_t>(c);
  throw EJPEG(text);
}

// Keeps libjpeg's own allocations within a bound, beside the pixel budget.
constexpr long kLibraryMemory = 512L << 20;

// libjpeg decodes any number of scans, even ones that repeat what earlier
// scans gave, and each scan walks every block of the picture: a thousand
// repeated scans of 95 bytes each keep it busy for over a minute on a
// 64-megapixel picture. Real progressive files have about ten scans.
constexpr int kScanLimit = 100;

void limitScans(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kScanLimit) {
    cinfo->err->msg_code = JWRN_BOGUS_PROGRESSION;
    (*cinfo->err->error_exit)(cinfo);
  }
}

class Decompressor {
 public:
  Decompressor() {
    cinfo_.err = jpeg_std_error(&errors_.pub);
    errors_.pub.error_exit = errorExit;
    errors_.pub.output_message = outputMessage;
    jpeg_create_decompress(&cinfo_);
    cinfo_.mem->max_memory_to_use = kLibraryMemory;
    progress_.progress_monitor = limitScans;
    cinfo_.progress = &progress_;
  }
  ~Decompressor() { jpeg_destroy_decompress(&cinfo_); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  jpeg_decompress_struct& info() { return cinfo_; }
  int errorCode() const { return errors_.pub.msg_code; }

  // Each returns false after a libjpeg error.
  bool readHeader(const std::uint8_t* data, std::size_t size) {
    if (setjmp(errors_.back)) return false;
    jpeg_mem_src(&cinfo_, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo_, TRUE);
    return true;
  }
  bool start() {
    if (setjmp(errors_.back)) return false;
    jpeg_start_decompress(&cinfo_);
    return true;
  }
  bool readRows(TLinearBitmap& bitmap) {
    if (setjmp(errors_.back)) return false;
    while (cinfo_.output_scanline < cinfo_.output_height) {
      JSAMPROW row = bitmap.ScanLine(static_cast<int>(cinfo_.output_scanline));
      jpeg_read_scanlines(&cinfo_, &row, 1);
    }
    jpeg_finish_decompress(&cinfo_);
    return true;
  }

 private:
  ErrorManager errors_;
  jpeg_progress_mgr progress_{};
  jpeg_decompress_struct cinfo_;
};

class Compressor {
 public:
  Compressor() {
    cinfo_.err = jpeg_std_error(&errors_.pub);
    errors_.pub.error_exit = errorExit;
    errors_.pub.output_message = outputMessage;
    jpeg_create_compress(&cinfo_);
  }
  ~Compressor() {
    jpeg_destroy_compress(&cinfo_);
    std::free(out_);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  int errorCode() const { return errors_.pub.msg_code; }
  const std::uint8_t* data() const { return out_; }
  std::size_t size() const { return outSize_; }

  // rows: height rows of width x components bytes (RGB or gray).
  bool run(const std::uint8_t* rows, int width, int height, bool gray, int quality) {
    if (setjmp(errors_.back)) return false;
    jpeg_mem_dest(&cinfo_, &out_, &outSize_);
    cinfo_.image_width = static_cast<JDIMENSION>(width);
    cinfo_.image_height = static_cast<JDIMENSION>(height);
    cinfo_.input_components = gray ? 1 : 3;
    cinfo_.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_quality(&cinfo_, quality, TRUE);
    jpeg_start_compress(&cinfo_, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * cinfo_.input_components;
    while (cinfo_.next_scanline < cinfo_.image_height) {
      JSAMPROW row = const_cast<std::uint8_t*>(rows + stride * cinfo_.next_scanline);
      jpeg_write_scanlines(&cinfo_, &row, 1);
    }
    jpeg_finish_compress(&cinfo_);
    return true;
  }

 private:
  ErrorManager errors_;
  jpeg_compress_struct cinfo_;
  unsigned char* out_ = nullptr;
  unsigned long outSize_ = 0;
};

}  // namespace

void TJPEGLoader::LoadFromStream(TBaseStream& stream, const std::string&, TLinearBitmap& bitmap) {
  auto* seekable = dynamic_cast<TSeekableStream*>(&stream);
  const std::int64_t start = seekable ? seekable->GetPosition() : 0;
  std::vector<std::uint8_t> data;
  try {
    data.resize(static_cast<std::size_t>(std::max<std::int64_t>(stream.Available(), 0)));
    const bool wasExact = stream.ExactTransfer;
    stream.SetExactTransfer(false);
    data.resize(static_cast<std::size_t>(std::max(stream.Read(data.data(), static_cast<int>(data.size())), 0)));
    stream.SetExactTransfer(wasExact);

    Decompressor jpeg;
    jpeg_decompress_struct& info = jpeg.info();
    if (!jpeg.readHeader(data.data(), data.size())) raiseJPEGError(jpeg.errorCode());
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    FullWidth = static_cast<int>(info.image_width);
    FullHeight = static_cast<int>(info.image_height);
    unsigned scale = 1;
    while (scale < 8 && FullWidth / static_cast<int>(2 * scale) >= MinWidth &&
           FullHeight / static_cast<int>(2 * scale) >= MinHeight)
      scale *= 2;
    info.scale_num = 1;
    info.scale_denom = scale;
    const bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
    info.out_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_calc_output_dimensions(&info);
    if (std::int64_t{info.output_width} * info.output_height > PixelBudget)
      throw ELinearBitmap(std::string("Invalid bitmap size"));
    if (!jpeg.start()) raiseJPEGError(jpeg.errorCode());
    TLinearBitmap picture;
    picture.New(static_cast<int>(info.output_width), static_cast<int>(info.output_height), gray ? pf8bit : pf24bit);
    if (gray) std::copy(GrayPalette().begin(), GrayPalette().end(), picture.Palette());
    if (!jpeg.readRows(picture)) raiseJPEGError(jpeg.errorCode());
    if (!picture.Present()) throw ELinearBitmap(std::string("Error in bitmap data"));
    if (seekable) seekable->Seek(start + static_cast<std::int64_t>(data.size() - info.src->bytes_in_buffer));
    bitmap.TakeOver(picture);
  } catch (...) {
    if (seekable) seekable->Seek(start);
    throw;
  }
}

std::vector<std::uint8_t> TJPEGLoader::compress(const TLinearBitmap& bitmap, bool gray, int quality) const {
  const int width = bitmap.Width(), height = bitmap.Height();
  const std::uint8_t* palette = bitmap.Palette();
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * height * (gray ? 1 : 3));
  std::uint8_t* out = rows.data();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      // Blue, green, red of the pixel, through the palette for pf8bit.
      const std::uint8_t* bgr = bitmap.PixelFormat() == pf8bit ? palette + 3 * in[x] : in + 3 * x;
      if (gray) {
        *out++ = bgr[0];
      } else {
        *out++ = bgr[2];
        *out++ = bgr[1];
        *out++ = bgr[0];
      }
    }
  }
  Compressor jpeg;
  if (!jpeg.run(rows.data(), width, height, gray, quality)) raiseJPEGError(jpeg.errorCode());
  return {jpeg.data(), jpeg.data() + jpeg.size()};
}

void TJPEGLoader::SaveToStream(TBaseStream& stream, const std::string&, TLinearBitmap& bitmap) {
  if (!bitmap.Present() || (bitmap.PixelFormat() != pf8bit && bitmap.PixelFormat() != pf24bit))
    throw ELinearBitmap(std::string("Unsupported pixel format"));
  const bool gray = bitmap.IsGrayScale();
  std::vector<std::uint8_t> data;
  if (TargetSize <= 0) {
    data = compress(bitmap, gray, Quality > 0 ? Quality : kDefaultQuality);
  } else {
    // Bisection for the highest quality whose file fits TargetSize.
    if (Quality <= 0) Quality = kDefaultQuality;
    int q = Quality, lo = 1, hi = q + 1;
    for (;;) {
      data = compress(bitmap, gray, q);
      const int previous = q;
      const std::int64_t size = static_cast<std::int64_t>(data.size());
      if (size <= TargetSize) {
        if (size == TargetSize || q >= 100 || hi == q + 1) break;
        lo = q;
        q = (hi + lo) / 2;
      } else {
        if (q < 2) break;
        hi = q;
        q = (q + lo) / 2;
      }
      // Sizes need not grow with the quality; a quality tried again ends the search.
      if (q == previous) break;
    }
  }
  if (stream.Write(data.data(), static_cast<int>(data.size())) != static_cast<int>(data.size()))
    throw classlib::EWriteError(std::string(classlib::SWriteError));
}

TJPEGLoader& JPEGLoader() {
  static TJPEGLoader loader;
  return loader;
}

}  // namespace parvane::pictures

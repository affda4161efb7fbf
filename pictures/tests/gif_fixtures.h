/*
 * Produces GIF bytes in two ways and decodes them in one. Builder appends parts in the order its
 * methods are called and checks nothing, so a test can make a malformed file with odd values or a
 * strange order; its pixel data comes from literalLzw, which packs codes through CodeWriter.
 * giflibEncode and giflibDecode go through giflib callbacks that hold a pointer to the string or
 * source, so that object must stay in place until the handle is closed.
 */
#pragma once
// A test-side GIF writer: hand-built files, including broken ones, and files
// written by giflib, the independent encoder and decoder the reader is judged by.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace giftest {

// Packs codes least significant bit first into data sub-blocks.
class CodeWriter {
 public:
  void put(int code, int width) {
    // At most 7 bits are left from the call before, and the new code lands just above them: with
    // width 3, codes 4 and 1 give 4 | 1 << 3 = 12.
    acc_ |= static_cast<uint64_t>(code) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      bytes_.push_back(static_cast<char>(acc_ & 0xFF));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  // The packed codes as sub-blocks (without the terminator).
  std::string subBlocks() {
    // A partly filled last byte goes out with zero high bits, so this belongs after the last put:
    // a later code would start on a fresh byte.
    if (bits_ > 0) {
      bytes_.push_back(static_cast<char>(acc_ & 0xFF));
      acc_ = 0;
      bits_ = 0;
    }
    std::string out;
    // A sub-block's length has to fit in one byte: 300 packed bytes become blocks of 255 and 45,
    // each after its count.
    for (size_t i = 0; i < bytes_.size(); i += 255) {
      size_t n = std::min<size_t>(255, bytes_.size() - i);
      out.push_back(static_cast<char>(n));
      out += bytes_.substr(i, n);
    }
    return out;
  }

 private:
  std::string bytes_;
  uint64_t acc_ = 0;
  int bits_ = 0;
};

// The pixels as literal codes only, with a clear code often enough that the
// code width never grows: valid LZW that any decoder must read.
inline std::string literalLzw(const std::vector<uint8_t>& pixels, int codeSize, bool withEnd = true) {
  // codeSize must be at least 2 and the pixels below clear. After a clear code the first literal
  // adds no table entry and each later one adds one, from clear + 2 up. With codeSize 2, two
  // literals add entry 6 and leave 7 free, which still fits 3 bits; a third would widen the codes,
  // hence the reset after clear - 2.
  const int clear = 1 << codeSize, width = codeSize + 1;
  CodeWriter w;
  int sinceClear = 0;
  for (uint8_t p : pixels) {
    if (sinceClear == 0) w.put(clear, width);
    w.put(p, width);
    if (++sinceClear == clear - 2) sinceClear = 0;
  }
  if (withEnd) w.put(clear + 1, width);
  return w.subBlocks();
}

// Low byte first, as GIF stores its numbers: 300 gives 0x2C 0x01.
inline std::string le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

struct Builder {
  std::string out;

  Builder& header(int w, int h, int globalBits = 0, const char* sig = "GIF89a") {
    out += sig;
    out += le16(w) + le16(h);
    // The low three bits hold the table's bit count less one: globalBits 2 gives 0x81 and four
    // colours, the last being (30, 60, 90).
    out.push_back(static_cast<char>(globalBits ? 0x80 | (globalBits - 1) : 0));
    out += std::string(2, '\0');
    for (int i = 0; i < (globalBits ? 1 << globalBits : 0); ++i) {
      out.push_back(static_cast<char>(i * 10));
      out.push_back(static_cast<char>(i * 20));
      out.push_back(static_cast<char>(i * 30));
    }
    return *this;
  }
  Builder& control(bool transparent, int index) {
    out += "\x21\xF9\x04";
    out.push_back(transparent ? 1 : 0);
    out += le16(0);
    out.push_back(static_cast<char>(index));
    out.push_back('\0');
    return *this;
  }
  Builder& descriptor(int l, int t, int w, int h, int localBits = 0, bool interlaced = false) {
    out.push_back(',');
    out += le16(l) + le16(t) + le16(w) + le16(h);
    // Interlacing only sets the flag here; the caller has to pass the pixels in pass order.
    out.push_back(static_cast<char>((localBits ? 0x80 | (localBits - 1) : 0) | (interlaced ? 0x40 : 0)));
    for (int i = 0; i < (localBits ? 1 << localBits : 0); ++i) out += std::string{char(200), char(i), char(100)};
    return *this;
  }
  // A sizeByte that is not negative replaces just the announced code size. The codes are still
  // packed for codeSize, so the two can be made to disagree.
  Builder& image(const std::vector<uint8_t>& pixels, int codeSize = 8, int sizeByte = -1) {
    out.push_back(static_cast<char>(sizeByte < 0 ? codeSize : sizeByte));
    out += literalLzw(pixels, codeSize);
    out.push_back('\0');
    return *this;
  }
  Builder& raw(const std::string& bytes) {
    out += bytes;
    return *this;
  }
  Builder& trailer() {
    out.push_back(';');
    return *this;
  }
};

// giflib's view of frame 0: size, colour table, pixels (de-interlaced).
struct GiflibFrame {
  int screenWidth = 0, screenHeight = 0;
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<GifColorType> colors;
  std::vector<uint8_t> pixels;
};

// giflib reading a file held in memory; the source must outlive the handle.
class GiflibMemorySource {
 public:
  explicit GiflibMemorySource(const std::string& data) : data_(data) {}
  // Null when giflib refuses the header.
  GifFileType* open() {
    int err = 0;
    return DGifOpen(this, &GiflibMemorySource::read, &err);
  }

 private:
  static int read(GifFileType* f, GifByteType* buf, int n) {
    auto* s = static_cast<GiflibMemorySource*>(f->UserData);
    // At the end of the data this is 0, and giflib takes a short count as a read error.
    const int take = static_cast<int>(std::min<size_t>(n, s->data_.size() - s->pos_));
    std::copy_n(s->data_.data() + s->pos_, take, buf);
    s->pos_ += take;
    return take;
  }
  const std::string& data_;
  size_t pos_ = 0;
};

inline bool giflibDecode(const std::string& data, GiflibFrame& out) {
  GiflibMemorySource source(data);
  GifFileType* gif = source.open();
  if (!gif) return false;
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  if (ok) {
    const SavedImage& im = gif->SavedImages[0];
    out.screenWidth = gif->SWidth;
    out.screenHeight = gif->SHeight;
    out.left = im.ImageDesc.Left;
    out.top = im.ImageDesc.Top;
    out.width = im.ImageDesc.Width;
    out.height = im.ImageDesc.Height;
    // A frame's own table wins over the global one; with neither, out.colors is left as it was.
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    if (map) out.colors.assign(map->Colors, map->Colors + map->ColorCount);
    out.pixels.assign(im.RasterBits, im.RasterBits + static_cast<size_t>(out.width) * out.height);
  }
  int err = 0;
  // Closing frees the saved images and tables, so the copies above have to come first.
  DGifCloseFile(gif, &err);
  return ok;
}

// giflib writing into `out`.
inline GifFileType* giflibOpenWriter(std::string& out) {
  auto writer = [](GifFileType* f, const GifByteType* buf, int n) -> int {
    static_cast<std::string*>(f->UserData)->append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    return n;
  };
  int err = 0;
  GifFileType* gif = EGifOpen(&out, writer, &err);
  if (!gif) throw std::runtime_error("EGifOpen");
  return gif;
}

// A GIF written by giflib's encoder (real LZW), optionally interlaced.
inline std::string giflibEncode(int w, int h, const std::vector<uint8_t>& pixels, int colorBits,
                                bool interlaced, int left = 0, int top = 0, int screenW = 0, int screenH = 0) {
  std::string out;
  GifFileType* gif = giflibOpenWriter(out);
  ColorMapObject* map = GifMakeMapObject(1 << colorBits, nullptr);
  for (int i = 0; i < (1 << colorBits); ++i) {
    map->Colors[i] = {static_cast<GifByteType>(i * 7), static_cast<GifByteType>(255 - i), static_cast<GifByteType>(i * 3)};
  }
  EGifPutScreenDesc(gif, screenW ? screenW : w, screenH ? screenH : h, colorBits, 0, map);
  EGifPutImageDesc(gif, left, top, w, h, interlaced, nullptr);
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  auto putRow = [&](int y) {
    std::copy_n(pixels.data() + static_cast<size_t>(y) * w, w, line.data());
    EGifPutLine(gif, line.data(), w);
  };
  if (interlaced) {
    // giflib writes rows in the order it gets them, so the passes are made here: for h = 10 they
    // send rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
    const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
      for (int y = starts[p]; y < h; y += steps[p]) putRow(y);
  } else {
    for (int y = 0; y < h; ++y) putRow(y);
  }
  int err = 0;
  // Closing writes the trailer, so out is a whole file only after this.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

}  // namespace giftest

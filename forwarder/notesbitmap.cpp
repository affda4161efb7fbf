#include "forwarder/notesbitmap.h"

#include <algorithm>
#include <array>

#include "platform/classlib/bitmap.h"

namespace parvane::forwarder {

void TNBitmap::WriteToFile(const std::string& fileName) const {
  classlib::TFileStream file(fileName, classlib::fmCreate);
  WriteToStream(file);
}

std::string TNBitmapIMG::Extension() const {
  switch (ImageType) {
    case 1:
      return ".gif";
    case 2:
      return ".jpg";
    case 3:
      return ".bmp";
    default:
      return ".dat";
  }
}

void TNBitmapIMG::WriteToStream(classlib::TStream& stream) const {
  for (const Segment& s : Segments) stream.WriteBuffer(s.Data.data(), std::min<std::size_t>(s.DataSize, s.Data.size()));
}

namespace {

[[noreturn]] void fail(const char* text) { throw ENotesBitmap(std::string(text)); }

// A 5-bit channel widened to 8 bits by repeating its high bits below it, so
// that full intensity stays full (31 -> 255).
constexpr std::uint8_t widen5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }

// Decodes the segments of a Notes bitmap into a 1-bit or 24-bit TBitmap.
//
// Each segment is a run of items; the control byte's top two bits choose a
// literal (b & 63 values), a pattern repeated (b & 63) * 255 + next times, a
// long run of one value ((b & 63) * 255 + next) or a short run (b & 63). A
// value is one monochrome byte (8 pixels) in 1-bit pictures, a colour-table
// index in 8-bit ones, and a 16-bit 5-5-5 colour stored as the two bytes
// v / 255 and v % 255 otherwise. Pixels fill rows left to right; the row
// carries on from one segment to the next while the column starts again at 0.
class SegmentDecoder {
 public:
  SegmentDecoder(const TNBitmapBMP& header, classlib::TBitmap& bitmap) : h_(header), bitmap_(bitmap) {
    mono_ = h_.BitsPerPixel == 1;
    indexed_ = !mono_ && h_.SamplesPerPixel == 1;
    colourCount_ = h_.ColorTable.size() / 3;
    patternCount_ = h_.PatternTable.size() / 24;
  }

  void Decode(const std::string& data, std::size_t size) {
    p_ = reinterpret_cast<const std::uint8_t*>(data.data());
    end_ = p_ + std::min(size, data.size());
    column_ = 0;
    line_ = nullptr;
    while (p_ < end_) {
      std::uint8_t b = *p_++;
      unsigned count = b & 63;
      switch (b >> 6) {
        case 0:
          for (unsigned i = 0; i < count; ++i) putValue(readValue());
          break;
        case 1: {
          count = count * 255 + readByte();
          putPattern(readByte(), count);
          break;
        }
        case 2: {
          count = count * 255 + readByte();
          Value v = readValue();
          for (unsigned i = 0; i < count; ++i) putValue(v);
          break;
        }
        default: {
          // In a 1-bit picture a short run repeats a monochrome byte like
          // every other item does.
          Value v = readValue();
          for (unsigned i = 0; i < count; ++i) putValue(v);
          break;
        }
      }
    }
  }

 private:
  // A monochrome byte, or a colour as blue, green, red.
  struct Value {
    std::uint8_t mono = 0;
    std::array<std::uint8_t, 3> bgr{};
  };

  std::uint8_t readByte() {
    if (p_ == end_) fail("Notes bitmap item cut at the end of a segment");
    return *p_++;
  }

  Value colourAt(unsigned index) const {
    if (index >= colourCount_) fail("Notes bitmap colour index out of range");
    const auto* rgb = reinterpret_cast<const std::uint8_t*>(h_.ColorTable.data()) + index * 3;
    return Value{0, {rgb[2], rgb[1], rgb[0]}};
  }

  Value readValue() {
    if (mono_) return Value{readByte(), {}};
    if (indexed_) return colourAt(readByte());
    unsigned first = readByte();
    unsigned v = first * 255 + readByte();
    return Value{0, {widen5(v & 31), widen5((v >> 5) & 31), widen5((v >> 10) & 31)}};
  }

  void putPattern(unsigned index, unsigned count) {
    if (mono_) fail("Notes bitmap pattern in a 1-bit picture");
    if (index >= patternCount_) fail("Notes bitmap pattern index out of range");
    const auto* pattern = reinterpret_cast<const std::uint8_t*>(h_.PatternTable.data()) + index * 24;
    std::array<Value, 8> pixels;
    for (unsigned k = 0; k < 8; ++k) {
      if (h_.BitsPerPixel > 8) {
        const std::uint8_t* rgb = pattern + k * 3;
        pixels[k] = Value{0, {rgb[2], rgb[1], rgb[0]}};
      } else {
        pixels[k] = colourAt(pattern[k]);
      }
    }
    for (unsigned i = 0; i < count; ++i)
      for (const Value& v : pixels) putValue(v);
  }

  void putValue(const Value& v) {
    // ScanLine raises for a row beyond the picture; the row is fetched only
    // when a pixel goes into it, so an exactly filled picture succeeds.
    if (line_ == nullptr) line_ = bitmap_.ScanLine(row_);
    if (mono_) {
      line_[column_] = v.mono;
      if (++column_ * 8 >= h_.Width) nextRow();
    } else {
      std::uint8_t* px = line_ + column_ * 3;
      px[0] = v.bgr[0];
      px[1] = v.bgr[1];
      px[2] = v.bgr[2];
      if (++column_ == h_.Width) nextRow();
    }
  }

  void nextRow() {
    column_ = 0;
    ++row_;
    line_ = nullptr;
  }

  const TNBitmapBMP& h_;
  classlib::TBitmap& bitmap_;
  bool mono_ = false, indexed_ = false;
  std::size_t colourCount_ = 0, patternCount_ = 0;
  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  int row_ = 0;
  unsigned column_ = 0;
  std::uint8_t* line_ = nullptr;
};

}  // namespace

void TNBitmapBMP::WriteToStream(classlib::TStream& stream) const {
  if (Width == 0 || Height == 0) fail("Notes bitmap without pixels");
  if (std::uint64_t{Width} * Height > kMaxPixels) fail("Notes bitmap too large");
  classlib::TBitmap bitmap;
  bitmap.SetPixelFormat(BitsPerPixel == 1 ? classlib::pf1bit : classlib::pf24bit);
  bitmap.SetSize(Width, Height);
  SegmentDecoder decoder(*this, bitmap);
  for (const Segment& s : Segments) decoder.Decode(s.Data, s.DataSize);
  bitmap.SaveToStream(stream);
}

}  // namespace parvane::forwarder

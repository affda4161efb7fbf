#pragma once
// The BMP format handler. The class library's TBitmap reads the common BMP
// files; what it refuses (run-length compressed data, bitmaps without a file
// header, colour tables of 3-byte entries under a long header) and every
// 32-bit file are parsed by LoadDIB into a TUniDIB instead.
#include <array>
#include <cstdint>
#include <vector>

#include "pictures/bitmaploaders.h"
#include "platform/classlib/bitmap.h"

namespace parvane::pictures {

// A device-independent bitmap in memory: rows bottom-up, each padded to a
// multiple of 4 bytes, with the pixel routines of its bit count.
class TUniDIB {
 public:
  // The bit count becomes the smallest of 1, 4, 8, 16, 24, 32 not below the
  // one asked for (32 above 24). A width below 1 becomes 1, a height of 0
  // becomes 1, a negative height means top-down rows. layout chooses among
  // the 16-bit layouts; only 0 (15-bit) is offered. Raises ELinearBitmap
  // "Invalid bitmap size" beyond pixelBudget pixels.
  TUniDIB(int width, int layout, int bitCount, int height, std::int64_t pixelBudget);

  int Width() const { return width_; }
  int Height() const { return height_; }  // |height|
  bool TopDown() const { return topDown_; }
  int BitCount() const { return bitCount_; }
  int ColorCount() const { return colorCount_; }
  int RowLength() const { return rowLength_; }
  std::int64_t ImageSize() const { return static_cast<std::int64_t>(bits_.size()); }
  // Row y of the memory, counted from the bottom for a bottom-up DIB.
  std::uint8_t* Row(int y) { return bits_.data() + static_cast<std::size_t>(y) * rowLength_; }

  // Pixel values as the bit count stores them (see the .cpp); coordinates are
  // memory rows. Writes outside the bitmap are dropped, reads give 0.
  void SetPixel(int x, int y, std::uint32_t value);
  std::uint32_t GetPixel(int x, int y) const;
  // The write cursor: PutNext stores at the cursor and moves it right.
  void SetCursor(int x, int y);
  void PutNext(std::uint32_t value);
  std::uint32_t ReadNext();

  // 2^bits entries given as red, green, blue, flag.
  void SetPalette(const std::vector<classlib::TPaletteEntry>& entries);
  const std::vector<classlib::TPaletteEntry>& Palette() const { return palette_; }

  // Draws the DIB onto a bitmap of the display's own format, which takes
  // the DIB's size.
  void Draw(classlib::TBitmap& target) const;

 private:
  int width_, height_, bitCount_, colorCount_, rowLength_;
  bool topDown_;
  std::vector<std::uint8_t> bits_;
  std::vector<classlib::TPaletteEntry> palette_;
  int cursorX_ = 0, cursorY_ = 0;
};

// LoadDIB's results.
enum TDIBResult : int {
  dibOk = 0,
  dibParseError = 1,
  dibNoBuffer = 2,
  dibReadError = 3,
  dibUnsupported = 5,
};

// Parses BMP data (a bitmap file or a bitmap without file header) at the
// stream position into dib. On any result but dibOk, dib is left empty.
TDIBResult LoadDIB(classlib::TStream& stream, std::unique_ptr<TUniDIB>& dib, std::int64_t pixelBudget);

// The class library's bitmap, reading through LoadDIB what the class library
// cannot read, and every 32-bit file.
class TVKBitmap : public classlib::TBitmap {
 public:
  std::string ClassName() const override { return "TVKBitmap"; }
  // Data that neither reader takes raises Exception "Unsupported file format"
  // with the stream position restored.
  void LoadFromStream(classlib::TStream& stream) override;

  std::int64_t PixelBudget = std::int64_t{1} << 26;
};

class TBMPLoader : public TBitmapLoader {
 public:
  bool CanLoad(const std::string& ext) override { return ext == "BMP"; }
  bool CanSave(const std::string& ext) override { return ext == "BMP"; }
  std::string GetLoadFilter() override { return "Windows bitmap (*.bmp)|*.bmp"; }
  // 1- and 4-bit pictures arrive as pf8bit, everything but pf8bit and pf24bit
  // as pf24bit. A failed load leaves the stream where it was.
  void LoadFromStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) override;
  void SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) override;

  // Pictures of more pixels are refused.
  std::int64_t PixelBudget = std::int64_t{1} << 26;
};

TBMPLoader& BMPLoader();

}  // namespace parvane::pictures

#pragma once
// The picture library's in-memory picture: rows of pixels one after the
// other without padding, row 0 at the top, in one of four layouts:
//   pf8bit  1 byte, an index into a 256-entry blue-green-red palette
//   pf16bit 2 bytes, a 16-bit gray sample, low byte first
//   pf24bit 3 bytes, blue, green, red
//   pf32bit 4 bytes, blue, green, red and a byte that conversions set to 0
// An empty bitmap has format pfCustom and no pixels.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/classlib/bitmap.h"
#include "platform/classlib/canvas.h"
#include "platform/classlib/picture.h"
#include "pictures/errors.h"

namespace parvane::pictures {

using classlib::TPixelFormat;
using classlib::pf8bit;
using classlib::pf16bit;
using classlib::pf24bit;
using classlib::pf32bit;
using classlib::pfCustom;

class TBaseStream;
class TBitmapLoader;

// 256 blue-green-red triples.
using TPaletteBytes = std::array<std::uint8_t, 768>;

// Entry i is (i, i, i).
const TPaletteBytes& GrayPalette();

// The gray level of a colour as the whole library computes it.
constexpr int GrayLevel(int red, int green, int blue) { return (2 * red + 3 * green + blue + 3) / 6; }

// The root of the library's objects that copy themselves. Assign asks the
// source to AssignTo this object; when neither side knows the other the
// class library's Exception "Cannot assign <source> to <destination>" is
// raised.
class TAssignObject : public classlib::TObject {
 public:
  virtual std::string ClassName() const { return "TAssignObject"; }
  virtual void Assign(const classlib::TObject& source);
  virtual void AssignTo(classlib::TObject& dest) const;
};

class TLinearBitmap : public TAssignObject {
 public:
  TLinearBitmap() = default;
  TLinearBitmap(const TLinearBitmap&) = delete;
  TLinearBitmap& operator=(const TLinearBitmap&) = delete;
  TLinearBitmap(TLinearBitmap&& source) noexcept { TakeOver(source); }
  TLinearBitmap& operator=(TLinearBitmap&& source) noexcept {
    TakeOver(source);
    return *this;
  }
  static std::unique_ptr<TLinearBitmap> CreateCopy(const classlib::TObject& source);

  std::string ClassName() const override { return "TLinearBitmap"; }

  int Width() const { return width_; }
  int Height() const { return height_; }
  TPixelFormat PixelFormat() const { return format_; }
  int BytesPerLine() const { return bytesPerLine_; }
  int PixelSize() const { return pixelSize_; }
  // BytesPerLine x Height; never above 2^31 - 1.
  int Size() const { return size_; }
  bool Present() const { return map_ != nullptr; }
  // Size + 1 bytes: the spare byte lets a 3-byte pixel be read as a word.
  std::uint8_t* Map() { return map_.get(); }
  const std::uint8_t* Map() const { return map_.get(); }
  // 768 bytes for pf8bit, null otherwise.
  std::uint8_t* Palette() { return palette_.get(); }
  const std::uint8_t* Palette() const { return palette_.get(); }

  // Gives the bitmap this size and format; the pixels are zero afterwards,
  // except that nothing happens when size and format are already these. A
  // pf8bit palette that exists is kept. Raises ELinearBitmap "Unsupported
  // pixel format" for other formats and "Invalid bitmap size" for sizes
  // below 1 or pictures of more than 2^31 - 1 bytes.
  void New(int width, int height, TPixelFormat format);
  void Clear();
  void Assign(const classlib::TObject& source) override;
  void AssignTo(classlib::TObject& dest) const override;

  void Fill(std::uint8_t value);
  // A TColor (0x00BBGGRR): 0 zeroes; pf24bit pixels get the colour; every
  // byte of the other formats its gray level.
  void FillColor(classlib::TColor color);
  std::uint8_t* ScanLine(int row) { return map_.get() + static_cast<std::size_t>(row) * bytesPerLine_; }
  const std::uint8_t* ScanLine(int row) const {
    return map_.get() + static_cast<std::size_t>(row) * bytesPerLine_;
  }
  bool IsGrayScale() const;
  // New size; the old pixels move right by columnOffset and down by
  // rowOffset (negative offsets drop pixels); new pixels get fillColor.
  void Resize(int width, int height, int columnOffset, int rowOffset, classlib::TColor fillColor);
  // Moves source's pixels and palette here, leaving source empty.
  void TakeOver(TLinearBitmap& source) noexcept;
  void CopyFromBitmap(const classlib::TBitmap& bitmap);
  void CopyToBitmap(classlib::TBitmap& bitmap) const;
  // Draws the bitmap stretched into rect: scaled smoothly with halftone,
  // by nearest pixel without.
  void DrawOnCanvas(classlib::TCanvas& canvas, const classlib::TRect& rect, bool halftone) const;

  // Loading and saving through the loader registered for the extension.
  TBitmapLoader& LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);
  void LoadFromBaseStream(TBaseStream& stream, const std::string& ext);
  // Reads from the stream's current position.
  void LoadFromStream(classlib::TStream& stream, const std::string& ext);
  void SaveToBaseStream(TBaseStream& stream, const std::string& ext);

 private:
  void copyFrom(const TLinearBitmap& source);

  int width_ = 0, height_ = 0;
  TPixelFormat format_ = pfCustom;
  int bytesPerLine_ = 0, pixelSize_ = 0, size_ = 0;
  std::unique_ptr<std::uint8_t[]> map_;
  std::unique_ptr<std::uint8_t[]> palette_;
};

// The text after the last ".", "\", "/" or ":" when that character is ".",
// upper-cased; otherwise empty.
std::string GetExtension(const std::string& fileName);

// In place, to pf8bit, pf24bit or pf32bit; any other target raises
// ELinearBitmap "Unsupported pixel format". pf8bit from colour is the fixed
// 3-3-2 palette; from pf16bit the samples' high bytes with GrayPalette.
void ConvertToPixelFormat(TLinearBitmap& bitmap, TPixelFormat format);
// In place to pf8bit with GrayPalette.
void ConvertToGrayscale(TLinearBitmap& bitmap);
void GrayscaleCopy(const TLinearBitmap& source, TLinearBitmap& dest);

// A palette whose entry k has red, green, blue from the third, second and
// first byte of triple k, flag byte 1.
classlib::HPALETTE MakePalette(const std::uint8_t* triples, int count);
// Up to count entries of a palette as blue-green-red triples; the rest of the
// 256 become black; a null palette gives GrayPalette.
void ReadPalette(const classlib::HPALETTE& palette, int count, std::uint8_t* triples);
// Entry i := i x 255 div (n - 1) in all three bytes (n at least 2).
void MakeGrayRamp(std::uint8_t* triples, int n);
// Exchanges the lowest and the third byte of a colour.
constexpr std::uint32_t SwapRedBlue(std::uint32_t color) {
  return (color & 0xFF00FF00u) | ((color & 0xFF) << 16) | ((color >> 16) & 0xFF);
}
// Byte k of every pf24bit pixel (k below min(count, 3)) from plane k, each
// plane Width x Height bytes; null planes (or the map itself) use a copy of
// the map.
void InterleavePlanes(TLinearBitmap& bitmap, const std::uint8_t* planes, int count);

}  // namespace parvane::pictures

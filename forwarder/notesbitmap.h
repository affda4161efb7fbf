#pragma once
// The picture data of one graphic of a rich text, as its records bring it:
// a picture kept in its own file format (GIF, JPEG, BMP) cut into segments,
// or a Notes bitmap (run-length coded rows with a colour and a pattern table),
// which is decoded into a Windows BMP file image.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/exception.h"
#include "platform/classlib/stream.h"

namespace parvane::forwarder {

// A Notes bitmap that cannot be decoded; fails that picture only.
using classlib::Exception;
PARVANE_DECLARE_EXCEPTION(ENotesBitmap, Exception);

class TNBitmap {
 public:
  virtual ~TNBitmap() = default;
  // With its dot: ".gif", ".jpg", ".bmp", ".dat".
  virtual std::string Extension() const = 0;
  virtual int SegmentCount() const = 0;
  // The picture as a file image of its Extension.
  virtual void WriteToStream(classlib::TStream& stream) const = 0;
  void WriteToFile(const std::string& fileName) const;
};

// A picture in its file format: image header and image segments.
class TNBitmapIMG : public TNBitmap {
 public:
  struct Segment {
    std::uint16_t DataSize = 0;  // the bytes of Data that belong to the picture
    std::string Data;
  };
  std::uint16_t ImageType = 0;  // 1 GIF, 2 JPEG, 3 BMP
  std::uint16_t Width = 0, Height = 0;
  std::uint32_t ImageDataSize = 0, SegCount = 0, Flags = 0, Reserved = 0;
  std::vector<Segment> Segments;

  std::string Extension() const override;
  int SegmentCount() const override { return static_cast<int>(Segments.size()); }
  // The first DataSize bytes of each segment, never more than it holds.
  void WriteToStream(classlib::TStream& stream) const override;
};

// A Notes bitmap: bitmap header, colour table, pattern table, segments.
class TNBitmapBMP : public TNBitmap {
 public:
  struct Segment {
    std::uint16_t ScanlineCount = 0;
    std::uint16_t DataSize = 0;
    std::string Data;
  };
  std::uint32_t Dest = 0, Crop = 0;
  std::uint16_t Flags = 0;
  std::uint16_t Width = 0, Height = 0, BitsPerPixel = 0, SamplesPerPixel = 0, BitsPerSample = 0;
  std::uint16_t HeaderSegmentCount = 0, ColorCount = 0, PatternCount = 0;
  std::vector<Segment> Segments;
  std::string ColorTable;    // 3 bytes per colour: red, green, blue
  std::string PatternTable;  // 24 bytes per pattern

  // Pictures above this many pixels are refused before anything is allocated.
  static constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;

  std::string Extension() const override { return ".bmp"; }
  int SegmentCount() const override { return static_cast<int>(Segments.size()); }
  // Decodes the segments into a 1-bit (BitsPerPixel 1) or 24-bit bitmap and
  // writes it as a BMP file image. Raises ENotesBitmap for a picture that is
  // too large or whose data is damaged, and the class library's
  // EInvalidGraphicOperation for pixels beyond the last row.
  void WriteToStream(classlib::TStream& stream) const override;
};

}  // namespace parvane::forwarder

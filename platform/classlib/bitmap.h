#pragma once
// A device-independent bitmap in memory: rows top-down, each row padded to a
// multiple of 4 bytes, pixels in one of the TPixelFormat layouts, a colour
// table for the formats of 8 bits or less. It reads and writes BMP files.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classlib/graphics.h"

namespace parvane::classlib {

enum TTransparentMode : std::uint8_t { tmAuto, tmFixed };

class TBitmap : public TGraphic {
 public:
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  std::string ClassName() const override { return "TBitmap"; }

  bool Empty() const override { return width_ == 0 || height_ == 0; }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  // Changing the size keeps the pixels of the common top-left area; new
  // pixels are 0 (black, or colour-table entry 0).
  void SetWidth(int width) override { SetSize(width, height_); }
  void SetHeight(int height) override { SetSize(width_, height); }
  void SetSize(int width, int height);

  TPixelFormat PixelFormat() const { return format_; }
  // Converts the pixels to the new format. Colours that an indexed format's
  // table lacks become its nearest entry; 15- and 16-bit channels widen by
  // bit replication. pfCustom raises EInvalidGraphicOperation.
  void SetPixelFormat(TPixelFormat format);

  // Bytes from one row to the next (a multiple of 4).
  int RowBytes() const { return rowBytes_; }
  // Row 0 is the top row; an index outside the bitmap raises
  // EInvalidGraphicOperation "Scan line index out of range".
  std::uint8_t* ScanLine(int row);
  const std::uint8_t* ScanLine(int row) const;

  // The colour table of an indexed format (2, 16 or 256 entries); empty for
  // the others.
  const std::vector<TPaletteEntry>& ColorTable() const { return colors_; }
  // A copy of the colour table as a palette; null for formats above 8 bits.
  HPALETTE Palette() const;
  // Replaces the colour table of an indexed format (entries beyond the
  // palette's become black; indices stay). Ignored for the other formats.
  void SetPalette(const HPALETTE& palette);

  // Pixels outside the bitmap read as black and are not written.
  TColor GetPixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);

  TCanvas& Canvas();

  // A transparent bitmap is drawn without the pixels of its transparent
  // colour. That colour is the one set (TransparentMode tmFixed) or, in
  // tmAuto, the bitmap's own: the bottom-left pixel's, white for a 1-bit
  // bitmap. Setting clDefault as the colour switches to tmAuto, setting
  // another colour to tmFixed; switching to tmFixed keeps the colour
  // the bitmap showed.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on);
  TColor TransparentColor() const;
  void SetTransparentColor(TColor color);
  TTransparentMode TransparentMode() const { return transparentColor_ == clDefault ? tmAuto : tmFixed; }
  void SetTransparentMode(TTransparentMode mode);

  // Stretched by the canvas's StretchMode; a transparent bitmap is drawn
  // through its mask, by nearest pixel.
  void Draw(TCanvas& canvas, const TRect& rect) const override;
  // BMP data: a file header, a 12-byte or 40-byte-or-longer info header,
  // uncompressed or bit-field pixels of 1, 4, 8, 16, 24 or 32 bits. Other
  // data raises EInvalidGraphic "Bitmap image is not valid" and leaves the
  // bitmap as it was.
  void LoadFromStream(TStream& stream) override;
  // Writes a BMP file with a 40-byte info header; pf16bit as bit fields.
  void SaveToStream(TStream& stream) const override;

  // The bitmap as BMP data under CF_BITMAP, replacing what that format held;
  // an empty bitmap puts nothing there.
  void SaveToClipboardFormat() const override;
  // BMP data of CF_BITMAP; any other format raises EInvalidGraphicOperation
  // "Unsupported clipboard format".
  void LoadFromClipboardFormat(TClipFormat format) override;

  // Copies another TBitmap with its transparency; any other source is asked to AssignTo this
  // bitmap (which raises EConvertError for sources that cannot).
  void Assign(const TPersistent& source) override;

 private:
  void allocate(int width, int height, TPixelFormat format);
  int indexOf(TColor color) const;

  int width_ = 0, height_ = 0;
  TPixelFormat format_ = pf24bit;
  int rowBytes_ = 0;
  std::vector<std::uint8_t> bits_;
  std::vector<TPaletteEntry> colors_;
  bool transparent_ = false;
  TColor transparentColor_ = clDefault;
  std::unique_ptr<TCanvas> canvas_;
};

// The default colour table of an indexed format: black and white; the 16
// standard colours; a 3-3-2 colour cube (three bits red, three green, two blue).
std::vector<TPaletteEntry> DefaultColorTable(TPixelFormat format);

// Copies srcRect of source into destRect of dest, scaling by nearest
// neighbour; pixels falling outside either bitmap are skipped.
void StretchCopy(TBitmap& dest, const TRect& destRect, const TBitmap& source, const TRect& srcRect);
// The same copy scaled smoothly: a shrinking axis averages the source pixels
// each destination pixel covers (by the area covered), a growing one blends
// the two nearest source pixels linearly; samples beyond the edges repeat the
// edge pixels. The destination pixels written are StretchCopy's.
void SmoothStretchCopy(TBitmap& dest, const TRect& destRect, const TBitmap& source, const TRect& srcRect);

}  // namespace parvane::classlib

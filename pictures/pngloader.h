#pragma once
// The PNG format handler: writes a bitmap as a PNG datastream (or with the
// MNG signature) through the library's own deflate compressor, and reads
// PNG and MNG datastreams.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "pictures/bitmaploaders.h"

namespace parvane::pictures {

class TPNGLoader : public TBitmapLoader {
 public:
  // Filter settings besides the PNG filter types 0-4.
  enum : int {
    FilterLeastSum = -1,   // per row the filter whose bytes sum least in absolute value
    FilterMostRuns = -2,   // per row the filter with the most runs of five equal bytes
    FilterSmallest = -3,   // every setting from -2 to 4 tried; the smallest output kept
  };

  // Reading keeps the alpha channel, the palette alpha values and a palette
  // of a non-palette image.
  bool KeepAlpha = false;
  // Written as PLTE for RGB images too; filled by the reader under KeepAlpha.
  std::unique_ptr<TPaletteBytes> Palette;
  std::unique_ptr<TLinearBitmap> AlphaBitmap;
  std::unique_ptr<std::array<std::uint8_t, 256>> AlphaTable;
  double Gamma = 0;           // 0: no gAMA chunk
  int TransparentColor = -1;  // -1 none; a gray sample, a TColor for RGB, or a palette index
  int BitDepth = 0;           // 1, 2 or 4 packs palette images; the reader stores the file's depth
  int Filter = FilterLeastSum;
  int Lossy = 0;  // above 0: the tolerance of the lossy pre-pass
  // Receives the per-cent progress of the FilterSmallest trial.
  std::function<void(int percent)> OnProgress;
  // The reader refuses pictures of more pixels than this.
  std::int64_t PixelBudget = std::int64_t{1} << 27;

  void Reset();

  bool CanLoad(const std::string& ext) override { return ext == "PNG" || ext == "MNG"; }
  bool CanSave(const std::string& ext) override { return CanLoad(ext); }
  std::string GetLoadFilter() override;
  // The stream must be a TSeekableStream (the IDAT length is written last).
  void SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) override;
  void LoadFromStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) override;

 private:
  void writeDatastream(TSeekableStream& stream, const TLinearBitmap& bitmap, int filter, bool mng);
  int lossyPrepass(TLinearBitmap& bitmap) const;
};

// The one instance that the registry holds.
TPNGLoader& PNGLoader();

}  // namespace parvane::pictures

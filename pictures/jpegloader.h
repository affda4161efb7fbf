#pragma once
// The JPEG format handler over libjpeg: best-quality decoding at full scale,
// colour pictures as pf24bit, grayscale pictures as pf8bit with GrayPalette.
// Errors that libjpeg reports become EJPEG "JPEG エラー #<message code>".
#include <climits>
#include <cstdint>
#include <vector>

#include "pictures/bitmaploaders.h"
#include "platform/classlib/graphics.h"

namespace parvane::pictures {

using classlib::EInvalidGraphic;
PARVANE_DECLARE_EXCEPTION(EJPEG, EInvalidGraphic);

class TJPEGLoader : public TBitmapLoader {
 public:
  // The quality that the JPEG class uses when none is asked for.
  static constexpr int kDefaultQuality = 90;

  // Saving: quality 1-100 (0 or less: the default); the largest wanted file
  // size in bytes (0 or less: no size search).
  int Quality = 0;
  int TargetSize = 0;
  // Loading halves the picture while half its width and height stay at
  // least these; the defaults never reduce it.
  int MinWidth = INT_MAX;
  int MinHeight = INT_MAX;
  // The size of the last picture loaded before any reduction.
  int FullWidth = 0;
  int FullHeight = 0;
  // Pictures of more pixels are refused before anything is decoded.
  std::int64_t PixelBudget = std::int64_t{1} << 27;

  bool CanLoad(const std::string& ext) override { return ext == "JPG" || ext == "JPEG" || ext == "JPE"; }
  bool CanSave(const std::string& ext) override { return ext == "JPG" || ext == "JPEG"; }
  std::string GetLoadFilter() override { return "Joint Picture Expert Group (*.jpg,*.jpeg,*.jpe)|*.jpg;*.jpeg;*.jpe"; }
  std::string GetSaveFilter() override { return "Joint Picture Expert Group (*.jpg)|*.jpg"; }
  // Reads from the stream position; a failed load leaves the position there.
  // Files of more than a hundred scans are refused (EJPEG), as no real one has them.
  void LoadFromStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) override;
  // pf8bit and pf24bit pictures; a grayscale picture is written as one.
  // With a TargetSize the quality is bisected for the largest file that fits.
  void SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) override;

 private:
  std::vector<std::uint8_t> compress(const TLinearBitmap& bitmap, bool gray, int quality) const;
};

TJPEGLoader& JPEGLoader();

}  // namespace parvane::pictures

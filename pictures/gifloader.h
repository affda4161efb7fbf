#pragma once
// The GIF format handler: reads a GIF into a TGIFImage and hands frame 0 to
// the bitmap as the logical screen shows it (see RenderFirstFrame).
#include <cstdint>

#include "pictures/bitmaploaders.h"
#include "pictures/gifmodel.h"

namespace parvane::pictures {

class TGIFLoader : public TBitmapLoader {
 public:
  bool CanLoad(const std::string& ext) override { return ext == "GIF"; }
  bool CanSave(const std::string& ext) override;
  std::string GetLoadFilter() override { return "Graphics Interchange Format (*.gif)|*.gif"; }
  // An 8-bit picture of frame 0 when it fills the logical screen, otherwise a
  // 24-bit picture of the screen, white where frame 0 does not reach; an empty
  // bitmap for a GIF without frames. A failed load raises GIFException and
  // leaves the stream where it was.
  void LoadFromStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) override;
  // A one-frame GIF of the picture (gifimport.cpp); files are replaced whole.
  // A 24-bit picture sets the library-wide defaults to its reduction: 8 bits,
  // ReduceQuantize, DitherFloydSteinberg.
  void SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) override;
  void SaveToFile(const std::string& fileName, const std::string& ext, TLinearBitmap& bitmap) override;

  // Frames and screens of more pixels are refused.
  std::int64_t PixelBudget = kGifPixelBudget;
};

TGIFLoader& GIFLoader();

}  // namespace parvane::pictures

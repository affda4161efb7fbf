/*
 * Decodes a GIF from a seekable stream into a TGIFImage, renders frame 0 and copies it to the
 * caller's bitmap.
 */
#include "pictures/gifloader.h"

#include <cstring>

#include "pictures/veltstream.h"

namespace parvane::pictures {

namespace {

void copyPicture(const GifPicture& picture, TLinearBitmap& bitmap) {
  if (picture.Width == 0 || picture.Height == 0) {
    bitmap.Clear();
    return;
  }
  const bool indexed = picture.BitsPerPixel == 8;
  bitmap.New(picture.Width, picture.Height, indexed ? pf8bit : pf24bit);
  if (indexed) {
    std::uint8_t* bgr = bitmap.Palette();
    for (const TGIFColor& c : picture.Palette) {
      *bgr++ = c.Blue;
      *bgr++ = c.Green;
      *bgr++ = c.Red;
    }
  }
  // One block copy needs bitmap rows without padding: a 24-bit row 5 pixels wide is 15 bytes, not
  // 16.
  std::memcpy(bitmap.Map(), picture.Pixels.data(), picture.Pixels.size());
}

}  // namespace

void TGIFLoader::LoadFromStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) {
  auto* seekable = dynamic_cast<TSeekableStream*>(&stream);
  if (!seekable) {
    TBitmapLoader::LoadFromStream(stream, ext, bitmap);
    return;
  }
  TSeekableVeltStream adapter(*seekable);
  const std::int64_t start = adapter.Position();
  TGIFImage image;
  image.PixelBudget = PixelBudget;
  image.LoadFromStream(adapter);
  // A failed image load rewinds the stream itself; this covers later errors, such as a missing
  // colour table.
  try {
    copyPicture(RenderFirstFrame(image), bitmap);
  } catch (...) {
    adapter.SetPosition(start);
    throw;
  }
}

TGIFLoader& GIFLoader() {
  // Shared by its callers, so a changed PixelBudget holds for later loads too.
  static TGIFLoader loader;
  return loader;
}

}  // namespace parvane::pictures

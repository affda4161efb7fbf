/*
 * Puts a GIF image on the clipboard in two forms and reads either one back. Saving serialises the
 * whole GIF and also renders the first frame into a BMP held in memory; both are built before the
 * clipboard is touched. Loading picks its decoder by the format asked for, and the two TGIFImage
 * methods at the end only forward to these functions.
 */
#include "pictures/gifclipboard.h"

#include <cstring>

#include "pictures/bitmaploaders.h"
#include "pictures/gifimport.h"
#include "pictures/memstream.h"
#include "platform/classlib/stream.h"

namespace parvane::pictures {

using classlib::Clipboard;
using classlib::CF_BITMAP;

// The static local registers the name on the first call; later calls reuse that value.
classlib::TClipFormat GIFClipboardFormat() {
  static const classlib::TClipFormat format = classlib::RegisterClipboardFormat("GIF Image");
  return format;
}

void SaveToClipboard(const TGIFImage& image) {
  if (image.Frames.empty()) return;
  classlib::TMemoryStream gif;
  image.SaveToStream(gif);
  const GifPicture screen = RenderFirstFrame(image);
  std::vector<uint8_t> bmp;
  if (screen.Width > 0 && screen.Height > 0) {
    TLinearBitmap bitmap;
    bitmap.New(screen.Width, screen.Height, screen.BitsPerPixel == 8 ? pf8bit : pf24bit);
    if (screen.BitsPerPixel == 8) {
      // Palette bytes go out as blue, green, red, three per entry with no filler.
      uint8_t* bgr = bitmap.Palette();
      for (const TGIFColor& c : screen.Palette) {
        *bgr++ = c.Blue;
        *bgr++ = c.Green;
        *bgr++ = c.Red;
      }
    }
    // Source rows are packed without padding, so row y starts at y * row: 5 pixels at 24 bits give
    // 15 bytes, and row 2 starts at byte 30.
    const size_t row = static_cast<size_t>(screen.Width) * (screen.BitsPerPixel / 8);
    for (int y = 0; y < screen.Height; ++y) std::memcpy(bitmap.ScanLine(y), screen.Pixels.data() + y * row, row);
    TMemStream out;
    BitmapLoaders().FindSaver("BMP").SaveToStream(out, "BMP", bitmap);
    bmp.assign(out.View().begin(), out.View().end());
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(gif.Memory());
  Clipboard().SetAsHandle(GIFClipboardFormat(), std::vector<uint8_t>(bytes, bytes + gif.Size()));
  // A screen with zero width or height leaves bmp empty, so only the GIF form is offered.
  if (!bmp.empty()) Clipboard().SetAsHandle(CF_BITMAP, std::move(bmp));
}

void LoadFromClipboard(TGIFImage& image, classlib::TClipFormat format) {
  if (format != GIFClipboardFormat() && format != CF_BITMAP)
    throw GIFException(std::string("Unsupported clipboard format"));
  std::vector<uint8_t> data;
  try {
    // Fetched before the image is touched, so a failure here leaves the image as it was.
    data = Clipboard().GetAsHandle(format);
  } catch (const classlib::Exception& e) {
    throw GIFException(std::string(e.what()));
  }
  if (format == GIFClipboardFormat()) {
    classlib::TMemoryStream stream;
    stream.WriteBuffer(data.data(), data.size());
    // Writing left the position at the end; without the rewind the loader would find no data.
    stream.SetPosition(0);
    image.LoadFromStream(stream);
    return;
  }
  TMemStream stream;
  stream.Write(data.data(), static_cast<int>(data.size()));
  stream.Seek(0);
  TLinearBitmap bitmap;
  bitmap.LoadFromBaseStream(stream, "BMP");
  const bool trueColor = bitmap.PixelFormat() != pf8bit;
  AssignLinearBitmap(image, bitmap, trueColor ? 7 : 0, trueColor ? 1 : 0);
}

}  // namespace parvane::pictures

namespace parvane::pictures {

void TGIFImage::SaveToClipboardFormat() const { SaveToClipboard(*this); }

void TGIFImage::LoadFromClipboardFormat(classlib::TClipFormat format) { LoadFromClipboard(*this, format); }

}  // namespace parvane::pictures

#pragma once
// GIF images on the in-process clipboard: the GIF itself under the registered
// format "GIF Image", and the logical screen as a BMP file image under the
// standard bitmap format for readers that take only bitmaps.
#include "pictures/gifmodel.h"
#include "platform/classlib/clipboard.h"

namespace parvane::pictures {

classlib::TClipFormat GIFClipboardFormat();

// Nothing for an image without frames.
void SaveToClipboard(const TGIFImage& image);
// Data of the GIF format is read as a GIF; bitmap data becomes a one-frame
// image; any other format raises GIFException "Unsupported clipboard format".
void LoadFromClipboard(TGIFImage& image, classlib::TClipFormat format);

}  // namespace parvane::pictures

/*
 * Holds the palette helpers and the default behaviour that pictures inherit. Assign hands the work
 * to the source's AssignTo, whose default throws, so a class supports a copy only by overriding
 * one of the two. The file methods open a stream and leave the format to LoadFromStream and
 * SaveToStream.
 */
#include "platform/classlib/graphics.h"

#include <algorithm>

namespace parvane::classlib {

int BitsPerPixel(TPixelFormat format) {
  switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pfDevice:
    case pf32bit: return 32;
    default: return 0;
  }
}

// The handle owns its own copy, so later changes to the caller's palette do not reach it.
HPALETTE CreatePalette(const TLogPalette& palette) { return std::make_shared<const TLogPalette>(palette); }

int GetPaletteEntries(const HPALETTE& palette, int start, int count, TPaletteEntry* entries) {
  if (!palette || start < 0 || count <= 0) return 0;
  const int available = static_cast<int>(palette->Entries.size()) - start;
  // With 16 entries, start 12 and count 10, only 4 remain and 4 are copied.
  const int n = std::clamp(count, 0, std::max(available, 0));
  std::copy_n(palette->Entries.begin() + start, n, entries);
  return n;
}

void TPersistent::Assign(const TPersistent& source) { source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& dest) const {
  throw EConvertError("Cannot assign " + ClassName() + " to " + dest.ClassName());
}

void TGraphic::LoadFromClipboardFormat(TClipFormat) {
  throw EInvalidGraphicOperation(std::string("Unsupported clipboard format"));
}

void TGraphic::SaveToClipboardFormat() const {
  throw EInvalidGraphicOperation("Clipboard format not supported by " + ClassName());
}

void TGraphic::LoadFromFile(const std::string& path) {
  TFileStream stream(path, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& path) const {
  TFileStream stream(path, fmCreate);
  SaveToStream(stream);
}

}  // namespace parvane::classlib

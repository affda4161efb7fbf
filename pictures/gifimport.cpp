#include "pictures/gifimport.h"

#include <algorithm>
#include <array>
#include <functional>

#include "pictures/colorreduction.h"
#include "pictures/gifloader.h"
#include "pictures/veltstream.h"
#include "platform/classlib/canvas.h"
#include "platform/classlib/picture.h"

namespace parvane::pictures {
namespace {

[[noreturn]] void RaiseGIFError(const char* message) { throw GIFException(std::string(message)); }

TGIFSubImage& NewFrame(TGIFImage& image, int width, int height) {
  image.Reset();
  auto owned = std::make_unique<TGIFSubImage>(image);
  TGIFSubImage& frame = *owned;
  image.AddFrame(std::move(owned));
  frame.ChangeBounds(0, 0, width, height);
  return frame;
}

// Indexes stay; the table ends at the highest index in use (a table cut at
// its last non-black entry would leave pixels that name black entries beyond
// it outside the table).
void AssignIndexed(TGIFImage& image, const TLinearBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  int highest = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    highest = std::max<int>(highest, *std::max_element(row, row + w));
  }
  const int used = std::max(highest + 1, 2);
  const int entries = used <= 2 ? 2 : used <= 16 ? 16 : 256;
  TGIFSubImage& frame = NewFrame(image, w, h);
  const uint8_t* bgr = bitmap.Palette();
  frame.LocalColors.Entries.resize(static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i)
    frame.LocalColors.Entries[i] = bgr ? TGIFColor{bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]}
                                       : TGIFColor{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
  for (int y = 0; y < h; ++y) std::copy_n(bitmap.ScanLine(y), w, frame.RowAt(y));
}

// Colours in order of first appearance, found through a cache of the 8 met
// last. row(y) answers row y as blue, green, red pixels step bytes apart.
template <typename RowOf>
void IndexTrueColorRows(TGIFSubImage& frame, int w, int h, int step, RowOf row,
                        const std::function<void(int y)>& rowDone = {}) {
  struct Slot {
    TGIFColor color;
    int index = -1;
  };
  std::array<Slot, 8> cache{};
  int last = 0;
  for (int y = 0; y < h; ++y) {
    if (rowDone) rowDone(y);
    const uint8_t* p = row(y);
    uint8_t* out = frame.RowAt(y);
    for (int x = 0; x < w; ++x, p += step) {
      const TGIFColor c{p[2], p[1], p[0]};
      int found = -1;
      for (int k = 0; k < 8 && found < 0; ++k) {
        const Slot& s = cache[(last - k + 8) % 8];
        if (s.index < 0) break;
        if (s.color == c) found = s.index;
      }
      if (found < 0) {
        found = frame.LocalColors.AppendUnique(c);
        last = (last + 1) % 8;
        cache[last] = {c, found};
      }
      out[x] = static_cast<uint8_t>(found);
    }
  }
}

void AssignTrueColor(TGIFImage& image, const TLinearBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  TGIFSubImage& frame = NewFrame(image, w, h);
  IndexTrueColorRows(frame, w, h, bitmap.PixelSize(), [&bitmap](int y) { return bitmap.ScanLine(y); });
}

}  // namespace

void AssignLinearBitmap(TGIFImage& image, const TLinearBitmap& bitmap, int reduceMethod, int ditherKind) {
  if (!bitmap.Present() || bitmap.Width() <= 0 || bitmap.Height() <= 0) {
    image.Reset();
    return;
  }
  switch (bitmap.PixelFormat()) {
    case pf8bit:
      AssignIndexed(image, bitmap);
      return;
    case pf16bit: {
      TLinearBitmap gray;
      gray.Assign(bitmap);
      ConvertToPixelFormat(gray, pf8bit);
      AssignIndexed(image, gray);
      return;
    }
    case pf24bit:
    case pf32bit: {
      if (reduceMethod == 0) {
        AssignTrueColor(image, bitmap);
        return;
      }
      classlib::TBitmap source;
      source.SetPixelFormat(bitmap.PixelFormat());
      source.SetSize(bitmap.Width(), bitmap.Height());
      bitmap.CopyToBitmap(source);
      const std::unique_ptr<classlib::TBitmap> reduced =
          QuantizeBitmap(source, reduceMethod, ditherKind, classlib::HPALETTE{}, image.ReduceBitCount());
      if (!reduced || reduced->Width() == 0 || reduced->PixelFormat() != pf8bit)
        RaiseGIFError("Invalid reduction method");
      TLinearBitmap indexed;
      indexed.CopyFromBitmap(*reduced);
      AssignIndexed(image, indexed);
      return;
    }
    default:
      RaiseGIFError("Unsupported PixelFormat");
  }
}

bool TGIFLoader::CanSave(const std::string& ext) { return ext == "GIF"; }

namespace {

// A true-colour picture is reduced to an octree palette of 256 colours with
// Floyd-Steinberg dithering; an 8-bit one keeps its indexes. Saving a 24-bit
// picture makes that reduction the library-wide default for the rest of the
// run, so images made afterwards reduce the same way.
void AssignForSaving(TGIFImage& image, const TLinearBitmap& bitmap, int64_t pixelBudget) {
  if (bitmap.PixelFormat() == pf24bit) {
    TGIFSettings& defaults = GIFSettings();
    defaults.ReduceBitCount = 8;
    defaults.ReduceMethod = ReduceQuantize;
    defaults.DitherKind = DitherFloydSteinberg;
  }
  image.PixelBudget = pixelBudget;
  image.SetReduceBitCount(8);
  const bool trueColor = bitmap.PixelFormat() == pf24bit || bitmap.PixelFormat() == pf32bit;
  AssignLinearBitmap(image, bitmap, trueColor ? ReduceQuantize : ReduceNone,
                     trueColor ? DitherFloydSteinberg : DitherNearest);
}

}  // namespace

void TGIFLoader::SaveToStream(TBaseStream& stream, const std::string&, TLinearBitmap& bitmap) {
  TGIFImage image;
  AssignForSaving(image, bitmap, PixelBudget);
  TVeltStream adapter(stream);
  image.SaveToStream(adapter);
}

void TGIFLoader::SaveToFile(const std::string& fileName, const std::string&, TLinearBitmap& bitmap) {
  TGIFImage image;
  AssignForSaving(image, bitmap, PixelBudget);
  image.SaveToFile(fileName);
}

// ---- Class-library pictures into frames and images ----

namespace {

using classlib::TBitmap;
using TProgressStage = classlib::TGraphic::TProgressStage;

constexpr const char* kConverting = "Converting...";

void TableFromBitmap(TGIFSubImage& frame, const TBitmap& bitmap) {
  frame.LocalColors.Entries.clear();
  for (const classlib::TPaletteEntry& e : bitmap.ColorTable()) frame.LocalColors.Entries.push_back({e.peRed, e.peGreen, e.peBlue});
  frame.LocalColors.SortFlag = false;
  frame.LocalColors.EntryCapacity = std::max(frame.LocalColors.EntryCapacity, frame.LocalColors.EntryCount());
  frame.LocalColors.TableChanged();
}

// Indexed rows as they are: 1 bit (most significant first), 4 bits (high half
// first) or 8 bits per pixel.
void IndexedRows(TGIFSubImage& frame, const TBitmap& bitmap, const std::function<void(int y)>& rowDone) {
  TableFromBitmap(frame, bitmap);
  const int w = bitmap.Width(), h = bitmap.Height();
  for (int y = 0; y < h; ++y) {
    rowDone(y);
    const uint8_t* in = bitmap.ScanLine(y);
    uint8_t* out = frame.RowAt(y);
    switch (bitmap.PixelFormat()) {
      case classlib::pf1bit:
        for (int x = 0; x < w; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
        break;
      case classlib::pf4bit:
        for (int x = 0; x < w; ++x) out[x] = (x & 1) ? in[x >> 1] & 15 : in[x >> 1] >> 4;
        break;
      default:
        std::copy_n(in, w, out);
    }
  }
}

// A reduced bitmap's table is padded with black to 256 entries; the frame's
// ends at the highest index its pixels use (at least 2 entries), so a
// reduction to 2^n colours writes a table of 2^n entries at most.
void TrimToUsedEntries(TGIFSubImage& frame) {
  const int highest = frame.Pixels.empty() ? 0 : *std::max_element(frame.Pixels.begin(), frame.Pixels.end());
  const int keep = std::max(highest + 1, 2);
  if (keep < frame.LocalColors.EntryCount()) {
    frame.LocalColors.Entries.resize(static_cast<size_t>(keep));
    frame.LocalColors.TableChanged();
  }
}

bool IsIndexed(classlib::TPixelFormat format) {
  return format == classlib::pf1bit || format == classlib::pf4bit || format == pf8bit;
}

// A graphic as a bitmap: the bitmap's own assignment, or, for a graphic that
// cannot give itself to a bitmap, drawn at its own size on a 24-bit one.
void GraphicToBitmap(const classlib::TGraphic& graphic, TBitmap& bitmap) {
  try {
    bitmap.Assign(graphic);
    return;
  } catch (const classlib::EConvertError&) {
  }
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(graphic.Width(), graphic.Height());
  graphic.Draw(bitmap.Canvas(), classlib::Rect(0, 0, graphic.Width(), graphic.Height()));
}

// One byte a pixel, non-zero where the bitmap shows its transparent colour.
std::vector<uint8_t> MaskBytes(const TBitmap& bitmap) {
  const classlib::TMonoBitmap mask = classlib::TransparencyMask(bitmap);
  std::vector<uint8_t> bytes(static_cast<size_t>(bitmap.Width()) * bitmap.Height());
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) bytes[static_cast<size_t>(y) * bitmap.Width() + x] = mask.Bit(x, y);
  return bytes;
}

}  // namespace

void TGIFSubImage::Assign(const classlib::TPersistent& source) {
  const auto* bitmap = dynamic_cast<const TBitmap*>(&source);
  if (!bitmap) {
    if (const auto* picture = dynamic_cast<const classlib::TPicture*>(&source)) {
      if (picture->Graphic()) {
        Assign(*picture->Graphic());
      } else {
        Reset();
      }
      return;
    }
    const auto* graphic = dynamic_cast<const classlib::TGraphic*>(&source);
    if (!graphic) throw classlib::EConvertError("Cannot assign " + source.ClassName() + " to TGIFSubImage");
    Reset();
    if (graphic->Empty()) return;
    TBitmap drawn;
    GraphicToBitmap(*graphic, drawn);
    Assign(drawn);
    return;
  }
  OwnerImage.ReleaseDrawingCaches();
  Reset();
  if (bitmap->Empty()) return;
  SetWidth(bitmap->Width());
  SetHeight(bitmap->Height());
  // Every other format is reduced first; without reduction the reduced
  // bitmap is a 24-bit copy, whose colours become the table.
  std::unique_ptr<TBitmap> reduced;
  if (!IsIndexed(bitmap->PixelFormat())) {
    TBitmap copy;
    copy.Assign(*bitmap);
    reduced = QuantizeBitmap(copy, OwnerImage.ReduceMethod, OwnerImage.DitherKind, classlib::HPALETTE{},
                             OwnerImage.ReduceBitCount());
    if (!reduced || reduced->Empty()) RaiseGIFError("Invalid reduction method");
  }
  const int height = Height();
  auto rowDone = [this, height](int y) {
    if (y % 32 == 0) OwnerImage.Progress(TProgressStage::psRunning, y * 100 / height, false, kConverting);
  };
  OwnerImage.Progress(TProgressStage::psStarting, 0, false, kConverting);
  try {
    if (!reduced) {
      IndexedRows(*this, *bitmap, rowDone);
    } else if (IsIndexed(reduced->PixelFormat())) {
      IndexedRows(*this, *reduced, rowDone);
      TrimToUsedEntries(*this);
    } else {
      const TDIBReader reader(*reduced, pf24bit);
      IndexTrueColorRows(*this, Width(), height, 3, [&reader](int y) { return reader.RowAddress(y); }, rowDone);
    }
    // The mask comes from the bitmap's own colours: reduction may have merged
    // the transparent colour with its neighbours.
    if (bitmap->Transparent()) ApplyMask(MaskBytes(*bitmap).data());
  } catch (...) {
    OwnerImage.Progress(TProgressStage::psEnding, 0, false, kConverting);
    Reset();
    throw;
  }
  OwnerImage.Progress(TProgressStage::psEnding, 100, false, kConverting);
}

void TGIFSubImage::AssignTo(classlib::TPersistent& dest) {
  auto* bitmap = dynamic_cast<TBitmap*>(&dest);
  if (!bitmap) throw classlib::EConvertError("Cannot assign TGIFSubImage to " + dest.ClassName());
  if (const TBitmap* frame = GetFrameBitmap()) {
    bitmap->Assign(*frame);
  } else {
    bitmap->Assign(TBitmap());
  }
}

// Importing sizes the new frame, which grows the logical screen around it:
// a failed import takes that back.
int TGIFImage::AddFrame(const classlib::TPersistent& source) {
  if (!dynamic_cast<const classlib::TGraphic*>(&source)) RaiseGIFError("Object type not supported for operation");
  const int width = ScreenWidth, height = ScreenHeight;
  const uint16_t headerWidth = ScreenHeader.ScreenWidth, headerHeight = ScreenHeader.ScreenHeight;
  auto frame = std::make_unique<TGIFSubImage>(*this);
  try {
    frame->Assign(source);
  } catch (...) {
    ScreenWidth = width;
    ScreenHeight = height;
    ScreenHeader.ScreenWidth = headerWidth;
    ScreenHeader.ScreenHeight = headerHeight;
    throw;
  }
  return AddFrame(std::move(frame));
}

void TGIFImage::Assign(const classlib::TPersistent& source) {
  if (&source == this) return;
  if (const auto* gif = dynamic_cast<const TGIFImage*>(&source)) {
    Assign(*gif);
    return;
  }
  Reset();
  auto frame = std::make_unique<TGIFSubImage>(*this);
  try {
    frame->Assign(source);
  } catch (const classlib::EConvertError&) {
    Reset();
    throw classlib::EConvertError("Cannot assign " + source.ClassName() + " to " + ClassName());
  } catch (...) {
    Reset();  // the frame may have grown the screen
    throw;
  }
  AddFrame(std::move(frame));
}

}  // namespace parvane::pictures

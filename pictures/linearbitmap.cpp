/*
 * Holds a picture in one block of rows without padding and moves it between that block, device
 * bitmaps, canvases and the format handlers. New gives the block its shape, and most other paths
 * go through it: copies and conversions fill a freshly shaped picture, and TakeOver then hands its
 * memory to the bitmap being changed. Colour bytes run blue, green, red in pixels and in palette
 * triples alike, while a pf16bit pixel is a gray sample whose second byte is the level used for
 * display and conversion. Loading and saving pick a handler by the upper-case file extension and
 * pass it the picture itself. Assign and AssignTo try the types they know first and leave the rest
 * to the TAssignObject defaults.
 */
#include "pictures/linearbitmap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "pictures/bitmaploaders.h"
#include "pictures/veltstream.h"

namespace parvane::pictures {

using classlib::TBitmap;
using classlib::TColor;
using classlib::TGraphic;
using classlib::TObject;
using classlib::TPersistent;
using classlib::TPicture;

namespace {

[[noreturn]] void unsupportedFormat() { throw ELinearBitmap(std::string("Unsupported pixel format")); }
[[noreturn]] void invalidSize() { throw ELinearBitmap(std::string("Invalid bitmap size")); }

// The two class families share no ClassName at the TObject level, so each is tried in turn; this
// text only feeds the message of cannotAssign.
std::string classNameOf(const TObject& object) {
  if (const auto* p = dynamic_cast<const TPersistent*>(&object)) return p->ClassName();
  if (const auto* a = dynamic_cast<const TAssignObject*>(&object)) return a->ClassName();
  return "TObject";
}

// The pair of objects whose default hand-over is under way on this thread:
// when neither side overrides Assign or AssignTo the two defaults would call
// each other for ever, so the second call of a pair raises instead.
thread_local std::pair<const TObject*, const TObject*> handOver{nullptr, nullptr};

// Restores the pair that was there before instead of clearing it, so a hand-over of other objects
// nested inside this one does not switch off the check for the outer pair. The destructor also
// runs when the hand-over raises.
struct HandOverGuard {
  std::pair<const TObject*, const TObject*> saved;
  HandOverGuard(const TObject* dest, const TObject* source) : saved(handOver) { handOver = {dest, source}; }
  ~HandOverGuard() { handOver = saved; }
};

[[noreturn]] void cannotAssign(const TObject& source, const TObject& dest) {
  throw Exception("Cannot assign " + classNameOf(source) + " to " + classNameOf(dest));
}

bool isLinearFormat(TPixelFormat f) { return f == pf8bit || f == pf16bit || f == pf24bit || f == pf32bit; }

// The default covers pf32bit, but it would also give 4 for a format that is not supported, so New
// checks isLinearFormat before it asks.
int pixelSizeOf(TPixelFormat f) {
  switch (f) {
    case pf8bit: return 1;
    case pf16bit: return 2;
    case pf24bit: return 3;
    default: return 4;
  }
}

}  // namespace

// Built on the first call and shared from then on. IsGrayScale compares palettes with it byte for
// byte, so a palette meant to count as gray has to be copied from here or match it exactly.
const TPaletteBytes& GrayPalette() {
  static const TPaletteBytes palette = [] {
    TPaletteBytes p;
    for (int i = 0; i < 256; ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = static_cast<std::uint8_t>(i);
    return p;
  }();
  return palette;
}

// ---- TAssignObject ----

void TAssignObject::Assign(const TObject& source) {
  // With neither side overridden, a.Assign(b) records the pair (a, b) and calls b.AssignTo(a).
  // That finds the same pair, destination first, and raises "Cannot assign b to a" with the class
  // names filled in. An override of AssignTo in b gets its chance before that happens.
  const auto* other = dynamic_cast<const TAssignObject*>(&source);
  if (!other || handOver == std::pair<const TObject*, const TObject*>{this, &source}) cannotAssign(source, *this);
  HandOverGuard guard(this, &source);
  other->AssignTo(*this);
}

void TAssignObject::AssignTo(TObject& dest) const {
  auto* other = dynamic_cast<TAssignObject*>(&dest);
  // The pair is built destination first here too, so that it equals the one Assign records
  // whichever of the two methods started the hand-over.
  if (!other || handOver == std::pair<const TObject*, const TObject*>{&dest, this}) cannotAssign(*this, dest);
  HandOverGuard guard(&dest, this);
  other->Assign(*this);
}

// ---- TLinearBitmap ----

std::unique_ptr<TLinearBitmap> TLinearBitmap::CreateCopy(const TObject& source) {
  auto bitmap = std::make_unique<TLinearBitmap>();
  bitmap->Assign(source);
  return bitmap;
}

// Shapes the picture and leaves it ready to be written. All checks come before the old pixels are
// released, so a refused format or size leaves the present picture as it was.
void TLinearBitmap::New(int width, int height, TPixelFormat format) {
  // A picture that already has this shape keeps its pixels and palette; they are not zeroed. A
  // caller that needs a blank picture must fill it or call Clear first.
  if (Present() && width == width_ && height == height_ && format == format_) return;
  if (!isLinearFormat(format)) unsupportedFormat();
  if (width < 1 || height < 1) invalidSize();
  const int pixelSize = pixelSizeOf(format);
  // Computed in 64 bits: a row or a whole picture beyond 2^31 - 1 bytes
  // would otherwise wrap to a small allocation.
  const std::int64_t bytesPerLine = std::int64_t{width} * pixelSize;
  const std::int64_t size = bytesPerLine * height;
  // The sizes are kept as int, hence the bound. A picture of 30000 by 30000 pixels in pf24bit
  // would need 2,700,000,000 bytes and is refused.
  if (size > INT_MAX) invalidSize();
  map_.reset();
  if (format == pf8bit) {
    // An existing palette survives a change of size within pf8bit, while a new one starts all
    // black, so callers write the palette after New.
    if (!palette_) palette_.reset(new std::uint8_t[768]());
  } else {
    palette_.reset();
  }
  // Zeroed, so that a loader that stops early never leaks old memory into a
  // written picture.
  map_.reset(new std::uint8_t[static_cast<std::size_t>(size) + 1]());
  width_ = width;
  height_ = height;
  format_ = format;
  pixelSize_ = pixelSize;
  bytesPerLine_ = static_cast<int>(bytesPerLine);
  size_ = static_cast<int>(size);
}

void TLinearBitmap::Clear() {
  map_.reset();
  palette_.reset();
  width_ = height_ = bytesPerLine_ = pixelSize_ = size_ = 0;
  format_ = pfCustom;
}

void TLinearBitmap::copyFrom(const TLinearBitmap& source) {
  // Without this, memcpy would be given the same block as source and destination, which it does
  // not allow.
  if (&source == this) return;
  if (!source.Present()) {
    Clear();
    return;
  }
  New(source.width_, source.height_, source.format_);
  std::memcpy(map_.get(), source.map_.get(), static_cast<std::size_t>(size_));
  if (format_ == pf8bit) std::memcpy(palette_.get(), source.palette_.get(), 768);
}

void TLinearBitmap::Assign(const TObject& source) {
  if (const auto* linear = dynamic_cast<const TLinearBitmap*>(&source)) {
    copyFrom(*linear);
    return;
  }
  const auto* bitmap = dynamic_cast<const TBitmap*>(&source);
  // A pf16bit TBitmap is left out on purpose of the raw copy: here pf16bit means gray samples, so
  // such a bitmap has to go through a conversion to pf24bit instead.
  if (bitmap && (bitmap->PixelFormat() == pf8bit || bitmap->PixelFormat() == pf24bit ||
                 bitmap->PixelFormat() == pf32bit)) {
    CopyFromBitmap(*bitmap);
    return;
  }
  if (const auto* graphic = dynamic_cast<const TGraphic*>(&source)) {
    TBitmap temporary;
    try {
      temporary.Assign(*graphic);
      const TPixelFormat f = temporary.PixelFormat();
      if (f != pf8bit && f != pf24bit && f != pf32bit) temporary.SetPixelFormat(pf24bit);
    } catch (const Exception&) {
      // A graphic that cannot be assigned to a bitmap may still be able to draw itself, so it is
      // painted onto a pf24bit bitmap of its own size.
      temporary.SetPixelFormat(pf24bit);
      temporary.SetSize(graphic->Width(), graphic->Height());
      temporary.Canvas().Draw(0, 0, *graphic);
    }
    CopyFromBitmap(temporary);
    return;
  }
  if (const auto* persistent = dynamic_cast<const TPersistent*>(&source)) {
    TBitmap temporary;
    temporary.Assign(*persistent);
    if (temporary.PixelFormat() != pf8bit && temporary.PixelFormat() != pf24bit) temporary.SetPixelFormat(pf24bit);
    CopyFromBitmap(temporary);
    return;
  }
  TAssignObject::Assign(source);
}

void TLinearBitmap::AssignTo(TObject& dest) const {
  if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
    // An absent picture leaves the destination bitmap untouched; it does not empty it.
    if (!Present()) return;
    // Gray samples travel as pf8bit under the gray palette, and CopyToBitmap then reduces each
    // sample to its second byte. Format, palette and size must all be set before that call, since
    // it only writes pixels.
    bitmap->SetPixelFormat(format_ == pf16bit ? pf8bit : format_);
    if (format_ == pf8bit) bitmap->SetPalette(MakePalette(palette_.get(), 256));
    if (format_ == pf16bit) bitmap->SetPalette(MakePalette(GrayPalette().data(), 256));
    bitmap->SetSize(width_, height_);
    CopyToBitmap(*bitmap);
    return;
  }
  if (auto* picture = dynamic_cast<TPicture*>(&dest)) {
    AssignTo(picture->Bitmap());
    return;
  }
  TAssignObject::AssignTo(dest);
}

// Sets every byte, whatever the format: in pf8bit the value is a palette index, and in pf16bit
// 0x80 gives the sample 0x8080.
void TLinearBitmap::Fill(std::uint8_t value) {
  if (Present()) std::memset(map_.get(), value, static_cast<std::size_t>(size_));
}

// The color holds red in its lowest byte, then green, then blue, the reverse of the order in the
// pixels. Only pf24bit keeps the hue; the other formats get the gray level in every byte, which in
// pf8bit is an index and shows as that gray under GrayPalette.
void TLinearBitmap::FillColor(TColor color) {
  if (!Present()) return;
  if (color == 0) {
    Fill(0);
    return;
  }
  const int red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
  if (format_ != pf24bit) {
    Fill(static_cast<std::uint8_t>(GrayLevel(red, green, blue)));
    return;
  }
  std::uint8_t* p = map_.get();
  for (int i = 0; i < size_; i += 3) {
    p[i] = static_cast<std::uint8_t>(blue);
    p[i + 1] = static_cast<std::uint8_t>(green);
    p[i + 2] = static_cast<std::uint8_t>(red);
  }
}

bool TLinearBitmap::IsGrayScale() const {
  if (!Present()) return false;
  switch (format_) {
    // The palette must be the exact ramp, so that an index is also its gray level. A palette of
    // grays in another order gives false, and a saver may therefore write the looked-up levels as
    // a gray picture only after a true here.
    case pf8bit: return std::memcmp(palette_.get(), GrayPalette().data(), 768) == 0;
    case pf16bit: return true;
    case pf24bit:
      for (int i = 0; i < size_; i += 3)
        if (map_[i] != map_[i + 1] || map_[i] != map_[i + 2]) return false;
      return true;
    default: return false;
  }
}

// The old pixel at column c and row r lands at c + columnOffset and r + rowOffset, and uncovered
// places get fillColor. The result is built in a second picture, so the old one stays whole until
// TakeOver.
void TLinearBitmap::Resize(int width, int height, int columnOffset, int rowOffset, TColor fillColor) {
  if (width < 1 || height < 1) {
    Clear();
    return;
  }
  if (!Present()) {
    // With no format to keep, the picture becomes pf8bit. The gray palette has to replace the
    // black one from New, as FillColor writes a gray level as the index.
    New(width, height, pf8bit);
    std::memcpy(palette_.get(), GrayPalette().data(), 768);
    FillColor(fillColor);
    return;
  }
  if (width == width_ && height == height_ && columnOffset == 0 && rowOffset == 0) return;
  TLinearBitmap resized;
  resized.New(width, height, format_);
  if (format_ == pf8bit) std::memcpy(resized.palette_.get(), palette_.get(), 768);
  resized.FillColor(fillColor);
  // Offsets are clamped, so old pixels that land outside the new picture are
  // dropped rather than written past its rows.
  const std::int64_t fromColumn = std::max(0, -columnOffset), toColumn = std::max(0, columnOffset);
  // Going from 10 columns to 8 with an offset of -3, copying starts at old column 3 and new column
  // 0, and min(10 - 3, 8 - 0) gives 7 columns.
  const std::int64_t columns = std::min<std::int64_t>(width_ - fromColumn, width - toColumn);
  const std::int64_t firstRow = std::max(0, -rowOffset);
  // With 10 old rows, a new height of 5 and an offset of 2, the last row is min(9, 5 - 2 - 1) = 2,
  // so old rows 0 to 2 land on new rows 2 to 4. When nothing overlaps, the last row lies before
  // the first and the loop does not run.
  const std::int64_t lastRow = std::min<std::int64_t>(height_ - 1, std::int64_t{height} - rowOffset - 1);
  // A shift past the edge makes columns zero or negative, and a negative count would turn into a
  // huge size_t in the memcpy.
  if (columns > 0)
    for (std::int64_t r = firstRow; r <= lastRow; ++r)
      std::memcpy(resized.ScanLine(static_cast<int>(r + rowOffset)) + toColumn * pixelSize_,
                  ScanLine(static_cast<int>(r)) + fromColumn * pixelSize_, static_cast<std::size_t>(columns) * pixelSize_);
  TakeOver(resized);
}

// Moves the memory without copying a pixel and leaves the source empty with pfCustom. Pointers
// taken earlier from this picture's Map, ScanLine or Palette are invalid afterwards. The self
// check matters, since Clear would otherwise free the very picture being taken.
void TLinearBitmap::TakeOver(TLinearBitmap& source) noexcept {
  if (&source == this) return;
  Clear();
  width_ = std::exchange(source.width_, 0);
  height_ = std::exchange(source.height_, 0);
  format_ = std::exchange(source.format_, pfCustom);
  bytesPerLine_ = std::exchange(source.bytesPerLine_, 0);
  pixelSize_ = std::exchange(source.pixelSize_, 0);
  size_ = std::exchange(source.size_, 0);
  map_ = std::move(source.map_);
  palette_ = std::move(source.palette_);
}

void TLinearBitmap::CopyFromBitmap(const TBitmap& bitmap) {
  if (bitmap.Width() == 0 || bitmap.Height() == 0) {
    Clear();
    return;
  }
  New(bitmap.Width(), bitmap.Height(), bitmap.PixelFormat());
  for (int y = 0; y < height_; ++y) std::memcpy(ScanLine(y), bitmap.ScanLine(y), static_cast<std::size_t>(bytesPerLine_));
  // A bitmap without a palette gets the gray ramp from ReadPalette.
  if (format_ == pf8bit) ReadPalette(bitmap.Palette(), 256, palette_.get());
}

// The target must already have this picture's size and a fitting format; AssignTo and DrawOnCanvas
// see to that. Palettes are not written here. Besides equal formats, only pf8bit to pf24bit and
// pf16bit to pf8bit are handled.
void TLinearBitmap::CopyToBitmap(TBitmap& bitmap) const {
  if (!Present() || height_ <= 0) return;
  const TPixelFormat target = bitmap.PixelFormat();
  if (target == format_) {
    // Row by row through the bitmap's own rows: a one-row bitmap has no
    // second row to take a stride from.
    for (int y = 0; y < height_; ++y)
      std::memcpy(bitmap.ScanLine(y), ScanLine(y), static_cast<std::size_t>(bytesPerLine_));
  } else if (format_ == pf8bit && target == pf24bit) {
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* from = ScanLine(y);
      std::uint8_t* to = bitmap.ScanLine(y);
      for (int x = 0; x < width_; ++x) std::memcpy(to + 3 * x, palette_.get() + 3 * from[x], 3);
    }
  } else if (format_ == pf16bit && target == pf8bit) {
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* from = ScanLine(y);
      std::uint8_t* to = bitmap.ScanLine(y);
      // The second byte is the high one: a sample stored as 0x34, 0x12 becomes the level 0x12.
      for (int x = 0; x < width_; ++x) to[x] = from[2 * x + 1];
    }
  } else {
    unsupportedFormat();
  }
}

// The canvas keeps the stretch mode it had: a halftone drawing does not make
// its later drawings smooth.
void TLinearBitmap::DrawOnCanvas(classlib::TCanvas& canvas, const classlib::TRect& rect, bool halftone) const {
  TBitmap picture;
  switch (format_) {
    case pf8bit:
    case pf16bit: {
      picture.SetPixelFormat(pf8bit);
      picture.SetPalette(MakePalette(format_ == pf8bit ? palette_.get() : GrayPalette().data(), 256));
      break;
    }
    case pf24bit:
    case pf32bit: picture.SetPixelFormat(format_); break;
    // A cleared picture has pfCustom and ends here, before the canvas is touched.
    default: throw Exception(std::string("Unsupported pixel format"));
  }
  picture.SetSize(width_, height_);
  CopyToBitmap(picture);
  const classlib::TStretchMode before = canvas.StretchMode;
  canvas.StretchMode = halftone ? classlib::smHalftone : classlib::smColorOnColor;
  // Puts the mode back from a destructor, so that it is also restored when StretchDraw raises.
  struct Restore {
    classlib::TCanvas& canvas;
    classlib::TStretchMode mode;
    ~Restore() { canvas.StretchMode = mode; }
  } restore{canvas, before};
  canvas.StretchDraw(rect, picture);
}

TBitmapLoader& TLinearBitmap::LoadFromFile(const std::string& fileName) {
  const std::string ext = GetExtension(fileName);
  TBitmapLoader& loader = BitmapLoaders().FindLoader(ext);
  // The handler is looked up first, so an exception from FindLoader leaves the old picture in
  // place. After this line the old picture is gone even if loading fails. Clearing also keeps New
  // from taking its shortcut for an equal shape, which would leave old pixels under a partly
  // loaded picture.
  Clear();
  loader.LoadFromFile(fileName, ext, *this);
  return loader;
}

void TLinearBitmap::SaveToFile(const std::string& fileName) {
  const std::string ext = GetExtension(fileName);
  BitmapLoaders().FindSaver(ext).SaveToFile(fileName, ext, *this);
}

void TLinearBitmap::LoadFromBaseStream(TBaseStream& stream, const std::string& ext) {
  TBitmapLoader& loader = BitmapLoaders().FindLoader(ext);
  Clear();
  loader.LoadFromStream(stream, ext, *this);
}

void TLinearBitmap::LoadFromStream(classlib::TStream& stream, const std::string& ext) {
  TVeltFilterStream adapter(stream);
  LoadFromBaseStream(adapter, ext);
}

void TLinearBitmap::SaveToBaseStream(TBaseStream& stream, const std::string& ext) {
  BitmapLoaders().FindSaver(ext).SaveToStream(stream, ext, *this);
}

// ---- free functions ----

std::string GetExtension(const std::string& fileName) {
  // The search stops at the last dot or path separator, whichever comes later. So "a.b/photo" has
  // no extension although a directory name holds a dot, and "photo.old.jpg" gives "JPG".
  const auto at = fileName.find_last_of(".\\/:");
  if (at == std::string::npos || fileName[at] != '.') return {};
  return UpperCase(fileName.substr(at + 1));
}

namespace {

// Treats the pixels as one run, which works because rows have no padding. Anything other than
// pf8bit and pf16bit is read as four bytes per pixel, so callers must not pass a pf24bit picture.
void toTwentyFour(TLinearBitmap& bitmap) {
  const TPixelFormat from = bitmap.PixelFormat();
  TLinearBitmap result;
  result.New(bitmap.Width(), bitmap.Height(), pf24bit);
  const std::size_t pixels = static_cast<std::size_t>(bitmap.Width()) * bitmap.Height();
  const std::uint8_t* in = bitmap.Map();
  std::uint8_t* out = result.Map();
  for (std::size_t i = 0; i < pixels; ++i, out += 3) {
    switch (from) {
      case pf8bit: std::memcpy(out, bitmap.Palette() + 3 * in[i], 3); break;
      case pf16bit: out[0] = out[1] = out[2] = in[2 * i + 1]; break;
      default: std::memcpy(out, in + 4 * i, 3); break;
    }
  }
  bitmap.TakeOver(result);
}

// Expects any format but pf8bit, which would be read as three bytes per pixel; callers rule that
// out. Going through pf24bit first leaves just two layouts to read.
void toEight(TLinearBitmap& bitmap) {
  if (bitmap.PixelFormat() == pf32bit) toTwentyFour(bitmap);
  const bool gray = bitmap.PixelFormat() == pf16bit;
  TLinearBitmap result;
  result.New(bitmap.Width(), bitmap.Height(), pf8bit);
  const std::size_t pixels = static_cast<std::size_t>(bitmap.Width()) * bitmap.Height();
  const std::uint8_t* in = bitmap.Map();
  std::uint8_t* out = result.Map();
  if (gray) {
    for (std::size_t i = 0; i < pixels; ++i) out[i] = in[2 * i + 1];
    std::memcpy(result.Palette(), GrayPalette().data(), 768);
  } else {
    // Three bits of red, three of green, two of blue.
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint8_t blue = in[3 * i], green = in[3 * i + 1], red = in[3 * i + 2];
      // Red 200, green 100 and blue 50 give 192 + 12 + 0, the index 204. Its palette entry below
      // is red 219, green 109 and blue 0.
      out[i] = static_cast<std::uint8_t>((red & 0xE0) | (((green >> 5) & 7) << 2) | (blue >> 6));
    }
    std::uint8_t* p = result.Palette();
    for (int i = 0; i < 256; ++i) {
      // The steps are spread so that the top level is 255 in each channel (3 * 85 for blue, 7 *
      // 255 / 7 for the others), which keeps white white.
      p[3 * i] = static_cast<std::uint8_t>((i & 3) * 85);
      p[3 * i + 1] = static_cast<std::uint8_t>(std::lround(((i >> 2) & 7) * 255.0 / 7));
      p[3 * i + 2] = static_cast<std::uint8_t>(std::lround(((i >> 5) & 7) * 255.0 / 7));
    }
  }
  bitmap.TakeOver(result);
}

void toThirtyTwo(TLinearBitmap& bitmap) {
  // Only pf24bit can be widened directly, so pf8bit and pf16bit take two steps.
  if (bitmap.PixelFormat() != pf24bit) toTwentyFour(bitmap);
  TLinearBitmap result;
  result.New(bitmap.Width(), bitmap.Height(), pf32bit);
  const std::size_t pixels = static_cast<std::size_t>(bitmap.Width()) * bitmap.Height();
  const std::uint8_t* in = bitmap.Map();
  std::uint8_t* out = result.Map();
  for (std::size_t i = 0; i < pixels; ++i) {
    std::memcpy(out + 4 * i, in + 3 * i, 3);
    out[4 * i + 3] = 0;
  }
  bitmap.TakeOver(result);
}

}  // namespace

// An absent picture returns before the format is looked at. No conversion leads to pf16bit, so
// asking for it raises unless the picture already has it.
void ConvertToPixelFormat(TLinearBitmap& bitmap, TPixelFormat format) {
  if (!bitmap.Present() || bitmap.PixelFormat() == format) return;
  switch (format) {
    case pf8bit: toEight(bitmap); break;
    case pf24bit: toTwentyFour(bitmap); break;
    case pf32bit: toThirtyTwo(bitmap); break;
    default: unsupportedFormat();
  }
}

// Only pf24bit is converted straight from source to dest; other formats are copied and then
// converted in place. For pf24bit, dest must be a different object, since New would reshape the
// source before it is read.
void GrayscaleCopy(const TLinearBitmap& source, TLinearBitmap& dest) {
  if (source.PixelFormat() != pf24bit) {
    dest.Assign(source);
    ConvertToGrayscale(dest);
    return;
  }
  dest.New(source.Width(), source.Height(), pf8bit);
  std::memcpy(dest.Palette(), GrayPalette().data(), 768);
  const std::size_t pixels = static_cast<std::size_t>(source.Width()) * source.Height();
  const std::uint8_t* in = source.Map();
  std::uint8_t* out = dest.Map();
  for (std::size_t i = 0; i < pixels; ++i)
    out[i] = static_cast<std::uint8_t>(GrayLevel(in[3 * i + 2], in[3 * i + 1], in[3 * i]));
}

void ConvertToGrayscale(TLinearBitmap& bitmap) {
  if (!bitmap.Present()) return;
  if (bitmap.PixelFormat() == pf32bit) toTwentyFour(bitmap);
  switch (bitmap.PixelFormat()) {
    case pf24bit: {
      // GrayscaleCopy takes its direct path for pf24bit and does not call back here, so the two
      // functions cannot recurse without end.
      TLinearBitmap gray;
      GrayscaleCopy(bitmap, gray);
      bitmap.TakeOver(gray);
      break;
    }
    case pf8bit: {
      // The levels are worked out from the old palette before it is overwritten. If index 7 stood
      // for a colour of level 90, its pixels become 90, and entry 90 of the gray palette shows
      // that level.
      std::uint8_t level[256];
      const std::uint8_t* p = bitmap.Palette();
      for (int i = 0; i < 256; ++i) level[i] = static_cast<std::uint8_t>(GrayLevel(p[3 * i + 2], p[3 * i + 1], p[3 * i]));
      std::uint8_t* map = bitmap.Map();
      for (int i = 0; i < bitmap.Size(); ++i) map[i] = level[map[i]];
      std::memcpy(bitmap.Palette(), GrayPalette().data(), 768);
      break;
    }
    default:  // pf16bit: its samples' high bytes are the gray levels
      toEight(bitmap);
  }
}

// Takes triples in blue, green, red order and swaps them to the red-first order of the palette
// entries; ReadPalette does the reverse.
classlib::HPALETTE MakePalette(const std::uint8_t* triples, int count) {
  classlib::TLogPalette log;
  log.palVersion = 0x300;
  for (int k = 0; k < count; ++k)
    log.Entries.push_back({triples[3 * k + 2], triples[3 * k + 1], triples[3 * k], 1});
  return classlib::CreatePalette(log);
}

// Writes 768 bytes to triples even for a small count, so the buffer must hold a whole palette.
// Entries that were not read become black: a count of 16 leaves 16 to 255 black.
void ReadPalette(const classlib::HPALETTE& palette, int count, std::uint8_t* triples) {
  if (!palette) {
    std::memcpy(triples, GrayPalette().data(), 768);
    return;
  }
  classlib::TPaletteEntry entries[256];
  // The clamp keeps the call within the 256 local entries.
  const int read = classlib::GetPaletteEntries(palette, 0, std::clamp(count, 0, 256), entries);
  for (int k = 0; k < 256; ++k) {
    const bool have = k < read;
    triples[3 * k] = have ? entries[k].peBlue : 0;
    triples[3 * k + 1] = have ? entries[k].peGreen : 0;
    triples[3 * k + 2] = have ? entries[k].peRed : 0;
  }
}

// Spreads n levels from 0 to 255, rounding down: n = 4 gives 0, 85, 170 and 255, and n = 8 has 36
// as its second level. The divisor is n - 1, so n must be at least 2.
void MakeGrayRamp(std::uint8_t* triples, int n) {
  for (int i = 0; i < n; ++i)
    triples[3 * i] = triples[3 * i + 1] = triples[3 * i + 2] = static_cast<std::uint8_t>(i * 255 / (n - 1));
}

// Plane k, a run of one byte per pixel, becomes byte k of each pixel, so the first plane is blue.
// With 4 pixels, byte 2 of plane 1 is planes[6] and goes to out[7]. Pictures in other formats are
// left alone.
void InterleavePlanes(TLinearBitmap& bitmap, const std::uint8_t* planes, int count) {
  if (bitmap.PixelFormat() != pf24bit) return;
  const std::size_t pixels = static_cast<std::size_t>(bitmap.Width()) * bitmap.Height();
  std::unique_ptr<std::uint8_t[]> copy;
  // Null means that the picture's own block holds the planes. They are copied out first, because
  // the interleaved writes would overwrite plane bytes not yet read. A pointer into the middle of
  // the block is not recognised, so callers must not pass one.
  if (!planes || planes == bitmap.Map()) {
    copy.reset(new std::uint8_t[static_cast<std::size_t>(bitmap.Size())]);
    std::memcpy(copy.get(), bitmap.Map(), static_cast<std::size_t>(bitmap.Size()));
    planes = copy.get();
  }
  // Planes past the third are ignored, and with fewer than three the remaining bytes of each pixel
  // keep their values.
  const int used = std::min(count, 3);
  std::uint8_t* out = bitmap.Map();
  for (int k = 0; k < used; ++k)
    for (std::size_t i = 0; i < pixels; ++i) out[3 * i + k] = planes[k * pixels + i];
}

}  // namespace parvane::pictures

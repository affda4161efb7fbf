// TGIFImage as a class-library graphic: frame bitmaps, masks and palettes,
// the cached logical screen, sizes, assignment, still drawing and the
// registration of the class. Animation is gifpainter.cpp's.
#include <algorithm>
#include <mutex>
#include <thread>

#include "pictures/colorreduction.h"
#include "pictures/gifmodel.h"
#include "pictures/gifpainter.h"
#include "platform/classlib/picture.h"

namespace parvane::pictures {

using classlib::HPALETTE;
using classlib::TBitmap;
using classlib::TCanvas;
using classlib::TColor;
using classlib::TLogPalette;
using classlib::TRect;
using TProgressStage = classlib::TGraphic::TProgressStage;

namespace {

constexpr const char* kRendering = "Rendering...";

// An empty table gives a null handle rather than a palette without entries. FramePalette and
// GetPalette test the count themselves before they call this.
HPALETTE ColorsToPalette(const TGIFColorMap& table) {
  if (table.EntryCount() == 0) return nullptr;
  TLogPalette palette;
  for (const TGIFColor& c : table.Entries) palette.Entries.push_back({c.Red, c.Green, c.Blue, 4});
  return classlib::CreatePalette(palette);
}

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
  // A zero divisor answers -1 instead of faulting. PaintTo can pass a screen size of 0, and then
  // both edges in that direction become -1 and the target rectangle is empty.
  if (c == 0) return -1;
  // The product is taken in 64 bits because two large ints can overflow 32. Rounding works on
  // magnitudes and the sign is put back last: 5 * 3 / 2 gives (15 + 1) / 2 = 8, and -5 * 3 / 2
  // gives -8.
  const int64_t p = int64_t{a} * b;
  const int64_t q = (std::abs(p) + std::abs(int64_t{c}) / 2) / std::abs(int64_t{c});
  return static_cast<int>((p < 0) != (c < 0) ? -q : q);
}

[[noreturn]] void RaiseGIFError(const char* message) { throw GIFException(std::string(message)); }

}  // namespace

// One instance for the whole process, built at the first call and handed out by reference, so a
// write through it changes the defaults of images constructed later.
TGIFSettings& GIFSettings() {
  static TGIFSettings settings;
  return settings;
}

void RegisterGIFGraphic() {
  static std::once_flag once;
  // Repeated calls register once. If a registration throws, the flag stays unset and the next call
  // tries again. The clipboard format must be stored before the last line reads it.
  std::call_once(once, [] {
    auto create = [] { return std::make_unique<TGIFImage>(); };
    classlib::TPicture::RegisterFileFormat("GIF", "GIF Image", "TGIFImage", create);
    GIFSettings().ClipboardFormat = classlib::RegisterClipboardFormat("GIF Image");
    classlib::RegisterClipboardGraphic(GIFSettings().ClipboardFormat, "TGIFImage", create);
  });
}

// ---- Frames ----

HPALETTE TGIFSubImage::FramePalette() {
  // The order matters: a built bitmap's own palette wins over the kept handle, and that over
  // anything derived. The image's palette is returned without being kept here, so a frame with no
  // local colours follows later changes to it.
  if (FrameBitmap) {
    if (HPALETTE own = FrameBitmap->Palette()) return own;
  }
  if (FramePaletteHandle) return FramePaletteHandle;
  if (OwnerImage.IsDithering()) return FramePaletteHandle = NetscapeCubePalette();
  if (LocalColors.EntryCount() == 0) return OwnerImage.GetPalette();
  return FramePaletteHandle = ColorsToPalette(LocalColors);
}

// A bitmap built with another palette is dropped together with its mask, and the next
// GetFrameBitmap rebuilds both. While no bitmap exists just the handle changes, and the image is
// not notified. A null handle makes FramePalette derive one again.
void TGIFSubImage::SetFramePalette(const HPALETTE& palette) {
  if (palette == FramePaletteHandle) return;
  FramePaletteHandle = palette;
  if (FrameBitmap && FrameBitmap->Palette() != palette) {
    FrameBitmap.reset();
    TransparencyMask.reset();
    MaskPending = true;
    OwnerImage.PaletteModified = true;
    OwnerImage.Changed();
  }
}

// Builds at the first request and keeps the result; an empty frame gives null. The frame owns the
// bitmap, so the pointer dies when SetFramePalette, ReleaseBitmap or MaskAvailable drops it. Once
// building has begun, success, abort and error all send psEnding, with 100 for success and 0
// otherwise.
TBitmap* TGIFSubImage::GetFrameBitmap() {
  if (FrameBitmap || IsEmpty()) return FrameBitmap.get();
  OwnerImage.Progress(TProgressStage::psStarting, 0, false, kRendering);
  try {
    buildFrameBitmap();
  } catch (const classlib::EAbort&) {
    // A silent abort from a progress handler: no bitmap, no error.
    FrameBitmap.reset();
    OwnerImage.Progress(TProgressStage::psEnding, 0, false, kRendering);
    return nullptr;
  } catch (...) {
    OwnerImage.Progress(TProgressStage::psEnding, 0, false, kRendering);
    throw;
  }
  OwnerImage.Progress(TProgressStage::psEnding, 100, false, kRendering);
  return FrameBitmap.get();
}

// An 8-bit bitmap of the frame's indexes with the frame's palette, or, when
// the image dithers, the frame dithered to the colour cube. The mask marks
// the pixels that hold the transparent index.
void TGIFSubImage::buildFrameBitmap() {
  const int width = Width(), height = Height();
  // Must be read before the next line clears MaskPending. The flag is cleared even when no mask
  // results, so that MaskAvailable does not rebuild the bitmap at each call.
  const bool makeMask = MaskPending && IsTransparent && ControlExtension;
  MaskPending = false;
  auto progress = [this, height](int row) {
    OwnerImage.Progress(TProgressStage::psRunning, row * 100 / height, false, kRendering);
  };
  std::unique_ptr<TBitmap> bitmap;
  auto mask = std::make_unique<classlib::TMonoBitmap>(width, height);
  if (OwnerImage.IsDithering()) {
    TDitheredFrame dithered = GetDitheredFrameBitmap(*this, makeMask, progress);
    bitmap = std::move(dithered.Bitmap);
    if (dithered.TransparencyMask)
      for (int y = 0; y < height; ++y) {
        const uint8_t* row = dithered.TransparencyMask->ScanLine(y);
        // Mask rows hold eight pixels a byte, the leftmost in the top bit: x = 10 is byte 1, bit
        // 0x80 >> 2 = 0x20.
        for (int x = 0; x < width; ++x) mask->SetBit(x, y, row[x / 8] & (0x80 >> (x % 8)));
      }
  } else {
    bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(classlib::pf8bit);
    bitmap->SetSize(width, height);
    // FrameBitmap is still null here, so FramePalette answers from the kept handle or the colour
    // tables and not from an older bitmap.
    bitmap->SetPalette(FramePalette());
    const uint8_t maskIndex = makeMask ? ControlExtension->TransparentColorIndex() : 0;
    for (int y = 0; y < height; ++y) {
      if (y % 32 == 0) progress(y);
      // Pixels has one byte a pixel and no padding between rows. The cast keeps the offset of a
      // large frame from overflowing int.
      const uint8_t* from = Pixels.data() + static_cast<size_t>(y) * width;
      std::copy_n(from, width, bitmap->ScanLine(y));
      if (makeMask)
        for (int x = 0; x < width; ++x)
          if (from[x] == maskIndex) mask->SetBit(x, y, true);
    }
  }
  // A mask without a marked pixel is discarded, and the frame then paints as opaque. Both members
  // are set at the very end, so an exception on the way leaves no half-filled bitmap behind.
  if (makeMask && mask->AnySet()) TransparencyMask = std::move(mask);
  FrameBitmap = std::move(bitmap);
}

// Bitmap and mask come out of one pass, so a pending mask means rebuilding both. Pointers obtained
// from GetFrameBitmap before this call may be stale afterwards.
bool TGIFSubImage::MaskAvailable() {
  if (MaskPending && IsTransparent) {
    FrameBitmap.reset();
    GetFrameBitmap();
  }
  return TransparencyMask != nullptr;
}

void TGIFSubImage::ReleaseBitmap() {
  FrameBitmap.reset();
  TransparencyMask.reset();
  MaskPending = true;
  // The handle goes too, so the next build derives it from the current tables and dither setting.
  FramePaletteHandle.reset();
}

// rect is where the whole logical screen goes; the frame covers its own share of it. Tiling
// repeats the screen unscaled, otherwise it is stretched to rect.
void TGIFSubImage::PaintTo(TCanvas& canvas, const TRect& rect, bool transparent, bool tile) {
  if (!GetFrameBitmap()) return;
  const bool masked = transparent && IsTransparent && MaskAvailable();
  const TBitmap* bitmap = FrameBitmap.get();  // MaskAvailable may have rebuilt it
  if (!bitmap) return;
  const TRect source = classlib::Rect(0, 0, Width(), Height());
  auto put = [&](const TRect& dest) {
    if (masked) {
      classlib::MaskedStretchCopy(canvas.Bitmap(), dest, *bitmap, source, *TransparencyMask, 0, 0);
    } else {
      classlib::StretchCopy(canvas.Bitmap(), dest, *bitmap, source);
    }
  };
  const int screenWidth = OwnerImage.ScreenWidth, screenHeight = OwnerImage.ScreenHeight;
  if (tile) {
    // A step of zero would keep the loops below from ever ending.
    if (screenWidth <= 0 || screenHeight <= 0) return;
    for (int top = rect.Top; top < rect.Bottom; top += screenHeight)
      for (int left = rect.Left; left < rect.Right; left += screenWidth)
        put(classlib::Rect(left + Left(), top + Top(), left + Left() + Width(), top + Top() + Height()));
    return;
  }
  const int w = rect.Width(), h = rect.Height();
  // Edges are scaled, not sizes, so frames that touch on the screen still touch when stretched.
  // With a screen 100 wide drawn 50 wide, a frame from 25 to 50 lands on 13 to 25, and one
  // starting at 50 starts at 25.
  put(classlib::Rect(rect.Left + MulDiv(Left(), w, screenWidth), rect.Top + MulDiv(Top(), h, screenHeight),
                     rect.Left + MulDiv(Left() + Width(), w, screenWidth),
                     rect.Top + MulDiv(Top() + Height(), h, screenHeight)));
}

// ---- The image ----

TGIFImage::TGIFImage() {
  ScreenHeader.GlobalColors.Owner = this;
  // The defaults are copied once; changing them later leaves this image alone. AutoDitherActive is
  // the exception, since IsDithering reads it from the settings at each call.
  const TGIFSettings& defaults = GIFSettings();
  DrawFlags = defaults.DrawFlags;
  ReduceMethod = defaults.ReduceMethod;
  SetReduceBitCount(defaults.ReduceBitCount);
  DitherKind = defaults.DitherKind;
  CompressKind = defaults.CompressKind;
  PaintPriority = defaults.PaintPriority;
  SpeedPercent = defaults.SpeedPercent;
}

// An exception leaving a destructor would end the program, hence the catch around stopping the
// painters.
TGIFImage::~TGIFImage() {
  try {
    StopAllPainters();
  } catch (...) {
    // A painter's kept exception has no caller left to reach.
  }
  // A painter still on a caller's stack (this image was freed from one of its
  // paint events) sees the image gone and touches nothing more.
  alive_.reset();
}

bool TGIFImage::IsDithering() const {
  // DrawDither alone dithers; with DrawAutoDither added, the library-wide switch decides;
  // DrawAutoDither alone does nothing. Bitmaps and palettes already built do not follow a change
  // until they are released.
  return (DrawFlags & DrawDither) && (!(DrawFlags & DrawAutoDither) || GIFSettings().AutoDitherActive);
}

TColor TGIFImage::ScreenBackground() const {
  const TGIFColorMap& global = ScreenHeader.GlobalColors;
  if (global.EntryCount() == 0) return classlib::clBlack;
  // A background index beyond the table falls back to entry 0.
  const int index = ScreenHeader.BackgroundIndex < global.EntryCount() ? ScreenHeader.BackgroundIndex : 0;
  const TGIFColor c = global.Entries[index];
  return classlib::RGB(c.Red, c.Green, c.Blue);
}

HPALETTE TGIFImage::GetPalette() {
  // Without any colour table frame 0's palette asks the image's, which would
  // ask frame 0 again.
  if (inPaletteQuery_) RaiseGIFError("No global or local color table defined");
  inPaletteQuery_ = true;
  // Resets the flag on each way out, exceptions included; left set, it would make the next query
  // raise.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{inPaletteQuery_};
  if (CachedBitmap) {
    if (HPALETTE own = CachedBitmap->Palette()) return own;
  }
  if (sharedPalette_) return sharedPalette_;
  if (IsDithering()) return sharedPalette_ = NetscapeCubePalette();
  // Frame 0's palette is passed on without being kept in sharedPalette_, so it is asked for anew
  // each time.
  if (ScreenHeader.GlobalColors.EntryCount() == 0) return Frames.empty() ? nullptr : Frames.front()->FramePalette();
  return sharedPalette_ = ColorsToPalette(ScreenHeader.GlobalColors);
}

void TGIFImage::SetPalette(const HPALETTE& palette) {
  if (palette == sharedPalette_) return;
  sharedPalette_ = palette;
  if (CachedBitmap && CachedBitmap->Palette() != palette) {
    FreeCachedBitmap();
    PaletteModified = true;
    Changed();
  }
}

TBitmap* TGIFImage::GetScreenBitmap() {
  if (Frames.empty()) return nullptr;
  if (CachedBitmap) return CachedBitmap.get();
  // Multiplied in 64 bits: 60000 x 60000 is 3.6 billion, more than an int holds.
  if (int64_t{ScreenWidth} * ScreenHeight > PixelBudget) RaiseGIFError("Image too large");
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->OnChange = [this](classlib::TObject*) { Changed(); };
  TGIFSubImage& first = *Frames.front();
  // A first frame as large as the screen is copied whole, keeping its format and palette. A
  // smaller one, or one whose bitmap was aborted, goes onto a white screen with its transparency
  // ignored.
  if (first.Width() == ScreenWidth && first.Height() == ScreenHeight && first.GetFrameBitmap()) {
    bitmap->Assign(*first.FrameBitmap);
  } else {
    bitmap->SetSize(ScreenWidth, ScreenHeight);
    bitmap->Canvas().Brush.Color = classlib::clWhite;
    bitmap->Canvas().FillRect(classlib::Rect(0, 0, ScreenWidth, ScreenHeight));
    first.PaintTo(bitmap->Canvas(), classlib::Rect(0, 0, ScreenWidth, ScreenHeight), false, false);
  }
  // Stored last, so a failure while drawing leaves no partly drawn cache.
  CachedBitmap = std::move(bitmap);
  return CachedBitmap.get();
}

void TGIFImage::ReleaseDrawingCaches() {
  StopAllPainters();
  sharedPalette_.reset();
  for (const auto& frame : Frames) frame->ReleaseBitmap();
}

void TGIFImage::AssignTo(classlib::TPersistent& dest) const {
  auto* bitmap = dynamic_cast<TBitmap*>(&dest);
  if (!bitmap) {
    TGraphic::AssignTo(dest);
    return;
  }
  // Assignment builds the cached screen of an image that callers hold as const.
  TBitmap* screen = const_cast<TGIFImage*>(this)->GetScreenBitmap();
  if (screen) {
    bitmap->Assign(*screen);
  } else {
    bitmap->Assign(TBitmap());
  }
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) const {
  // Drawing builds caches and starts painters in an image held as const.
  const_cast<TGIFImage*>(this)->drawOn(canvas, rect);
}

void TGIFImage::showScreenBitmap(TCanvas& canvas, const TRect& rect, const TBitmap& bitmap) {
  const TRect whole = classlib::Rect(0, 0, bitmap.Width(), bitmap.Height());
  if (!(DrawFlags & DrawTiling)) {
    classlib::StretchCopy(canvas.Bitmap(), rect, bitmap, whole);
    return;
  }
  if (ScreenWidth <= 0 || ScreenHeight <= 0) return;
  for (int top = rect.Top; top < rect.Bottom; top += ScreenHeight)
    for (int left = rect.Left; left < rect.Right; left += ScreenWidth)
      classlib::StretchCopy(canvas.Bitmap(), classlib::Rect(left, top, left + ScreenWidth, top + ScreenHeight),
                            bitmap, whole);
}

void TGIFImage::drawOn(TCanvas& canvas, const TRect& rect) {
  if (inDraw_ || Frames.empty()) return;
  // A copy on the stack, which can still be asked after a paint event has freed the image.
  const std::weak_ptr<int> alive = alive_;
  inDraw_ = true;
  struct Clear {
    const std::weak_ptr<int>& alive;
    bool& flag;
    // The flag lives inside the image, so it is written just while the image exists.
    ~Clear() {
      if (!alive.expired()) flag = false;
    }
  } clear{alive, inDraw_};

  if (Frames.size() == 1 || !(DrawFlags & DrawAnimate)) {
    const int shown = ShownFrame >= 0 && ShownFrame < static_cast<int>(Frames.size()) ? ShownFrame : 0;
    Frames[shown]->PaintTo(canvas, rect, DrawFlags & DrawTransparent, DrawFlags & DrawTiling);
    return;
  }
  const bool direct = DrawFlags & DrawDirect;
  // An existing cache is shown as it stands and no painter is started. Repaints during an
  // animation take this path, since the painter plays into that cache.
  if (CachedBitmap && !direct) {
    showScreenBitmap(canvas, rect, *CachedBitmap);
    return;
  }
  // A painter still playing on this canvas and rectangle goes on; restarting it at each repaint
  // would throw the animation back to its beginning.
  if (MainPainter && !MainPainter->Ended() && &MainPainter->Canvas() == &canvas && MainPainter->Rect == rect) return;
  StopDrawing();

  TCanvas* target = &canvas;
  TRect targetRect = rect;
  if (!direct) {
    // The painter plays into the cached screen, which starts as a copy of
    // what lies under rect; the canvas is shown the cache.
    if (int64_t{ScreenWidth} * ScreenHeight > PixelBudget) RaiseGIFError("Image too large");
    CachedBitmap = std::make_unique<TBitmap>();
    CachedBitmap->OnChange = [this](classlib::TObject*) { Changed(); };
    CachedBitmap->SetSize(ScreenWidth, ScreenHeight);
    targetRect = classlib::Rect(0, 0, ScreenWidth, ScreenHeight);
    CachedBitmap->Canvas().CopyRect(targetRect, canvas, rect);
    target = &CachedBitmap->Canvas();
  }
  TGIFPainter* painter = StartPainter(&MainPainter, *target, DrawFlags, targetRect);
  // Starting a painter can run events that free the image, so this test comes before any member is
  // touched again.
  if (alive.expired()) return;
  if (painter) painter->Start();
  if (direct) return;
  // Show the cache once the painter has drawn its first frame (at once for
  // a painter that already played through on this thread).
  while (painter && MainPainter == painter && !painter->FirstShown && !painter->Ended()) {
    // Runs the calls other threads have queued for this one. A painter thread waiting for such a
    // call could otherwise never reach its first frame, and this loop would not end. The loop
    // compares MainPainter with painter before following the pointer, in case a call replaced it.
    if (!classlib::RunSynchronizedCalls()) std::this_thread::yield();
    if (alive.expired()) return;
  }
  // Tested again because the calls run while waiting may have dropped the cache.
  if (CachedBitmap) showScreenBitmap(canvas, rect, *CachedBitmap);
}

}  // namespace parvane::pictures

// Editing the GIF model: colour tables, frame bounds and pixels, copies,
// transparency and the frame optimiser.
#include <algorithm>
#include <numeric>

#include "pictures/gifmodel.h"
#include "platform/classlib/stream.h"

namespace parvane::pictures {
namespace {

[[noreturn]] void RaiseGIFError(const char* message) { throw GIFException(std::string(message)); }

void CheckWord(int64_t value) {
  if (value < 0 || value > 0xFFFF) RaiseGIFError("Image dimensions exceed 65535");
}

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const Rect&) const = default;
};

Rect FrameRect(const TGIFSubImage& f) { return {f.Left(), f.Top(), f.Left() + f.Width(), f.Top() + f.Height()}; }

Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return r.empty() ? Rect{} : r;
}

int DisposalOf(const TGIFSubImage& f) { return f.ControlExtension ? f.ControlExtension->Disposal() : 0; }

bool UsesIndex(const TGIFSubImage& f, int index) {
  return std::find(f.Pixels.begin(), f.Pixels.end(), static_cast<uint8_t>(index)) != f.Pixels.end();
}

bool UsesOtherThan(const TGIFSubImage& f, int index) {
  return std::any_of(f.Pixels.begin(), f.Pixels.end(), [index](uint8_t p) { return p != index; });
}

// Sorting a colour table by use, most used first; ties keep their order.
// Entries that no pixel uses are dropped, except those a transparent index or
// the background index still names (dropping them would point those indexes
// at other colours).
bool SortTableByUse(TGIFColorMap& table, const std::vector<TGIFSubImage*>& users, uint8_t* background) {
  const int count = table.EntryCount();
  if (count < 2) return false;
  table.SortFlag = true;
  std::vector<int64_t> uses(static_cast<size_t>(count), 0);
  std::vector<bool> named(static_cast<size_t>(count), false);
  for (const TGIFSubImage* f : users) {
    for (uint8_t p : f->Pixels)
      if (p < count) ++uses[p];
    const int t = f->TransparentIndex();
    if (t >= 0 && t < count) named[t] = true;
  }
  if (background && *background < count) named[*background] = true;
  std::vector<int> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&uses](int a, int b) { return uses[a] > uses[b]; });
  bool identity = true;
  for (int i = 0; i < count; ++i) identity = identity && order[i] == i;
  if (identity) return true;

  uint8_t newIndex[256];
  for (int i = 0; i < 256; ++i) newIndex[i] = static_cast<uint8_t>(i);
  for (int pos = 0; pos < count; ++pos) newIndex[order[pos]] = static_cast<uint8_t>(pos);
  for (TGIFSubImage* f : users) {
    for (uint8_t& p : f->Pixels) p = newIndex[p];
    const int t = f->TransparentIndex();
    if (t >= 0 && t < count) f->ControlExtension->ControlBlock[4] = newIndex[t];
  }
  if (background && *background < count) *background = newIndex[*background];

  std::vector<TGIFColor> sorted(static_cast<size_t>(count));
  int kept = 0;
  for (int pos = 0; pos < count; ++pos) {
    sorted[pos] = table.Entries[order[pos]];
    if (uses[order[pos]] > 0 || named[order[pos]]) kept = pos + 1;
  }
  sorted.resize(static_cast<size_t>(std::max(kept, 1)));
  table.Entries = std::move(sorted);
  return true;
}

}  // namespace

int TGIFColorMap::FindColor(TGIFColor color) const {
  if (SortFlag) {
    auto it = std::find(Entries.begin(), Entries.end(), color);
    return it == Entries.end() ? -1 : static_cast<int>(it - Entries.begin());
  }
  for (int i = EntryCount() - 1; i >= 0; --i)
    if (Entries[i] == color) return i;
  return -1;
}

int TGIFColorMap::AppendColor(TGIFColor color) {
  if (EntryCount() >= 256) RaiseGIFError("Color table overflow");
  Entries.push_back(color);
  EntryCapacity = std::max(EntryCapacity, EntryCount());
  SortFlag = false;
  TableChanged();
  return EntryCount() - 1;
}

int TGIFColorMap::AppendUnique(TGIFColor color) {
  const int found = FindColor(color);
  return found >= 0 ? found : AppendColor(color);
}

void TGIFColorMap::RemoveAt(int index) {
  if (index < 0 || index >= EntryCount()) RaiseGIFError("Invalid color index");
  Entries.erase(Entries.begin() + index);
  SortFlag = false;
  TableChanged();
}

TGIFColor TGIFColorMap::ColorAt(int index) const {
  if (index >= 0 && index < EntryCount()) return Entries[index];
  if (Owner) Owner->Warn("Invalid color index");
  if (Entries.empty()) RaiseGIFError("Color table is empty");
  return Entries[0];
}

void TGIFColorMap::Assign(const TGIFColorMap& source) {
  if (&source == this) return;
  EntryCapacity = source.EntryCapacity;
  Entries = source.Entries;
  SortFlag = source.SortFlag;
  TableChanged();
}

// Frames draw with palettes made from their tables, and the cached screen
// with the frames: all of them go.
void TGIFColorMap::TableChanged() {
  if (!Owner) return;
  Owner->ReleaseDrawingCaches();
  Owner->FreeCachedBitmap();
}

void TGIFColorMap::LoadFromPalette(const classlib::HPALETTE& palette) {
  Entries.clear();
  if (!palette || palette->Entries.empty()) return;
  const size_t count = std::min<size_t>(palette->Entries.size(), 256);
  for (size_t i = 0; i < count; ++i) {
    const classlib::TPaletteEntry& e = palette->Entries[i];
    Entries.push_back({e.peRed, e.peGreen, e.peBlue});
  }
  EntryCapacity = std::max(EntryCapacity, EntryCount());
  SortFlag = false;
  TableChanged();
}

void TGIFColorMap::LoadFromQuads(const uint8_t* quads, int count) {
  Entries.clear();
  count = std::clamp(count, 0, 256);
  for (int i = 0; i < count; ++i) Entries.push_back({quads[4 * i + 2], quads[4 * i + 1], quads[4 * i]});
  EntryCapacity = std::max(EntryCapacity, EntryCount());
  SortFlag = false;
  TableChanged();
}

void TGIFColorMap::LoadFromDIBColors(const classlib::TCanvas& canvas) {
  const std::vector<classlib::TPaletteEntry>& table = canvas.Bitmap().ColorTable();
  std::vector<uint8_t> quads;
  for (const classlib::TPaletteEntry& e : table) quads.insert(quads.end(), {e.peBlue, e.peGreen, e.peRed, 0});
  LoadFromQuads(quads.data(), static_cast<int>(table.size()));
}

void TGIFGraphicControlExtension::SetTransparent(bool on) {
  ControlBlock[1] = static_cast<uint8_t>(on ? ControlBlock[1] | 1 : ControlBlock[1] & ~1);
  if (Frame.ControlExtension == this || !Frame.ControlExtension) Frame.IsTransparent = on;
}

void TGIFGraphicControlExtension::SetDisposal(int method) {
  ControlBlock[1] = static_cast<uint8_t>((ControlBlock[1] & ~0x1C) | ((method & 7) << 2));
}

void TGIFGraphicControlExtension::SetDelay(int hundredths) {
  const int v = std::clamp(hundredths, 0, 0xFFFF);
  ControlBlock[2] = static_cast<uint8_t>(v);
  ControlBlock[3] = static_cast<uint8_t>(v >> 8);
}

void TGIFGraphicControlExtension::SetTransparentColorIndex(int index) {
  const int count = Frame.ActiveColors().EntryCount();
  if (index < 0 || index > 255 || (count > 0 && index >= count)) {
    Frame.OwnerImage.Warn("Invalid color index");
    index = 0;
  }
  ControlBlock[4] = static_cast<uint8_t>(index);
}

void TGIFSubImage::ChangeBounds(int left, int top, int width, int height) {
  CheckWord(left);
  CheckWord(top);
  CheckWord(width);
  CheckWord(height);
  CheckWord(int64_t{left} + width);
  CheckWord(int64_t{top} + height);
  OwnerImage.ReleaseDrawingCaches();
  const bool reallocate = width != Width() || height != Height();
  if (reallocate) {
    int64_t others = 0;
    for (const auto& f : OwnerImage.Frames)
      if (f.get() != this) others += static_cast<int64_t>(f->Pixels.size());
    if (int64_t{width} * height + others > OwnerImage.PixelBudget) RaiseGIFError("Image too large");
  }
  setWord(1, left);
  setWord(3, top);
  setWord(5, width);
  setWord(7, height);
  if (reallocate) Pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  bool warned = false;
  if (OwnerImage.ScreenWidth < left + width) {
    if (OwnerImage.ScreenWidth > 0) OwnerImage.Warn("Image width too small for contained frames");
    warned = OwnerImage.ScreenWidth > 0;
    OwnerImage.SetWidth(left + width);
  }
  if (OwnerImage.ScreenHeight < top + height) {
    if (OwnerImage.ScreenHeight > 0) OwnerImage.Warn("Image height too small for contained frames");
    warned = warned || OwnerImage.ScreenHeight > 0;
    OwnerImage.SetHeight(top + height);
  }
  if (warned) OwnerImage.Warn("Image exceeds Logical Screen size");
}

uint8_t* TGIFSubImage::RowAt(int y) {
  if (y < 0 || y >= Height()) RaiseGIFError("Invalid pixel coordinates");
  if (Pixels.empty()) Pixels.assign(static_cast<size_t>(Width()) * static_cast<size_t>(Height()), 0);
  if (Pixels.empty()) RaiseGIFError("Image is empty");
  return Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(Width());
}

uint8_t TGIFSubImage::PixelAt(int x, int y) {
  if (x < 0 || x >= Width()) RaiseGIFError("Invalid pixel coordinates");
  return RowAt(y)[x];
}

// The extensions are copied by writing them and reading them back, so that
// the copy's graphic control extension is its own.
void TGIFSubImage::Assign(const TGIFSubImage& source) {
  if (&source == this) return;
  OwnerImage.ReleaseDrawingCaches();
  classlib::TMemoryStream blocks;
  for (const auto& ext : source.ExtensionBlocks) ext->SaveToStream(blocks);
  const uint8_t trailer = ';';
  blocks.WriteBuffer(&trailer, 1);
  blocks.SetPosition(0);
  LoadFromStream(blocks);
  Descriptor = source.Descriptor;
  LocalColors = source.LocalColors;
  Pixels = source.Pixels;
}

int TGIFSubImage::TransparentIndex() const {
  return IsTransparent && ControlExtension && ControlExtension->Transparent() ? ControlExtension->TransparentColorIndex()
                                                                              : -1;
}

void TGIFSubImage::MakeTransparent(int index) {
  OwnerImage.ReleaseDrawingCaches();
  if (!ControlExtension) ExtensionBlocks.push_back(std::make_unique<TGIFGraphicControlExtension>(*this));
  ControlExtension->SetTransparentColorIndex(index);
  ControlExtension->SetTransparent(true);
}

// Cuts the frame to the smallest rectangle holding every pixel that is not
// transparent. A frame that is transparent all over loses its pixels (its
// extensions, and with them its delay, stay).
void TGIFSubImage::TrimTransparentEdges() {
  const int t = TransparentIndex();
  if (IsEmpty() || t < 0) return;
  OwnerImage.ReleaseDrawingCaches();
  const int w = Width(), h = Height();
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = Pixels.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      if (row[x] == t) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) {
    Pixels.clear();
    setWord(5, 0);
    setWord(7, 0);
    return;
  }
  const int nw = right - left + 1, nh = bottom - top + 1;
  std::vector<uint8_t> cut(static_cast<size_t>(nw) * nh);
  for (int y = 0; y < nh; ++y)
    std::copy_n(Pixels.data() + static_cast<size_t>(top + y) * w + left, nw, cut.data() + static_cast<size_t>(y) * nw);
  Pixels = std::move(cut);
  setWord(1, Left() + left);
  setWord(3, Top() + top);
  setWord(5, nw);
  setWord(7, nh);
}

// Pixels that show the colour the previous frame already shows there become
// transparent. The transparent index is the frame's own, or found on first use.
void TGIFSubImage::DropUnchangedPixels(TGIFSubImage* previous) {
  if (!previous || previous->IsEmpty() || IsEmpty()) return;
  if (DisposalOf(*previous) == 2 || DisposalOf(*previous) == 3) return;
  const Rect both = Intersect(FrameRect(*this), FrameRect(*previous));
  if (both.empty()) return;
  OwnerImage.ReleaseDrawingCaches();
  const TGIFColorMap& global = OwnerImage.ScreenHeader.GlobalColors;
  const bool local = LocalColors.EntryCount() > 0;
  const int roomIn = local ? LocalColors.EntryCount() : global.EntryCount();
  int t = TransparentIndex();
  const bool wasTransparent = t >= 0;
  if (!wasTransparent && (roomIn < 1 || roomIn > 255)) return;

  const TGIFColorMap& mine = ActiveColors();
  const TGIFColorMap& theirs = previous->ActiveColors();
  const bool sameTable = &mine == &theirs;
  const int prevT = previous->TransparentIndex();
  auto colorOf = [](const TGIFColorMap& m, int i) { return i < m.EntryCount() ? m.Entries[i] : TGIFColor{}; };

  // The index is taken from another frame on the global table only when this
  // frame's pixels do not use it: otherwise its own pixels would vanish.
  auto allocate = [&]() {
    if (!local) {
      for (const auto& f : OwnerImage.Frames) {
        if (f.get() == this || f->LocalColors.EntryCount() > 0) continue;
        const int other = f->TransparentIndex();
        if (other >= 0 && !UsesIndex(*this, other)) return other;
      }
      return OwnerImage.ScreenHeader.GlobalColors.AppendColor(TGIFColor{});
    }
    return LocalColors.AppendColor(TGIFColor{});
  };

  const int w = Width(), pw = previous->Width();
  bool changed = false;
  for (int y = both.top; y < both.bottom; ++y) {
    uint8_t* row = Pixels.data() + static_cast<size_t>(y - Top()) * w;
    const uint8_t* prow = previous->Pixels.data() + static_cast<size_t>(y - previous->Top()) * pw;
    for (int x = both.left; x < both.right; ++x) {
      uint8_t& p = row[x - Left()];
      const int q = prow[x - previous->Left()];
      if (p == t || q == prevT) continue;
      const bool same = sameTable ? p == q : colorOf(mine, p) == colorOf(theirs, q);
      if (!same) continue;
      if (t < 0) t = allocate();
      p = static_cast<uint8_t>(t);
      changed = true;
    }
  }
  if (!wasTransparent && changed) MakeTransparent(t);
}

bool TGIFSubImage::SortLocalByUse() {
  if (LocalColors.EntryCount() == 0) return false;
  OwnerImage.ReleaseDrawingCaches();
  return SortTableByUse(LocalColors, {this}, nullptr);
}

// The frame's own graphic control extension takes the transparency, so that
// a frame that already had one does not end up with a second that no reader
// would look at.
void TGIFSubImage::ApplyMask(const uint8_t* mask) {
  if (IsEmpty() || !mask) return;
  SortLocalByUse();
  const int count = LocalColors.EntryCount();
  if (count < 1 || count > 255) return;
  const int t = LocalColors.AppendColor(TGIFColor{});
  bool any = false;
  for (size_t i = 0; i < Pixels.size(); ++i) {
    if (mask[i] == 0) continue;
    Pixels[i] = static_cast<uint8_t>(t);
    any = true;
  }
  if (any) {
    MakeTransparent(t);
  } else {
    LocalColors.RemoveAt(t);
  }
}

bool TGIFImage::SortGlobalByUse() {
  if (Frames.empty()) return false;
  ReleaseDrawingCaches();
  std::vector<TGIFSubImage*> users;
  for (const auto& f : Frames)
    if (f->LocalColors.EntryCount() == 0) users.push_back(f.get());
  return SortTableByUse(ScreenHeader.GlobalColors, users, &ScreenHeader.BackgroundIndex);
}

void TGIFImage::SetWidth(int value) {
  CheckWord(value);
  for (const auto& f : Frames)
    if (value < f->Left() + f->Width()) RaiseGIFError("Image width too small for contained frames");
  const bool changed = value != ScreenWidth;
  if (changed) StopDrawing();
  ScreenWidth = value;
  ScreenHeader.ScreenWidth = static_cast<uint16_t>(value);
  if (changed) Changed();
}

void TGIFImage::SetHeight(int value) {
  CheckWord(value);
  for (const auto& f : Frames)
    if (value < f->Top() + f->Height()) RaiseGIFError("Image height too small for contained frames");
  const bool changed = value != ScreenHeight;
  if (changed) StopDrawing();
  ScreenHeight = value;
  ScreenHeader.ScreenHeight = static_cast<uint16_t>(value);
  if (changed) Changed();
}

void TGIFImage::SetReduceBitCount(int bits) {
  if (bits < 1 || bits > 8) RaiseGIFError("Invalid reduction bit count");
  reduceBitCount_ = bits;
}

int TGIFImage::AddFrame(std::unique_ptr<TGIFSubImage> frame) {
  if (!frame || &frame->OwnerImage != this) RaiseGIFError("Object type not supported for operation");
  int64_t used = static_cast<int64_t>(frame->Pixels.size());
  for (const auto& f : Frames) used += static_cast<int64_t>(f->Pixels.size());
  if (used > PixelBudget) RaiseGIFError("Image too large");
  StopAllPainters();
  ScreenWidth = std::max(ScreenWidth, frame->Left() + frame->Width());
  ScreenHeight = std::max(ScreenHeight, frame->Top() + frame->Height());
  Frames.push_back(std::move(frame));
  Changed();
  return static_cast<int>(Frames.size()) - 1;
}

// While copying, the source's progress and warning handlers hear what the
// copy reports; afterwards this image has its own handlers back.
void TGIFImage::Assign(const TGIFImage& source) {
  if (&source == this) return;
  struct Handlers {
    TGIFImage& image;
    TProgressEvent progress = image.OnProgress;
    std::function<void(const std::string&)> warning = image.WarningEvent;
    ~Handlers() {
      image.OnProgress = std::move(progress);
      image.WarningEvent = std::move(warning);
    }
  } own{*this};
  OnProgress = source.OnProgress;
  WarningEvent = source.WarningEvent;
  constexpr const char* kCopying = "Copying...";
  Reset();
  Progress(TProgressStage::psStarting, 0, false, kCopying);
  try {
    ScreenHeader = source.ScreenHeader;  // the global table keeps this image as its owner
    ScreenWidth = ScreenHeader.ScreenWidth;
    ScreenHeight = ScreenHeader.ScreenHeight;
    PaintPriority = source.PaintPriority;
    BackdropColor = source.BackdropColor;
    DrawFlags = source.DrawFlags;
    ReduceMethod = source.ReduceMethod;
    DitherKind = source.DitherKind;
    ShownFrame = source.ShownFrame;
    OnStartPaint = source.OnStartPaint;
    OnPaint = source.OnPaint;
    OnAfterPaint = source.OnAfterPaint;
    OnLoop = source.OnLoop;
    OnEndPaint = source.OnEndPaint;
    const size_t count = source.Frames.size();
    for (size_t i = 0; i < count; ++i) {
      auto copy = std::make_unique<TGIFSubImage>(*this);
      copy->Assign(*source.Frames[i]);
      AddFrame(std::move(copy));
      Progress(TProgressStage::psRunning, static_cast<int>((i + 1) * 100 / count), false, kCopying);
    }
    growScreen();
  } catch (...) {
    Progress(TProgressStage::psEnding, 0, false, kCopying);
    throw;
  }
  Progress(TProgressStage::psEnding, 100, false, kCopying);
}

// Compact's progress: six steps, each of one unit per frame the image had
// when it began; a step that visits fewer frames (some were deleted, or the
// step is not asked for) ends at its share all the same.
struct TGIFImage::CompactProgress {
  static constexpr int kSteps = 6;
  static constexpr const char* kMessage = "Optimizing...";
  TGIFImage& image;
  int frames;
  int done = 0;
  int step = 0;

  void frameDone() {
    ++done;
    report();
  }
  void stepDone() {
    ++step;
    if (done == step * frames) return;
    done = step * frames;
    report();
  }
  void report() { image.Progress(TProgressStage::psRunning, done * 100 / (kSteps * frames), false, kMessage); }
};

// The frame optimiser. Steps in this order: sort colour tables, drop
// transparency and disposals that change nothing, merge each frame with the
// one it is drawn over, trim transparent edges, remove what an animation
// does not need, and requantize.
void TGIFImage::Compact(int options, int reduceMethod, int, int) {
  if (Frames.empty()) return;
  // Checked first, so that a refused call changes nothing.
  const bool unknownMethod = reduceMethod < ReduceNone || reduceMethod > ReducePalette;
  if ((options & CompactRequantize) &&
      (unknownMethod || (reduceMethod == ReducePalette && !(options & CompactCleanup))))
    RaiseGIFError("Invalid reduction method");
  ReleaseDrawingCaches();
  CompactProgress progress{*this, static_cast<int>(Frames.size())};
  Progress(TProgressStage::psStarting, 0, false, CompactProgress::kMessage);
  try {
    compactSteps(options, progress);
  } catch (...) {
    Progress(TProgressStage::psEnding, 0, false, CompactProgress::kMessage);
    throw;
  }
  Progress(TProgressStage::psEnding, 100, false, CompactProgress::kMessage);
}

void TGIFImage::WriteData(TStream& stream) {
  if (GIFSettings().OptimizeOnWrite)
    Compact(CompactCrop | CompactMerge | CompactCleanup | CompactColorTables | CompactRequantize, ReduceNone, 8,
            DitherNearest);
  SaveToStream(stream);
}

void TGIFImage::compactSteps(int options, CompactProgress& progress) {
  if (options & CompactColorTables) {
    if (ScreenHeader.GlobalColors.EntryCount() > 0) SortGlobalByUse();
    for (const auto& f : Frames) {
      f->SortLocalByUse();
      progress.frameDone();
    }
  }
  progress.stepDone();
  if (options & CompactCleanup) {
    for (const auto& f : Frames) {
      const int t = f->TransparentIndex();
      if (t >= 0 && !UsesIndex(*f, t)) f->ControlExtension->SetTransparent(false);
      progress.frameDone();
    }
    // Restoring frame i's area is invisible only when the opaque next frame
    // covers all of frame i and stays (a next frame that restores the screen
    // it found would bring frame i back).
    for (size_t i = 0; i + 1 < Frames.size(); ++i) {
      TGIFSubImage& f = *Frames[i];
      const TGIFSubImage& next = *Frames[i + 1];
      const int disposal = DisposalOf(f);
      if ((disposal != 2 && disposal != 3) || next.TransparentIndex() >= 0 || next.IsEmpty() || DisposalOf(next) == 3)
        continue;
      const Rect mine = FrameRect(f);
      if (!mine.empty() && Intersect(mine, FrameRect(next)) == mine) f.ControlExtension->SetDisposal(0);
    }
  }
  progress.stepDone();
  if (options & CompactMerge) {
    for (size_t i = Frames.size() - 1; i >= 1; --i) {
      size_t prev = i - 1;
      while (prev > 0 && DisposalOf(*Frames[prev]) == 3) --prev;
      Frames[i]->DropUnchangedPixels(Frames[prev].get());
      progress.frameDone();
    }
  }
  progress.stepDone();
  if (options & CompactCrop) {
    for (size_t i = Frames.size(); i-- > 0;) {
      progress.frameDone();
      TGIFSubImage& f = *Frames[i];
      // A frame restored to the background clears its whole rectangle after
      // it is shown: trimming or deleting it would leave more on the screen.
      if (f.IsEmpty() || f.TransparentIndex() < 0 || DisposalOf(f) == 2) continue;
      const int delay = f.ControlExtension ? f.ControlExtension->Delay() : 0;
      if (UsesOtherThan(f, f.TransparentIndex())) {
        f.TrimTransparentEdges();
        continue;
      }
      // A frame that shows nothing goes when its time can go to the frame
      // before it, which must then stay on the screen as it is; frame 0 goes
      // only when it takes no time. Otherwise it stays untouched, so the
      // animation still waits there and disposes as before.
      const bool removable =
          Frames.size() > 1 && (i > 0 ? DisposalOf(*Frames[i - 1]) < 2 : delay == 0);
      if (!removable) continue;
      if (i > 0 && delay > 0) {
        TGIFSubImage& before = *Frames[i - 1];
        if (!before.ControlExtension)
          before.ExtensionBlocks.push_back(std::make_unique<TGIFGraphicControlExtension>(before));
        before.ControlExtension->SetDelay(before.ControlExtension->Delay() + delay);
      }
      if (i == 0) {
        // The loop extension belongs to the first frame: it moves to the next.
        TGIFSubImage& next = *Frames[1];
        for (const auto& ext : f.ExtensionBlocks) {
          const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(ext.get());
          if (!loop) continue;
          auto moved = std::make_unique<TGIFAppExtNSLoop>(next);
          moved->Identifier = loop->Identifier;
          moved->LoopCount = loop->LoopCount;
          moved->BufferingSize = loop->BufferingSize;
          next.ExtensionBlocks.insert(next.ExtensionBlocks.begin(), std::move(moved));
          break;
        }
      }
      Frames.erase(Frames.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  progress.stepDone();
  if (options & CompactCleanup) {
    for (size_t i = Frames.size(); i-- > 0;) {
      progress.frameDone();
      TGIFSubImage& f = *Frames[i];
      const bool single = Frames.size() == 1;
      auto& blocks = f.ExtensionBlocks;
      blocks.erase(std::remove_if(blocks.begin(), blocks.end(),
                                  [&](const std::unique_ptr<TGIFExtension>& ext) {
                                    if (dynamic_cast<const TGIFAppExtNSLoop*>(ext.get())) return i != 0 || single;
                                    if (dynamic_cast<const TGIFGraphicControlExtension*>(ext.get())) return false;
                                    return true;
                                  }),
                   blocks.end());
      if (const TGIFGraphicControlExtension* gce = f.ControlExtension) {
        const bool idle = (gce->Delay() == 0 || single) && !gce->Transparent() && !gce->UserInput() &&
                          (gce->Disposal() < 2 || single);
        if (idle) {
          blocks.erase(std::find_if(blocks.begin(), blocks.end(),
                                    [gce](const std::unique_ptr<TGIFExtension>& ext) { return ext.get() == gce; }));
        }
      }
      if (f.IsEmpty() && blocks.empty() && Frames.size() > 1) Frames.erase(Frames.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  progress.stepDone();
  // Requantizing would reduce colours again; nothing needs it, so the step only reports.
  progress.stepDone();
}

}  // namespace parvane::pictures

// The animation painter and the image's painter list.
//
// Timing: a GIF delay counts hundredths of a second; one hundredth is waited
// as 12 ms. A frame without a delay waits 10 hundredths, shorter delays are
// raised to 3, and on the caller's thread a delay is cut to 1000 (10 s), since
// that thread cannot be interrupted. Half of the time spent since the last
// wait ended (drawing, events) is taken off the next wait, so slow drawing
// does not stretch the animation by its whole cost.
#include "pictures/gifpainter.h"

#include <algorithm>
#include <set>
#include <thread>

namespace parvane::pictures {

using classlib::INFINITE;
using classlib::TBitmap;
using classlib::TCanvas;
using classlib::TRect;

namespace {

constexpr int kMsPerHundredth = 12;
constexpr int kDefaultDelay = 10;
constexpr int kMinimumDelay = 3;
constexpr int kCallerThreadDelayLimit = 1000;
constexpr uint32_t kUnpacedWaitMs = 12000;  // speed 0 or less on the caller's thread
constexpr uint32_t kCallerThreadSleepStep = 100;

// A work bitmap of the target rectangle's size, filled with the brush colour
// or holding a copy of what lies under the rectangle.
std::unique_ptr<TBitmap> WorkBitmap(const TRect& rect, classlib::TColor brush, const TCanvas* copyFrom) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetSize(rect.Width(), rect.Height());
  bitmap->Canvas().Brush.Color = brush;
  const TRect whole = classlib::Rect(0, 0, rect.Width(), rect.Height());
  if (copyFrom) {
    bitmap->Canvas().CopyRect(whole, *copyFrom, rect);
  } else {
    bitmap->Canvas().FillRect(whole);
  }
  return bitmap;
}

// Threaded painters that were stopped from inside one of their own steps (a
// paint event that reset or freed the image): they cannot be waited for
// there, so they are kept here until their threads have ended.
// The list is never destroyed: at exit the main-thread queue that joining a
// painter's thread needs may already be gone.
std::vector<std::shared_ptr<TGIFPainter>>& Orphans() {
  static auto* orphans = new std::vector<std::shared_ptr<TGIFPainter>>;
  return *orphans;
}

void ReapOrphans() {
  auto& orphans = Orphans();
  std::erase_if(orphans, [](const auto& painter) { return painter->Ended(); });
}

int MulDivDown(int a, int b, int c) { return c == 0 ? 0 : static_cast<int>(int64_t{a} * b / c); }

}  // namespace

TGIFPainter::TGIFPainter(TGIFImage& image, TCanvas& canvas, const TRect& rect, uint16_t flags)
    : Rect(rect),
      PaintFlags(flags),
      SpeedPercent(image.SpeedPercent),
      image_(&image),
      alive_(image.alive_),
      canvas_(canvas),
      clock_(image.Clock ? *image.Clock : classlib::SystemWaitableClock()) {
  const bool animated = (flags & DrawAsync) && (flags & DrawAnimate) && image.Frames.size() > 1;
  if (animated && SpeedPercent >= 0) wakeUp_ = std::make_unique<classlib::TEvent>();

  if (image.BackdropColor != clNone) {
    backdrop_ = image.BackdropColor;
  } else if (image.ScreenHeader.GlobalColors.EntryCount() == 0) {
    backdrop_ = classlib::clWhite;  // the window colour
  } else {
    backdrop_ = image.ScreenBackground();
  }

  std::set<int> disposals;
  for (const auto& frame : image.Frames)
    for (const auto& ext : frame->ExtensionBlocks)
      if (auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(ext.get()))
        disposals.insert(control->Disposal());
  if (flags & DrawClearOnRestart) disposals.insert(2);
  if (disposals.count(2) && (flags & DrawTransparent)) savedBackdrop_ = WorkBitmap(rect, backdrop_, &canvas);
  if (disposals.count(2) || disposals.count(3)) {
    restoreBuffer_ = WorkBitmap(rect, backdrop_, &canvas);
    composeBuffer_ = WorkBitmap(rect, backdrop_, nullptr);
  }
}

TGIFPainter::~TGIFPainter() {
  // Only a painter that has ended (or never started) is freed; joining its
  // thread then takes no time.
  thread_.reset();
}

void TGIFPainter::Start() {
  if (!Async() || thread_) return;
  thread_ = std::make_unique<classlib::TThread>([this](classlib::TThread&) {
    Execute();
    ended_ = true;
  });
  thread_->Resume();
}

void TGIFPainter::Stop() {
  terminated_ = true;
  if (!Async()) return;
  if (wakeUp_) wakeUp_->SetEvent();
  // A painter that was never started ends at once when it is started now.
  Start();
}

void TGIFPainter::WaitForEnd() {
  if (thread_) classlib::WaitForThreadEnd(*thread_);
}

bool TGIFPainter::onMain(const std::function<void()>& step) {
  auto guarded = [&] {
    if (terminated_ || imageGone()) return;
    inStep_ = true;
    struct Leave {
      std::atomic<bool>& flag;
      ~Leave() { flag = false; }
    } leave{inStep_};
    step();
  };
  if (Async()) {
    classlib::Synchronize(guarded);
  } else {
    guarded();
  }
  return !terminated_ && !imageGone();
}

// Calls a paint event; false when the handler stopped the painter or freed
// the image, after which nothing of the image may be touched.
bool TGIFPainter::fire(const classlib::TNotifyEvent& event) {
  if (event) event(this);
  return !terminated_ && !imageGone();
}

void TGIFPainter::Execute() {
  try {
    play();
  } catch (...) {
    terminated_ = true;
    kept_ = std::current_exception();
  }
}

void TGIFPainter::play() {
  const bool async = Async();
  const bool animate = PaintFlags & DrawAnimate;
  const bool loopForever = PaintFlags & DrawLoopForever;
  RestartPending = true;
  while (RestartPending && !terminated_) {
    ActiveFrame = 0;
    if (!onMain([&] { fire(OnStartPaint); })) break;
    FirstShown = false;
    RestartPending = false;
    int loopsLeft = 1;  // negative: without end
    int loopFirst = 0;
    bool loopSeen = false;
    int pendingWait = async ? 0 : 1;
    PriorDisposal = 1;
    lastFrameMs_ = clock_.NowMs();

    while ((loopsLeft != 0 || loopForever) && !terminated_ && !RestartPending) {
      ActiveFrame = loopFirst;
      if (FirstShown && !onMain([&] { fire(OnLoop); })) break;
      for (;;) {
        bool playable = false;
        // The frame's bitmap is built before the wait, so that the wait
        // covers the building.
        if (!onMain([&] {
              if (ActiveFrame < 0 || ActiveFrame >= static_cast<int>(image_->Frames.size())) return;
              TGIFSubImage& frame = *image_->Frames[ActiveFrame];
              if (frame.IsEmpty()) return;
              playable = true;
              if (pendingWait > 0) frame.GetFrameBitmap();
            }) ||
            !playable)
          break;
        waitBeforeFrame(pendingWait);
        if (terminated_ || RestartPending) break;
        onMain([&] {
          if (!fire(OnPaint)) return;
          if (ActiveFrame < 0 || ActiveFrame >= static_cast<int>(image_->Frames.size())) return;
          TGIFSubImage& frame = *image_->Frames[ActiveFrame];
          FrameDisposal = 1;
          int delay = 0;
          for (const auto& ext : frame.ExtensionBlocks) {
            if (auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(ext.get())) {
              if (loopSeen) continue;
              loopSeen = true;
              loopsLeft = loop->LoopCount;
              if (async && (loop->LoopCount == 0 || loopForever)) loopsLeft = -1;
              loopFirst = ActiveFrame;
            } else if (auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(ext.get())) {
              FrameDisposal = control->Disposal();
            }
          }
          if (frame.ControlExtension) delay = frame.ControlExtension->Delay();
          drawFrame(frame);
          PriorDisposal = FrameDisposal;
          if (delay == 0) delay = kDefaultDelay;
          delay = std::max(delay, kMinimumDelay);
          if (!async) delay = std::min(delay, kCallerThreadDelayLimit);
          pendingWait = delay;
          const int shown = ActiveFrame;
          if (!fire(OnAfterPaint)) return;
          if (ActiveFrame == shown) ++ActiveFrame;
        });
        if (terminated_ || imageGone() || RestartPending || !animate) break;
      }
      if (loopsLeft > 0) --loopsLeft;
      if (!(animate && (PaintFlags & DrawLoop))) break;
    }
  }
  ActiveFrame = -1;
  // The end event also reaches a stopped painter, as long as its image lives.
  auto end = [&] {
    if (imageGone()) return;
    inStep_ = true;
    struct Leave {
      std::atomic<bool>& flag;
      ~Leave() { flag = false; }
    } leave{inStep_};
    fire(OnEndPaint);
  };
  if (async) {
    classlib::Synchronize(end);
  } else {
    end();
  }
}

void TGIFPainter::waitBeforeFrame(int pendingHundredths) {
  if (pendingHundredths <= 0) {
    clock_.Yield();
    lastFrameMs_ = clock_.NowMs();
    return;
  }
  const bool async = Async();
  int64_t waitMs;
  if (SpeedPercent > 0) {
    const int64_t spent = static_cast<int64_t>(clock_.NowMs() - lastFrameMs_);
    waitMs = (int64_t{pendingHundredths} * kMsPerHundredth - spent / 2) * 100 / SpeedPercent;
  } else {
    waitMs = async ? int64_t{INFINITE} : kUnpacedWaitMs;
  }
  if (async) {
    if (wakeUp_ && SpeedPercent >= 0 && (waitMs > 0 || SpeedPercent == 0))
      clock_.WaitFor(*wakeUp_, static_cast<uint32_t>(std::min<int64_t>(waitMs, INFINITE)));
  } else {
    // The caller's thread sleeps in short steps so that a stop from a paint
    // event or a queued call is seen soon.
    int64_t left = std::max<int64_t>(waitMs, 1);
    while (left > 0 && !terminated_) {
      const auto step = static_cast<uint32_t>(std::min<int64_t>(left, kCallerThreadSleepStep));
      clock_.Sleep(step);
      left -= step;
      classlib::RunSynchronizedCalls();
    }
  }
  lastFrameMs_ = clock_.NowMs();
}

// Draws the current frame. Without disposal buffers the frame goes straight
// onto the canvas. With them, the restore buffer holds the picture as the
// next frame is to find it: frames that stay (disposal 0, 1) are drawn into
// it, a frame with disposal 2 is drawn and then its area restored, a frame
// with disposal 3 is drawn over a copy (or onto the canvas when the restore
// buffer already shows what was there), and the result is copied to the canvas.
void TGIFPainter::drawFrame(TGIFSubImage& frame) {
  const bool transparent = PaintFlags & DrawTransparent;
  const bool tile = PaintFlags & DrawTiling;
  if (!restoreBuffer_) {
    frame.PaintTo(canvas_, Rect, transparent, tile);
  } else {
    if (FrameDisposal >= 4) return;
    const bool clearFirst = (PaintFlags & DrawClearOnRestart) && ActiveFrame == 0;
    TBitmap* target = nullptr;
    bool restoreAfter = false;
    if (FrameDisposal <= 2) {
      target = restoreBuffer_.get();
      restoreAfter = FrameDisposal == 2;
    } else if (PriorDisposal >= 2) {
      composeBuffer_->Canvas().CopyRect(bufferRect(), restoreBuffer_->Canvas(), bufferRect());
      target = composeBuffer_.get();
    }
    if (clearFirst) restoreArea(frame);
    if (target) {
      frame.PaintTo(target->Canvas(), bufferRect(), transparent, tile);
      canvas_.CopyRect(Rect, target->Canvas(), bufferRect());
    } else {
      frame.PaintTo(canvas_, Rect, transparent, tile);
    }
    if (restoreAfter) restoreArea(frame);
  }
  FirstShown = true;
  if (image_->CachedBitmap && &canvas_ == &image_->CachedBitmap->Canvas()) image_->Changed();
}

// Puts back, in the restore buffer, what lay under the frame's area: the
// saved background when drawing transparently, else the backdrop colour.
void TGIFPainter::restoreArea(TGIFSubImage& frame) {
  const TGIFImage& image = *image_;
  const bool tile = PaintFlags & DrawTiling;
  const int w = Rect.Width(), h = Rect.Height();
  std::vector<TRect> areas;
  if (tile) {
    const bool fills = frame.Width() == image.ScreenWidth && frame.Height() == image.ScreenHeight;
    if (!savedBackdrop_ && fills) return;
    if (image.ScreenWidth > 0 && image.ScreenHeight > 0)
      for (int top = 0; top < h; top += image.ScreenHeight)
        for (int left = 0; left < w; left += image.ScreenWidth)
          areas.push_back(classlib::Rect(left + frame.Left(), top + frame.Top(), left + frame.Left() + frame.Width(),
                                         top + frame.Top() + frame.Height()));
  } else {
    areas.push_back(classlib::Rect(MulDivDown(frame.Left(), w, image.ScreenWidth),
                                   MulDivDown(frame.Top(), h, image.ScreenHeight),
                                   MulDivDown(frame.Left() + frame.Width(), w, image.ScreenWidth),
                                   MulDivDown(frame.Top() + frame.Height(), h, image.ScreenHeight)));
  }
  TCanvas& buffer = restoreBuffer_->Canvas();
  for (const TRect& area : areas) {
    if ((PaintFlags & DrawTransparent) && savedBackdrop_) {
      buffer.CopyRect(area, savedBackdrop_->Canvas(), area);
    } else {
      buffer.Brush.Color = backdrop_;
      buffer.FillRect(area);
    }
  }
}

// ---- The image's painters ----

TGIFPainter* TGIFImage::StartPainter(TGIFPainter** ownerSlot, TCanvas& canvas, uint16_t flags, const TRect& rect) {
  if (ownerSlot) *ownerSlot = nullptr;
  ReapOrphans();
  if (Empty() || rect.Width() <= 0 || rect.Height() <= 0) return nullptr;
  if (Frames.size() == 1) flags &= ~(DrawAsync | DrawAnimate);
  if (!(flags & DrawAsync)) flags &= ~DrawLoopForever;
  auto painter = std::make_shared<TGIFPainter>(*this, canvas, rect, flags);
  painter->OnStartPaint = OnStartPaint;
  painter->OnPaint = OnPaint;
  painter->OnAfterPaint = OnAfterPaint;
  painter->OnLoop = OnLoop;
  painter->OnEndPaint = OnEndPaint;
  {
    std::lock_guard lock(paintersLock_);
    painters_.push_back(painter);
  }
  if (flags & DrawAsync) {
    if (ownerSlot) *ownerSlot = painter.get();
    return painter.get();
  }
  // On the caller's thread the painter plays through now; it holds itself
  // alive, since a paint event may free the image (and with it the list).
  painter->Execute();
  if (!painter->imageGone()) takePainter(painter.get());
  if (painter->KeptException()) std::rethrow_exception(painter->KeptException());
  return nullptr;
}

std::shared_ptr<TGIFPainter> TGIFImage::takePainter(TGIFPainter* painter) {
  std::lock_guard lock(paintersLock_);
  auto it = std::find_if(painters_.begin(), painters_.end(), [&](const auto& p) { return p.get() == painter; });
  if (it == painters_.end()) return nullptr;
  std::shared_ptr<TGIFPainter> taken = std::move(*it);
  painters_.erase(it);
  if (MainPainter == painter) MainPainter = nullptr;
  return taken;
}

// Stops painters (the main one, or all) and waits for those on threads of
// their own. A painter playing on the caller's thread is only told to stop:
// it is on the stack below this call and ends when its event returns.
void TGIFImage::stopPainters(bool mainOnly) {
  ReapOrphans();
  std::exception_ptr kept;
  std::vector<std::shared_ptr<TGIFPainter>> stopping;
  {
    std::lock_guard lock(paintersLock_);
    for (auto it = painters_.rbegin(); it != painters_.rend(); ++it)
      if (!mainOnly || it->get() == MainPainter) stopping.push_back(*it);
  }
  const std::weak_ptr<int> alive = alive_;
  for (const auto& painter : stopping) {
    painter->Stop();
    if (!painter->Async()) continue;
    if (painter->inStep_) {
      // Called from this painter's own step: it waits for this call to
      // return, and once stopped it touches the image no more.
      if (auto orphan = takePainter(painter.get())) Orphans().push_back(std::move(orphan));
      continue;
    }
    painter->WaitForEnd();
    // Waiting ran queued steps of other painters; their events may have freed the image.
    if (alive.expired()) return;
    takePainter(painter.get());
    if (!kept) kept = painter->KeptException();
  }
  CachedBitmap.reset();
  if (kept) std::rethrow_exception(kept);
}

void TGIFImage::StopDrawing() { stopPainters(true); }

void TGIFImage::StopAllPainters() { stopPainters(false); }

}  // namespace parvane::pictures

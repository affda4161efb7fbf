#pragma once
// The animation painter: plays the frames of a TGIFImage on a canvas with
// their delays, disposal methods, transparency, loop counts and tiling.
//
// A painter with DrawAsync runs on its own thread, but that thread only
// waits: every step that reads the image or draws (and every paint event) is
// handed to the main thread through the class library's Synchronize. The
// image therefore changes only on the main thread, between such steps, and it
// stops its painters (and waits for the threaded ones) before it frees or
// reallocates frames, pixels, tables or caches. A painter without DrawAsync
// plays on the caller's thread, once through (an endless loop would never
// give the caller back its thread).
#include <atomic>
#include <exception>
#include <memory>

#include "pictures/gifmodel.h"
#include "platform/classlib/thread.h"

namespace parvane::pictures {

class TGIFPainter : public classlib::TObject {
 public:
  // Use TGIFImage::StartPainter.
  TGIFPainter(TGIFImage& image, classlib::TCanvas& canvas, const classlib::TRect& rect, uint16_t flags);
  ~TGIFPainter() override;
  TGIFPainter(const TGIFPainter&) = delete;
  TGIFPainter& operator=(const TGIFPainter&) = delete;

  // Starts the thread of an asynchronous painter.
  void Start();
  // Asks the painter to end; ends a wait at once. Does not wait for the end.
  void Stop();
  // Plays (the thread's body, or the whole run on the caller's thread).
  void Execute();

  bool Async() const { return PaintFlags & DrawAsync; }
  bool Terminated() const { return terminated_; }
  // Execute has returned (an asynchronous painter that was stopped before it
  // started counts as ended once its thread has run).
  bool Ended() const { return ended_; }
  // What ended Execute, if anything; raised again by whoever stops the painter.
  std::exception_ptr KeptException() const { return kept_; }
  // Waits for the painter's thread to end (running queued main-thread calls).
  void WaitForEnd();

  classlib::TCanvas& Canvas() const { return canvas_; }
  const classlib::TRect Rect;
  const uint16_t PaintFlags;
  std::atomic<int> ActiveFrame{-1};  // -1 when not painting; an after-frame handler may move it
  std::atomic<bool> FirstShown{false};
  std::atomic<bool> RestartPending{false};  // set by a handler: begin again at frame 0
  int FrameDisposal = 1;
  int PriorDisposal = 1;
  const int SpeedPercent;
  classlib::TNotifyEvent OnStartPaint, OnPaint, OnAfterPaint, OnLoop, OnEndPaint;

 private:
  friend class TGIFImage;
  void play();
  // Runs step where the image may be touched: on the main thread. False when
  // the painter was stopped or its image has gone.
  bool onMain(const std::function<void()>& step);
  bool imageGone() const { return alive_.expired(); }
  bool fire(const classlib::TNotifyEvent& event);
  void waitBeforeFrame(int pendingHundredths);
  void drawFrame(TGIFSubImage& frame);
  void restoreArea(TGIFSubImage& frame);
  classlib::TRect bufferRect() const { return classlib::Rect(0, 0, Rect.Width(), Rect.Height()); }

  TGIFImage* image_;
  std::weak_ptr<int> alive_;
  classlib::TCanvas& canvas_;
  classlib::TWaitableClock& clock_;
  classlib::TColor backdrop_;
  std::unique_ptr<classlib::TBitmap> savedBackdrop_, restoreBuffer_, composeBuffer_;
  std::unique_ptr<classlib::TEvent> wakeUp_;
  std::unique_ptr<classlib::TThread> thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> ended_{false};
  // A step of this painter is running on the main thread; whoever stops the
  // painter from inside it (a paint event) cannot wait for its end.
  std::atomic<bool> inStep_{false};
  std::exception_ptr kept_;
  std::uint64_t lastFrameMs_ = 0;
};

}  // namespace parvane::pictures

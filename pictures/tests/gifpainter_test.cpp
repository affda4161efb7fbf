// The animation painter on the test clock: the waits it asks for, the frames
// it shows in which order, and the canvas after every frame.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "pictures/gifpainter.h"
#include "pictures/tests/gifdraw_fixtures.h"

using namespace parvane::pictures;
using parvane::classlib::Rect;
using parvane::classlib::TBitmap;
using parvane::classlib::TObject;
using parvane::classlib::TTestClock;
using giftest::FrameSpec;

namespace {

using Waits = std::vector<uint32_t>;

// One painted frame as the tests compare it. The canvas string has one character per pixel: a
// digit is the colour table index drawn there, and g is grey canvas that nothing has painted over.
// Equality covers all three members, so the right picture after the wrong wait still fails.
struct Shown {
  int frame;
  std::string canvas;
  Waits waits;  // the sleeps and event waits asked for before this frame (ms)
  bool operator==(const Shown&) const = default;
};

// Lets a failed comparison print readable frames: frame 1 shown after a 60 ms wait comes out as {1
// 1122 [60 ]}.
std::ostream& operator<<(std::ostream& os, const Shown& s) {
  os << "{" << s.frame << " " << s.canvas << " [";
  for (uint32_t w : s.waits) os << w << " ";
  return os << "]}";
}

// Reading the log also empties it, so each call returns just the waits asked for since the call
// before. Yields are left out, which is why a painter that has only yielded gives an empty list.
Waits waitsOf(TTestClock& clock) {
  Waits out;
  for (const auto& w : clock.Waits())
    if (w.What != TTestClock::Kind::Yield) out.push_back(w.Ms);
  clock.ClearWaits();
  return out;
}

// Records every frame a painter shows: its index, the canvas, the waits.
struct Recorder {
  TTestClock clock;
  std::vector<Shown> shown;
  // A pass that is repeated raises loops by one, so an animation played twice counts 1, not 2.
  int loops = 0, starts = 0, ends = 0;

  // The image gets the address of the clock, and the handlers hold the recorder and the canvas by
  // reference. Painters must therefore have stopped before either goes out of scope. In most tests
  // both are declared after the image and so are destroyed before it.
  void attach(TGIFImage& image, const TBitmap& canvas) {
    image.Clock = &clock;
    image.OnAfterPaint = [this, &canvas](TObject* sender) {
      // Taking the waits once per shown frame ties them to the pause before that very frame; the
      // next frame starts with an empty log.
      shown.push_back({static_cast<TGIFPainter*>(sender)->ActiveFrame, giftest::lettersOf(canvas), waitsOf(clock)});
    };
    image.OnLoop = [this](TObject*) { ++loops; };
    image.OnStartPaint = [this](TObject*) { ++starts; };
    image.OnEndPaint = [this](TObject*) { ++ends; };
  }
};

// Three one-pixel frames in colours 1, 2 and 3 with no loop extension, so the canvas digit is the
// frame number plus one and the animation ends after one pass.
std::string threeFramesNoLoop() {
  return giftest::animatedGif(1, 1, {{0, 0, 1, 1, {1}}, {0, 0, 1, 1, {2}}, {0, 0, 1, 1, {3}}});
}

// One hundredth counts as 12 ms at normal speed, the factor behind every wait expected below.
const Waits kFirst{12};          // a painter on the caller's thread waits one hundredth first
// 10 x 12 ms is 120 ms, which in steps of at most 100 ms becomes 100 and then 20. A frame with
// delay 0 is treated as having these 10 hundredths.
const Waits kNoDelay{100, 20};   // 10 hundredths, slept in steps of at most 100 ms

// A frame's disposal is carried out just before the next frame is drawn, so its effect shows in
// the following entry. With 1221 on the canvas and disposal 2 on the frame covering pixels 1 and
// 2, those two turn to 0 and the next frame's 3 gives 1003. In the case with disposal 5 the canvas
// stays 1111: the second frame is not drawn, and the first frame's disposal 2 leaves no trace
// either.
TEST(GifPainter, DisposalsTransparencyAndDelaysOnTheCallersThread) {
  const std::vector<uint8_t> full1{1, 1, 1, 1};
  struct Case {
    const char* name;
    uint16_t flags;
    // The values stand for left, top, width, height, pixels, disposal, delay in hundredths,
    // transparent index and loop count; trailing ones may be left out.
    std::vector<FrameSpec> frames;
    // The waits listed with a frame come from the delay of the frame before it. A delay of 5 on
    // frame 0 appears as 60 ms at frame 1, while the delay of the last frame shown is not seen at
    // all.
    std::vector<Shown> expect;
  } cases[] = {
      {"kept frames pile up and each waits its own delay",
       0,
       {{0, 0, 2, 1, {1, 1}, 1, 5}, {2, 0, 2, 1, {2, 2}, 1, 0}, {1, 0, 1, 1, {3}, 1, 2}},
       {{0, "11gg", kFirst}, {1, "1122", {60}}, {2, "1322", kNoDelay}}},
      {"a delay of 1 is raised to 3, 2000 is cut to 1000 on this thread",
       0,
       {{0, 0, 4, 1, full1, 1, 1}, {0, 0, 1, 1, {2}, 1, 2000}, {0, 0, 1, 1, {3}}},
       {{0, "1111", kFirst}, {1, "2111", {36}}, {2, "3111", Waits(120, 100)}}},
      {"disposal 2 leaves the backdrop colour (the background entry) in its area",
       0,
       {{0, 0, 4, 1, full1}, {1, 0, 2, 1, {2, 2}, 2}, {3, 0, 1, 1, {3}}},
       {{0, "1111", kFirst}, {1, "1221", kNoDelay}, {2, "1003", kNoDelay}}},
      {"disposal 2 when drawing transparently puts back the saved background",
       DrawTransparent,
       {{0, 0, 4, 1, full1}, {1, 0, 2, 1, {2, 2}, 2}, {3, 0, 1, 1, {3}}},
       {{0, "1111", kFirst}, {1, "1221", kNoDelay}, {2, "1gg3", kNoDelay}}},
      {"disposal 3 puts back what lay under the frame",
       0,
       {{0, 0, 4, 1, full1}, {0, 0, 2, 1, {2, 2}, 3}, {2, 0, 2, 1, {3, 3}}},
       {{0, "1111", kFirst}, {1, "2211", kNoDelay}, {2, "1133", kNoDelay}}},
      {"disposal 3 after disposal 2 composes over the restored area",
       0,
       {{0, 0, 4, 1, full1, 2}, {0, 0, 2, 1, {2, 2}, 3}, {2, 0, 2, 1, {3, 3}}},
       {{0, "1111", kFirst}, {1, "2200", kNoDelay}, {2, "0033", kNoDelay}}},
      {"disposal 4 and above draws nothing",
       0,
       {{0, 0, 4, 1, full1, 2}, {0, 0, 2, 1, {2, 2}, 5}},
       {{0, "1111", kFirst}, {1, "1111", kNoDelay}}},
      {"transparent pixels let the frame below show",
       DrawTransparent,
       {{0, 0, 4, 1, full1}, {0, 0, 4, 1, {2, 0, 2, 0}, 1, 0, 0}},
       {{0, "1111", kFirst}, {1, "2121", kNoDelay}}},
      {"without DrawTransparent the transparent index is an ordinary colour",
       0,
       {{0, 0, 4, 1, full1}, {0, 0, 4, 1, {2, 0, 2, 0}, 1, 0, 0}},
       {{0, "1111", kFirst}, {1, "2020", kNoDelay}}},
      {"clear on restart restores frame 0's area before each pass",
       DrawTransparent | DrawLoop | DrawClearOnRestart,
       {{0, 0, 2, 1, {1, 0}, 1, 0, 0, 2}, {1, 0, 1, 1, {2}}},
       {{0, "1ggg", kFirst}, {1, "12gg", kNoDelay}, {0, "1ggg", kNoDelay}, {1, "12gg", kNoDelay}}},
      {"without clear on restart the second pass draws over the first",
       DrawTransparent | DrawLoop,
       {{0, 0, 2, 1, {1, 0}, 1, 0, 0, 2}, {1, 0, 1, 1, {2}}},
       {{0, "1ggg", kFirst}, {1, "12gg", kNoDelay}, {0, "12gg", kNoDelay}, {1, "12gg", kNoDelay}}},
  };
  for (const Case& c : cases) {
    // The picture and the canvas are both 4 by 1 and drawn at the origin, so canvas characters and
    // frame columns line up without scaling.
    auto image = giftest::loadGif(giftest::animatedGif(4, 1, c.frames));
    auto canvas = giftest::greyCanvas(4, 1);
    Recorder r;
    r.attach(*image, *canvas);
    // Without DrawAsync the whole animation plays inside this call. There is no painter left to
    // hand back, hence the null result, and the recorder is complete as soon as the call returns.
    EXPECT_EQ(image->StartPainter(nullptr, canvas->Canvas(), DrawAnimate | DrawDirect | c.flags, Rect(0, 0, 4, 1)),
              nullptr)
        << c.name;
    EXPECT_EQ(r.shown, c.expect) << c.name;
    // The start and end events belong to the painter's run, not to a pass: the two looping cases
    // also expect one of each.
    EXPECT_EQ(r.starts, 1) << c.name;
    EXPECT_EQ(r.ends, 1) << c.name;
  }
}

// The loop count is the total number of passes, not of repeats: 2 gives frames 0, 1, 0, 1 and a
// single loop event. An endless animation would never let the caller go on, so a count of 0 and
// DrawLoopForever both come down to one pass here.
TEST(GifPainter, LoopCountsOnTheCallersThread) {
  struct Case {
    const char* name;
    uint16_t flags;
    int loopFrame, loopCount;  // loopFrame -1: no loop extension
    std::vector<int> frames;
    // Counts the jumps back, so it is one less than the number of passes.
    int loopEvents;
  } cases[] = {
      {"count 2 plays twice", DrawLoop, 0, 2, {0, 1, 0, 1}, 1},
      {"count 0 plays once here", DrawLoop, 0, 0, {0, 1}, 0},
      {"DrawLoopForever is ignored on the caller's thread", DrawLoop | DrawLoopForever, 0, 0, {0, 1}, 0},
      {"without a loop extension one pass", DrawLoop, -1, 0, {0, 1}, 0},
      {"without DrawLoop one pass whatever the count", 0, 0, 3, {0, 1}, 0},
      {"a loop extension on frame 1 repeats from frame 1", DrawLoop, 1, 2, {0, 1, 1}, 1},
  };
  for (const Case& c : cases) {
    std::vector<FrameSpec> frames{{0, 0, 1, 1, {1}}, {0, 0, 1, 1, {2}}};
    // The test for -1 keeps it from being used as an index; such a case leaves both frames without
    // a loop extension.
    if (c.loopFrame >= 0) frames[c.loopFrame].loops = c.loopCount;
    auto image = giftest::loadGif(giftest::animatedGif(1, 1, frames));
    auto canvas = giftest::greyCanvas(1, 1);
    Recorder r;
    r.attach(*image, *canvas);
    image->StartPainter(nullptr, canvas->Canvas(), DrawAnimate | DrawDirect | c.flags, Rect(0, 0, 1, 1));
    std::vector<int> shown;
    for (const Shown& s : r.shown) shown.push_back(s.frame);
    EXPECT_EQ(shown, c.frames) << c.name;
    EXPECT_EQ(r.loops, c.loopEvents) << c.name;
  }
}

TEST(GifPainter, AHandlerCanRestartTheAnimationAtFrameZero) {
  auto image = giftest::loadGif(threeFramesNoLoop());
  auto canvas = giftest::greyCanvas(1, 1);
  Recorder r;
  r.attach(*image, *canvas);
  // A copy of the recorder's handler is needed because the next statement replaces it. Calling
  // image->OnAfterPaint from inside the new handler would call that handler again without end.
  auto record = image->OnAfterPaint;
  image->OnAfterPaint = [&](TObject* sender) {
    record(sender);
    // The size is exactly 2 just once, after frame 1 of the first pass, so the restart happens
    // once. Testing for 2 or more would ask for another restart after every later frame.
    if (r.shown.size() == 2) static_cast<TGIFPainter*>(sender)->RestartPending = true;
  };
  image->StartPainter(nullptr, canvas->Canvas(), DrawAnimate | DrawDirect, Rect(0, 0, 1, 1));
  std::vector<int> shown;
  for (const Shown& s : r.shown) shown.push_back(s.frame);
  // Frame 2 is missing from the first pass because the restart takes effect before it, and the
  // second pass then runs to its end.
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 0, 1, 2}));
  // A restart raises the start event again but no end event in between, so the two counters differ
  // on purpose.
  EXPECT_EQ(r.starts, 2);
  EXPECT_EQ(r.ends, 1);
}

// The wait is the delay divided by the speed, less half the time already spent since the frame was
// shown. At 200 percent 120 ms becomes 60; at 50 percent it becomes 240, slept as 100, 100 and 40;
// with 40 ms spent it is 120 - 20 = 100. Speed 0 would never move on, so the caller's thread waits
// the longest delay instead, 120 steps of 100 ms.
TEST(GifPainter, SpeedAndTimeSpentScaleTheWait) {
  struct Case {
    const char* name;
    int speed;
    uint64_t spentMs;  // time the after-frame handler of frame 0 takes
    Waits second;      // waits before frame 1 (a frame without delay)
  } cases[] = {
      {"120 ms at 100 percent", 100, 0, kNoDelay},
      {"60 ms at 200 percent", 200, 0, {60}},
      {"240 ms at 50 percent", 50, 0, {100, 100, 40}},
      {"half of 40 ms spent is taken off", 100, 40, {100}},
      {"speed 0 on the caller's thread waits 12 s", 0, 0, Waits(120, 100)},
  };
  for (const Case& c : cases) {
    auto image = giftest::loadGif(giftest::animatedGif(1, 1, {{0, 0, 1, 1, {1}}, {0, 0, 1, 1, {2}}}));
    image->SpeedPercent = c.speed;
    auto canvas = giftest::greyCanvas(1, 1);
    Recorder r;
    r.attach(*image, *canvas);
    auto record = image->OnAfterPaint;
    image->OnAfterPaint = [&](TObject* sender) {
      record(sender);
      // The clock moves after the frame has been recorded, so the time falls between the two
      // frames as a slow handler's would.
      r.clock.Advance(c.spentMs);
    };
    image->StartPainter(nullptr, canvas->Canvas(), DrawAnimate | DrawDirect, Rect(0, 0, 1, 1));
    // A fatal check, because the next line reads the second entry.
    ASSERT_EQ(r.shown.size(), 2u) << c.name;
    EXPECT_EQ(r.shown[1].waits, c.second) << c.name;
  }
}

// Runs the main thread's queue until the condition holds (bounded in time).
template <typename Condition>
bool pumpUntil(Condition done) {
  // The limit is on real time, not on the test clock, so a painter that hangs fails the test after
  // ten seconds instead of blocking the run.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    // It sleeps only when nothing was queued, so a busy queue is emptied at full speed and an idle
    // one does not use up the processor.
    if (!parvane::classlib::RunSynchronizedCalls()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The loop count of 0 on frame 0 makes this endless on a painter thread, but a single pass on the
// caller's thread. The -1 before it means no transparent index.
std::string threeFrames() {
  return giftest::animatedGif(1, 1, {{0, 0, 1, 1, {1}, 1, 0, -1, 0}, {0, 0, 1, 1, {2}}, {0, 0, 1, 1, {3}}});
}

TEST(GifPainter, OnItsOwnThreadALoopCountOfZeroPlaysUntilStopped) {
  auto image = giftest::loadGif(threeFrames());
  image->DrawFlags |= DrawDirect;  // the defaults otherwise: async, animated, looping
  auto canvas = giftest::greyCanvas(1, 1);
  Recorder r;
  r.attach(*image, *canvas);
  image->Draw(canvas->Canvas(), Rect(0, 0, 1, 1));
  ASSERT_NE(image->MainPainter, nullptr);
  // Eight frames are two full passes and two frames of a third, enough to see the jump back to
  // frame 0 twice.
  ASSERT_TRUE(pumpUntil([&] { return r.shown.size() >= 8; }));
  image->StopDrawing();
  EXPECT_EQ(image->MainPainter, nullptr);
  EXPECT_EQ(r.ends, 1);
  // Only the first eight are checked, as the painter may have shown more before it was stopped.
  // Entry 7, for example, must be frame 1 with canvas 2. The 120 ms appear as one wait here, not
  // as 100 and 20, because a wake-up can cut an event wait short.
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(r.shown[i].frame, static_cast<int>(i % 3)) << i;
    EXPECT_EQ(r.shown[i].canvas, std::string(1, static_cast<char>('1' + i % 3))) << i;
    // The first frame only yields; every later one waits on the wake-up event.
    EXPECT_EQ(r.shown[i].waits, i == 0 ? Waits{} : Waits{120}) << i;
  }
  EXPECT_GE(r.loops, 2);
}

TEST(GifPainter, DrawAgainOnTheSameRectangleKeepsThePainterAnotherRestartsIt) {
  auto image = giftest::loadGif(threeFrames());
  image->DrawFlags |= DrawDirect;
  auto canvas = giftest::greyCanvas(2, 1);
  Recorder r;
  r.attach(*image, *canvas);
  image->Draw(canvas->Canvas(), Rect(0, 0, 1, 1));
  ASSERT_TRUE(pumpUntil([&] { return !r.shown.empty(); }));
  image->Draw(canvas->Canvas(), Rect(0, 0, 1, 1));
  // The same canvas and rectangle leave the running painter alone, so repeated repaints do not
  // throw the animation back to frame 0.
  EXPECT_EQ(r.starts, 1);
  image->Draw(canvas->Canvas(), Rect(1, 0, 2, 1));
  ASSERT_TRUE(pumpUntil([&] { return r.starts == 2; }));
  // The old painter has ended by the time the new one starts, so two never draw at once.
  // StopDrawing then ends the second.
  EXPECT_EQ(r.ends, 1);
  image->StopDrawing();
  EXPECT_EQ(r.ends, 2);
}

TEST(GifPainter, DrawShowsTheCachedScreenOnceTheFirstFrameIsThere) {
  struct Case {
    const char* name;
    uint16_t flags;
    std::string canvas;  // right after Draw returns
  } cases[] = {
      {"on its own thread: the first frame", DrawAsync, "1g"},
      // Without a thread the whole animation has played before Draw shows the cache.
      {"on the caller's thread: the last frame", 0, "3g"},
  };
  for (const Case& c : cases) {
    auto image = giftest::loadGif(threeFrames());
    // DrawDirect is left out on purpose: the painter then composes into the cached bitmap and Draw
    // copies that to the canvas.
    image->DrawFlags = DrawAnimate | c.flags;
    Recorder r;
    auto canvas = giftest::greyCanvas(2, 1);
    r.attach(*image, *canvas);
    image->Draw(canvas->Canvas(), Rect(0, 0, 1, 1));
    // Nothing pumps the queue between Draw and this check, so Draw itself must wait for the first
    // frame. The g is the pixel outside the rectangle, which has to stay grey.
    EXPECT_EQ(giftest::lettersOf(*canvas), c.canvas) << c.name;
    ASSERT_NE(image->CachedBitmap, nullptr) << c.name;
    image->StopDrawing();
    EXPECT_EQ(image->CachedBitmap, nullptr) << c.name;
  }
}

// With nothing to animate, Draw paints the single frame itself even though the default flags ask
// for animation.
TEST(GifPainter, OneFrameNeverStartsAPainter) {
  auto image = giftest::loadGif(giftest::animatedGif(1, 1, {{0, 0, 1, 1, {2}}}));
  auto canvas = giftest::greyCanvas(1, 1);
  Recorder r;
  r.attach(*image, *canvas);
  image->Draw(canvas->Canvas(), Rect(0, 0, 1, 1));
  EXPECT_EQ(image->MainPainter, nullptr);
  EXPECT_EQ(r.starts, 0);
  EXPECT_EQ(giftest::lettersOf(*canvas), "2");
}

struct PainterFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An exception cannot cross threads by itself. On the caller's thread it leaves Draw directly; on
// a painter thread it is kept until StopDrawing raises it, once.
TEST(GifPainter, AnExceptionInAPainterIsRaisedByTheCallThatStopsIt) {
  for (bool async : {false, true}) {
    auto image = giftest::loadGif(threeFrames());
    image->DrawFlags = DrawAnimate | DrawLoop | DrawDirect | (async ? DrawAsync : 0);
    auto canvas = giftest::greyCanvas(1, 1);
    Recorder r;
    r.attach(*image, *canvas);
    image->OnAfterPaint = [](TObject*) { throw PainterFailure("frame handler failed"); };
    if (!async) {
      EXPECT_THROW(image->Draw(canvas->Canvas(), Rect(0, 0, 1, 1)), PainterFailure);
      continue;
    }
    image->Draw(canvas->Canvas(), Rect(0, 0, 1, 1));
    TGIFPainter* painter = image->MainPainter;
    ASSERT_NE(painter, nullptr);
    // The painter object has to outlive its thread's work for this to be read. The pointer is not
    // used after StopDrawing, which lets go of the painter.
    ASSERT_TRUE(pumpUntil([&] { return painter->Ended(); }));
    EXPECT_THROW(image->StopDrawing(), PainterFailure);
    EXPECT_NO_THROW(image->StopDrawing());  // raised once
  }
}

TEST(GifPainter, ResettingOrFreeingTheImageStopsItsPaintersFirst) {
  // Every way of pulling the frames away under a running painter; run under
  // the sanitizers, a painter that touched them afterwards would be caught.
  enum How { Reload, FreeFromOutside, FreeFromOwnEvent, FreeFromCallersThreadEvent, ResetFromOwnEvent };
  struct Case {
    const char* name;
    How how;
  } cases[] = {
      {"reloading stops the painter", Reload},
      {"freeing the image stops and waits for its painter", FreeFromOutside},
      {"freeing it from its own painter's event on the painter thread", FreeFromOwnEvent},
      {"freeing it from a paint event on the caller's thread", FreeFromCallersThreadEvent},
      {"resetting it from its own painter's event", ResetFromOwnEvent},
  };
  for (const Case& c : cases) {
    auto image = giftest::loadGif(threeFrames());
    image->DrawFlags |= DrawDirect | DrawLoopForever;
    if (c.how == FreeFromCallersThreadEvent) image->DrawFlags &= ~DrawAsync;
    auto canvas = giftest::greyCanvas(1, 1);
    int frames = 0;
    TGIFImage* raw = image.get();
    image->OnAfterPaint = [&](TObject*) {
      // Acts on the second frame only, when the animation is well under way, and does so once.
      if (++frames != 2) return;
      if (c.how == FreeFromOwnEvent || c.how == FreeFromCallersThreadEvent) image.reset();
      if (c.how == ResetFromOwnEvent) raw->Reset();
    };
    image->Clock = nullptr;  // the system clock: real threads, real waits
    // Twenty times the normal speed turns the 120 ms between frames into 6 ms, so the 50 ms
    // windows below would catch several frames from a painter that was still alive.
    image->SpeedPercent = 2000;
    image->Draw(canvas->Canvas(), Rect(0, 0, 1, 1));
    // In these two cases the test itself pulls the image away from outside; in the others the
    // handler does it, and the test only waits for the second frame to have come.
    if (c.how == Reload || c.how == FreeFromOutside) {
      ASSERT_TRUE(pumpUntil([&] { return frames >= 2; })) << c.name;
      if (c.how == Reload) {
        parvane::classlib::TMemoryStream stream;
        stream.WriteBuffer(threeFrames());
        stream.SetPosition(0);
        image->LoadFromStream(stream);
        EXPECT_EQ(image->MainPainter, nullptr) << c.name;
      }
      image.reset();
    } else {
      ASSERT_TRUE(pumpUntil([&] { return frames >= 2; })) << c.name;
    }
    // Let whatever is still winding down run its queued steps.
    pumpUntil([start = std::chrono::steady_clock::now()] {
      return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(50);
    });
    // The count is taken after the first window and compared after a second, so frames already
    // queued are not mistaken for a live painter.
    const int seen = frames;
    pumpUntil([start = std::chrono::steady_clock::now()] {
      return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(50);
    });
    EXPECT_EQ(frames, seen) << c.name << ": a painter still draws";
    // Reset empties the image but leaves the object alive, unlike the cases that free it. Reload
    // is skipped because the test frees that image itself.
    if (c.how == ResetFromOwnEvent) {
      ASSERT_NE(image, nullptr);
      EXPECT_TRUE(image->Empty());
    } else if (c.how != Reload) {
      EXPECT_EQ(image, nullptr) << c.name;
    }
  }
}

// Each edit changes data that a running painter reads, so it has to stop the painter before
// touching anything.
TEST(GifPainter, EditingOperationsStopThePaintersFirst) {
  struct Case {
    const char* name;
    std::function<void(TGIFImage&)> edit;
  } cases[] = {
      {"a new logical width", [](TGIFImage& i) { i.SetWidth(i.Width() + 1); }},
      {"compacting", [](TGIFImage& i) { i.Compact(TGIFImage::CompactCrop); }},
      {"sorting the global table", [](TGIFImage& i) { i.SortGlobalByUse(); }},
      {"new frame bounds", [](TGIFImage& i) { i.Frames[1]->ChangeBounds(0, 0, 2, 2); }},
      {"a frame added", [](TGIFImage& i) {
         // The frame is filled while it is still outside the list and is handed over complete.
         auto frame = std::make_unique<TGIFSubImage>(i);
         frame->Assign(*i.Frames[0]);
         i.AddFrame(std::move(frame));
       }},
  };
  for (const Case& c : cases) {
    auto image = giftest::loadGif(threeFrames());
    image->DrawFlags |= DrawDirect | DrawLoopForever;
    auto canvas = giftest::greyCanvas(1, 1);
    Recorder r;
    r.attach(*image, *canvas);
    image->Draw(canvas->Canvas(), Rect(0, 0, 1, 1));
    ASSERT_TRUE(pumpUntil([&] { return r.shown.size() >= 2; })) << c.name;
    c.edit(*image);
    EXPECT_EQ(image->MainPainter, nullptr) << c.name;
    // Nothing is pumped after the edit, so the end event must have been delivered before the edit
    // returned.
    EXPECT_EQ(r.ends, 1) << c.name << ": stopped and waited for";
    EXPECT_EQ(image->CachedBitmap, nullptr) << c.name;
  }
}

}  // namespace

/*
 * Exercises four separate services: copying a bitmap through a mask, the clipboard's format
 * registry and data, waiting on events against a simulated or the real clock, and the exception
 * hierarchy. The clipboard and the system clock are reached through global accessors, so the
 * clipboard test clears the contents before it relies on them. The simulated clock makes waits
 * exact and instant, while the real one is tested with generous time bounds.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/classlib/bitmap.h"
#include "platform/classlib/clipboard.h"
#include "platform/classlib/maskblit.h"
#include "platform/classlib/waitclock.h"

namespace parvane::classlib {
namespace {

TEST(MaskedStretchCopy, KeepsTheDestinationWhereTheMaskIsSet) {
  // A 2 x 2 source of four colours over a grey destination; the mask hides
  // the source's top-right pixel.
  TBitmap source;
  source.SetSize(2, 2);
  const TColor colors[2][2] = {{RGB(255, 0, 0), RGB(0, 255, 0)}, {RGB(0, 0, 255), RGB(255, 255, 0)}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) source.SetPixel(x, y, colors[y][x]);
  TMonoBitmap mask(2, 2);
  mask.SetBit(1, 0, true);
  EXPECT_TRUE(mask.AnySet());
  const TColor grey = RGB(128, 128, 128);

  // The mask offset is added to the source position. With maskLeft 1, source column 0 meets the
  // set bit in column 1 and stays grey, while column 1 looks beyond the two-column mask and is
  // copied. When stretched, a source pixel and its mask bit cover a 2 x 2 block together.
  struct Case {
    const char* name;
    TRect destRect;
    int maskLeft, maskTop;
    // Expected dest pixels of a 4 x 4 destination, row by row; 'g' grey,
    // 'r' 'G' 'b' 'y' the source colours.
    const char* expect;
  } cases[] = {
      {"same size at an offset", Rect(1, 1, 3, 3), 0, 0, "gggg" "grgg" "gbyg" "gggg"},
      {"stretched twice", Rect(0, 0, 4, 4), 0, 0, "rrgg" "rrgg" "bbyy" "bbyy"},
      {"mask shifted left: source column 0 meets mask column 1", Rect(0, 0, 2, 2), 1, 0, "gG" "by"},
      {"clipped at the destination's edge", Rect(3, 3, 5, 5), 0, 0, "gggg" "gggg" "gggg" "gggr"},
  };
  auto colorOf = [&](char c) {
    switch (c) {
      case 'r': return colors[0][0];
      case 'G': return colors[0][1];
      case 'b': return colors[1][0];
      case 'y': return colors[1][1];
      default: return grey;
    }
  };
  for (const Case& c : cases) {
    // A fresh grey destination for each case keeps pixels of an earlier copy from satisfying a
    // later expectation.
    TBitmap dest;
    dest.SetSize(4, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) dest.SetPixel(x, y, grey);
    MaskedStretchCopy(dest, c.destRect, source, Rect(0, 0, 2, 2), mask, c.maskLeft, c.maskTop);
    const std::string expect = c.expect;
    // Four letters describe the top-left 2 x 2 corner, sixteen the whole destination; side is also
    // the row stride into the string.
    const int side = expect.size() == 4 ? 2 : 4;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        EXPECT_EQ(dest.GetPixel(x, y), colorOf(expect[y * side + x])) << c.name << " at " << x << "," << y;
  }
}

TEST(Clipboard, FormatsAreNumberedByNameAndHoldTheirOwnData) {
  const TClipFormat gif = RegisterClipboardFormat("Test Picture A");
  EXPECT_GE(gif, 0xC000);
  // Names match without regard to case, and the first spelling registered is the one reported
  // back.
  EXPECT_EQ(RegisterClipboardFormat("test picture a"), gif);
  EXPECT_NE(RegisterClipboardFormat("Test Picture B"), gif);
  EXPECT_EQ(GetClipboardFormatName(gif), "Test Picture A");
  EXPECT_EQ(GetClipboardFormatName(CF_BITMAP), "");
  EXPECT_THROW(RegisterClipboardFormat(""), EOutOfResources);

  Clipboard().Clear();
  EXPECT_FALSE(Clipboard().HasFormat(gif));
  EXPECT_THROW(Clipboard().GetAsHandle(gif), EInvalidGraphicOperation);
  Clipboard().SetAsHandle(gif, {1, 2, 3});
  // Storing a second format must not displace the first, which is read back next.
  Clipboard().SetAsHandle(CF_BITMAP, {9});
  EXPECT_EQ(Clipboard().GetAsHandle(gif), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
  Clipboard().Clear();
  EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));

  EXPECT_EQ(FindClipboardGraphic(gif), nullptr);
  RegisterClipboardGraphic(gif, "TBitmap", [] { return std::make_unique<TBitmap>(); });
  ASSERT_NE(FindClipboardGraphic(gif), nullptr);
  // The description comes from the registered format name, as the registration call supplies none.
  EXPECT_EQ(FindClipboardGraphic(gif)->Description, "Test Picture A");
  UnregisterClipboardGraphic("TBitmap");
  EXPECT_EQ(FindClipboardGraphic(gif), nullptr);
}

TEST(WaitableClock, TheTestClockRecordsWaitsAndMovesOnlyByThem) {
  TTestClock clock;
  TEvent event;
  using W = TTestClock::Wait;
  using K = TTestClock::Kind;
  clock.Sleep(100);
  EXPECT_EQ(clock.WaitFor(event, 50), TWaitResult::wrTimeout);
  event.SetEvent();
  EXPECT_EQ(clock.WaitFor(event, 70), TWaitResult::wrSignaled);  // set already: no time passes
  // The event is still set after the wait before it, so a successful wait does not reset it.
  // Otherwise this unlimited wait could not be satisfied.
  EXPECT_EQ(clock.WaitFor(event, INFINITE), TWaitResult::wrSignaled);
  clock.Yield();
  clock.Advance(5);
  // 100 from the sleep, 50 from the wait that timed out and 5 from Advance. The log below keeps
  // the requested timeouts, even for waits that took no time, and leaves Advance out.
  EXPECT_EQ(clock.NowMs(), 155u);
  EXPECT_EQ(clock.Waits(), (std::vector<W>{{K::Sleep, 100}, {K::EventWait, 50}, {K::EventWait, 70},
                                           {K::EventWait, INFINITE}, {K::Yield, 0}}));
}

TEST(WaitableClock, TheSystemClockEndsAnEventWaitWhenTheEventIsSet) {
  TWaitableClock& clock = SystemWaitableClock();
  TEvent event;
  const auto start = clock.NowMs();
  EXPECT_EQ(clock.WaitFor(event, 20), TWaitResult::wrTimeout);
  // One millisecond of slack allows for the clock's rounding.
  EXPECT_GE(clock.NowMs() - start, 19u);
  // The thread may set the event before or after the wait begins, and either order must end in a
  // signal. It holds the event by reference, so it is joined before the event goes out of scope.
  std::thread setter([&] { event.SetEvent(); });
  EXPECT_EQ(clock.WaitFor(event, 10000), TWaitResult::wrSignaled);
  setter.join();
  // Finishing well under the 10000 ms limit shows that the event ended the wait.
  EXPECT_LT(clock.NowMs() - start, 5000u);
}

TEST(Exceptions, AbortIsSilentAbortAndTheRuntimeKindsAreExceptions) {
  try {
    Abort();
  } catch (const EAbort& e) {
    EXPECT_EQ(e.message(), "Operation aborted");
  }
  // EXPECT_THROW accepts derived types, so naming the base class here tests the inheritance.
  EXPECT_THROW(throw EOutOfMemory(std::string(kOutOfMemoryText)), Exception);
  EXPECT_THROW(throw EAssertionFailed(std::string("x")), Exception);
}

}  // namespace
}  // namespace parvane::classlib

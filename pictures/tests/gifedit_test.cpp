/*
 * Checks the editing operations of TGIFImage: compacting, sorting and changing colour tables,
 * resizing and copying frames, and applying masks. Tests build an image with Screen, add frames
 * with Frame, run one operation and look at the result. For most compacting checks Timeline plays
 * the image before and after, and the two plays must be equal. Compact edits the image in place,
 * so whatever is to be compared has to be taken before the call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "pictures/gifmodel.h"
#include "pictures/tests/giflib_judge.h"
#include "platform/classlib/stream.h"

using namespace parvane::pictures;
using parvane::classlib::TMemoryStream;

namespace {

// Drawn pixels are stored without the top byte, so this value differs even from a drawn black, and
// a background pixel replaced by a black one counts as a change.
constexpr uint32_t kBackground = 0xFF000000;

// What a viewer shows, one screen per hundredth of a second: each frame's
// opaque pixels drawn over the screen, shown for its delay, then disposed of
// (2: its rectangle back to the background, 3: the screen as it was before it);
// the last frame stays on the screen, and a still picture is just its screen.
// Screens are compared with how long each is shown.
// The judge of every optimisation: it must not change what is shown.
std::vector<std::pair<std::vector<uint32_t>, int>> Timeline(const TGIFImage& image) {
  const int w = image.WrittenScreenWidth(), h = image.WrittenScreenHeight();
  std::vector<uint32_t> screen(static_cast<size_t>(w) * h, kBackground);
  std::vector<std::vector<uint32_t>> shown;
  for (const auto& f : image.Frames) {
    // Taken before the frame is drawn, since disposal 3 puts back the screen without it.
    const std::vector<uint32_t> before = screen;
    const TGIFColorMap& colors = f->ActiveColors();
    const int t = f->TransparentIndex();
    if (!f->IsEmpty()) {
      for (int y = 0; y < f->Height(); ++y)
        for (int x = 0; x < f->Width(); ++x) {
          const int p = f->Pixels[static_cast<size_t>(y) * f->Width() + x];
          // Without a transparent index t is -1, which no pixel equals, so the whole rectangle is
          // drawn.
          if (p == t) continue;
          const TGIFColor c = p < colors.EntryCount() ? colors.Entries[p] : TGIFColor{};
          screen[static_cast<size_t>(f->Top() + y) * w + f->Left() + x] = c.Red << 16 | c.Green << 8 | c.Blue;
        }
    }
    if (image.Frames.size() == 1) break;  // a still picture: no time, no disposal
    const int delay = f->ControlExtension ? f->ControlExtension->Delay() : 0;
    // A frame with delay 0 adds no screen of its own, yet its pixels stay in screen and show up
    // under the next frame unless its disposal takes them away.
    for (int i = 0; i < delay; ++i) shown.push_back(screen);
    if (f == image.Frames.back()) break;  // the viewer stops on the last frame
    const int disposal = f->ControlExtension ? f->ControlExtension->Disposal() : 0;
    if (disposal == 2) {
      for (int y = f->Top(); y < f->Top() + f->Height(); ++y)
        for (int x = f->Left(); x < f->Left() + f->Width(); ++x) screen[static_cast<size_t>(y) * w + x] = kBackground;
    } else if (disposal == 3) {
      screen = before;
    }
  }
  // One more copy of the final screen keeps shown from being empty, even when all delays are 0, so
  // runs.back() below is valid.
  shown.push_back(screen);
  // Screens that follow each other unchanged are one screen shown longer; the
  // last one stays for good.
  std::vector<std::pair<std::vector<uint32_t>, int>> runs;
  for (auto& s : shown) {
    if (!runs.empty() && runs.back().first == s) {
      ++runs.back().second;
    } else {
      runs.push_back({std::move(s), 1});
    }
  }
  // The last screen has no end, so its length must not count. Screen A for 2 and then B for 3
  // gives A A B B B B, which becomes (A, 2), (B, 0); a result that holds B for another time still
  // compares equal.
  runs.back().second = 0;
  return runs;
}

// Entry i is (9i, 9i, 7), so entry 3 is (27, 27, 7). As 9 is odd, the bytes stay different for up
// to 256 entries, and the 7 keeps black out of the table, so a black entry added by an operation
// can be told from these.
std::vector<TGIFColor> Gray(int count) {
  std::vector<TGIFColor> v;
  for (int i = 0; i < count; ++i) v.push_back({static_cast<uint8_t>(i * 9), static_cast<uint8_t>(i * 9), 7});
  return v;
}

// The image owns the new frame. The returned reference is good only as long as the image keeps
// that frame, which matters after Compact.
TGIFSubImage& Frame(TGIFImage& image, int left, int top, int width, int height, std::vector<uint8_t> pixels = {},
                    int delay = 10, int disposal = 0, int transparent = -1) {
  auto owned = std::make_unique<TGIFSubImage>(image);
  TGIFSubImage& f = *owned;
  image.AddFrame(std::move(owned));
  // Bounds come before pixels: changing the size allocates zeroed pixels, which would wipe out
  // those already set. With no pixels given the frame stays at index 0 all over.
  f.ChangeBounds(left, top, width, height);
  if (!pixels.empty()) f.Pixels = std::move(pixels);
  // The lines below use f.ControlExtension, which is in place once this extension has been made
  // for f and added.
  f.ExtensionBlocks.push_back(std::make_unique<TGIFGraphicControlExtension>(f));
  f.ControlExtension->SetDelay(delay);
  f.ControlExtension->SetDisposal(disposal);
  if (transparent >= 0) f.MakeTransparent(transparent);
  return f;
}

// An image without frames; colors may be 0, which leaves the global table empty, so that a frame
// has to bring its own.
std::unique_ptr<TGIFImage> Screen(int width, int height, int colors) {
  auto image = std::make_unique<TGIFImage>();
  image->ScreenHeader.GlobalColors.Entries = Gray(colors);
  image->SetWidth(width);
  image->SetHeight(height);
  return image;
}

}  // namespace

// Random animations of a few frames over an 8-colour global table (some with
// local tables), every disposal, transparency and delay: compacting with every
// option shows the same screens for the same time, and the result still writes
// a file giflib reads.
TEST(GifCompact, NeverChangesWhatIsShown) {
  // The seed is fixed, so the same build meets the same animations on each run and a reported
  // round can be reached again. The environment variable sets another number of rounds in place of
  // 3000.
  std::mt19937 rng(17);
  const char* env = std::getenv("PARVANE_GIF_COMPACT_ROUNDS");
  const int rounds = env ? std::atoi(env) : 3000;
  for (int round = 0; round < rounds; ++round) {
    auto image = Screen(12, 10, 8);
    const int frames = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < frames; ++i) {
      const int w = 1 + static_cast<int>(rng() % 12), h = 1 + static_cast<int>(rng() % 10);
      // The ranges keep the frame on the 12 x 10 screen: with w = 5, left is 0 to 7 and the right
      // edge is at most 12. Timeline needs this, as it does not clip.
      const int left = static_cast<int>(rng() % (13 - w)), top = static_cast<int>(rng() % (11 - h));
      const bool local = rng() % 4 == 0;
      const int colors = local ? 4 : 8;
      std::vector<uint8_t> px(static_cast<size_t>(w) * h);
      const int style = static_cast<int>(rng() % 3);
      // Style 0 is noise, style 1 uses two colours so that frames often share pixels with what
      // lies under them, and style 2 fills the frame with index 3.
      for (auto& p : px) p = static_cast<uint8_t>(style == 0 ? rng() % colors : style == 1 ? rng() % 2 : 3 % colors);
      TGIFSubImage& f = Frame(*image, left, top, w, h, px, static_cast<int>(rng() % 4),
                              static_cast<int>(rng() % 4), rng() % 2 ? static_cast<int>(rng() % colors) : -1);
      if (local) {
        // Entries 0, 1 and 3 equal the global entries at the same places and only entry 2 differs,
        // so the same index may or may not mean the same colour in two frames.
        f.LocalColors.Entries = {{0, 0, 7}, {9, 9, 7}, {200, 0, 0}, {27, 27, 7}};
        if (f.ControlExtension->Transparent()) f.MakeTransparent(f.TransparentIndex() % 4);
      }
    }
    // Text for the failure message only; -1 stands for a frame without a control extension.
    auto describe = [](const TGIFImage& im) {
      std::string d;
      for (const auto& f : im.Frames)
        d += std::to_string(f->Left()) + "," + std::to_string(f->Top()) + " " + std::to_string(f->Width()) + "x" +
             std::to_string(f->Height()) + " delay " +
             std::to_string(f->ControlExtension ? f->ControlExtension->Delay() : -1) + " disp " +
             std::to_string(f->ControlExtension ? f->ControlExtension->Disposal() : -1) + " t " +
             std::to_string(f->TransparentIndex()) + " local " + std::to_string(f->LocalColors.EntryCount()) + "\n";
      return d;
    };
    const std::string was = describe(*image);
    const auto before = Timeline(*image);
    // 31 has the five lowest option bits set.
    image->Compact(31);
    ASSERT_FALSE(image->Frames.empty());
    // Comparing inside ASSERT_TRUE keeps the screens themselves out of the message, which shows
    // the frame lists instead.
    ASSERT_TRUE(Timeline(*image) == before) << "round " << round << "\nbefore:\n" << was << "after:\n" << describe(*image);
    TMemoryStream out;
    image->SaveToStream(out);
    giftest::JudgedGif judged;
    // giflib is asked only when at least one frame still has pixels to write.
    bool drawn = false;
    for (const auto& f : image->Frames) drawn = drawn || !f->IsEmpty();
    if (drawn) {
      EXPECT_TRUE(giftest::giflibSlurp(std::string(out.View()), judged)) << "round " << round;
    }
  }
}

TEST(GifCompact, CropHandsOnDelaysAndTheLoop) {
  // An emptied frame's delay goes to the previous frame, transparent or not.
  auto image = Screen(4, 4, 4);
  // The second frame has only index 2, which is also its transparent index, so it shows nothing.
  // Its 30 is added to the 10 of the frame before: 40.
  Frame(*image, 0, 0, 4, 4, std::vector<uint8_t>(16, 1), 10);
  Frame(*image, 1, 1, 2, 2, std::vector<uint8_t>(4, 2), 30, 0, 2);
  image->Compact(TGIFImage::CompactCrop);
  ASSERT_EQ(image->Frames.size(), 1u);
  EXPECT_EQ(image->Frames[0]->ControlExtension->Delay(), 40);

  // A deleted frame 0 hands its loop extension to the new frame 0.
  image = Screen(4, 4, 4);
  // Index 3 is both the only pixel value and the transparent index, so this frame is empty to a
  // viewer, and it has no earlier frame to hand anything to.
  TGIFSubImage& first = Frame(*image, 0, 0, 2, 2, std::vector<uint8_t>(4, 3), 0, 0, 3);
  auto loop = std::make_unique<TGIFAppExtNSLoop>(first);
  loop->LoopCount = 7;
  first.ExtensionBlocks.push_back(std::move(loop));
  Frame(*image, 0, 0, 4, 4, std::vector<uint8_t>(16, 1), 10);
  // The frame behind first is deleted here, so first must not be used after this call.
  image->Compact(TGIFImage::CompactCrop);
  ASSERT_EQ(image->Frames.size(), 1u);
  const TGIFAppExtNSLoop* moved = nullptr;
  // Extensions of several kinds share the list, so the loop extension is found by its type.
  for (const auto& ext : image->Frames[0]->ExtensionBlocks)
    if (auto* l = dynamic_cast<const TGIFAppExtNSLoop*>(ext.get())) moved = l;
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->LoopCount, 7);

  // The last frame stays, even when it is transparent all over.
  image = Screen(2, 2, 4);
  Frame(*image, 0, 0, 2, 2, std::vector<uint8_t>(4, 0), 5, 0, 0);
  image->Compact(31);
  EXPECT_EQ(image->Frames.size(), 1u);

  // Trimming: only the rectangle that is not transparent stays.
  image = Screen(6, 6, 4);
  Frame(*image, 0, 0, 6, 6, std::vector<uint8_t>(36, 1));
  std::vector<uint8_t> spot(36, 0);
  // The two visible pixels are at (3, 2) and (1, 4), so columns 1 to 3 and rows 2 to 4 remain:
  // left 1, top 2, size 3 x 3. Inside the trimmed frame they move to (2, 0) and (0, 2).
  spot[2 * 6 + 3] = 2;
  spot[4 * 6 + 1] = 3;
  TGIFSubImage& trimmed = Frame(*image, 0, 0, 6, 6, spot, 10, 1, 0);
  image->Compact(TGIFImage::CompactCrop);
  EXPECT_EQ((std::vector<int>{trimmed.Left(), trimmed.Top(), trimmed.Width(), trimmed.Height()}),
            (std::vector<int>{1, 2, 3, 3}));
  EXPECT_EQ(trimmed.PixelAt(2, 0), 2);
  EXPECT_EQ(trimmed.PixelAt(0, 2), 3);
}

// Frame 1 has no transparent pixels, so where it covers all of frame 0 the reset to background
// cannot be seen and disposal becomes 0. The first two cases cover it, the second exactly. The 1 x
// 1 frame and the one at (2, 2) each cover a single pixel of the four, so the other three still
// need disposal 2.
TEST(GifCompact, DisposalDroppedOnlyWhenTheNextFrameCoversIt) {
  struct Case {
    int left, top, width, height;  // frame 1 over a 2 x 2 frame 0 at (1, 1) with disposal 2
    int disposalAfter;
  } cases[] = {{0, 0, 4, 4, 0}, {1, 1, 2, 2, 0}, {1, 1, 1, 1, 2}, {2, 2, 2, 2, 2}};
  for (const Case& c : cases) {
    auto image = Screen(4, 4, 4);
    Frame(*image, 1, 1, 2, 2, std::vector<uint8_t>(4, 1), 10, 2);
    Frame(*image, c.left, c.top, c.width, c.height,
          std::vector<uint8_t>(static_cast<size_t>(c.width) * c.height, 2));
    const auto before = Timeline(*image);
    image->Compact(TGIFImage::CompactCleanup);
    EXPECT_EQ(image->Frames[0]->ControlExtension->Disposal(), c.disposalAfter) << c.left << "," << c.top;
    EXPECT_EQ(Timeline(*image), before);
  }
}

TEST(GifCompact, MergeBorrowsATransparentIndexOnlyWhenUnused) {
  // Frame 0 is transparent at index 3. Frame 2 repeats frame 1 but also shows
  // colour 3: it must not take index 3 as its transparent index.
  auto image = Screen(2, 2, 4);
  // The global table has entries 0 to 3, so all four are taken and a free index can only come from
  // a new entry.
  Frame(*image, 0, 0, 2, 2, {3, 3, 3, 3}, 10, 1, 3);
  Frame(*image, 0, 0, 2, 2, {1, 1, 2, 2}, 10);
  Frame(*image, 0, 0, 2, 2, {1, 3, 2, 2}, 10);
  const auto before = Timeline(*image);
  image->Compact(TGIFImage::CompactMerge);
  const TGIFSubImage& last = *image->Frames[2];
  EXPECT_NE(last.TransparentIndex(), 3);
  EXPECT_EQ(last.TransparentIndex(), 4) << "black appended to the global table";
  // Pixels 0, 2 and 3 repeat frame 1 and turn transparent, index 4. Pixel 1 changes from colour 1
  // to 3 and keeps its index.
  EXPECT_EQ(last.Pixels, (std::vector<uint8_t>{4, 3, 4, 4}));
  EXPECT_EQ(Timeline(*image), before);
  // Without the conflict the index is shared.
  image = Screen(2, 2, 4);
  Frame(*image, 0, 0, 2, 2, {3, 3, 3, 3}, 10, 1, 3);
  Frame(*image, 0, 0, 2, 2, {1, 1, 2, 2}, 10);
  Frame(*image, 0, 0, 2, 2, {1, 0, 2, 2}, 10);
  image->Compact(TGIFImage::CompactMerge);
  // Index 3 does not occur in {1, 0, 2, 2}, so it can serve as the transparent index and the table
  // keeps its four entries.
  EXPECT_EQ(image->Frames[2]->TransparentIndex(), 3);
  EXPECT_EQ(image->ScreenHeader.GlobalColors.EntryCount(), 4);
}

TEST(GifColorTables, SortByUse) {
  // Each case gives the table's old indices in their new order. In the second, index 3 is used
  // three times, 1 twice and 4 once, so the order is {3, 1, 4}: pixel 3 becomes 0, pixel 4 becomes
  // 2, and entries 0 and 2 go. In the last, keeping unused entry 4 keeps 0 and 3 too, after the
  // used ones.
  struct Case {
    const char* what;
    std::vector<uint8_t> pixels;
    int background, transparent;
    std::vector<int> order;  // old index of each entry after sorting
    std::vector<uint8_t> pixelsAfter;
    int backgroundAfter, transparentAfter;
  } cases[] = {
      {"already in order of use: nothing changes, the unused entry stays", {0, 0, 0, 1, 1, 2}, 3, -1,
       {0, 1, 2, 3, 4}, {0, 0, 0, 1, 1, 2}, 3, -1},
      {"most used first, ties in their old order, unused dropped", {3, 3, 1, 4, 1, 3}, 1, -1,
       {3, 1, 4}, {0, 0, 1, 2, 1, 0}, 1, -1},
      {"the background index follows its colour", {2, 2, 2, 0}, 0, -1, {2, 0}, {0, 0, 0, 1}, 1, -1},
      {"an unused entry named by the transparent index is kept", {2, 2, 1}, 0, 4, {2, 1, 0, 3, 4},
       {0, 0, 1}, 2, 4},
  };
  for (const Case& c : cases) {
    auto image = Screen(3, 2, 5);
    image->ScreenHeader.BackgroundIndex = static_cast<uint8_t>(c.background);
    // A copy, because sorting rearranges the table and order refers to the old places.
    const auto colors = image->ScreenHeader.GlobalColors.Entries;
    TGIFSubImage& f = Frame(*image, 0, 0, 3, 2, c.pixels, 0, 0, c.transparent);
    // The result is true even for the first case, where the order stays the same.
    EXPECT_TRUE(image->SortGlobalByUse()) << c.what;
    const TGIFColorMap& sorted = image->ScreenHeader.GlobalColors;
    ASSERT_EQ(sorted.EntryCount(), static_cast<int>(c.order.size())) << c.what;
    for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(sorted.Entries[i], colors[c.order[i]]) << c.what;
    EXPECT_TRUE(sorted.SortFlag);
    EXPECT_EQ(f.Pixels, c.pixelsAfter) << c.what;
    EXPECT_EQ(image->ScreenHeader.BackgroundIndex, c.backgroundAfter) << c.what;
    EXPECT_EQ(f.TransparentIndex(), c.transparentAfter) << c.what;
  }
}

TEST(GifColorTables, EditingOperations) {
  TGIFColorMap map;
  EXPECT_THROW(map.ColorAt(0), GIFException);
  map.Entries = {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}};
  EXPECT_EQ(map.FindColor({1, 2, 3}), 2) << "unsorted: the last one";
  map.SortFlag = true;
  EXPECT_EQ(map.FindColor({1, 2, 3}), 0) << "sorted: the first one";
  // A colour already in the table gives back its index and adds nothing; the new one on the next
  // line becomes entry 3 and ends the sorted state.
  EXPECT_EQ(map.AppendUnique({4, 5, 6}), 1);
  EXPECT_EQ(map.AppendUnique({7, 7, 7}), 3);
  EXPECT_FALSE(map.SortFlag);
  // In a table that is not empty, an index past the end gives the colour of entry 0 instead of
  // throwing.
  EXPECT_EQ(map.ColorAt(99), (TGIFColor{1, 2, 3}));
  map.RemoveAt(0);
  EXPECT_EQ(map.ColorAt(0), (TGIFColor{4, 5, 6}));
  // Three entries are left after the removal, so 3 is the first index out of range.
  EXPECT_THROW(map.RemoveAt(3), GIFException);
  // 256 entries is the limit, so one more has to be refused.
  map.Entries.resize(256);
  EXPECT_THROW(map.AppendColor({}), GIFException);

  TGIFImage image;
  // Only 1 to 8 are accepted, and a refused value leaves the setting at 8.
  for (int bad : {0, 9, -1}) EXPECT_THROW(image.SetReduceBitCount(bad), GIFException);
  EXPECT_EQ(image.ReduceBitCount(), 8);
  image.SetReduceBitCount(4);
  EXPECT_EQ(image.ReduceBitCount(), 4);
}

TEST(GifFrames, BoundsCopiesAndPixelAccess) {
  auto image = Screen(4, 4, 4);
  std::vector<std::string> warnings;
  // Set before the frame is added, so the exact list below also shows that a 2 x 2 frame on a 4 x
  // 4 screen gives no warning.
  image->WarningEvent = [&warnings](const std::string& m) { warnings.push_back(m); };
  TGIFSubImage& f = Frame(*image, 0, 0, 2, 2, {1, 2, 3, 0});
  // Widening reallocates zeroed pixels and grows the screen, with warnings.
  f.SetWidth(6);
  // The frame is now 6 x 2, so it has 12 pixels, and the old values 1, 2, 3 are gone.
  EXPECT_EQ(f.Pixels, std::vector<uint8_t>(12, 0));
  EXPECT_EQ(image->ScreenWidth, 6);
  EXPECT_EQ(warnings, (std::vector<std::string>{"Image width too small for contained frames",
                                                "Image exceeds Logical Screen size"}));
  // The frame reaches column 6, so the screen cannot become narrower than that.
  EXPECT_THROW(image->SetWidth(5), GIFException);
  EXPECT_THROW(f.PixelAt(6, 0), GIFException);
  EXPECT_THROW(f.RowAt(2), GIFException);
  // RowAt gives access to the frame's own pixels, not to a copy: the write is seen through
  // PixelAt.
  f.RowAt(1)[5] = 3;
  EXPECT_EQ(f.PixelAt(5, 1), 3);

  // A copy is whole and independent, its control extension its own.
  f.MakeTransparent(3);
  TGIFImage copy;
  copy.Assign(*image);
  ASSERT_EQ(copy.Frames.size(), 1u);
  TGIFSubImage& g = *copy.Frames[0];
  EXPECT_EQ(g.Pixels, f.Pixels);
  EXPECT_EQ(g.TransparentIndex(), 3);
  // The two pointers must differ, or switching transparency off in the copy would change the
  // original as well.
  EXPECT_NE(g.ControlExtension, f.ControlExtension);
  g.ControlExtension->SetTransparent(false);
  EXPECT_EQ(f.TransparentIndex(), 3);
  EXPECT_EQ(copy.ScreenWidth, 6);
}

// The mask has one byte per pixel, and a byte that is not 0 makes its pixel transparent. With
// three colours the new entry gets index 3, so {0, 1, 2, 0} under mask {0, 1, 0, 1} becomes {0, 3,
// 2, 3}. With 256 colours there is no room for the entry and the frame stays opaque.
TEST(GifFrames, ApplyMask) {
  struct Case {
    const char* what;
    int localColors;
    std::vector<uint8_t> mask;
    int transparentAfter;  // -1: stays opaque
    int entriesAfter;
  } cases[] = {
      {"masked pixels take a new black entry", 3, {0, 1, 0, 1}, 3, 4},
      {"nothing masked: the entry goes again", 3, {0, 0, 0, 0}, -1, 3},
      {"a full table cannot take a mask", 256, {1, 1, 1, 1}, -1, 256},
  };
  for (const Case& c : cases) {
    // The global table is empty, so the local table set below is the one in use.
    auto image = Screen(2, 2, 0);
    TGIFSubImage& f = Frame(*image, 0, 0, 2, 2, {0, 1, 2, 0}, 7);
    f.LocalColors.Entries = Gray(c.localColors);
    f.ApplyMask(c.mask.data());
    EXPECT_EQ(f.TransparentIndex(), c.transparentAfter) << c.what;
    EXPECT_EQ(f.LocalColors.EntryCount(), c.entriesAfter) << c.what;
    int controls = 0;
    // 0xF9 is the label of a graphic control extension. Finding exactly one, still with delay 7,
    // shows that the existing one was used and no second one added.
    for (const auto& ext : f.ExtensionBlocks) controls += ext->ExtensionLabel() == 0xF9;
    EXPECT_EQ(controls, 1) << c.what << ": the frame's own control extension";
    EXPECT_EQ(f.ControlExtension->Delay(), 7) << c.what;
    if (c.transparentAfter >= 0) {
      // Checks both directions: masked pixels have the transparent index and unmasked ones do not.
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(f.Pixels[i] == c.transparentAfter, c.mask[i] != 0) << c.what;
    }
  }
}

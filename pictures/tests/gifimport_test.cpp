// Class-library pictures imported into GIF images, copies of images, colour
// tables from palettes, the optimiser's settings and the writer's progress.
// giflib decodes what our writer makes.
#include <gtest/gtest.h>

#include "pictures/gifmodel.h"
#include "pictures/lineargraphic.h"
#include "pictures/tests/giflib_judge.h"
#include "platform/classlib/bitmap.h"
#include "platform/classlib/canvas.h"
#include "platform/classlib/clipboard.h"
#include "platform/classlib/palettes.h"
#include "platform/classlib/picture.h"
#include "platform/classlib/stream.h"

using namespace parvane::pictures;
namespace classlib = parvane::classlib;
using classlib::TBitmap;
using classlib::TColor;
using classlib::TMemoryStream;
using TProgressStage = classlib::TGraphic::TProgressStage;

namespace {

std::string Save(const TGIFImage& image) {
  TMemoryStream out;
  image.SaveToStream(out);
  return std::string(out.View());
}

giftest::JudgedGif Judge(const std::string& gif) {
  giftest::JudgedGif judged;
  EXPECT_TRUE(giftest::giflibSlurp(gif, judged)) << "giflib refuses the file";
  return judged;
}

TColor ColorOf(const GifColorType& c) { return classlib::RGB(c.Red, c.Green, c.Blue); }

std::string Error(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Every progress report as "stage percent message".
struct ProgressLog {
  std::vector<std::string> lines;
  classlib::TGraphic::TProgressEvent handler() {
    return [this](classlib::TObject*, TProgressStage stage, int percent, bool, const classlib::TRect&,
                  const std::string& message) {
      const char* name = stage == TProgressStage::psStarting ? "start" : stage == TProgressStage::psRunning ? "run" : "end";
      lines.push_back(std::string(name) + " " + std::to_string(percent) + " " + message);
    };
  }
};

// A bitmap of the format whose pixel (x, y) shows a colour that depends on
// x + 3y; indexed formats take their colours from a palette of their size.
std::unique_ptr<TBitmap> Picture(classlib::TPixelFormat format, int w, int h) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(format);
  bitmap->SetSize(w, h);
  const int entries = format == classlib::pf1bit ? 2 : format == classlib::pf4bit ? 16 : 256;
  const bool indexed = format == classlib::pf1bit || format == classlib::pf4bit || format == classlib::pf8bit;
  if (indexed) {
    classlib::TLogPalette palette;
    for (int i = 0; i < entries; ++i)
      palette.Entries.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 11), 0});
    bitmap->SetPalette(classlib::CreatePalette(palette));
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int k = (x + 3 * y) % (indexed ? entries : 40);
      const classlib::TPaletteEntry e =
          indexed ? bitmap->ColorTable()[k]
                  : classlib::TPaletteEntry{static_cast<uint8_t>(6 * k), 200, static_cast<uint8_t>(250 - 5 * k), 0};
      bitmap->SetPixel(x, y, classlib::RGB(e.peRed, e.peGreen, e.peBlue));
    }
  return bitmap;
}

// What giflib decodes shows the bitmap's colours pixel for pixel.
void ExpectShows(const giftest::JudgedGif& judged, const TBitmap& bitmap, const std::string& what) {
  ASSERT_EQ(judged.frames.size(), 1u) << what;
  const giftest::JudgedFrame& f = judged.frames[0];
  ASSERT_EQ(f.width, bitmap.Width()) << what;
  ASSERT_EQ(f.height, bitmap.Height()) << what;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      ASSERT_EQ(ColorOf(f.colors.at(f.pixels[static_cast<size_t>(y) * f.width + x])), bitmap.GetPixel(x, y))
          << what << " at " << x << "," << y;
}

}  // namespace

// Bitmaps of every depth the class library has become one frame; indexed ones
// keep their table, true-colour ones without reduction take their colours in
// order of first appearance.
TEST(GifImportGraphic, BitmapsOfEveryDepth) {
  struct Case {
    classlib::TPixelFormat format;
    size_t tableEntries;
  } cases[] = {{classlib::pf1bit, 2},   {classlib::pf4bit, 16},  {classlib::pf8bit, 256},
               {classlib::pf24bit, 40}, {classlib::pf32bit, 40}, {classlib::pfDevice, 40}};
  for (const Case& c : cases) {
    const std::string what = "format " + std::to_string(c.format);
    const auto bitmap = Picture(c.format, 23, 9);
    TGIFImage image;
    image.ReduceMethod = ReduceNone;
    image.Assign(*bitmap);
    ASSERT_EQ(image.Frames.size(), 1u) << what;
    EXPECT_EQ(image.Frames[0]->LocalColors.EntryCount(), static_cast<int>(c.tableEntries)) << what;
    EXPECT_EQ(image.Width(), 23) << what;
    const giftest::JudgedGif judged = Judge(Save(image));
    ExpectShows(judged, *bitmap, what);
  }
}

// A TPicture gives its graphic; any other graphic is drawn into a bitmap
// first; a frame takes a picture on its own; other objects are refused.
TEST(GifImportGraphic, PicturesGraphicsAndFrames) {
  const auto bitmap = Picture(classlib::pf24bit, 10, 6);
  TLinearGraphic linear;
  linear.Image().CopyFromBitmap(*bitmap);
  classlib::TPicture picture;
  auto held = std::make_unique<TBitmap>();
  held->Assign(*bitmap);
  picture.SetGraphic(std::move(held));

  struct Case {
    const char* what;
    const classlib::TPersistent* source;
  } cases[] = {{"a linear graphic", &linear}, {"a picture holding a bitmap", &picture}};
  for (const Case& c : cases) {
    TGIFImage image;
    image.ReduceMethod = ReduceNone;
    image.Assign(*c.source);
    ExpectShows(Judge(Save(image)), *bitmap, c.what);
  }

  // A frame imports on its own, into an image that already holds frames.
  TGIFImage image;
  image.ReduceMethod = ReduceNone;
  image.Assign(*bitmap);
  auto frame = std::make_unique<TGIFSubImage>(image);
  const auto small = Picture(classlib::pf4bit, 4, 3);
  frame->Assign(*small);
  frame->SetLeft(2);
  image.AddFrame(std::move(frame));
  const giftest::JudgedGif judged = Judge(Save(image));
  ASSERT_EQ(judged.frames.size(), 2u);
  EXPECT_EQ(judged.frames[1].left, 2);
  EXPECT_EQ(judged.frames[1].colors.size(), 16u);
  // And a frame gives itself to a bitmap, which shows what was imported.
  TBitmap frameBitmap;
  image.Frames[1]->AssignTo(frameBitmap);
  ASSERT_EQ(frameBitmap.Width(), 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(frameBitmap.GetPixel(x, y), small->GetPixel(x, y)) << x << "," << y;
  classlib::TPicture notABitmap;
  EXPECT_THROW(image.Frames[1]->AssignTo(notABitmap), classlib::EConvertError);

  // A GIF image copies itself; an image that is no picture is refused and
  // leaves the image empty.
  TGIFImage copy;
  copy.Assign(static_cast<const classlib::TPersistent&>(image));
  EXPECT_EQ(copy.Frames.size(), 2u);
  classlib::TPersistent nothing;
  EXPECT_THROW(copy.Assign(nothing), classlib::EConvertError);
  EXPECT_TRUE(copy.Frames.empty());
  EXPECT_EQ(copy.Width(), 0);
}

// The reduction the image names: none refuses more than 256 colours, the
// octree quantizer makes a table of 2^ReduceBitCount colours at most, an
// unknown method is refused; each import reports "Converting...".
TEST(GifImportGraphic, ReductionOfTrueColour) {
  TBitmap many;
  many.SetPixelFormat(classlib::pf24bit);
  many.SetSize(300, 2);
  for (int x = 0; x < 300; ++x) many.SetPixel(x, 0, classlib::RGB(static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), 9));

  TGIFImage none;
  none.ReduceMethod = ReduceNone;
  EXPECT_EQ(Error([&] { none.Assign(many); }), "Color table overflow");
  EXPECT_TRUE(none.Frames.empty()) << "the partly built frame is gone";

  TGIFImage quantized;
  quantized.ReduceMethod = ReduceQuantize;
  quantized.DitherKind = DitherFloydSteinberg;
  quantized.SetReduceBitCount(4);
  ProgressLog log;
  quantized.OnProgress = log.handler();
  quantized.Assign(many);
  const giftest::JudgedGif judged = Judge(Save(quantized));
  ASSERT_EQ(judged.frames.size(), 1u);
  EXPECT_LE(judged.frames[0].colors.size(), 16u);
  ASSERT_GE(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "start 0 Converting...");
  EXPECT_EQ(log.lines[1], "run 0 Converting...");
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "end 100 Converting..."), log.lines.end());

  TGIFImage unknown;
  unknown.ReduceMethod = 42;
  EXPECT_EQ(Error([&] { unknown.Assign(many); }), "Invalid reduction method");
}

// The transparent index giflib reads from a frame's graphic control
// extension, or -1 when the frame has none with the transparency flag.
int JudgedTransparentIndex(const giftest::JudgedFrame& f) {
  for (const auto& [code, bytes] : f.extensions)
    if (code == GRAPHICS_EXT_FUNC_CODE && bytes.size() >= 4 && (bytes[0] & 1)) return static_cast<uint8_t>(bytes[3]);
  return -1;
}

// A transparent bitmap becomes a masked frame: exactly the pixels of its
// transparent colour (the colour set, or its bottom-left pixel's) take the
// transparent index, whatever reduction makes of the colours; the others keep
// theirs. A colour the bitmap does not show, or a bitmap that is not
// transparent, gives an opaque frame.
TEST(GifImportGraphic, TransparentBitmapsGiveMaskedFrames) {
  struct Case {
    const char* what;
    classlib::TPixelFormat format;
    uint8_t reduceMethod;
    bool transparent;
    TColor color;  // classlib::clDefault: the bitmap's own
    bool masked;
  } cases[] = {
      {"true colour, a fixed colour", classlib::pf24bit, ReduceNone, true, classlib::RGB(30, 200, 225), true},
      {"true colour, reduced and dithered", classlib::pf24bit, ReduceQuantize, true, classlib::RGB(30, 200, 225), true},
      {"8 bits, the bottom-left pixel's colour", classlib::pf8bit, ReduceNone, true, classlib::clDefault, true},
      {"4 bits, a full table of 16 used colours", classlib::pf4bit, ReduceNone, true, classlib::clDefault, true},
      {"a colour the bitmap does not show", classlib::pf24bit, ReduceNone, true, classlib::RGB(1, 2, 3), false},
      {"not transparent", classlib::pf24bit, ReduceNone, false, classlib::RGB(30, 200, 225), false},
  };
  for (const Case& c : cases) {
    const auto bitmap = Picture(c.format, 23, 9);
    bitmap->SetTransparentColor(c.color);
    bitmap->SetTransparent(c.transparent);
    const TColor transparent = bitmap->TransparentColor();
    TGIFImage image;
    image.ReduceMethod = c.reduceMethod;
    image.DitherKind = DitherFloydSteinberg;
    image.Assign(*bitmap);
    const giftest::JudgedGif judged = Judge(Save(image));
    ASSERT_EQ(judged.frames.size(), 1u) << c.what;
    const giftest::JudgedFrame& f = judged.frames[0];
    const int index = JudgedTransparentIndex(f);
    ASSERT_EQ(index >= 0, c.masked) << c.what;
    int masked = 0;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        const int p = f.pixels[static_cast<size_t>(y) * f.width + x];
        const bool hidden = c.masked && bitmap->GetPixel(x, y) == transparent;
        masked += hidden;
        ASSERT_EQ(p == index, hidden) << c.what << " at " << x << "," << y;
        if (!hidden && c.reduceMethod == ReduceNone) {
          ASSERT_EQ(ColorOf(f.colors.at(p)), bitmap->GetPixel(x, y)) << c.what << " at " << x << "," << y;
        }
      }
    if (c.masked) {
      EXPECT_GT(masked, 0) << c.what;
    }
  }
}

// AddFrame imports a graphic into a new frame and appends it, dropping the
// cached screen and telling the image's listeners; anything that is no
// graphic is refused, and a failed import leaves the image as it was.
TEST(GifAddFrame, GraphicsBecomeFramesOthersAreRefused) {
  TGIFImage image;
  image.ReduceMethod = ReduceNone;
  const auto first = Picture(classlib::pf8bit, 23, 9);
  image.Assign(*first);
  ASSERT_NE(image.GetScreenBitmap(), nullptr);
  int changes = 0;
  image.OnChange = [&changes](classlib::TObject*) { ++changes; };

  const auto second = Picture(classlib::pf24bit, 4, 3);
  EXPECT_EQ(image.AddFrame(*second), 1);
  EXPECT_EQ(image.CachedBitmap, nullptr);
  EXPECT_EQ(changes, 1);
  const giftest::JudgedGif judged = Judge(Save(image));
  ASSERT_EQ(judged.frames.size(), 2u);
  const giftest::JudgedFrame& f = judged.frames[1];
  ASSERT_EQ(f.width, 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(ColorOf(f.colors.at(f.pixels[static_cast<size_t>(y) * 4 + x])), second->GetPixel(x, y)) << x << "," << y;

  classlib::TPicture picture;
  picture.Bitmap().Assign(*second);
  classlib::TPersistent nothing;
  TGIFImage other;
  struct Refusal {
    const char* what;
    std::function<void()> add;
    const char* error;
  } refusals[] = {
      {"a picture is no graphic", [&] { image.AddFrame(picture); }, "Object type not supported for operation"},
      {"a plain object", [&] { image.AddFrame(nothing); }, "Object type not supported for operation"},
      {"another image's frame", [&] { image.AddFrame(std::make_unique<TGIFSubImage>(other)); },
       "Object type not supported for operation"},
      {"a wide bitmap of too many colours", [&] {
         TBitmap many;
         many.SetPixelFormat(classlib::pf24bit);
         many.SetSize(300, 20);
         for (int x = 0; x < 300; ++x) many.SetPixel(x, 0, classlib::RGB(static_cast<uint8_t>(x), x >> 8, 9));
         image.AddFrame(many);
       }, "Color table overflow"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(Error(r.add), r.error) << r.what;
    EXPECT_EQ(image.Frames.size(), 2u) << r.what;
    EXPECT_EQ(image.Width(), 23) << r.what;
    EXPECT_EQ(image.Height(), 9) << r.what;
  }
  EXPECT_EQ(Judge(Save(image)).screenWidth, 23) << "the header keeps its size too";
}

// Copying an image takes the header, the frames and every drawing, reduction
// and paint setting, reports "Copying..." to the source's handler, and leaves
// the copy its own handlers.
TEST(GifCopy, EveryPropertyAndItsProgress) {
  TGIFImage source;
  source.ScreenHeader.GlobalColors.Entries = {{1, 2, 3}, {4, 5, 6}};
  source.ScreenHeader.BackgroundIndex = 1;
  source.ScreenHeader.AspectRatio = 49;
  for (int i = 0; i < 2; ++i) {
    auto f = std::make_unique<TGIFSubImage>(source);
    f->ChangeBounds(i, 0, 3, 2);
    f->Pixels = {0, 1, 0, 1, 0, 1};
    source.AddFrame(std::move(f));
  }
  source.PaintPriority = tpHighest;
  source.BackdropColor = 0x123456;
  source.DrawFlags = DrawTiling | DrawLoop;
  source.ReduceMethod = ReduceGray256;
  source.DitherKind = DitherStucki;
  source.ShownFrame = 1;
  source.SetReduceBitCount(3);
  source.CompressKind = CompressRLE;
  std::vector<std::string> events;
  auto named = [&events](const char* name) { return [&events, name](classlib::TObject*) { events.push_back(name); }; };
  source.OnStartPaint = named("start");
  source.OnPaint = named("paint");
  source.OnAfterPaint = named("after");
  source.OnLoop = named("loop");
  source.OnEndPaint = named("end");
  ProgressLog sourceLog;
  source.OnProgress = sourceLog.handler();

  TGIFImage copy;
  ProgressLog ownLog;
  copy.OnProgress = ownLog.handler();
  copy.Assign(source);

  EXPECT_EQ(sourceLog.lines, (std::vector<std::string>{"start 0 Copying...", "run 50 Copying...", "run 100 Copying...",
                                                        "end 100 Copying..."}));
  EXPECT_TRUE(ownLog.lines.empty());
  copy.OnProgress(&copy, TProgressStage::psStarting, 7, false, {}, "own");
  EXPECT_EQ(ownLog.lines, std::vector<std::string>{"start 7 own"}) << "the copy's own handler is back";

  EXPECT_EQ(copy.Frames.size(), 2u);
  EXPECT_EQ(copy.Frames[1]->Left(), 1);
  EXPECT_EQ(copy.Width(), 4);
  EXPECT_EQ(copy.ScreenHeader.GlobalColors.Entries, source.ScreenHeader.GlobalColors.Entries);
  EXPECT_EQ(copy.ScreenHeader.BackgroundIndex, 1);
  EXPECT_EQ(copy.ScreenHeader.AspectRatio, 49);
  EXPECT_EQ(copy.PaintPriority, tpHighest);
  EXPECT_EQ(copy.BackdropColor, 0x123456);
  EXPECT_EQ(copy.DrawFlags, DrawTiling | DrawLoop);
  EXPECT_EQ(copy.ReduceMethod, ReduceGray256);
  EXPECT_EQ(copy.DitherKind, DitherStucki);
  EXPECT_EQ(copy.ShownFrame, 1);
  // Not copied: the bit count, the encoder and the speed stay the copy's.
  EXPECT_EQ(copy.ReduceBitCount(), 8);
  EXPECT_EQ(copy.CompressKind, CompressLZW);
  for (auto* event : {&copy.OnStartPaint, &copy.OnPaint, &copy.OnAfterPaint, &copy.OnLoop, &copy.OnEndPaint})
    (*event)(&copy);
  EXPECT_EQ(events, (std::vector<std::string>{"start", "paint", "after", "loop", "end"}));
  // The copy's tables are its own: its warnings reach its own handler.
  std::vector<std::string> warnings;
  copy.WarningEvent = [&warnings](const std::string& m) { warnings.push_back(m); };
  copy.ScreenHeader.GlobalColors.ColorAt(9);
  EXPECT_EQ(warnings, std::vector<std::string>{"Invalid color index"});
}

// A colour index outside a table warns the image that owns the table before
// the answer (or the error of an empty table).
TEST(GifColorTables, InvalidIndexWarnsTheImage) {
  TGIFImage image;
  std::vector<std::string> warnings;
  image.WarningEvent = [&warnings](const std::string& m) { warnings.push_back(m); };
  image.ScreenHeader.GlobalColors.Entries = {{7, 8, 9}, {1, 1, 1}};
  auto frame = std::make_unique<TGIFSubImage>(image);
  TGIFSubImage& f = *frame;
  image.AddFrame(std::move(frame));

  EXPECT_EQ(image.ScreenHeader.GlobalColors.ColorAt(1), (TGIFColor{1, 1, 1}));
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(image.ScreenHeader.GlobalColors.ColorAt(2), (TGIFColor{7, 8, 9}));
  EXPECT_EQ(Error([&] { f.LocalColors.ColorAt(-1); }), "Color table is empty");
  EXPECT_EQ(warnings, (std::vector<std::string>{"Invalid color index", "Invalid color index"}));
}

// Without any colour table a frame may use index 0 (2 to the power 0 colours):
// the image saves, without a global-table bit, and giflib reads it.
TEST(GifWriterLimits, ImageWithoutAnyColourTable) {
  TGIFImage image;
  auto frame = std::make_unique<TGIFSubImage>(image);
  frame->ChangeBounds(0, 0, 5, 3);
  image.AddFrame(std::move(frame));
  const std::string gif = Save(image);
  EXPECT_EQ(static_cast<uint8_t>(gif[10]) & 0x80, 0) << "no global table announced";
  const giftest::JudgedGif judged = Judge(gif);
  ASSERT_EQ(judged.frames.size(), 1u);
  EXPECT_TRUE(judged.globalColors.empty());
  EXPECT_EQ(judged.frames[0].pixels, std::vector<uint8_t>(15, 0));
  image.Frames[0]->Pixels[4] = 1;
  EXPECT_EQ(Error([&] { Save(image); }), "Color not in color table");

  // A frame on a global table of 5 entries may use the 8 the padded table holds.
  TGIFImage padded;
  padded.ScreenHeader.GlobalColors.Entries = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
  auto f = std::make_unique<TGIFSubImage>(padded);
  f->ChangeBounds(0, 0, 8, 1);
  f->Pixels = {0, 1, 2, 3, 4, 5, 6, 7};
  padded.AddFrame(std::move(f));
  const giftest::JudgedGif judgedPadded = Judge(Save(padded));
  ASSERT_EQ(judgedPadded.frames.size(), 1u);
  EXPECT_EQ(judgedPadded.frames[0].pixels, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(judgedPadded.globalColors.size(), 8u);
}

// Tables from the class library's palettes, DIB colour quads and a canvas's
// bitmap; a table made from a palette gives that palette back.
TEST(GifColorTables, FromPalettesQuadsAndCanvases) {
  TGIFColorMap table;
  const classlib::HPALETTE halftone = classlib::HalftonePalette();
  table.LoadFromPalette(halftone);
  ASSERT_EQ(table.EntryCount(), 256);
  classlib::TLogPalette back;
  for (const TGIFColor& c : table.Entries) back.Entries.push_back({c.Red, c.Green, c.Blue, 0});
  EXPECT_EQ(back.Entries, halftone->Entries) << "round trip through the table";

  classlib::TLogPalette big;
  big.Entries.resize(300, {9, 9, 9, 4});
  table.LoadFromPalette(classlib::CreatePalette(big));
  EXPECT_EQ(table.EntryCount(), 256) << "at most 256 entries";
  table.LoadFromPalette(nullptr);
  EXPECT_EQ(table.EntryCount(), 0);

  const uint8_t quads[] = {10, 20, 30, 99, 40, 50, 60, 99};
  table.LoadFromQuads(quads, 2);
  EXPECT_EQ(table.Entries, (std::vector<TGIFColor>{{30, 20, 10}, {60, 50, 40}})) << "blue, green, red, spare";
  table.LoadFromQuads(quads, 0);
  EXPECT_EQ(table.EntryCount(), 0);

  TBitmap bitmap;
  bitmap.SetPixelFormat(classlib::pf4bit);
  bitmap.SetSize(2, 2);
  table.LoadFromDIBColors(bitmap.Canvas());
  ASSERT_EQ(table.EntryCount(), 16);
  for (int i = 0; i < 16; ++i) {
    const classlib::TPaletteEntry& e = bitmap.ColorTable()[i];
    EXPECT_EQ(table.Entries[i], (TGIFColor{e.peRed, e.peGreen, e.peBlue})) << i;
  }
}

// Setting a frame's or the image's palette drops what was drawn with another
// one, marks the image's palette modified and tells its change handler.
TEST(GifColorTables, SettingPalettes) {
  TGIFImage image;
  image.ScreenHeader.GlobalColors.Entries = {{0, 0, 0}, {255, 255, 255}};
  auto frame = std::make_unique<TGIFSubImage>(image);
  TGIFSubImage& f = *frame;
  f.ChangeBounds(0, 0, 2, 2);
  image.AddFrame(std::move(frame));
  int changes = 0;
  image.OnChange = [&changes](classlib::TObject*) { ++changes; };
  ASSERT_NE(f.GetFrameBitmap(), nullptr);
  const classlib::HPALETTE gray = classlib::CreatePalette({0x300, {{9, 9, 9, 0}, {200, 200, 200, 0}}});
  f.SetFramePalette(gray);
  EXPECT_EQ(f.FrameBitmap, nullptr);
  EXPECT_TRUE(image.PaletteModified);
  EXPECT_EQ(changes, 1);
  f.SetFramePalette(gray);
  EXPECT_EQ(changes, 1) << "the same palette again changes nothing";
  ASSERT_NE(f.GetFrameBitmap(), nullptr);
  EXPECT_EQ(f.FrameBitmap->ColorTable()[1], (classlib::TPaletteEntry{200, 200, 200, 0})) << "drawn with the new palette";

  image.PaletteModified = false;
  ASSERT_NE(image.GetScreenBitmap(), nullptr);
  image.SetPalette(classlib::HalftonePalette());
  EXPECT_EQ(image.CachedBitmap, nullptr);
  EXPECT_TRUE(image.PaletteModified);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(image.GetPalette(), classlib::HalftonePalette());
}

// Compact refuses a reduction method it cannot apply before it changes
// anything, and reports its six steps.
TEST(GifCompactSettings, ReductionMethodsAndProgress) {
  TGIFImage image;
  image.ScreenHeader.GlobalColors.Entries = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  auto frame = std::make_unique<TGIFSubImage>(image);
  frame->ChangeBounds(0, 0, 2, 1);
  frame->Pixels = {2, 2};
  image.AddFrame(std::move(frame));
  const int all = TGIFImage::CompactCrop | TGIFImage::CompactMerge | TGIFImage::CompactCleanup |
                  TGIFImage::CompactColorTables | TGIFImage::CompactRequantize;
  const int withoutCleanup = all & ~TGIFImage::CompactCleanup;
  struct Case {
    const char* what;
    int options, method;
    bool refused;
  } cases[] = {
      {"no palette to requantize to", withoutCleanup, ReducePalette, true},
      {"below the methods", withoutCleanup, -1, true},
      {"above the methods", withoutCleanup, 10, true},
      {"below the methods, with cleanup", all, -1, true},
      {"above the methods, with cleanup", all, 10, true},
      {"no palette, but with cleanup", all, ReducePalette, false},
      {"no palette, without requantizing", TGIFImage::CompactCrop, ReducePalette, false},
      {"an unknown method, without requantizing", TGIFImage::CompactColorTables, 42, false},
  };
  // The cases that are not refused compact: each starts from the same image.
  auto restore = [&image] {
    image.ScreenHeader.GlobalColors.Entries = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    image.ScreenHeader.BackgroundIndex = 0;
    image.Frames[0]->Pixels = {2, 2};
  };
  for (const Case& c : cases) {
    restore();
    const std::string error = Error([&] { image.Compact(c.options, c.method, 8, DitherNearest); });
    EXPECT_EQ(error, c.refused ? "Invalid reduction method" : "") << c.what;
    if (c.refused) {
      EXPECT_EQ(image.ScreenHeader.GlobalColors.EntryCount(), 3) << c.what << ": nothing changed";
    }
  }
  TGIFImage empty;
  ProgressLog silent;
  empty.OnProgress = silent.handler();
  EXPECT_EQ(Error([&] { empty.Compact(withoutCleanup, ReducePalette, 8, DitherNearest); }), "")
      << "nothing to do for an image without frames";
  EXPECT_TRUE(silent.lines.empty());

  restore();
  ProgressLog log;
  image.OnProgress = log.handler();
  image.Compact(all, ReduceQuantize, 4, DitherFloydSteinberg);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"start 0 Optimizing...", "run 16 Optimizing...", "run 33 Optimizing...",
                                                  "run 50 Optimizing...", "run 66 Optimizing...", "run 83 Optimizing...",
                                                  "run 100 Optimizing...", "end 100 Optimizing..."}));
  EXPECT_EQ(image.ScreenHeader.GlobalColors.Entries[0], (TGIFColor{3, 3, 3})) << "sorted by use";
  EXPECT_EQ(image.ScreenHeader.GlobalColors.EntryCount(), 2) << "trimmed to what the pixels and the background use";
}

// Two 2x2 frames of one colour, the second showing nothing new.
static void AddTwoFramesOfOneColour(TGIFImage& image) {
  image.ScreenHeader.GlobalColors.Entries = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  for (int i = 0; i < 2; ++i) {
    auto frame = std::make_unique<TGIFSubImage>(image);
    frame->ChangeBounds(0, 0, 2, 2);
    frame->Pixels = {3, 3, 3, 3};
    image.AddFrame(std::move(frame));
  }
}

// Progress counts six steps of one unit per frame: each step reports as it
// finishes a frame, and a step that visits fewer frames (a frame was deleted,
// or the step is not asked for) still ends at its share.
TEST(GifCompactSettings, ProgressCountsEveryFrameOfEveryStep) {
  struct Case {
    const char* what;
    int options;
    std::vector<int> percents;
  } cases[] = {
      {"cropping only", TGIFImage::CompactCrop, {16, 33, 50, 58, 66, 83, 100}},
      {"everything: cropping deletes the merged frame, so the cleanup visits one",
       TGIFImage::CompactCrop | TGIFImage::CompactMerge | TGIFImage::CompactCleanup | TGIFImage::CompactColorTables,
       {8, 16, 25, 33, 41, 50, 58, 66, 75, 83, 100}},
  };
  for (const Case& c : cases) {
    TGIFImage image;
    AddTwoFramesOfOneColour(image);
    ProgressLog log;
    image.OnProgress = log.handler();
    image.Compact(c.options);
    std::vector<std::string> expected{"start 0 Optimizing..."};
    for (int p : c.percents) expected.push_back("run " + std::to_string(p) + " Optimizing...");
    expected.push_back("end 100 Optimizing...");
    EXPECT_EQ(log.lines, expected) << c.what;
  }
}

// WriteData optimises first when the library-wide switch says so; SaveToStream
// reports "Saving..." with one step per frame.
TEST(GifWriteData, OptimizeOnWriteAndSavingProgress) {
  TGIFImage plain;
  AddTwoFramesOfOneColour(plain);
  ProgressLog log;
  plain.OnProgress = log.handler();
  TMemoryStream out;
  plain.WriteData(out);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"start 0 Saving...", "run 50 Saving...", "run 100 Saving...",
                                                  "end 100 Saving..."}));
  EXPECT_EQ(Judge(std::string(out.View())).frames.size(), 2u) << "written as it is";

  TGIFImage optimized;
  AddTwoFramesOfOneColour(optimized);
  GIFSettings().OptimizeOnWrite = true;
  TMemoryStream optimizedOut;
  optimized.WriteData(optimizedOut);
  GIFSettings().OptimizeOnWrite = false;
  const giftest::JudgedGif judged = Judge(std::string(optimizedOut.View()));
  ASSERT_EQ(judged.frames.size(), 1u) << "the frame that changes nothing is gone";
  EXPECT_EQ(ColorOf(judged.globalColors[judged.frames[0].pixels[0]]), classlib::RGB(4, 4, 4));
}

// The image on the clipboard through the class library's graphic interface:
// the GIF itself and the screen as a bitmap; a bitmap comes back as a frame.
TEST(GifClipboardGraphic, ThroughTheGraphicInterface) {
  classlib::Clipboard().Clear();
  TGIFImage image;
  image.ScreenHeader.GlobalColors.Entries = {{10, 20, 30}, {40, 50, 60}};
  auto frame = std::make_unique<TGIFSubImage>(image);
  frame->ChangeBounds(0, 0, 2, 1);
  frame->Pixels = {1, 0};
  image.AddFrame(std::move(frame));
  const classlib::TGraphic& graphic = image;
  graphic.SaveToClipboardFormat();

  TGIFImage back;
  static_cast<classlib::TGraphic&>(back).LoadFromClipboardFormat(GIFSettings().ClipboardFormat ? GIFSettings().ClipboardFormat
                                                                                                 : classlib::RegisterClipboardFormat("GIF Image"));
  ASSERT_EQ(back.Frames.size(), 1u);
  EXPECT_EQ(back.Frames[0]->Pixels, (std::vector<uint8_t>{1, 0}));

  TBitmap bitmap;
  bitmap.LoadFromClipboardFormat(classlib::CF_BITMAP);
  EXPECT_EQ(bitmap.GetPixel(0, 0), classlib::RGB(40, 50, 60));
  EXPECT_THROW(bitmap.LoadFromClipboardFormat(classlib::CF_PALETTE), classlib::EInvalidGraphicOperation);
  classlib::Clipboard().Clear();
}

#pragma once
// The GIF object model and its reader: a GIF file (87a or 89a) read into an image
// of frames, each frame an image block with the extension blocks in front of it.
// The system itself only reads, converting frame 0 of a GIF into a picture; the
// image is also a class-library graphic that draws and animates itself
// (gifgraphic.cpp, gifpainter.h) and can be edited and written (gifedit.cpp,
// gifwriter.cpp).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/classlib/bitmap.h"
#include "platform/classlib/canvas.h"
#include "platform/classlib/clipboard.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/maskblit.h"
#include "platform/classlib/stream.h"
#include "platform/classlib/waitclock.h"

namespace parvane::pictures {

using classlib::TStream;
using classlib::Exception;

PARVANE_DECLARE_EXCEPTION(GIFException, Exception);

// Refuses frames and screens above this many pixels: a 16-bit width times a
// 16-bit height would otherwise let a 20-byte file ask for gigabytes.
inline constexpr int64_t kGifPixelBudget = int64_t{1} << 24;

class TGIFImage;
class TGIFSubImage;
class TGIFPainter;

// ---- Drawing options and the library-wide settings ----

// DrawFlags: how a TGIFImage draws itself (see gifpainter.h).
inline constexpr uint16_t DrawAsync = 1 << 0;           // the painter runs on its own thread
inline constexpr uint16_t DrawTransparent = 1 << 1;     // frames drawn through their masks
inline constexpr uint16_t DrawAnimate = 1 << 2;         // every frame in turn, else one frame
inline constexpr uint16_t DrawLoop = 1 << 3;            // the animation repeats
inline constexpr uint16_t DrawLoopForever = 1 << 4;     // repeats without end, whatever the file says
inline constexpr uint16_t DrawValidateCanvas = 1 << 5;  // kept for callers; every canvas here stays valid
inline constexpr uint16_t DrawDirect = 1 << 6;          // paint on the target, not on the cached screen
inline constexpr uint16_t DrawClearOnRestart = 1 << 7;  // restore the background when frame 0 comes again
inline constexpr uint16_t DrawTiling = 1 << 8;          // repeat the picture at its own size
inline constexpr uint16_t DrawDither = 1 << 9;
inline constexpr uint16_t DrawAutoDither = 1 << 10;     // dither only on palette displays

enum TGIFReduceMethod : uint8_t {
  ReduceNone,
  ReduceWindows20,
  ReduceWindowsHalftone,
  ReduceGray4,
  ReduceMonochrome,
  ReduceGray256,
  ReduceNetscape216,
  ReduceQuantize,
  ReduceQuantizeWindows,
  ReducePalette,
};
enum TGIFDitherKind : uint8_t {
  DitherNearest,
  DitherFloydSteinberg,
  DitherStucki,
  DitherSierra,
  DitherJarvisJudiceNinke,
  DitherStevensonArce,
  DitherBurkes,
};
enum TGIFCompressKind : uint8_t { CompressLZW, CompressRLE };
// Thread priorities of the class library, lowest first.
enum TThreadPriority : uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// No colour chosen (a TColor that is no colour).
inline constexpr classlib::TColor clNone = 0x1FFFFFFF;

// Copied into every TGIFImage when it is created. Plain values, written at
// start-up (and by the GIF writer) on the main thread only.
struct TGIFSettings {
  uint16_t DrawFlags = DrawAsync | DrawTransparent | DrawAnimate | DrawLoop | DrawClearOnRestart | DrawDither |
                       DrawAutoDither;
  uint8_t ReduceMethod = ReduceNetscape216;
  int ReduceBitCount = 8;
  uint8_t DitherKind = DitherNearest;
  uint8_t CompressKind = CompressLZW;
  TThreadPriority PaintPriority = tpNormal;  // kept for callers; painter threads run at the default priority
  int SpeedPercent = 100;
  // Displays here are never palette displays (every raster is 24-bit or
  // indexed in memory), so automatic dithering never switches itself on.
  bool PaletteDisplay = false;
  bool AutoDitherActive = false;
  bool RenderOnLoad = false;     // build each frame's bitmap as soon as it is read
  bool OptimizeOnWrite = false;
  classlib::TClipFormat ClipboardFormat = 0;  // "GIF Image", set by RegisterGIFGraphic
};
TGIFSettings& GIFSettings();

// Registers TGIFImage with the picture registry for "GIF" ("GIF Image") and
// for the clipboard format "GIF Image"; once per process.
void RegisterGIFGraphic();

struct TGIFColor {
  uint8_t Red = 0, Green = 0, Blue = 0;
  bool operator==(const TGIFColor&) const = default;
};

// A colour table (global or local).
class TGIFColorMap {
 public:
  TGIFColorMap() = default;
  // A copy takes the entries, the capacity and the sort flag; the owner stays
  // the copy's own.
  TGIFColorMap(const TGIFColorMap& other)
      : Entries(other.Entries), EntryCapacity(other.EntryCapacity), SortFlag(other.SortFlag) {}
  TGIFColorMap& operator=(const TGIFColorMap& other) {
    Assign(other);
    return *this;
  }

  std::vector<TGIFColor> Entries;  // Entries.size() == EntryCount
  int EntryCapacity = 0;
  bool SortFlag = false;
  // The image the table belongs to: it hears the table's warnings and drops
  // the drawing caches built from the table when the table changes.
  TGIFImage* Owner = nullptr;

  int EntryCount() const { return static_cast<int>(Entries.size()); }
  void Clear() { Entries.clear(); }
  // Reads count RGB triples; a short read raises "Premature end of data".
  void LoadFromStream(TStream& stream, int count);

  // Editing and writing (gifedit.cpp, gifwriter.cpp).
  // The index of an entry of the same colour, or -1: with SortFlag the first
  // such entry, otherwise the last.
  int FindColor(TGIFColor color) const;
  // Raises "Color table overflow" at 256 entries; clears SortFlag.
  int AppendColor(TGIFColor color);
  int AppendUnique(TGIFColor color);
  // Raises "Invalid color index"; pixels are not remapped.
  void RemoveAt(int index);
  // An index outside the table first gives the owner the warning "Invalid
  // color index"; then "Color table is empty" for an empty table, else entry 0.
  TGIFColor ColorAt(int index) const;
  // The entries, then black up to 2^BitsForColors(EntryCount) entries.
  void WriteEntries(TStream& stream) const;
  // Capacity, entries and sort flag of the source.
  void Assign(const TGIFColorMap& source);
  // Up to 256 entries of a palette (flags dropped); an empty or null palette
  // leaves the table empty.
  void LoadFromPalette(const classlib::HPALETTE& palette);
  // count entries of blue, green, red, spare bytes (at most 256 are taken).
  void LoadFromQuads(const uint8_t* quads, int count);
  // The colour table of the bitmap selected into the canvas.
  void LoadFromDIBColors(const classlib::TCanvas& canvas);
  // Called after every change of the entries.
  void TableChanged();
};

// Bits per pixel of a colour table with this many entries (0 for none).
int BitsForColors(int count);

class TGIFHeader {
 public:
  uint16_t ScreenWidth = 0;
  uint16_t ScreenHeight = 0;
  uint8_t ScreenFlags = 0;
  uint8_t BackgroundIndex = 0;
  uint8_t AspectRatio = 0;
  TGIFColorMap GlobalColors;

  void Reset();
  void LoadFromStream(TStream& stream);

  // Writing (gifwriter.cpp): signature, screen descriptor and global table.
  void SaveToStream(TStream& stream, const TGIFImage& image) const;
};

// Extension blocks. Each kind answers its label; reading checks the introducer
// and the label, then reads what the kind keeps.
class TGIFExtension {
 public:
  explicit TGIFExtension(TGIFSubImage& frame) : Frame(frame) {}
  virtual ~TGIFExtension() = default;
  virtual uint8_t ExtensionLabel() const = 0;
  void LoadFromStream(TStream& stream);
  // Writing (gifwriter.cpp): "!", the label and the body.
  void SaveToStream(TStream& stream) const;

  TGIFSubImage& Frame;

 protected:
  virtual void LoadBody(TStream& stream) = 0;
  virtual void SaveBody(TStream& stream) const = 0;
};

class TGIFGraphicControlExtension : public TGIFExtension {
 public:
  explicit TGIFGraphicControlExtension(TGIFSubImage& frame);
  ~TGIFGraphicControlExtension() override;
  uint8_t ExtensionLabel() const override { return 0xF9; }

  // Block size, packed byte, delay (2 bytes), transparent index, terminator.
  std::array<uint8_t, 6> ControlBlock{4, 0, 0, 0, 0, 0};
  bool Transparent() const { return ControlBlock[1] & 1; }
  bool UserInput() const { return ControlBlock[1] & 2; }
  int Disposal() const { return (ControlBlock[1] >> 2) & 7; }
  int Delay() const { return ControlBlock[2] | (ControlBlock[3] << 8); }
  uint8_t TransparentColorIndex() const { return ControlBlock[4]; }

  // Editing (gifedit.cpp).
  void SetTransparent(bool on);
  void SetDisposal(int method);
  void SetDelay(int hundredths);
  // An index not below the frame's active table size (when it has entries)
  // stores 0 instead, with the warning "Invalid color index".
  void SetTransparentColorIndex(int index);

 protected:
  void LoadBody(TStream& stream) override;
  void SaveBody(TStream& stream) const override;
};

class TGIFTextExtension : public TGIFExtension {
 public:
  using TGIFExtension::TGIFExtension;
  uint8_t ExtensionLabel() const override { return 0x01; }
  std::array<uint8_t, 13> TextBlock{12};
  std::vector<std::string> Lines;

 protected:
  void LoadBody(TStream& stream) override;
  void SaveBody(TStream& stream) const override;
};

class TGIFCommentExtension : public TGIFExtension {
 public:
  using TGIFExtension::TGIFExtension;
  uint8_t ExtensionLabel() const override { return 0xFE; }
  std::vector<std::string> Lines;

 protected:
  void LoadBody(TStream& stream) override;
  void SaveBody(TStream& stream) const override;
};

class TGIFApplicationExtension : public TGIFExtension {
 public:
  using TGIFExtension::TGIFExtension;
  uint8_t ExtensionLabel() const override { return 0xFF; }
  std::array<uint8_t, 11> Identifier{};

 protected:
  void LoadBody(TStream& stream) override;
  // Block sizes other than 10 and 11 have no known layout.
  virtual void ReadSubBlocks(TStream& stream);
  void SaveBody(TStream& stream) const override;
  virtual void WriteSubBlocks(TStream& stream) const;
};

struct TGIFBlock {
  std::vector<uint8_t> BlockData;
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
 public:
  using TGIFApplicationExtension::TGIFApplicationExtension;
  std::vector<TGIFBlock> DataBlocks;

 protected:
  void ReadSubBlocks(TStream& stream) override;
  void WriteSubBlocks(TStream& stream) const override;
};

class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  explicit TGIFAppExtNSLoop(TGIFSubImage& frame);
  uint16_t LoopCount = 0;
  uint32_t BufferingSize = 0;

 protected:
  void ReadSubBlocks(TStream& stream) override;
  void WriteSubBlocks(TStream& stream) const override;
};

// One frame: the extensions read in front of an image and the image itself.
class TGIFSubImage {
 public:
  explicit TGIFSubImage(TGIFImage& owner) : OwnerImage(owner) { LocalColors.Owner = &owner; }
  TGIFSubImage(const TGIFSubImage&) = delete;
  TGIFSubImage& operator=(const TGIFSubImage&) = delete;

  TGIFImage& OwnerImage;
  // Separator, left, top, width, height (16-bit, low byte first), packed byte.
  std::array<uint8_t, 10> Descriptor{44};
  TGIFColorMap LocalColors;
  std::vector<std::unique_ptr<TGIFExtension>> ExtensionBlocks;
  std::vector<uint8_t> Pixels;  // Width x Height indexes, row 0 first
  bool IsTransparent = false;
  TGIFGraphicControlExtension* ControlExtension = nullptr;

  int Left() const { return word(1); }
  int Top() const { return word(3); }
  int Width() const { return word(5); }
  int Height() const { return word(7); }
  bool IsInterlaced() const { return Descriptor[9] & 0x40; }
  bool IsEmpty() const { return Pixels.empty() || Width() == 0 || Height() == 0; }
  // The local table, or the global one when the frame has none.
  const TGIFColorMap& ActiveColors() const;

  void LoadFromStream(TStream& stream);

  // ---- Drawing: the frame as a bitmap, its mask and palette (gifgraphic.cpp) ----
  // Caches built on first use; ReleaseBitmap drops them when what they show changes.
  std::unique_ptr<classlib::TBitmap> FrameBitmap;
  std::unique_ptr<classlib::TMonoBitmap> TransparencyMask;  // set where a pixel has the transparent index
  bool MaskPending = true;
  classlib::HPALETTE FramePaletteHandle;

  classlib::HPALETTE FramePalette();
  // A palette other than the current one replaces it; a frame bitmap drawn
  // with another palette is dropped, the image marked palette-modified and
  // its change notification raised.
  void SetFramePalette(const classlib::HPALETTE& palette);
  // The frame as an 8-bit bitmap (null for an empty frame); built on first use.
  classlib::TBitmap* GetFrameBitmap();
  // Builds the mask when it is still pending; whether the frame has one.
  bool MaskAvailable();
  void ReleaseBitmap();
  // Paints the frame into rect of the canvas, which stands for the logical
  // screen: stretched, through the mask when transparent, or repeated at the
  // screen's size from rect's top-left corner when tiling.
  void PaintTo(classlib::TCanvas& canvas, const classlib::TRect& rect, bool transparent, bool tile);

  // Editing and writing (gifedit.cpp, gifwriter.cpp).
  // Stores the bounds; a changed width or height reallocates zeroed pixels.
  // Values outside 0..65535 are refused; the logical screen grows around the
  // frame with the warnings "Image width (height) too small for contained
  // frames" and "Image exceeds Logical Screen size".
  void ChangeBounds(int left, int top, int width, int height);
  void SetLeft(int v) { ChangeBounds(v, Top(), Width(), Height()); }
  void SetTop(int v) { ChangeBounds(Left(), v, Width(), Height()); }
  void SetWidth(int v) { ChangeBounds(Left(), Top(), v, Height()); }
  void SetHeight(int v) { ChangeBounds(Left(), Top(), Width(), v); }
  void SetInterlaced(bool on) { Descriptor[9] = static_cast<uint8_t>(on ? Descriptor[9] | 0x40 : Descriptor[9] & ~0x40); }
  // "Invalid pixel coordinates" outside the frame; "Image is empty" without pixels.
  uint8_t PixelAt(int x, int y);
  uint8_t* RowAt(int y);
  void Reset() { clear(); }
  // A copy of the source frame: bounds, pixels, local table and extensions.
  void Assign(const TGIFSubImage& source);
  // Imports a class-library picture (gifimport.cpp): a TBitmap of any pixel
  // format, any other TGraphic through a bitmap, or a TPicture's graphic.
  // Bitmaps of 1, 4 and 8 bits keep their indexes and colour table; others
  // are reduced with the image's ReduceMethod, DitherKind and ReduceBitCount
  // (without reduction their colours, in order of first appearance, become
  // the table: more than 256 raise "Color table overflow"). A transparent
  // bitmap's pixels of its transparent colour take the transparent index
  // (ApplyMask). Other sources raise EConvertError.
  void Assign(const classlib::TPersistent& source);
  // Into a TBitmap: the frame as an 8-bit bitmap with its palette (an empty
  // bitmap for an empty frame); any other destination raises EConvertError.
  void AssignTo(classlib::TPersistent& dest);
  // 2 when the local table is sorted or the frame has extensions, else 1.
  int VersionNeeded() const;
  // The frame's transparent index, or -1 when it is not transparent.
  int TransparentIndex() const;
  // Makes the frame transparent with this index (adding a graphic control
  // extension when it has none).
  void MakeTransparent(int index);
  void TrimTransparentEdges();
  // Pixels that show the same colour as the previous frame's become transparent.
  void DropUnchangedPixels(TGIFSubImage* previous);
  // Sorts the local table by use (see TGIFImage::SortGlobalByUse).
  bool SortLocalByUse();
  // Width x Height bytes, non-zero where the picture is transparent: those
  // pixels take a new black entry of the local table as transparent index.
  // A frame whose local table is empty or full stays opaque.
  void ApplyMask(const uint8_t* mask);
  // Extensions, descriptor, local table and image data; nothing but the
  // extensions for an empty frame.
  void SaveToStream(TStream& stream) const;
  void WriteImageData(TStream& stream) const;
  // The largest value a pixel may have plus 1, and the code size to write with.
  int ColorLimit() const;

 private:
  void buildFrameBitmap();
  int word(int at) const { return Descriptor[at] | (Descriptor[at + 1] << 8); }
  void setWord(int at, int value);
  void clear();
  void decode(TStream& stream);
};

// The container: the logical screen and the frames.
class TGIFImage : public classlib::TGraphic {
 public:
  TGIFImage();
  ~TGIFImage() override;
  TGIFImage(const TGIFImage&) = delete;
  TGIFImage& operator=(const TGIFImage&) = delete;

  TGIFHeader ScreenHeader;
  std::vector<std::unique_ptr<TGIFSubImage>> Frames;
  // The logical screen after growing it around every frame; 32-bit, because a
  // frame's left + width can pass the 16-bit header fields.
  int ScreenWidth = 0;
  int ScreenHeight = 0;
  // Frames together, and the screen, may hold at most this many pixels.
  int64_t PixelBudget = kGifPixelBudget;
  // Receives the reader's warnings (Sender is not kept); none by default.
  std::function<void(const std::string& message)> WarningEvent;

  void Reset();
  // Reads a GIF from the stream position. On failure the position is set back
  // and the exception passes on; frames read before the failure stay.
  void LoadFromStream(TStream& stream) override;
  bool HasTransparency() const;

  // Editing and writing (gifedit.cpp, gifwriter.cpp).
  // Writes the whole image; refuses frames whose pixels pass their colour
  // limit and sizes or offsets above 65535 before the first byte is written.
  void SaveToStream(TStream& stream) const override;
  // Through a temporary file in the same folder and a rename.
  void SaveToFile(const std::string& path) const override;
  int VersionNeeded() const;
  int ResolutionBits() const;
  int ColorDepth() const;
  // The logical screen the writer declares: the header's, grown around every frame.
  int WrittenScreenWidth() const;
  int WrittenScreenHeight() const;
  // A copy of another image (the header, every frame and the drawing,
  // reduction and paint settings, with "Copying..." progress), or one frame
  // imported from a class-library picture (see TGIFSubImage::Assign).
  void Assign(const classlib::TPersistent& source) override;
  void Assign(const TGIFImage& source);
  // Appends the frame, drops the cached screen and raises the change
  // notification; answers its index. A frame of another image raises "Object
  // type not supported for operation".
  int AddFrame(std::unique_ptr<TGIFSubImage> frame);
  // Appends a new frame imported from a class-library graphic (see
  // TGIFSubImage::Assign); anything else raises "Object type not supported
  // for operation". A failed import leaves the image as it was.
  int AddFrame(const classlib::TPersistent& source);
  // "Image width (height) too small for contained frames" below a frame's
  // right (bottom) edge; values above 65535 are refused.
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  // Sorts a colour table by how often the pixels use it, most used first
  // (ties keep their order), drops unused entries and renumbers the pixels,
  // the transparent indexes and, for the global table, the background index.
  // False when the table has fewer than 2 entries.
  bool SortGlobalByUse();
  enum CompactOption : int {
    CompactCrop = 1,
    CompactMerge = 2,
    CompactCleanup = 4,
    CompactColorTables = 8,
    CompactRequantize = 16,
  };
  // Nothing for an image without frames. Under CompactRequantize a reduction
  // method outside the known ones, and ReducePalette when CompactCleanup is
  // not set, raise "Invalid reduction method" before anything changes.
  // Requantizing itself reduces nothing. Reports "Optimizing..." progress:
  // six steps of one unit per frame.
  void Compact(int options, int reduceMethod = ReduceNone, int reduceBits = 8, int ditherKind = DitherNearest);
  // Compact with every option first when GIFSettings().OptimizeOnWrite is
  // set; then the GIF itself.
  void WriteData(TStream& stream) override;
  // Clipboard: the GIF under "GIF Image" and the screen as a bitmap
  // (gifclipboard.cpp).
  void LoadFromClipboardFormat(classlib::TClipFormat format) override;
  void SaveToClipboardFormat() const override;
  // Colours of an optimised palette as a power of two, 1..8.
  int ReduceBitCount() const { return reduceBitCount_; }
  void SetReduceBitCount(int bits);

 private:
  int reduceBitCount_ = 8;

 public:
  void Warn(const std::string& message) const {
    if (WarningEvent) WarningEvent(message);
  }

  // ---- As a class-library graphic (gifgraphic.cpp, painters: gifpainter.cpp) ----
  // Drawing, painters and the caches belong to the main thread; painter
  // threads hand their drawing steps to it.
  std::string ClassName() const override { return "TGIFImage"; }
  bool Empty() const override { return Frames.empty(); }
  int Width() const override { return ScreenWidth; }
  int Height() const override { return ScreenHeight; }
  void Draw(classlib::TCanvas& canvas, const classlib::TRect& rect) const override;
  // Into a TBitmap: the logical screen (GetScreenBitmap); others raise.
  void AssignTo(classlib::TPersistent& dest) const override;

  classlib::HPALETTE GetPalette();
  // As for a frame, on the shared palette and the cached screen.
  void SetPalette(const classlib::HPALETTE& palette);
  // The logical screen as a bitmap, built once and kept; null without frames.
  classlib::TBitmap* GetScreenBitmap();
  bool IsDithering() const;
  // The global table's colour at the background index (black without one).
  classlib::TColor ScreenBackground() const;

  uint16_t DrawFlags;
  uint8_t ReduceMethod;  // a TGIFReduceMethod
  uint8_t DitherKind;    // a TGIFDitherKind
  uint8_t CompressKind;  // a TGIFCompressKind: the encoder the writer uses
  TThreadPriority PaintPriority;
  int SpeedPercent;
  int ShownFrame = -1;  // the frame a still Draw shows; frame 0 when out of range
  classlib::TColor BackdropColor = clNone;
  // Handed to every painter; the sender is the painter.
  classlib::TNotifyEvent OnStartPaint, OnPaint, OnAfterPaint, OnLoop, OnEndPaint;
  // Painters pace themselves on this clock.
  classlib::TWaitableClock* Clock = &classlib::SystemWaitableClock();

  // Starts a painter of this image on rect of the canvas. With DrawAsync
  // (and more than one frame) the painter is answered suspended and *ownerSlot
  // points at it until it is stopped; otherwise it plays at once on the
  // caller's thread and the answer is null. Raises what a painter on the
  // caller's thread raised.
  TGIFPainter* StartPainter(TGIFPainter** ownerSlot, classlib::TCanvas& canvas, uint16_t flags,
                            const classlib::TRect& rect);
  // Stop the painter that Draw started (or every painter), wait for those on
  // their own threads, free the cached screen; raise the first exception a
  // stopped painter kept.
  void StopDrawing();
  void StopAllPainters();
  void FreeCachedBitmap() { StopDrawing(); }
  // Called first by every operation that frees or reallocates frames, pixels
  // or colour tables: stops every painter and drops the cached screen, the
  // shared palette and each frame's bitmap, mask and palette.
  void ReleaseDrawingCaches();
  TGIFPainter* MainPainter = nullptr;
  std::unique_ptr<classlib::TBitmap> CachedBitmap;

 private:
  friend class TGIFPainter;
  friend class TGIFSubImage;  // reports rendering progress and changes
  void drawOn(classlib::TCanvas& canvas, const classlib::TRect& rect);
  void showScreenBitmap(classlib::TCanvas& canvas, const classlib::TRect& rect, const classlib::TBitmap& bitmap);
  void stopPainters(bool mainOnly);
  std::shared_ptr<TGIFPainter> takePainter(TGIFPainter* painter);

  bool inDraw_ = false;
  bool inPaletteQuery_ = false;
  classlib::HPALETTE sharedPalette_;
  std::mutex paintersLock_;
  std::vector<std::shared_ptr<TGIFPainter>> painters_;
  // Expires when the image goes; painters and draws that run event handlers
  // look at it before they touch the image again.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

 private:
  struct CompactProgress;  // gifedit.cpp
  void compactSteps(int options, CompactProgress& progress);
  void writeAll(TStream& stream, const std::function<void(int percent)>& progress) const;
  void loadFrames(TStream& stream);
  void growScreen();
  void checkTrailer(TStream& stream);
};

// Frame 0 as the system shows it: an 8-bit picture of frame 0 with its colour
// table (padded with black to 256 entries) when the frame fills the logical
// screen; otherwise a 24-bit picture of the screen, white where frame 0 does not
// reach. Pixels are top-down rows without padding; 24-bit pixels are B, G, R.
struct GifPicture {
  int Width = 0;
  int Height = 0;
  int BitsPerPixel = 0;                // 8 or 24; 0 when the image has no frame
  std::array<TGIFColor, 256> Palette;  // 8-bit pictures only
  std::vector<uint8_t> Pixels;
};

// Raises GIFException "No global or local color table defined" for a frame 0
// that has no colour table to show it with.
GifPicture RenderFirstFrame(const TGIFImage& image);

}  // namespace parvane::pictures

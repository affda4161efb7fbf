#pragma once
// The class library's graphics, in plain C++ without a display: colours,
// rectangles, logical palettes, the persistent-object assignment protocol and
// the abstract picture TGraphic. TBitmap (bitmap.h), TCanvas (canvas.h) and
// TPicture (picture.h) build on these.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/exception.h"
#include "platform/classlib/object.h"
#include "platform/classlib/stream.h"

namespace parvane::classlib {

// A colour as 0x00BBGGRR.
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
// "The picture's own choice": a transparent colour of clDefault is the one
// the bitmap picks itself (TBitmap::TransparentColor).
inline constexpr TColor clDefault = 0x20000000;

constexpr TColor RGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return red | (green << 8) | (blue << 16);
}
constexpr std::uint8_t GetRValue(TColor c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t GetGValue(TColor c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t GetBValue(TColor c) { return static_cast<std::uint8_t>(c >> 16); }

// Bitmap pixel formats; the numeric codes are compared with other libraries'
// format codes directly, so they must not change.
enum TPixelFormat : std::uint8_t {
  pfDevice = 0,  // device-dependent: held as 32 bits per pixel here
  pf1bit = 1,
  pf4bit = 2,
  pf8bit = 3,
  pf15bit = 4,  // 5-5-5
  pf16bit = 5,  // 5-6-5
  pf24bit = 6,  // blue, green, red
  pf32bit = 7,  // blue, green, red, unused
  pfCustom = 8,
};

// Bits per pixel of a format that can hold pixels; 0 for pfCustom.
int BitsPerPixel(TPixelFormat format);

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};
constexpr TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }

// One entry of a logical palette.
struct TPaletteEntry {
  std::uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
  bool operator==(const TPaletteEntry&) const = default;
};

// A logical palette. HPALETTE stands in for a palette handle: a null handle
// is "no palette".
struct TLogPalette {
  std::uint16_t palVersion = 0x300;
  std::vector<TPaletteEntry> Entries;
};
using HPALETTE = std::shared_ptr<const TLogPalette>;

HPALETTE CreatePalette(const TLogPalette& palette);
// Copies up to count entries from start; returns the number copied.
int GetPaletteEntries(const HPALETTE& palette, int start, int count, TPaletteEntry* entries);

PARVANE_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
PARVANE_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);

// An object that copies itself into others and takes copies of others.
// Assign asks the source to AssignTo this object; the default AssignTo
// raises EConvertError "Cannot assign <source> to <destination>".
class TPersistent : public TObject {
 public:
  virtual std::string ClassName() const { return "TPersistent"; }
  virtual void Assign(const TPersistent& source);
  virtual void AssignTo(TPersistent& dest) const;
};

class TCanvas;

// A clipboard format number (clipboard.h).
using TClipFormat = std::uint16_t;

// A picture of some format. Width, height and emptiness are the format's;
// drawing and streaming are its own.
class TGraphic : public TPersistent {
 public:
  std::string ClassName() const override { return "TGraphic"; }

  virtual bool Empty() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void SetWidth(int width) = 0;
  virtual void SetHeight(int height) = 0;
  // Draws the picture stretched into rect of the canvas.
  virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) const = 0;
  virtual void LoadFromFile(const std::string& path);
  virtual void SaveToFile(const std::string& path) const;
  // The picture's data as a component stores it: SaveToStream unless the
  // format prepares itself first.
  virtual void WriteData(TStream& stream) { SaveToStream(stream); }
  // Through the process's clipboard (clipboard.h). The defaults refuse:
  // loading raises EInvalidGraphicOperation "Unsupported clipboard format",
  // saving "Clipboard format not supported by <class>".
  virtual void LoadFromClipboardFormat(TClipFormat format);
  virtual void SaveToClipboardFormat() const;

  // Set when the picture's palette changed and a display must realise it again.
  bool PaletteModified = false;

  // Notifications: OnChange after the picture changed; OnProgress while a
  // long operation (loading, rendering) starts, runs and ends.
  enum class TProgressStage { psStarting, psRunning, psEnding };
  using TProgressEvent = std::function<void(TObject* sender, TProgressStage stage, int percentDone, bool redrawNow,
                                            const TRect& rect, const std::string& message)>;
  TNotifyEvent OnChange;
  TProgressEvent OnProgress;

 protected:
  // Drawing and rendering build caches in objects that callers hold as const,
  // so the notifications are callable on them.
  void Changed() const {
    if (OnChange) OnChange(const_cast<TGraphic*>(this));
  }
  void Progress(TProgressStage stage, int percentDone, bool redrawNow, const std::string& message) const {
    if (OnProgress) OnProgress(const_cast<TGraphic*>(this), stage, percentDone, redrawNow, TRect{}, message);
  }
};

}  // namespace parvane::classlib

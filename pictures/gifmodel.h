#pragma once
// The GIF object model and its reader: a GIF file (87a or 89a) read into an image
// of frames, each frame an image block with the extension blocks in front of it.
// Only reading is offered; the system converts frame 0 of a GIF into a picture.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/exception.h"
#include "platform/classlib/stream.h"

namespace parvane::pictures {

using classlib::TStream;
using classlib::Exception;

PARVANE_DECLARE_EXCEPTION(GIFException, Exception);

// Refuses frames and screens above this many pixels: a 16-bit width times a
// 16-bit height would otherwise let a 20-byte file ask for gigabytes.
inline constexpr int64_t kGifPixelBudget = int64_t{1} << 24;

class TGIFImage;
class TGIFSubImage;

struct TGIFColor {
  uint8_t Red = 0, Green = 0, Blue = 0;
  bool operator==(const TGIFColor&) const = default;
};

// A colour table (global or local).
class TGIFColorMap {
 public:
  std::vector<TGIFColor> Entries;  // Entries.size() == EntryCount
  int EntryCapacity = 0;
  bool SortFlag = false;

  int EntryCount() const { return static_cast<int>(Entries.size()); }
  void Clear() { Entries.clear(); }
  // Reads count RGB triples; a short read raises "Premature end of data".
  void LoadFromStream(TStream& stream, int count);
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
};

// Extension blocks. Each kind answers its label; reading checks the introducer
// and the label, then reads what the kind keeps.
class TGIFExtension {
 public:
  explicit TGIFExtension(TGIFSubImage& frame) : Frame(frame) {}
  virtual ~TGIFExtension() = default;
  virtual uint8_t ExtensionLabel() const = 0;
  void LoadFromStream(TStream& stream);

  TGIFSubImage& Frame;

 protected:
  virtual void LoadBody(TStream& stream) = 0;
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

 protected:
  void LoadBody(TStream& stream) override;
};

class TGIFTextExtension : public TGIFExtension {
 public:
  using TGIFExtension::TGIFExtension;
  uint8_t ExtensionLabel() const override { return 0x01; }
  std::array<uint8_t, 13> TextBlock{12};
  std::vector<std::string> Lines;

 protected:
  void LoadBody(TStream& stream) override;
};

class TGIFCommentExtension : public TGIFExtension {
 public:
  using TGIFExtension::TGIFExtension;
  uint8_t ExtensionLabel() const override { return 0xFE; }
  std::vector<std::string> Lines;

 protected:
  void LoadBody(TStream& stream) override;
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
};

class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  explicit TGIFAppExtNSLoop(TGIFSubImage& frame);
  uint16_t LoopCount = 0;
  uint32_t BufferingSize = 0;

 protected:
  void ReadSubBlocks(TStream& stream) override;
};

// One frame: the extensions read in front of an image and the image itself.
class TGIFSubImage {
 public:
  explicit TGIFSubImage(TGIFImage& owner) : OwnerImage(owner) {}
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

 private:
  int word(int at) const { return Descriptor[at] | (Descriptor[at + 1] << 8); }
  void setWord(int at, int value);
  void clear();
  void decode(TStream& stream);
};

// The container: the logical screen and the frames.
class TGIFImage {
 public:
  TGIFImage() = default;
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
  void LoadFromStream(TStream& stream);
  bool HasTransparency() const;
  void Warn(const std::string& message) const {
    if (WarningEvent) WarningEvent(message);
  }

 private:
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

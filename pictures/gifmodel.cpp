#include "pictures/gifmodel.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace parvane::pictures {
namespace {

using classlib::soBeginning;
using TProgressStage = classlib::TGraphic::TProgressStage;
using classlib::soCurrent;

[[noreturn]] void RaiseGIFError(const char* message) { throw GIFException(std::string(message)); }

void ReadExact(TStream& stream, void* buffer, size_t count) {
  if (stream.Read(buffer, count) != count) RaiseGIFError("Premature end of data");
}

bool ReadByte(TStream& stream, uint8_t& b) { return stream.Read(&b, 1) == 1; }

void StepBack(TStream& stream) { stream.Seek(-1, soCurrent); }

// Reads data sub-blocks up to a zero length byte (or the end of the stream);
// each becomes one line, cut at its first zero byte.
void ReadSubBlockLines(TStream& stream, std::vector<std::string>& lines) {
  lines.clear();
  uint8_t length;
  while (ReadByte(stream, length) && length != 0) {
    char block[255];
    ReadExact(stream, block, length);
    lines.emplace_back(block, strnlen(block, length));
  }
}

// Moves forward by count bytes, but never past the end of the stream.
void SkipForward(TStream& stream, int64_t count) {
  int64_t pos = stream.Position();
  stream.SetPosition(std::min(pos + count, std::max(pos, stream.Size())));
}

// The kinds of extension the registries know, with the refinement of an
// application extension by its block size and identifier.
enum class ExtKind { None, Text, GraphicControl, Comment, Application, UnknownApp, NSLoop };

// The extension registry: the kind created for each label. Lookups search
// from the last entry to the first, so a later entry overrides an earlier one.
class TExtensionList {
 public:
  ExtKind Find(uint8_t label) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->label == label) return it->kind;
    return ExtKind::None;
  }

 private:
  struct Entry {
    uint8_t label;
    ExtKind kind;
  };
  std::vector<Entry> entries_{{0x01, ExtKind::Text},
                              {0xF9, ExtKind::GraphicControl},
                              {0xFE, ExtKind::Comment},
                              {0xFF, ExtKind::Application}};
};

// The application-extension registry: the kind for an 11-byte identifier
// (application identifier and authentication code), searched from the last entry.
class TAppExtensionList {
 public:
  ExtKind Find(const uint8_t* identifier) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (std::memcmp(it->identifier, identifier, 11) == 0) return it->kind;
    return ExtKind::None;
  }

 private:
  struct Entry {
    const char* identifier;
    ExtKind kind;
  };
  std::vector<Entry> entries_{{"NETSCAPE2.0", ExtKind::NSLoop}, {"ANIMEXTS1.0", ExtKind::NSLoop}};
};

const TExtensionList& ExtensionRegistry() {
  static const TExtensionList registry;
  return registry;
}

const TAppExtensionList& AppExtensionRegistry() {
  static const TAppExtensionList registry;
  return registry;
}

ExtKind RefineApplication(TStream& stream) {
  uint8_t size;
  int64_t start = stream.Position();
  if (!ReadByte(stream, size)) return ExtKind::None;
  if (size == 10) {
    uint8_t id[10];
    return stream.Read(id, 10) == 10 ? ExtKind::UnknownApp : ExtKind::None;
  }
  uint8_t id[11];
  if (size == 11 && stream.Read(id, 11) == 11) {
    const ExtKind known = AppExtensionRegistry().Find(id);
    return known == ExtKind::None ? ExtKind::UnknownApp : known;
  }
  stream.SetPosition(start);
  return ExtKind::Application;
}

// The stream stands after the "!"; its position is unchanged afterwards.
ExtKind FindExtensionClass(TStream& stream) {
  int64_t start = stream.Position();
  uint8_t label;
  ExtKind kind = ReadByte(stream, label) ? ExtensionRegistry().Find(label) : ExtKind::None;
  if (kind == ExtKind::Application) kind = RefineApplication(stream);
  stream.SetPosition(start);
  return kind;
}

std::unique_ptr<TGIFExtension> CreateExtension(ExtKind kind, TGIFSubImage& frame) {
  switch (kind) {
    case ExtKind::Text: return std::make_unique<TGIFTextExtension>(frame);
    case ExtKind::GraphicControl: return std::make_unique<TGIFGraphicControlExtension>(frame);
    case ExtKind::Comment: return std::make_unique<TGIFCommentExtension>(frame);
    case ExtKind::Application: return std::make_unique<TGIFApplicationExtension>(frame);
    case ExtKind::UnknownApp: return std::make_unique<TGIFUnknownAppExtension>(frame);
    case ExtKind::NSLoop: return std::make_unique<TGIFAppExtNSLoop>(frame);
    case ExtKind::None: break;
  }
  RaiseGIFError("Unknown extension type");
}

// LZW decoding of one frame's image data, with variable code width.
//
// The bit buffer holds the current data sub-block behind the last two bytes of
// the previous one, so a code may run across sub-blocks. Codes are read least
// significant bit first. The code tables never walk more than their own size:
// a damaged table whose prefixes form a cycle raises instead of overrunning the
// output stack.
class LzwDecoder {
 public:
  LzwDecoder(TStream& stream, const TGIFImage& image, int codeSize)
      : stream_(stream), image_(image), initialSize_(codeSize), resetCode_(1 << codeSize),
        endCode_(resetCode_ + 1) {}

  // Writes up to count pixel values; returns how many were written, fewer only
  // when the data ended (then no more are available).
  int Fill(uint8_t* out, int count) {
    int done = 0;
    while (done < count) {
      if (sp_ == 0 && step() < 0) {
        ended_ = true;
        return done;
      }
      int n = std::min(sp_, count - done);
      for (int i = 0; i < n; ++i) out[done + i] = static_cast<uint8_t>(stack_[--sp_]);
      done += n;
    }
    return done;
  }

  // After the last pixel: one more value, which normally meets the end code and
  // skips the rest of the data.
  void Finish() {
    if (ended_) return;
    if (sp_ > 0) {
      --sp_;
    } else {
      step();
    }
  }

 private:
  static constexpr int kTableSize = 4096;

  void push(uint16_t value) { stack_[sp_++] = value; }

  void refill() {
    int lastByte = lastBit_ / 8;
    if (lastByte >= 2) {
      buffer_[0] = buffer_[lastByte - 2];
      buffer_[1] = buffer_[lastByte - 1];
    }
    uint8_t length;
    if (!ReadByte(stream_, length)) {
      streamEnded_ = true;
      return;
    }
    if (length == 0) {
      terminatorRead_ = true;
    } else {
      int64_t left = stream_.Size() - stream_.Position();
      if (left < length) {
        image_.Warn("Premature end of data");
        length = static_cast<uint8_t>(std::max<int64_t>(left, 0));
      }
      ReadExact(stream_, buffer_ + 2, length);
    }
    bitPos_ = bitPos_ - lastBit_ + 16;
    lastBit_ = (length + 2) * 8;
  }

  // The next code of the given width, or -1 when the data has ended. A code
  // that ends exactly at the end of the data is still delivered; one cut off by
  // the terminator is not.
  int takeCode(int width) {
    if (first_) {
      first_ = false;
      return resetCode_;
    }
    while (bitPos_ + width > lastBit_) {
      if (terminatorRead_) {
        if (bitPos_ >= lastBit_) image_.Warn("Decoder bit buffer under-run");
        return -1;
      }
      refill();
      if (streamEnded_) return -1;
    }
    int at = bitPos_ >> 3;
    uint32_t bits = buffer_[at] | (buffer_[at + 1] << 8) | (buffer_[at + 2] << 16);
    bitPos_ += width;
    return static_cast<int>((bits >> ((bitPos_ - width) & 7)) & ((1u << width) - 1));
  }

  void skipRemainingSubBlocks() {
    uint8_t length;
    while (ReadByte(stream_, length) && length != 0) SkipForward(stream_, length);
  }

  // Roots are their own suffixes, every other entry is 0. Entries are only
  // ever written at nextFree_, so after the first reset only those added since
  // the last one need clearing: a clear code every few thousand codes would
  // otherwise cost as much as the decoding.
  void reset() {
    if (!tableReady_) {
      for (int i = 0; i < kTableSize; ++i) {
        prefix_[i] = 0;
        suffix_[i] = i < resetCode_ ? static_cast<uint16_t>(i) : 0;
      }
      tableReady_ = true;
    } else {
      for (int i = resetCode_ + 2; i < nextFree_; ++i) prefix_[i] = suffix_[i] = 0;
    }
    codeWidth_ = initialSize_ + 1;
    widthLimit_ = 2 * resetCode_;
    nextFree_ = resetCode_ + 2;
    sp_ = 0;
  }

  // Decodes one code onto the output stack; negative when the data has ended.
  int step() {
    int code = takeCode(codeWidth_);
    if (code < 0) return code;
    if (code == resetCode_) {
      reset();
      do {
        code = takeCode(codeWidth_);
      } while (code == resetCode_);
      if (code < 0) return code;
      if (code != endCode_) {
        oldCode_ = firstChar_ = code;
        push(static_cast<uint16_t>(code));
        return 0;
      }
    }
    if (code == endCode_) {
      if (!terminatorRead_) skipRemainingSubBlocks();
      return -2;
    }
    int inCode = code;
    if (code >= nextFree_) {
      push(static_cast<uint16_t>(firstChar_));
      code = oldCode_;
    }
    for (int steps = 0; code >= resetCode_; ++steps) {
      if (prefix_[code] == code || steps >= kTableSize) RaiseGIFError("Circular decoder table entry");
      push(suffix_[code]);
      code = prefix_[code];
    }
    firstChar_ = suffix_[code];
    push(static_cast<uint16_t>(firstChar_));
    if (nextFree_ < kTableSize) {
      prefix_[nextFree_] = static_cast<uint16_t>(oldCode_);
      suffix_[nextFree_] = static_cast<uint16_t>(firstChar_);
      ++nextFree_;
      if (nextFree_ == widthLimit_ && widthLimit_ < kTableSize) {
        widthLimit_ *= 2;
        ++codeWidth_;
      }
    }
    oldCode_ = inCode;
    return 0;
  }

  TStream& stream_;
  const TGIFImage& image_;
  const int initialSize_, resetCode_, endCode_;
  int codeWidth_ = 0, nextFree_ = 0, widthLimit_ = 0;
  int oldCode_ = 0, firstChar_ = 0;
  bool first_ = true, terminatorRead_ = false, streamEnded_ = false, ended_ = false, tableReady_ = false;
  uint16_t prefix_[kTableSize] = {};
  uint16_t suffix_[kTableSize] = {};
  uint16_t stack_[2 * kTableSize + 2] = {};
  int sp_ = 0;
  uint8_t buffer_[2 + 255 + 3] = {};
  int bitPos_ = 0, lastBit_ = 0;
};

}  // namespace

int BitsForColors(int count) {
  if (count <= 0) return 0;
  int bits = 1;
  while ((1 << bits) < count) ++bits;
  return bits;
}

void TGIFColorMap::LoadFromStream(TStream& stream, int count) {
  Entries.clear();
  if (count >= EntryCapacity) EntryCapacity = count <= 16 ? 16 : std::min(256, (count + 31) / 32 * 32);
  std::vector<uint8_t> raw(static_cast<size_t>(count) * 3);
  ReadExact(stream, raw.data(), raw.size());
  Entries.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) Entries[i] = {raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]};
}

void TGIFHeader::Reset() {
  GlobalColors.Clear();
  ScreenWidth = ScreenHeight = 0;
  ScreenFlags = BackgroundIndex = AspectRatio = 0;
}

void TGIFHeader::LoadFromStream(TStream& stream) {
  int64_t start = stream.Position();
  auto isSignature = [](const char* b) {
    return std::toupper(static_cast<unsigned char>(b[0])) == 'G' &&
           std::toupper(static_cast<unsigned char>(b[1])) == 'I' &&
           std::toupper(static_cast<unsigned char>(b[2])) == 'F';
  };
  char sig[6];
  ReadExact(stream, sig, 6);
  if (!isSignature(sig)) {
    // Some writers put 4 bytes of their own in front of the signature.
    stream.SetPosition(start + 4);
    ReadExact(stream, sig, 6);
    if (!isSignature(sig)) RaiseGIFError("Invalid GIF signature");
  }
  uint8_t d[7];
  ReadExact(stream, d, 7);
  ScreenWidth = static_cast<uint16_t>(d[0] | (d[1] << 8));
  ScreenHeight = static_cast<uint16_t>(d[2] | (d[3] << 8));
  ScreenFlags = d[4];
  BackgroundIndex = d[5];
  AspectRatio = d[6];
  if (ScreenFlags & 0x80) {
    GlobalColors.LoadFromStream(stream, 2 << (ScreenFlags & 7));
  } else {
    GlobalColors.Clear();
  }
}

void TGIFExtension::LoadFromStream(TStream& stream) {
  uint8_t head[2];
  ReadExact(stream, head, 2);
  if (head[0] != '!') RaiseGIFError("Invalid extension introducer");
  if (head[1] != ExtensionLabel()) RaiseGIFError("Internal error: Extension Instance does not match Extension Label");
  LoadBody(stream);
}

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage& frame) : TGIFExtension(frame) {
  if (!Frame.ControlExtension) Frame.ControlExtension = this;
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  if (Transparent()) Frame.IsTransparent = false;
  if (Frame.ControlExtension == this) Frame.ControlExtension = nullptr;
}

void TGIFGraphicControlExtension::LoadBody(TStream& stream) {
  // The block-size byte is not trusted; a short block stays as read.
  if (stream.Read(ControlBlock.data(), ControlBlock.size()) < ControlBlock.size()) {
    Frame.OwnerImage.Warn("Premature end of data");
  } else if (Transparent()) {
    Frame.IsTransparent = true;
  }
}

void TGIFTextExtension::LoadBody(TStream& stream) {
  ReadExact(stream, TextBlock.data(), TextBlock.size());
  ReadSubBlockLines(stream, Lines);
}

void TGIFCommentExtension::LoadBody(TStream& stream) { ReadSubBlockLines(stream, Lines); }

void TGIFApplicationExtension::LoadBody(TStream& stream) {
  uint8_t size;
  ReadExact(stream, &size, 1);
  if (size != 10 && size != 11) RaiseGIFError("Unsupported Application Extension block size");
  ReadExact(stream, Identifier.data(), Identifier.size());
  // A 10-byte identifier block: its 11th byte read above is the first data length.
  if (size == 10) StepBack(stream);
  ReadSubBlocks(stream);
}

void TGIFApplicationExtension::ReadSubBlocks(TStream&) {
  RaiseGIFError("Unsupported Application Extension block size");
}

void TGIFUnknownAppExtension::ReadSubBlocks(TStream& stream) {
  DataBlocks.clear();
  uint8_t length;
  while (ReadByte(stream, length) && length != 0) {
    TGIFBlock block;
    block.BlockData.resize(length);
    ReadExact(stream, block.BlockData.data(), length);
    DataBlocks.push_back(std::move(block));
  }
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage& frame) : TGIFApplicationExtension(frame) {
  std::memcpy(Identifier.data(), "NETSCAPE2.0", 11);
}

void TGIFAppExtNSLoop::ReadSubBlocks(TStream& stream) {
  // A byte the stream cannot deliver counts as 0, so the end of the stream ends the block list.
  auto byteOrZero = [&stream] {
    uint8_t b = 0;
    ReadByte(stream, b);
    return b;
  };
  for (;;) {
    int length = byteOrZero();
    if (length == 0) return;
    int kind = byteOrZero() & 7;
    int rest = length - 1;
    if (kind == 1) {
      if (rest < 2) RaiseGIFError("Invalid GIF data");
      LoopCount = static_cast<uint16_t>(byteOrZero() | (byteOrZero() << 8));
      rest -= 2;
    } else if (kind == 2) {
      if (rest < 4) RaiseGIFError("Invalid GIF data");
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byteOrZero()) << (8 * i);
      BufferingSize = v;
      rest -= 4;
    }
    if (rest > 0) SkipForward(stream, rest);
  }
}

const TGIFColorMap& TGIFSubImage::ActiveColors() const {
  const TGIFColorMap& global = OwnerImage.ScreenHeader.GlobalColors;
  return LocalColors.EntryCount() == 0 && global.EntryCount() != 0 ? global : LocalColors;
}

void TGIFSubImage::setWord(int at, int value) {
  Descriptor[at] = static_cast<uint8_t>(value);
  Descriptor[at + 1] = static_cast<uint8_t>(value >> 8);
}

void TGIFSubImage::clear() {
  ExtensionBlocks.clear();
  LocalColors.Clear();
  Pixels.clear();
  setWord(5, 0);
  setWord(7, 0);
  IsTransparent = false;
  ControlExtension = nullptr;
  ReleaseBitmap();
}

void TGIFSubImage::LoadFromStream(TStream& stream) {
  clear();
  // The extensions in front of the image.
  uint8_t b;
  if (ReadByte(stream, b)) {
    while (b != ',' && b != ';') {
      if (b != '!') {
        OwnerImage.Warn("Invalid extension introducer");
        break;
      }
      ExtKind kind = FindExtensionClass(stream);
      if (kind == ExtKind::None) RaiseGIFError("Unknown extension type");
      StepBack(stream);
      std::unique_ptr<TGIFExtension> ext = CreateExtension(kind, *this);
      ext->LoadFromStream(stream);
      ExtensionBlocks.push_back(std::move(ext));
      if (!ReadByte(stream, b)) return;
    }
    StepBack(stream);
  }
  // The image, unless the extensions ran up to the trailer.
  if (!ReadByte(stream, b)) return;
  StepBack(stream);
  if (b == ';' || b == 0) return;
  ReadExact(stream, Descriptor.data(), Descriptor.size());
  if (Width() == 0 || Height() == 0) {
    setWord(7, OwnerImage.ScreenHeader.ScreenHeight);
    setWord(5, OwnerImage.ScreenHeader.ScreenWidth);
    OwnerImage.Warn("Image exceeds Logical Screen size");
  }
  if (Descriptor[9] & 0x80) LocalColors.LoadFromStream(stream, 2 << (Descriptor[9] & 7));
  decode(stream);
  if (GIFSettings().RenderOnLoad) GetFrameBitmap();
}

void TGIFSubImage::decode(TStream& stream) {
  const int width = Width(), height = Height();
  int64_t pixels = int64_t{width} * height;
  int64_t used = 0;
  for (const auto& f : OwnerImage.Frames) used += static_cast<int64_t>(f->Pixels.size());
  if (pixels + used > OwnerImage.PixelBudget) RaiseGIFError("Image too large");
  uint8_t fill = IsTransparent && ControlExtension ? ControlExtension->TransparentColorIndex() : 0;
  Pixels.assign(static_cast<size_t>(pixels), fill);

  uint8_t codeSize;
  if (!ReadByte(stream, codeSize)) return;
  auto decoder = std::make_unique<LzwDecoder>(stream, OwnerImage, std::min<int>(codeSize, 8));
  uint8_t* rows = Pixels.data();
  if (!IsInterlaced()) {
    if (decoder->Fill(rows, static_cast<int>(pixels)) < pixels) return;
  } else {
    // The four passes: rows 0, 8, 16...; 4, 12...; 2, 6...; 1, 3...
    int row = 0, stepRows = 8, pass = 0;
    for (int i = 0; i < height; ++i) {
      if (decoder->Fill(rows + static_cast<size_t>(row) * width, width) < width) return;
      row += stepRows;
      while (row >= height) {
        if (pass > 0) stepRows /= 2;
        ++pass;
        row = stepRows / 2;
        if (stepRows == 0) break;
      }
    }
  }
  decoder->Finish();
}

void TGIFImage::Reset() {
  // Painters draw from the frames: they end before the frames go.
  StopAllPainters();
  sharedPalette_.reset();
  Frames.clear();
  ScreenHeader.Reset();
  ScreenWidth = ScreenHeight = 0;
}

void TGIFImage::loadFrames(TStream& stream) {
  auto readSkippingZeros = [&stream](uint8_t& b) {
    while (ReadByte(stream, b)) {
      if (b != 0) return true;
    }
    return false;
  };
  uint8_t b;
  if (!readSkippingZeros(b)) return;
  while (b != ';') {
    StepBack(stream);
    if (b != '!' && b != ',') {
      Warn("Unknown GIF block type");
      return;
    }
    auto frame = std::make_unique<TGIFSubImage>(*this);
    frame->LoadFromStream(stream);
    Frames.push_back(std::move(frame));
    const int64_t size = stream.Size();
    Progress(TProgressStage::psRunning, size > 0 ? static_cast<int>(stream.Position() * 100 / size) : 0,
             GIFSettings().RenderOnLoad, "Loading...");
    if (!readSkippingZeros(b)) return;
  }
  StepBack(stream);
}

void TGIFImage::growScreen() {
  ScreenWidth = ScreenHeader.ScreenWidth;
  ScreenHeight = ScreenHeader.ScreenHeight;
  for (const auto& f : Frames) {
    ScreenWidth = std::max(ScreenWidth, f->Left() + f->Width());
    ScreenHeight = std::max(ScreenHeight, f->Top() + f->Height());
  }
}

void TGIFImage::checkTrailer(TStream& stream) {
  uint8_t b;
  if (ReadByte(stream, b) && b != ';') Warn("Invalid Image trailer");
}

void TGIFImage::LoadFromStream(TStream& stream) {
  Progress(TProgressStage::psStarting, 0, false, "Loading...");
  Reset();
  int64_t start = stream.Position();
  try {
    ScreenHeader.LoadFromStream(stream);
    loadFrames(stream);
    growScreen();
    checkTrailer(stream);
  } catch (...) {
    stream.SetPosition(start);
    growScreen();
    Progress(TProgressStage::psEnding, 0, false, "Loading...");
    throw;
  }
  Progress(TProgressStage::psEnding, 100, false, "Loading...");
}

bool TGIFImage::HasTransparency() const {
  return std::any_of(Frames.begin(), Frames.end(), [](const auto& f) {
    return f->ControlExtension && f->ControlExtension->Transparent();
  });
}

GifPicture RenderFirstFrame(const TGIFImage& image) {
  GifPicture out;
  if (image.Frames.empty()) return out;
  const TGIFSubImage& frame = *image.Frames.front();
  const TGIFColorMap& colors = frame.ActiveColors();
  // Without any colour table the frame's palette would ask the image's, which asks frame 0 again.
  if (colors.EntryCount() == 0) RaiseGIFError("No global or local color table defined");
  auto colorOf = [&colors](uint8_t index) {
    return index < colors.EntryCount() ? colors.Entries[index] : TGIFColor{};
  };

  if (frame.Width() == image.ScreenWidth && frame.Height() == image.ScreenHeight) {
    out.Width = frame.Width();
    out.Height = frame.Height();
    out.BitsPerPixel = 8;
    out.Palette.fill(TGIFColor{});
    for (int i = 0; i < colors.EntryCount(); ++i) out.Palette[i] = colors.Entries[i];
    out.Pixels = frame.IsEmpty() ? std::vector<uint8_t>(static_cast<size_t>(out.Width) * out.Height, 0)
                                 : frame.Pixels;
    return out;
  }

  if (int64_t{image.ScreenWidth} * image.ScreenHeight > image.PixelBudget) RaiseGIFError("Image too large");
  out.Width = image.ScreenWidth;
  out.Height = image.ScreenHeight;
  out.BitsPerPixel = 24;
  out.Pixels.assign(static_cast<size_t>(out.Width) * out.Height * 3, 0xFF);
  if (frame.IsEmpty()) return out;
  // Frame 0 at its offset, clipped to the screen.
  const int x0 = frame.Left(), y0 = frame.Top();
  const int w = std::min(frame.Width(), out.Width - x0), h = std::min(frame.Height(), out.Height - y0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = frame.Pixels.data() + static_cast<size_t>(y) * frame.Width();
    uint8_t* dst = out.Pixels.data() + (static_cast<size_t>(y0 + y) * out.Width + x0) * 3;
    for (int x = 0; x < w; ++x) {
      TGIFColor c = colorOf(src[x]);
      dst[3 * x] = c.Blue;
      dst[3 * x + 1] = c.Green;
      dst[3 * x + 2] = c.Red;
    }
  }
  return out;
}

}  // namespace parvane::pictures

// Writing the GIF model back as a GIF stream.
#include <algorithm>
#include <memory>

#include "pictures/gifencoders.h"
#include "pictures/gifmodel.h"
#include "platform/os/tempfiles.h"

namespace parvane::pictures {
namespace {

using TProgressStage = classlib::TGraphic::TProgressStage;

[[noreturn]] void RaiseGIFError(const char* message) { throw GIFException(std::string(message)); }

void PutByte(TStream& stream, uint8_t b) { stream.WriteBuffer(&b, 1); }

void PutWord(TStream& stream, int v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  stream.WriteBuffer(b, 2);
}

// Each line as data sub-blocks of at most 255 bytes (an empty line writes
// nothing), then the terminator.
void WriteSubBlockLines(TStream& stream, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    for (size_t at = 0; at < line.size(); at += 255) {
      const size_t n = std::min<size_t>(255, line.size() - at);
      PutByte(stream, static_cast<uint8_t>(n));
      stream.WriteBuffer(line.data() + at, n);
    }
  }
  PutByte(stream, 0);
}

// The written screen is 16-bit: a frame reaching past 65535 cannot be stored.
void CheckWord(int64_t value) {
  if (value < 0 || value > 0xFFFF) RaiseGIFError("Image dimensions exceed 65535");
}

}  // namespace

void TGIFColorMap::WriteEntries(TStream& stream) const {
  if (Entries.empty()) return;
  const int padded = 1 << BitsForColors(EntryCount());
  std::vector<uint8_t> raw(static_cast<size_t>(padded) * 3, 0);
  for (int i = 0; i < EntryCount(); ++i) {
    raw[3 * i] = Entries[i].Red;
    raw[3 * i + 1] = Entries[i].Green;
    raw[3 * i + 2] = Entries[i].Blue;
  }
  stream.WriteBuffer(raw.data(), raw.size());
}

// The packed byte: the global-table bit and its sort bit only with a global
// table; the resolution and size fields never below 0.
void TGIFHeader::SaveToStream(TStream& stream, const TGIFImage& image) const {
  stream.WriteBuffer(image.VersionNeeded() == 2 ? "GIF89a" : "GIF87a", 6);
  uint8_t flags = 0;
  int sizeBits = image.ColorDepth() - 1;
  if (GlobalColors.EntryCount() > 0) {
    flags = GlobalColors.SortFlag ? 0x88 : 0x80;
    sizeBits = BitsForColors(GlobalColors.EntryCount()) - 1;
  }
  flags |= static_cast<uint8_t>(std::clamp(image.ResolutionBits(), 0, 7) << 4);
  flags |= static_cast<uint8_t>(std::clamp(sizeBits, 0, 7));
  PutWord(stream, image.WrittenScreenWidth());
  PutWord(stream, image.WrittenScreenHeight());
  const uint8_t rest[3] = {flags, BackgroundIndex, AspectRatio};
  stream.WriteBuffer(rest, 3);
  if (flags & 0x80) GlobalColors.WriteEntries(stream);
}

// A comment without any text would be a block list that ends at once; some
// decoders then take the next block's first byte for a length, so such a
// comment is left out.
void TGIFExtension::SaveToStream(TStream& stream) const {
  if (const auto* comment = dynamic_cast<const TGIFCommentExtension*>(this)) {
    if (std::all_of(comment->Lines.begin(), comment->Lines.end(), [](const std::string& l) { return l.empty(); }))
      return;
  }
  const uint8_t head[2] = {'!', ExtensionLabel()};
  stream.WriteBuffer(head, 2);
  SaveBody(stream);
}

// The block size and terminator are written as the format fixes them, not as
// read: a damaged block is not copied into a new file.
void TGIFGraphicControlExtension::SaveBody(TStream& stream) const {
  std::array<uint8_t, 6> block = ControlBlock;
  block[0] = 4;
  block[5] = 0;
  stream.WriteBuffer(block.data(), block.size());
}

void TGIFTextExtension::SaveBody(TStream& stream) const {
  std::array<uint8_t, 13> block = TextBlock;
  block[0] = 12;
  stream.WriteBuffer(block.data(), block.size());
  WriteSubBlockLines(stream, Lines);
}

void TGIFCommentExtension::SaveBody(TStream& stream) const { WriteSubBlockLines(stream, Lines); }

void TGIFApplicationExtension::SaveBody(TStream& stream) const {
  PutByte(stream, 11);
  stream.WriteBuffer(Identifier.data(), Identifier.size());
  WriteSubBlocks(stream);
}

void TGIFApplicationExtension::WriteSubBlocks(TStream& stream) const { PutByte(stream, 0); }

void TGIFUnknownAppExtension::WriteSubBlocks(TStream& stream) const {
  for (const TGIFBlock& block : DataBlocks) {
    if (block.BlockData.empty()) continue;  // a zero length would end the list
    const size_t n = std::min<size_t>(255, block.BlockData.size());
    PutByte(stream, static_cast<uint8_t>(n));
    stream.WriteBuffer(block.BlockData.data(), n);
  }
  PutByte(stream, 0);
}

void TGIFAppExtNSLoop::WriteSubBlocks(TStream& stream) const {
  const uint8_t loop[4] = {3, 1, static_cast<uint8_t>(LoopCount), static_cast<uint8_t>(LoopCount >> 8)};
  stream.WriteBuffer(loop, 4);
  if (BufferingSize != 0) {
    const uint8_t buffering[6] = {5, 2, static_cast<uint8_t>(BufferingSize), static_cast<uint8_t>(BufferingSize >> 8),
                                  static_cast<uint8_t>(BufferingSize >> 16), static_cast<uint8_t>(BufferingSize >> 24)};
    stream.WriteBuffer(buffering, 6);
  }
  PutByte(stream, 0);
}

int TGIFSubImage::VersionNeeded() const { return LocalColors.SortFlag || !ExtensionBlocks.empty() ? 2 : 1; }

// Without a local table a pixel may use every index the written code size
// holds: the global table is written padded to that size, and an image
// without any table is still a valid GIF.
int TGIFSubImage::ColorLimit() const {
  if (LocalColors.EntryCount() > 0) return LocalColors.EntryCount();
  return 1 << OwnerImage.ColorDepth();
}

void TGIFSubImage::WriteImageData(TStream& stream) const {
  const int bits = LocalColors.EntryCount() > 0 ? BitsForColors(LocalColors.EntryCount()) : OwnerImage.ColorDepth();
  std::unique_ptr<TGIFEncoder> encoder;
  if (OwnerImage.CompressKind == 1) {
    encoder = std::make_unique<TRLEEncoder>();
  } else {
    encoder = std::make_unique<TLZWEncoder>();
  }
  // A local table's descriptor is written without the interlace bit.
  const bool interlaced = LocalColors.EntryCount() == 0 && IsInterlaced();
  encoder->EncodeFrame(stream, bits, ColorLimit(), Pixels.data(), interlaced, Height(), Width());
}

// A frame with a local table is written with that table's sort flag and size
// and without interlacing; one without keeps only its interlace and reserved bits.
void TGIFSubImage::SaveToStream(TStream& stream) const {
  for (const auto& ext : ExtensionBlocks) ext->SaveToStream(stream);
  if (IsEmpty()) return;
  std::array<uint8_t, 10> descriptor = Descriptor;
  descriptor[0] = ',';
  if (LocalColors.EntryCount() > 0) {
    descriptor[9] = static_cast<uint8_t>(0x80 | (LocalColors.SortFlag ? 0x20 : 0) |
                                         (BitsForColors(LocalColors.EntryCount()) - 1));
  } else {
    descriptor[9] &= 0x58;
  }
  stream.WriteBuffer(descriptor.data(), descriptor.size());
  LocalColors.WriteEntries(stream);
  WriteImageData(stream);
}

int TGIFImage::VersionNeeded() const {
  if (Frames.empty()) return 0;
  int version = 1;
  if (ScreenHeader.GlobalColors.SortFlag || ScreenHeader.AspectRatio != 0) version = 2;
  for (const auto& f : Frames) {
    if (version == 2) break;
    version = std::max(version, f->VersionNeeded());
  }
  return version;
}

int TGIFImage::ResolutionBits() const {
  int bits = BitsForColors(ScreenHeader.GlobalColors.EntryCount()) - 1;
  for (const auto& f : Frames) bits = std::max(bits, BitsForColors(f->LocalColors.EntryCount()) - 1);
  return std::max(bits, 0);
}

int TGIFImage::ColorDepth() const {
  int bits = BitsForColors(ScreenHeader.GlobalColors.EntryCount());
  for (const auto& f : Frames) bits = std::max(bits, BitsForColors(f->LocalColors.EntryCount()));
  return bits;
}

int TGIFImage::WrittenScreenWidth() const {
  int width = ScreenHeader.ScreenWidth;
  for (const auto& f : Frames) width = std::max(width, f->Left() + f->Width());
  return width;
}

int TGIFImage::WrittenScreenHeight() const {
  int height = ScreenHeader.ScreenHeight;
  for (const auto& f : Frames) height = std::max(height, f->Top() + f->Height());
  return height;
}

void TGIFImage::SaveToStream(TStream& stream) const {
  constexpr const char* kSaving = "Saving...";
  Progress(TProgressStage::psStarting, 0, false, kSaving);
  try {
    writeAll(stream, [this](int percent) { Progress(TProgressStage::psRunning, percent, false, kSaving); });
  } catch (...) {
    Progress(TProgressStage::psEnding, 0, true, kSaving);
    throw;
  }
  Progress(TProgressStage::psEnding, 100, true, kSaving);
}

void TGIFImage::writeAll(TStream& stream, const std::function<void(int percent)>& progress) const {
  // Everything that could stop the writing half-way is checked first.
  if (VersionNeeded() == 0) RaiseGIFError("Unsupported GIF version");
  CheckWord(WrittenScreenWidth());
  CheckWord(WrittenScreenHeight());
  for (const auto& f : Frames) {
    if (f->IsEmpty()) continue;
    if (f->Pixels.size() != static_cast<size_t>(f->Width()) * static_cast<size_t>(f->Height()))
      RaiseGIFError("Image is empty");
    const int limit = f->ColorLimit();
    if (limit < 256 && *std::max_element(f->Pixels.begin(), f->Pixels.end()) >= limit)
      RaiseGIFError("Color not in color table");
  }
  ScreenHeader.SaveToStream(stream, *this);
  for (size_t i = 0; i < Frames.size(); ++i) {
    Frames[i]->SaveToStream(stream);
    progress(static_cast<int>((i + 1) * 100 / Frames.size()));
  }
  PutByte(stream, ';');
}

void TGIFImage::SaveToFile(const std::string& path) const {
  classlib::TMemoryStream memory;
  SaveToStream(memory);
  os::replaceFile(path, memory.View());
}

}  // namespace parvane::pictures

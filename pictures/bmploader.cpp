#include "pictures/bmploader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pictures/memutils.h"
#include "pictures/veltstream.h"

namespace parvane::pictures {

using classlib::TBitmap;
using classlib::TPaletteEntry;
using classlib::TStream;

// ---- TUniDIB ----
//
// Pixel values by bit count: 1 bit, bit 7 - (x mod 8) of byte x div 8; 4 bits,
// the high nibble for even x; 8 bits, the byte; 16 bits, a 15-bit value whose
// three 5-bit fields come from bits 0-4 of the value's three lowest bytes;
// 24 and 32 bits, the bytes of the value, lowest first.

namespace {

int dibBitCount(int requested) {
  for (int bits : {1, 4, 8, 16, 24}) {
    if (requested <= bits) return bits;
  }
  return 32;
}

classlib::TPixelFormat formatOfBits(int bits) {
  switch (bits) {
    case 1: return classlib::pf1bit;
    case 4: return classlib::pf4bit;
    case 8: return classlib::pf8bit;
    case 16: return classlib::pf15bit;
    case 24: return classlib::pf24bit;
    default: return classlib::pf32bit;
  }
}

}  // namespace

TUniDIB::TUniDIB(int width, int layout, int bitCount, int height, std::int64_t pixelBudget)
    : width_(std::max(width, 1)),
      height_(height == 0 ? 1 : static_cast<int>(std::min<std::int64_t>(std::abs(std::int64_t{height}), INT32_MAX))),
      bitCount_(dibBitCount(bitCount)),
      colorCount_(bitCount_ <= 8 ? 1 << bitCount_ : 0),
      rowLength_(0),
      topDown_(height < 0) {
  if (layout != 0 || std::int64_t{width_} * height_ > pixelBudget)
    throw ELinearBitmap(std::string("Invalid bitmap size"));
  rowLength_ = static_cast<int>((std::int64_t{width_} * bitCount_ + 31) / 32 * 4);
  bits_.assign(static_cast<std::size_t>(rowLength_) * height_, 0);
  palette_.assign(static_cast<std::size_t>(colorCount_), TPaletteEntry{});
}

void TUniDIB::SetPixel(int x, int y, std::uint32_t value) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::uint8_t* row = Row(y);
  switch (bitCount_) {
    case 1: {
      const int shift = 7 - (x & 7);
      row[x >> 3] = static_cast<std::uint8_t>((row[x >> 3] & ~(1 << shift)) | ((value & 1) << shift));
      break;
    }
    case 4:
      row[x >> 1] = (x & 1) ? static_cast<std::uint8_t>((row[x >> 1] & 0xF0) | (value & 15))
                            : static_cast<std::uint8_t>((row[x >> 1] & 0x0F) | ((value & 15) << 4));
      break;
    case 8: row[x] = static_cast<std::uint8_t>(value); break;
    case 16: {
      const unsigned v = (value & 0x1F) | (((value >> 8) & 0x1F) << 5) | (((value >> 16) & 0x1F) << 10);
      row[2 * x] = static_cast<std::uint8_t>(v);
      row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
      break;
    }
    default:
      for (int i = 0; i < bitCount_ / 8; ++i) row[bitCount_ / 8 * x + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::uint32_t TUniDIB::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const std::uint8_t* row = bits_.data() + static_cast<std::size_t>(y) * rowLength_;
  switch (bitCount_) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
    case 8: return row[x];
    case 16: {
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      return (v & 0x1F) | (((v >> 5) & 0x1F) << 8) | (((v >> 10) & 0x1F) << 16);
    }
    default: {
      std::uint32_t value = 0;
      for (int i = 0; i < bitCount_ / 8; ++i) value |= std::uint32_t{row[bitCount_ / 8 * x + i]} << (8 * i);
      return value;
    }
  }
}

void TUniDIB::SetCursor(int x, int y) {
  cursorX_ = x;
  cursorY_ = y;
}

void TUniDIB::PutNext(std::uint32_t value) { SetPixel(cursorX_++, cursorY_, value); }

std::uint32_t TUniDIB::ReadNext() { return GetPixel(cursorX_++, cursorY_); }

void TUniDIB::SetPalette(const std::vector<TPaletteEntry>& entries) {
  palette_.assign(static_cast<std::size_t>(colorCount_), TPaletteEntry{});
  std::copy_n(entries.begin(), std::min(entries.size(), palette_.size()), palette_.begin());
}

void TUniDIB::Draw(TBitmap& target) const {
  TBitmap picture;
  picture.SetPixelFormat(formatOfBits(bitCount_));
  picture.SetSize(width_, height_);
  if (colorCount_ > 0) picture.SetPalette(classlib::CreatePalette({0x300, palette_}));
  for (int y = 0; y < height_; ++y) {
    std::memcpy(picture.ScanLine(topDown_ ? y : height_ - 1 - y),
                bits_.data() + static_cast<std::size_t>(y) * rowLength_, static_cast<std::size_t>(rowLength_));
  }
  // The target is a bitmap of the display's format: the DIB is drawn into it.
  target.Assign(picture);
  target.SetPixelFormat(classlib::pfDevice);
}

// ---- LoadDIB ----

namespace {

// Raised when the data ends or the stream cannot seek where the data says.
struct ReadFailure {};
// Raised for data the parser does not take.
struct Unsupported {};

// Read-ahead over a stream, with offsets counted from the stream position
// at creation (the start of the BMP data).
class TBufferedFile {
 public:
  explicit TBufferedFile(TStream& stream)
      : stream_(stream), fileStart_(stream.Position()), buffer_(kBufferSize) {}

  // Makes at least n bytes lie ahead when the data has them (n at most the
  // buffer size); answers the bytes lying ahead.
  std::size_t EnsureAvailable(std::size_t n) {
    if (end_ - index_ < n && !streamEnded_) {
      std::memmove(buffer_.data(), buffer_.data() + index_, end_ - index_);
      bufferOffset_ += static_cast<std::int64_t>(index_);
      end_ -= index_;
      index_ = 0;
      while (end_ < buffer_.size()) {
        const std::size_t got = stream_.Read(buffer_.data() + end_, buffer_.size() - end_);
        if (got == 0) {
          streamEnded_ = true;
          break;
        }
        end_ += got;
      }
    }
    return end_ - index_;
  }
  const std::uint8_t* Ahead() const { return buffer_.data() + index_; }

  // Moves to an offset from the file start: inside the buffer when it is
  // there, else by seeking.
  void SeekTo(std::int64_t offset) {
    if (offset >= bufferOffset_ && offset <= bufferOffset_ + static_cast<std::int64_t>(end_)) {
      index_ = static_cast<std::size_t>(offset - bufferOffset_);
      return;
    }
    if (offset < 0 || stream_.Seek(fileStart_ + offset, classlib::soBeginning) != fileStart_ + offset)
      throw ReadFailure{};
    bufferOffset_ = offset;
    index_ = end_ = 0;
    streamEnded_ = false;
  }

  std::uint8_t ReadByte() {
    if (index_ == end_ && EnsureAvailable(1) == 0) throw ReadFailure{};
    return buffer_[index_++];
  }

  // Copies n bytes to dest (null: drops them).
  void ReadInto(std::uint8_t* dest, std::size_t n) {
    while (n > 0) {
      const std::size_t ahead = EnsureAvailable(1);
      if (ahead == 0) throw ReadFailure{};
      const std::size_t take = std::min(ahead, n);
      if (dest) {
        std::memcpy(dest, buffer_.data() + index_, take);
        dest += take;
      }
      index_ += take;
      n -= take;
    }
  }

 private:
  static constexpr std::size_t kBufferSize = 65536;

  TStream& stream_;
  const std::int64_t fileStart_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t bufferOffset_ = 0;  // file offset of buffer_[0]
  std::size_t index_ = 0, end_ = 0;
  bool streamEnded_ = false;
};

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }

// The colours of a bitmap without file header.
const TPaletteEntry kStandardColors[16] = {
    {0, 0, 0, 0},          {0, 0, 0xAA, 0},       {0, 0xAA, 0, 0},       {0, 0xAA, 0xAA, 0},
    {0xAA, 0, 0, 0},       {0xAA, 0, 0xAA, 0},    {0xAA, 0x55, 0, 0},    {0xAA, 0xAA, 0xAA, 0},
    {0x55, 0x55, 0x55, 0}, {0x55, 0x55, 0xFF, 0}, {0x55, 0xFF, 0x55, 0}, {0x55, 0xFF, 0xFF, 0},
    {0xFF, 0x55, 0x55, 0}, {0xFF, 0x55, 0xFF, 0}, {0xFF, 0xFF, 0x55, 0}, {0xFF, 0xFF, 0xFF, 0}};

// What the headers say about the picture.
struct DIBLayout {
  std::int64_t width = 0, height = 0;  // height negative: top-down rows in the file
  int planes = 1, bits = 0;
  std::uint32_t compression = 0;
  std::int64_t pixelsAt = 0;
  std::int64_t storedRowLength = -1;  // bitmaps without file header only
  std::vector<TPaletteEntry> colors;
};

DIBLayout readFileHeaders(TBufferedFile& file) {
  DIBLayout d;
  const std::size_t have = file.EnsureAvailable(78);
  const std::uint8_t* h = file.Ahead();
  const std::uint32_t infoSize = have >= 18 ? le32(h + 14) : 0;
  std::uint32_t colorsUsed = 0;
  if (infoSize == 12 && have >= 26) {
    d.width = le16(h + 18);
    d.height = le16(h + 20);
    d.planes = le16(h + 22);
    d.bits = le16(h + 24);
  } else if ((infoSize == 40 || infoSize == 64) && have >= 50) {
    d.width = static_cast<std::int32_t>(le32(h + 18));
    d.height = static_cast<std::int32_t>(le32(h + 22));
    d.planes = le16(h + 26);
    d.bits = le16(h + 28);
    d.compression = le32(h + 30);
    colorsUsed = le32(h + 46);
  } else {
    throw Unsupported{};
  }
  d.pixelsAt = le32(h + 10);
  if (d.bits <= 8) {
    const std::uint32_t maxColors = 1u << std::max(d.bits, 1);
    if (colorsUsed > maxColors) throw Unsupported{};
    const std::uint32_t count = colorsUsed == 0 ? maxColors : colorsUsed;
    const std::int64_t tableAt = 14 + std::int64_t{infoSize};
    // Pixel data that starts before the end of 4-byte entries means 3-byte ones.
    const int entrySize = d.pixelsAt < tableAt + 4 * std::int64_t{count} ? 3 : 4;
    file.SeekTo(tableAt);
    d.colors.resize(count);
    for (TPaletteEntry& e : d.colors) {
      std::uint8_t bgr[4];
      file.ReadInto(bgr, static_cast<std::size_t>(entrySize));
      e = {bgr[2], bgr[1], bgr[0], 0};
    }
  }
  return d;
}

DIBLayout readBareHeader(TBufferedFile& file) {
  DIBLayout d;
  if (file.EnsureAvailable(10) < 10) throw ReadFailure{};
  const std::uint8_t* h = file.Ahead();
  d.width = le16(h + 2);
  d.height = le16(h + 4);
  d.storedRowLength = le16(h + 6);
  d.planes = h[8];
  d.bits = h[9];
  d.pixelsAt = 10;
  if (d.bits == 1) d.colors = {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}};
  if (d.bits == 4 || d.bits == 8) d.colors.assign(std::begin(kStandardColors), std::end(kStandardColors));
  return d;
}

bool supported(const DIBLayout& d) {
  const bool knownBits = d.bits == 1 || d.bits == 4 || d.bits == 8 || d.bits == 16 || d.bits == 24 || d.bits == 32;
  switch (d.compression) {
    case 0: break;
    case 1: if (d.bits != 8) return false; break;
    case 2: if (d.bits != 4) return false; break;
    case 3: if (d.bits != 16 && d.bits != 32) return false; break;
    default: return false;
  }
  return knownBits && d.planes == 1 && d.width >= 0;
}

void readRows(TBufferedFile& file, const DIBLayout& d, TUniDIB& dib) {
  const int rows = static_cast<int>(d.height < 0 ? -d.height : d.height);
  // A bitmap without file header gives its own row length; its rows are
  // stored 4-byte aligned and copied as far as the DIB's rows reach.
  const std::int64_t stored = d.storedRowLength >= 0 ? d.storedRowLength : dib.RowLength();
  const std::int64_t storedStep = RoundUp4(stored);
  const std::size_t copied = static_cast<std::size_t>(std::min<std::int64_t>(stored, dib.RowLength()));
  for (int i = 0; i < rows; ++i) {
    // The first stored row is the bottom one, unless the height is negative.
    std::uint8_t* row = dib.Row(d.height > 0 ? i : rows - 1 - i);
    file.ReadInto(row, copied);
    file.ReadInto(nullptr, static_cast<std::size_t>(storedStep) - copied);
  }
}

// Run-length codes; rows count from the bottom. Runs, absolute runs and moves
// that leave the bitmap are clipped to it.
void readRunLengths(TBufferedFile& file, bool fourBits, TUniDIB& dib) {
  std::int64_t x = 0, y = 0;
  auto put = [&](std::uint32_t value) {
    if (x < dib.Width() && y < dib.Height()) dib.SetPixel(static_cast<int>(x), static_cast<int>(y), value);
    ++x;
  };
  for (;;) {
    const int count = file.ReadByte();
    const int code = file.ReadByte();
    if (count > 0) {
      for (int k = 0; k < count; ++k) put(fourBits ? ((k & 1) ? code & 15 : code >> 4) : code);
      continue;
    }
    switch (code) {
      case 0:
        x = 0;
        ++y;
        break;
      case 1: return;
      case 2:
        x += file.ReadByte();
        y += file.ReadByte();
        break;
      default: {
        // An absolute run of `code` pixels, padded to a 16-bit boundary.
        const int bytes = fourBits ? (code + 3) / 4 * 2 : (code + 1) / 2 * 2;
        std::uint8_t data[256];
        file.ReadInto(data, static_cast<std::size_t>(bytes));
        for (int k = 0; k < code; ++k) put(fourBits ? ((k & 1) ? data[k / 2] & 15 : data[k / 2] >> 4) : data[k]);
      }
    }
    if (y >= dib.Height()) return;
  }
}

}  // namespace

TDIBResult LoadDIB(TStream& stream, std::unique_ptr<TUniDIB>& dib, std::int64_t pixelBudget) {
  dib.reset();
  std::unique_ptr<TBufferedFile> file;
  try {
    file = std::make_unique<TBufferedFile>(stream);
  } catch (const std::bad_alloc&) {
    return dibNoBuffer;
  }
  try {
    const std::size_t have = file->EnsureAvailable(78);
    if (have < 2) return dibUnsupported;
    const std::uint16_t kind = le16(file->Ahead());
    DIBLayout d;
    if (kind == 0x4D42) {
      d = readFileHeaders(*file);
    } else if (kind == 0) {
      d = readBareHeader(*file);
    } else {
      return dibUnsupported;
    }
    if (!supported(d)) return dibUnsupported;
    const std::int64_t rows = d.height < 0 ? -d.height : d.height;
    if (d.width * std::max<std::int64_t>(rows, 1) > pixelBudget) return dibUnsupported;
    auto made = std::make_unique<TUniDIB>(static_cast<int>(d.width), 0, d.bits, static_cast<int>(rows), pixelBudget);
    if (d.bits <= 8) made->SetPalette(d.colors);
    file->SeekTo(d.pixelsAt);
    if (d.compression == 1 || d.compression == 2) {
      readRunLengths(*file, d.compression == 2, *made);
    } else {
      readRows(*file, d, *made);
    }
    dib = std::move(made);
    return dibOk;
  } catch (const Unsupported&) {
    return dibUnsupported;
  } catch (const ReadFailure&) {
    return dibReadError;
  } catch (const classlib::EStreamError&) {
    return dibReadError;
  } catch (const classlib::EInOutError&) {
    return dibReadError;
  } catch (const std::exception&) {
    return dibParseError;
  }
}

// ---- TVKBitmap ----

void TVKBitmap::LoadFromStream(TStream& stream) {
  const std::int64_t start = stream.Position();
  try {
    TBitmap::LoadFromStream(stream);
    if (PixelFormat() != classlib::pf32bit) return;
    // The class library keeps a fourth byte that is no alpha; the parser reads it plainly.
    Assign(TBitmap());
  } catch (const classlib::Exception&) {
  }
  stream.SetPosition(start);
  std::unique_ptr<TUniDIB> dib;
  if (LoadDIB(stream, dib, PixelBudget) != dibOk) {
    stream.SetPosition(start);
    throw Exception(std::string("Unsupported file format"));
  }
  dib->Draw(*this);
}

// ---- TBMPLoader ----

void TBMPLoader::LoadFromStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) {
  auto* seekable = dynamic_cast<TSeekableStream*>(&stream);
  if (!seekable) {
    TBitmapLoader::LoadFromStream(stream, ext, bitmap);
    return;
  }
  TSeekableVeltStream adapter(*seekable);
  const std::int64_t start = adapter.Position();
  try {
    TVKBitmap picture;
    picture.PixelBudget = PixelBudget;
    picture.LoadFromStream(adapter);
    switch (picture.PixelFormat()) {
      case classlib::pf1bit:
      case classlib::pf4bit: picture.SetPixelFormat(pf8bit); break;
      case pf8bit:
      case pf24bit: break;
      default: picture.SetPixelFormat(pf24bit);
    }
    bitmap.Assign(picture);
  } catch (...) {
    adapter.SetPosition(start);
    throw;
  }
}

void TBMPLoader::SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) {
  auto* seekable = dynamic_cast<TSeekableStream*>(&stream);
  if (!seekable) {
    TBitmapLoader::SaveToStream(stream, ext, bitmap);
    return;
  }
  TBitmap picture;
  bitmap.AssignTo(picture);
  TSeekableVeltStream adapter(*seekable);
  picture.SaveToStream(adapter);
}

TBMPLoader& BMPLoader() {
  static TBMPLoader loader;
  return loader;
}

}  // namespace parvane::pictures

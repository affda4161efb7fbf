/*
 * Stores a picture as rows of packed pixels, top row first, each padded to four bytes, plus a
 * colour table for the 1, 4 and 8 bit formats. readColor and writeColor translate between those
 * bytes and TColor; pixel access, format changes and scaling use them unless indices or bytes can
 * be carried over as they are. Width, height, format, row size and pixel buffer must agree, and
 * allocate sets them together. Loading builds a separate bitmap and takes it over at the end. The
 * clipboard holds the same bytes as a saved BMP file.
 */
#include "platform/classlib/bitmap.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "platform/classlib/canvas.h"
#include "platform/classlib/clipboard.h"
#include "platform/classlib/maskblit.h"
#include "platform/classlib/palettes.h"

namespace parvane::classlib {

namespace {

bool isIndexed(TPixelFormat format) { return format == pf1bit || format == pf4bit || format == pf8bit; }

// Rounds a row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// units, so 16 bytes. BMP files pad their rows the same way, which lets loading and saving move
// whole rows. The sum is done in 64 bits so that a huge width is refused here instead of
// overflowing.
int rowBytesOf(int width, TPixelFormat format) {
  const std::int64_t bits = std::int64_t{width} * BitsPerPixel(format);
  const std::int64_t bytes = (bits + 31) / 32 * 4;
  if (bytes > INT_MAX) throw EInvalidGraphicOperation(std::string("Bitmap too large"));
  return static_cast<int>(bytes);
}

// A channel of n bits widened to 8 by repeating its high bits below it.
constexpr std::uint8_t widen5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
constexpr std::uint8_t widen6(unsigned v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

// The leftmost pixel sits in the highest bits of its byte. For x = 10 in pf1bit that is byte 1,
// shifted right by 7 - 2 = 5; for x = 3 in pf4bit it is the low half of byte 1.
unsigned readIndex(const std::uint8_t* row, int x, TPixelFormat format) {
  switch (format) {
    case pf1bit: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case pf4bit: return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
    default: return row[x];
  }
}

// Changes only the bits of pixel x, since its neighbours share the byte in pf1bit and pf4bit. An
// index too large for the format loses its high bits.
void writeIndex(std::uint8_t* row, int x, TPixelFormat format, unsigned index) {
  switch (format) {
    case pf1bit: {
      const int shift = 7 - (x & 7);
      row[x >> 3] = static_cast<std::uint8_t>((row[x >> 3] & ~(1 << shift)) | ((index & 1) << shift));
      break;
    }
    case pf4bit:
      row[x >> 1] = (x & 1) ? static_cast<std::uint8_t>((row[x >> 1] & 0xF0) | (index & 15))
                            : static_cast<std::uint8_t>((row[x >> 1] & 0x0F) | ((index & 15) << 4));
      break;
    default: row[x] = static_cast<std::uint8_t>(index);
  }
}

TColor readColor(const std::uint8_t* row, int x, TPixelFormat format, const std::vector<TPaletteEntry>& colors) {
  switch (format) {
    case pf1bit:
    case pf4bit:
    case pf8bit: {
      const unsigned index = readIndex(row, x, format);
      // Pixel data may hold indices the table does not cover; they read as black instead of
      // reaching past the vector.
      if (index >= colors.size()) return clBlack;
      const TPaletteEntry& e = colors[index];
      return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    case pf15bit: {
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      return RGB(widen5((v >> 10) & 31), widen5((v >> 5) & 31), widen5(v & 31));
    }
    case pf16bit: {
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      return RGB(widen5(v >> 11), widen6((v >> 5) & 63), widen5(v & 31));
    }
    case pf24bit: return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default: return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
  }
}

// Writes a colour into a direct-colour format.
void writeColor(std::uint8_t* row, int x, TPixelFormat format, TColor c) {
  // The low bits of a channel are dropped, not rounded. In pf16bit (255, 128, 8) becomes 31 << 11
  // | 32 << 5 | 1 = 0xFC01, stored low byte first as 01 FC.
  const unsigned r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (format) {
    case pf15bit: {
      const unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      row[2 * x] = static_cast<std::uint8_t>(v);
      row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
      break;
    }
    case pf16bit: {
      const unsigned v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      row[2 * x] = static_cast<std::uint8_t>(v);
      row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
      break;
    }
    case pf24bit:
      row[3 * x] = static_cast<std::uint8_t>(b);
      row[3 * x + 1] = static_cast<std::uint8_t>(g);
      row[3 * x + 2] = static_cast<std::uint8_t>(r);
      break;
    default:
      row[4 * x] = static_cast<std::uint8_t>(b);
      row[4 * x + 1] = static_cast<std::uint8_t>(g);
      row[4 * x + 2] = static_cast<std::uint8_t>(r);
      row[4 * x + 3] = 0;
  }
}

// An indexed format's table is never empty, so the search always finds an entry.
int nearestIndex(const std::vector<TPaletteEntry>& colors, TColor c) {
  return std::max(0, NearestPaletteIndex(colors.data(), static_cast<int>(colors.size()), c));
}

[[noreturn]] void invalidBitmap() { throw EInvalidGraphic(std::string("Bitmap image is not valid")); }

// The top byte is widened to an unsigned type before the shift, because 128 or more moved up by 24
// does not fit a signed int.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

std::vector<TPaletteEntry> DefaultColorTable(TPixelFormat format) {
  std::vector<TPaletteEntry> table;
  switch (format) {
    case pf1bit: table = {{0, 0, 0, 0}, {255, 255, 255, 0}}; break;
    case pf4bit:
      table = {{0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
               {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {128, 128, 128, 0},
               {192, 192, 192, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
               {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0}};
      break;
    case pf8bit:
      // The index bits are split 3-3-2 into red, green and blue and stretched to 0..255. Index 181
      // is 101 101 01 in binary: red and green are 5 * 255 / 7 = 182, blue is 1 * 85 = 85.
      for (int i = 0; i < 256; ++i)
        table.push_back({static_cast<std::uint8_t>(((i >> 5) & 7) * 255 / 7),
                         static_cast<std::uint8_t>(((i >> 2) & 7) * 255 / 7), static_cast<std::uint8_t>((i & 3) * 85),
                         0});
      break;
    default: break;
  }
  return table;
}

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

// The bytes start as zero: black in a direct-colour format, table entry 0 in an indexed one. The
// colour table is not touched, so a caller that changes the format must set colors_ itself.
void TBitmap::allocate(int width, int height, TPixelFormat format) {
  if (width < 0 || height < 0) throw EInvalidGraphicOperation(std::string("Invalid bitmap size"));
  const int rowBytes = rowBytesOf(width, format);
  bits_.assign(static_cast<std::size_t>(rowBytes) * height, 0);
  width_ = width;
  height_ = height;
  rowBytes_ = rowBytes;
  format_ = format;
}

void TBitmap::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  const int oldHeight = height_, oldRowBytes = rowBytes_;
  const std::vector<std::uint8_t> old = std::move(bits_);
  const int oldWidth = width_;
  allocate(width, height, format_);
  if (colors_.empty() && isIndexed(format_)) colors_ = DefaultColorTable(format_);
  const int rows = std::min(oldHeight, height_);
  const std::int64_t keepBits = std::int64_t{std::min(oldWidth, width_)} * BitsPerPixel(format_);
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* from = old.data() + static_cast<std::size_t>(y) * oldRowBytes;
    std::uint8_t* to = ScanLine(y);
    // Whole bytes are copied here, and the loop below moves the pixels left over in a last partial
    // byte. For 13 pixels of pf1bit, 13 / 8 gives one byte, then pixels 8 to 12 go one by one, so
    // the old row's padding bits are not carried over.
    std::memcpy(to, from, static_cast<std::size_t>(keepBits / 8));
    for (int x = static_cast<int>((keepBits / 8) * 8 / BitsPerPixel(format_)); x < std::min(oldWidth, width_); ++x)
      writeIndex(to, x, format_, readIndex(from, x, format_));
  }
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (BitsPerPixel(format) == 0) throw EInvalidGraphicOperation(std::string("Invalid pixel format"));
  if (format == format_) return;
  const TPixelFormat oldFormat = format_;
  const std::vector<std::uint8_t> old = std::move(bits_);
  const std::vector<TPaletteEntry> oldColors = std::move(colors_);
  const int oldRowBytes = rowBytes_;
  allocate(width_, height_, format);
  // Indices survive when the old table fits the new format, as from 4 to 8 bits: the pixels keep
  // their numbers and the table is filled up with zero entries, which are black. From 256 colours
  // to 4 bits each pixel is matched by colour against the default table instead.
  const bool keepIndices = isIndexed(oldFormat) && isIndexed(format) &&
                           oldColors.size() <= (std::size_t{1} << BitsPerPixel(format));
  if (keepIndices) {
    colors_ = oldColors;
    colors_.resize(std::size_t{1} << BitsPerPixel(format));
  } else {
    colors_ = DefaultColorTable(format);
  }
  // Remembers the match for each colour met, so the table is searched once per distinct colour and
  // not once per pixel.
  std::unordered_map<TColor, int> indexCache;
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* from = old.data() + static_cast<std::size_t>(y) * oldRowBytes;
    std::uint8_t* to = ScanLine(y);
    for (int x = 0; x < width_; ++x) {
      if (keepIndices) {
        writeIndex(to, x, format, readIndex(from, x, oldFormat));
        continue;
      }
      const TColor c = readColor(from, x, oldFormat, oldColors);
      if (!isIndexed(format)) {
        writeColor(to, x, format, c);
        continue;
      }
      auto [at, added] = indexCache.try_emplace(c, 0);
      if (added) at->second = nearestIndex(colors_, c);
      writeIndex(to, x, format, at->second);
    }
  }
}

// Row 0 is the top one. The pointer is good until the pixel buffer is next replaced, as by
// SetSize, SetPixelFormat, Assign or a load.
std::uint8_t* TBitmap::ScanLine(int row) {
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation(std::string("Scan line index out of range"));
  return bits_.data() + static_cast<std::size_t>(row) * rowBytes_;
}

const std::uint8_t* TBitmap::ScanLine(int row) const { return const_cast<TBitmap*>(this)->ScanLine(row); }

HPALETTE TBitmap::Palette() const {
  if (!isIndexed(format_)) return nullptr;
  TLogPalette palette;
  palette.Entries = colors_;
  return CreatePalette(palette);
}

void TBitmap::SetPalette(const HPALETTE& palette) {
  if (!isIndexed(format_) || !palette) return;
  // The table gets the full 2, 16 or 256 entries; those the palette does not supply stay zero,
  // that is black. Pixels keep their indices and so change colour with the table.
  colors_.assign(std::size_t{1} << BitsPerPixel(format_), TPaletteEntry{});
  GetPaletteEntries(palette, 0, static_cast<int>(colors_.size()), colors_.data());
  for (auto& e : colors_) e.peFlags = 0;
}

int TBitmap::indexOf(TColor color) const { return nearestIndex(colors_, color); }

TColor TBitmap::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clBlack;
  return readColor(ScanLine(y), x, format_, colors_);
}

void TBitmap::SetPixel(int x, int y, TColor color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  if (isIndexed(format_))
    writeIndex(ScanLine(y), x, format_, indexOf(color));
  else
    writeColor(ScanLine(y), x, format_, color);
}

TCanvas& TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TCanvas>(*this);
  return *canvas_;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) const {
  const TRect whole = Rect(0, 0, width_, height_);
  if (transparent_) {
    MaskedStretchCopy(canvas.Bitmap(), rect, *this, whole, TransparencyMask(*this), 0, 0);
  } else {
    canvas.StretchBitmap(rect, *this, whole);
  }
}

void TBitmap::SetTransparent(bool on) {
  if (on == transparent_) return;
  transparent_ = on;
  Changed();
}

// clDefault stands for the automatic choice: white in pf1bit, else whatever the bottom left pixel
// holds at the time of the call. Without any rows that lookup falls outside the bitmap and gives
// black.
TColor TBitmap::TransparentColor() const {
  if (transparentColor_ != clDefault) return transparentColor_;
  return format_ == pf1bit ? clWhite : GetPixel(0, height_ - 1);
}

void TBitmap::SetTransparentColor(TColor color) {
  if (color == transparentColor_) return;
  transparentColor_ = color;
  Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode mode) {
  if (mode == TransparentMode()) return;
  SetTransparentColor(mode == tmAuto ? clDefault : TransparentColor());
}

void TBitmap::Assign(const TPersistent& source) {
  const auto* bitmap = dynamic_cast<const TBitmap*>(&source);
  if (!bitmap) {
    TPersistent::Assign(source);
    return;
  }
  if (bitmap == this) return;
  width_ = bitmap->width_;
  height_ = bitmap->height_;
  format_ = bitmap->format_;
  rowBytes_ = bitmap->rowBytes_;
  bits_ = bitmap->bits_;
  colors_ = bitmap->colors_;
  transparent_ = bitmap->transparent_;
  transparentColor_ = bitmap->transparentColor_;
}

// ---- BMP files ----

void TBitmap::LoadFromStream(TStream& stream) {
  const std::int64_t start = stream.Position();
  // Room for the 14-byte file header and the longest info header accepted, 124 bytes. The first
  // read takes 18, just enough to learn the info header's own size.
  std::uint8_t head[14 + 124] = {};
  if (stream.Read(head, 18) != 18 || head[0] != 'B' || head[1] != 'M') invalidBitmap();
  const std::uint32_t dataOffset = le32(head + 10);
  const std::uint32_t infoSize = le32(head + 14);
  if (infoSize != 12 && (infoSize < 40 || infoSize > 124)) invalidBitmap();
  if (stream.Read(head + 18, infoSize - 4) != infoSize - 4) invalidBitmap();
  const std::uint8_t* info = head + 14;
  std::int64_t width, height;
  int planes, bits;
  std::uint32_t compression = 0, colorsUsed = 0;
  if (infoSize == 12) {
    width = le16(info + 4);
    height = le16(info + 6);
    planes = le16(info + 8);
    bits = le16(info + 10);
  } else {
    width = static_cast<std::int32_t>(le32(info + 4));
    height = static_cast<std::int32_t>(le32(info + 8));
    planes = le16(info + 12);
    bits = le16(info + 14);
    compression = le32(info + 16);
    colorsUsed = le32(info + 32);
  }
  // A negative height marks rows stored top first. It is negated in 64 bits, so -2147483648
  // becomes 2147483648 and fails the INT_MAX test below.
  const bool topDown = height < 0;
  height = topDown ? -height : height;
  if (width < 1 || height < 1 || width > INT_MAX || height > INT_MAX || planes != 1) invalidBitmap();

  TPixelFormat format;
  switch (bits) {
    case 1: format = pf1bit; break;
    case 4: format = pf4bit; break;
    case 8: format = pf8bit; break;
    case 16: format = pf15bit; break;
    case 24: format = pf24bit; break;
    case 32: format = pf32bit; break;
    default: invalidBitmap();
  }
  // Counts the bytes taken by headers, masks and colour table from the start of the file; where
  // dataOffset is zero the pixels are taken to begin here.
  std::int64_t tableAt = 14 + infoSize;
  if (compression == 3 && (bits == 16 || bits == 32)) {
    std::uint8_t masks[12];
    // Headers of 52 bytes and more contain the masks; after a shorter one they follow as 12
    // separate bytes.
    if (infoSize >= 52) {
      std::memcpy(masks, info + 40, 12);
    } else {
      if (stream.Read(masks, 12) != 12) invalidBitmap();
      tableAt += 12;
    }
    const std::uint32_t red = le32(masks), green = le32(masks + 4), blue = le32(masks + 8);
    if (bits == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F)
      format = pf16bit;
    else if (!(bits == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F) &&
             !(bits == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF))
      invalidBitmap();
  } else if (compression != 0) {
    invalidBitmap();
  }

  std::vector<TPaletteEntry> colors;
  if (bits <= 8) {
    const std::uint32_t maxColors = 1u << bits;
    // A count of zero means a full table, and one above the format's maximum is cut to it. An
    // 8-bit file with 20 colours supplies 20 entries and the other 236 stay black, so every index
    // a pixel can hold has an entry.
    const std::uint32_t count = colorsUsed == 0 || colorsUsed > maxColors ? maxColors : colorsUsed;
    const int entrySize = infoSize == 12 ? 3 : 4;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(count) * entrySize);
    if (stream.Read(table.data(), table.size()) != table.size()) invalidBitmap();
    // A table reaching into the pixel data is not one of this layout.
    if (dataOffset != 0 && dataOffset < tableAt + static_cast<std::int64_t>(table.size())) invalidBitmap();
    colors.resize(maxColors);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* e = table.data() + i * entrySize;
      colors[i] = {e[2], e[1], e[0], 0};
    }
    tableAt += static_cast<std::int64_t>(table.size());
  }

  // Offsets count from where the bitmap starts in the stream, so a BMP that follows other data can
  // be loaded.
  const std::int64_t pixelsAt = start + (dataOffset ? dataOffset : tableAt);
  const std::int64_t rowBytes = (width * bits + 31) / 32 * 4;
  // The data must be there before anything is allocated for it (compared by
  // division: rows times height can pass 64 bits).
  if (stream.Seek(pixelsAt, soBeginning) != pixelsAt || (stream.Size() - pixelsAt) / height < rowBytes)
    invalidBitmap();
  // The rows go into a separate bitmap; when a read fails, the exception leaves this one as it
  // was.
  TBitmap loaded;
  loaded.allocate(static_cast<int>(width), static_cast<int>(height), format);
  loaded.colors_ = std::move(colors);
  for (int i = 0; i < loaded.height_; ++i) {
    std::uint8_t* row = loaded.ScanLine(topDown ? i : loaded.height_ - 1 - i);
    if (stream.Read(row, loaded.rowBytes_) != static_cast<std::size_t>(loaded.rowBytes_)) invalidBitmap();
  }
  Assign(loaded);
}

void TBitmap::SaveToStream(TStream& stream) const {
  const TPixelFormat format = format_ == pfDevice ? pf32bit : format_;
  const int bits = BitsPerPixel(format);
  // Only pf16bit needs masks, since LoadFromStream takes a plain 16-bit file as five bits per
  // channel. The pixels start at 54 plus the table: 54 + 256 * 4 = 1078 for pf8bit, 54 + 12 = 66
  // for pf16bit.
  const bool bitFields = format == pf16bit;
  const std::uint32_t tableBytes = static_cast<std::uint32_t>(colors_.size()) * 4 + (bitFields ? 12 : 0);
  const std::uint32_t dataOffset = 14 + 40 + tableBytes;
  const std::uint32_t imageBytes = static_cast<std::uint32_t>(rowBytes_) * height_;
  std::vector<std::uint8_t> head(dataOffset, 0);
  head[0] = 'B';
  head[1] = 'M';
  put32(&head[2], dataOffset + imageBytes);
  put32(&head[10], dataOffset);
  put32(&head[14], 40);
  put32(&head[18], static_cast<std::uint32_t>(width_));
  put32(&head[22], static_cast<std::uint32_t>(height_));
  put16(&head[26], 1);
  put16(&head[28], static_cast<std::uint16_t>(bits));
  put32(&head[30], bitFields ? 3 : 0);
  put32(&head[34], imageBytes);
  put32(&head[38], 3780);  // 96 dots per inch
  put32(&head[42], 3780);
  put32(&head[46], static_cast<std::uint32_t>(colors_.size()));
  std::uint8_t* table = &head[54];
  if (bitFields) {
    put32(table, 0xF800);
    put32(table + 4, 0x07E0);
    put32(table + 8, 0x001F);
    table += 12;
  }
  for (const TPaletteEntry& e : colors_) {
    *table++ = e.peBlue;
    *table++ = e.peGreen;
    *table++ = e.peRed;
    *table++ = 0;
  }
  stream.WriteBuffer(head.data(), head.size());
  for (int y = height_ - 1; y >= 0; --y) stream.WriteBuffer(ScanLine(y), static_cast<std::size_t>(rowBytes_));
}

// ---- drawing ----

void StretchCopy(TBitmap& dest, const TRect& destRect, const TBitmap& source, const TRect& srcRect) {
  // Takes for each destination pixel the one source pixel at its scaled position: 6 source columns
  // drawn into 3 pick columns 0, 2 and 4. Empty or inverted rectangles draw nothing.
  const int dw = destRect.Width(), dh = destRect.Height(), sw = srcRect.Width(), sh = srcRect.Height();
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  // The scaling below measures from the rectangle's own edge, not from x0 or y0, so clipping to
  // the bitmap does not shift the picture.
  const int x0 = std::max(destRect.Left, 0), x1 = std::min(destRect.Right, dest.Width());
  const int y0 = std::max(destRect.Top, 0), y1 = std::min(destRect.Bottom, dest.Height());
  // Raw bytes can be copied only when a pixel fills whole bytes and means the same on both sides;
  // equal formats with different tables must go through the colours.
  const bool sameLayout = dest.PixelFormat() == source.PixelFormat() && BitsPerPixel(dest.PixelFormat()) >= 8 &&
                          dest.ColorTable() == source.ColorTable();
  const int pixelBytes = BitsPerPixel(dest.PixelFormat()) / 8;
  for (int y = y0; y < y1; ++y) {
    const int sy = srcRect.Top + static_cast<int>(std::int64_t{y - destRect.Top} * sh / dh);
    if (sy < 0 || sy >= source.Height()) continue;
    std::uint8_t* to = dest.ScanLine(y);
    const std::uint8_t* from = source.ScanLine(sy);
    for (int x = x0; x < x1; ++x) {
      const int sx = srcRect.Left + static_cast<int>(std::int64_t{x - destRect.Left} * sw / dw);
      if (sx < 0 || sx >= source.Width()) continue;
      if (sameLayout)
        std::memcpy(to + x * pixelBytes, from + sx * pixelBytes, pixelBytes);
      else
        dest.SetPixel(x, y, source.GetPixel(sx, sy));
    }
  }
}

namespace {

// A source pixel and its share of one destination pixel along an axis.
struct Tap {
  int index;
  double weight;
};

// The taps of each destination position 0 .. to - 1 along an axis of from
// source positions (both relative to their rectangles), clamped into the
// source positions first .. last that exist.
std::vector<std::vector<Tap>> AxisTaps(int from, int to, int first, int last) {
  std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(to));
  const double scale = static_cast<double>(from) / to;
  // An index outside first .. last is moved to the nearest edge together with its weight, so the
  // weights of a position still add up to 1.
  auto add = [first, last](std::vector<Tap>& list, int index, double weight) {
    if (weight > 0) list.push_back({std::clamp(index, first, last), weight});
  };
  for (int i = 0; i < to; ++i) {
    if (from > to) {
      // Shrinking: the source pixels under [i, i + 1), by the length covered.
      const double start = i * scale, end = (i + 1) * scale;
      // With 3 pixels into 2 the scale is 1.5: position 0 covers 0 to 1.5, giving pixel 0 the
      // share 1 / 1.5 = 2/3 and pixel 1 the share 0.5 / 1.5 = 1/3.
      for (int j = static_cast<int>(start); j < end; ++j)
        add(taps[i], j, (std::min<double>(j + 1, end) - std::max<double>(j, start)) / scale);
    } else {
      // Growing: between the centres of the two nearest source pixels.
      const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, from - 1.0);
      // With 2 pixels into 4 the centre for i = 1 is 1.5 * 0.5 - 0.5 = 0.25, so pixel 0 weighs
      // 0.75 and pixel 1 weighs 0.25. For i = 3 the clamp gives 1, and the second tap has no
      // weight and is dropped.
      const int j = static_cast<int>(centre);
      add(taps[i], j, 1 - (centre - j));
      add(taps[i], j + 1, centre - j);
    }
  }
  return taps;
}

}  // namespace

// Blends each destination pixel from the source pixels that AxisTaps names for its column and its
// row, each weighted by the product of its two shares.
void SmoothStretchCopy(TBitmap& dest, const TRect& destRect, const TBitmap& source, const TRect& srcRect) {
  const int dw = destRect.Width(), dh = destRect.Height(), sw = srcRect.Width(), sh = srcRect.Height();
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  // The part of the source rectangle that lies inside the source bitmap.
  const int sx0 = std::max(srcRect.Left, 0), sx1 = std::min(srcRect.Right, source.Width());
  const int sy0 = std::max(srcRect.Top, 0), sy1 = std::min(srcRect.Bottom, source.Height());
  if (sx0 >= sx1 || sy0 >= sy1) return;
  const int x0 = std::max(destRect.Left, 0), x1 = std::min(destRect.Right, dest.Width());
  const int y0 = std::max(destRect.Top, 0), y1 = std::min(destRect.Bottom, dest.Height());
  if (x0 >= x1 || y0 >= y1) return;
  // The taps cover the whole destination rectangle, not just the clipped part, so they can be
  // looked up by the distance from its edge.
  const auto xTaps = AxisTaps(sw, dw, sx0 - srcRect.Left, sx1 - 1 - srcRect.Left);
  const auto yTaps = AxisTaps(sh, dh, sy0 - srcRect.Top, sy1 - 1 - srcRect.Top);
  const int regionWidth = sx1 - sx0;
  std::vector<TColor> region(static_cast<std::size_t>(regionWidth) * (sy1 - sy0));
  for (int y = sy0; y < sy1; ++y)
    for (int x = sx0; x < sx1; ++x) region[static_cast<std::size_t>(y - sy0) * regionWidth + x - sx0] = source.GetPixel(x, y);
  // Adding a half before the cast rounds to the nearest value, and the clamp keeps 255.5 from
  // passing 255.
  auto channel = [](double v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
  for (int y = y0; y < y1; ++y) {
    // Written where StretchCopy writes: where the nearest source pixel exists.
    const int sy = srcRect.Top + static_cast<int>(std::int64_t{y - destRect.Top} * sh / dh);
    if (sy < sy0 || sy >= sy1) continue;
    for (int x = x0; x < x1; ++x) {
      const int sx = srcRect.Left + static_cast<int>(std::int64_t{x - destRect.Left} * sw / dw);
      if (sx < sx0 || sx >= sx1) continue;
      double r = 0, g = 0, b = 0;
      for (const Tap& ty : yTaps[y - destRect.Top]) {
        const TColor* row = region.data() + static_cast<std::size_t>(ty.index + srcRect.Top - sy0) * regionWidth;
        for (const Tap& tx : xTaps[x - destRect.Left]) {
          const TColor c = row[tx.index + srcRect.Left - sx0];
          const double w = ty.weight * tx.weight;
          r += w * GetRValue(c);
          g += w * GetGValue(c);
          b += w * GetBValue(c);
        }
      }
      dest.SetPixel(x, y, RGB(channel(r), channel(g), channel(b)));
    }
  }
}

// An empty bitmap leaves the clipboard unchanged. Otherwise CF_BITMAP gets the bytes of a whole
// BMP file, which LoadFromClipboardFormat reads back.
void TBitmap::SaveToClipboardFormat() const {
  if (Empty()) return;
  TMemoryStream bmp;
  SaveToStream(bmp);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(bmp.Memory());
  Clipboard().SetAsHandle(CF_BITMAP, std::vector<std::uint8_t>(bytes, bytes + bmp.Size()));
}

void TBitmap::LoadFromClipboardFormat(TClipFormat format) {
  if (format != CF_BITMAP) throw EInvalidGraphicOperation(std::string("Unsupported clipboard format"));
  const std::vector<std::uint8_t> data = Clipboard().GetAsHandle(format);
  TMemoryStream stream;
  stream.WriteBuffer(data.data(), data.size());
  // Writing leaves the position at the end of the data, while LoadFromStream starts at the current
  // position.
  stream.SetPosition(0);
  LoadFromStream(stream);
}

}  // namespace parvane::classlib

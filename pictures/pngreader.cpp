// Reading PNG and MNG datastreams: the chunks are checked one by one, the
// IDAT data of consecutive chunks is gathered, then inflated, unfiltered and
// unpacked (with the Adam7 passes of interlaced images) into a fresh bitmap
// that replaces the caller's only when the whole picture has been read.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pictures/bufferedstream.h"
#include "pictures/checksums.h"
#include "pictures/deflate.h"
#include "pictures/memstream.h"
#include "pictures/memutils.h"
#include "pictures/pngformat.h"
#include "pictures/pngloader.h"

namespace parvane::pictures {

// Turns a PNG or MNG datastream into a bitmap in two stages. LoadFromStream walks the chunks; the
// Header filled from IHDR fixes the sample layout that later chunks and decodeImage rely on, so
// IHDR has to precede PLTE, tRNS and IDAT. IDAT bytes collect in one vector until the walk ends.
// Then decodeImage inflates them row by row, unfilter restores each row from the one above, and
// PixelPlacer spreads it over the bitmap. Gamma, transparency, bit depth and palette stay behind
// in the loader's public fields, which the writer reads when it saves.
TPNGLoader& PNGLoader() {
  static TPNGLoader loader;
  return loader;
}

// Drops what an earlier picture left, so that a file without gAMA, tRNS or PLTE does not inherit
// its values. BitDepth, Filter and Lossy are kept; LoadFromStream replaces BitDepth once it has
// checked an IHDR.
void TPNGLoader::Reset() {
  Palette.reset();
  AlphaTable.reset();
  AlphaBitmap.reset();
  TransparentColor = -1;
  Gamma = 0;
}

std::string TPNGLoader::GetLoadFilter() {
  return "Portable Network Graphics (*.png)|*.png|Multiple-image Network Graphics (*.mng)|*.mng";
}

namespace {

[[noreturn]] void invalidData() { throw Exception(std::string("Invalid PNG data")); }
[[noreturn]] void unsupportedData() { throw Exception(std::string("Unsupported PNG data")); }

std::uint32_t big32(const std::uint8_t* p) {
  // The first byte is widened before its shift, because 0x89 << 24 would not fit a signed int.
  return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

struct Header {
  std::uint32_t width = 0, height = 0;
  int depth = 0, colorType = 0, filterMethod = 0, interlace = 0;
  int channels = 1;
  int bitsPerPixel() const { return channels * depth; }
  // Bytes of one filtered row of the given width, without its type byte.
  std::size_t rowBytes(std::uint32_t columns) const {
    // Rounds up to whole bytes: 10 columns of 1 bit give (10 + 7) / 8 = 2.
    return (std::size_t{columns} * bitsPerPixel() + 7) / 8;
  }
};

// PixelPlacer depends on this check: samples below 8 bits then occur only with one channel per
// pixel.
bool validDepth(int colorType, int depth) {
  switch (colorType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// Works in place from left to right, so row[i - bpp] is already restored when it is used. Sums
// wrap modulo 256, which undoes the writer's subtraction. prev must be the restored row above, or
// zeros for the first row of a pass.
void unfilter(int type, std::uint8_t* row, const std::uint8_t* prev, std::size_t length, std::size_t bpp) {
  switch (type) {
    case 0: break;
    case 1:
      for (std::size_t i = bpp; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
      break;
    case 2:
      for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < length; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        // The sum is halved as an int so that its carry survives: left 200 and above 101 give 301
        // >> 1 = 150.
        row[i] = static_cast<std::uint8_t>(row[i] + ((left + prev[i]) >> 1));
      }
      break;
    case 4:
      for (std::size_t i = 0; i < length; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // Ties go to left, then above, then upper left, and the writer must break them alike. With
        // a = 10, b = 20, c = 15, p is 15 and the distances are 5, 5 and 0, so c is added.
        row[i] = static_cast<std::uint8_t>(row[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
      }
      break;
    default: invalidData();
  }
}

// The pixels of one unfiltered row placed into the bitmap (and the alpha
// bitmap) at columns x0, x0 + step, ...
class PixelPlacer {
 public:
  PixelPlacer(const Header& h, TLinearBitmap& bitmap, TLinearBitmap* alpha)
      : h_(h), bitmap_(bitmap), alpha_(alpha) {}

  void Place(const std::uint8_t* row, std::uint32_t y, std::uint32_t x0, std::uint32_t step, std::uint32_t count) {
    std::uint8_t* out = bitmap_.ScanLine(static_cast<int>(y));
    std::uint8_t* alphaRow = alpha_ ? alpha_->ScanLine(static_cast<int>(y)) : nullptr;
    const bool wide = h_.depth == 16;
    for (std::uint32_t i = 0, x = x0; i < count; ++i, x += step) {
      if (h_.depth < 8) {
        const std::size_t bit = std::size_t{i} * h_.depth;
        // The leftmost pixel sits in the highest bits. At depth 2, pixel 5 starts at bit 10: byte
        // 1, shifted right by 8 - 2 - 2 = 4, masked with 3. The sample is stored unscaled.
        out[x] = static_cast<std::uint8_t>((row[bit / 8] >> (8 - h_.depth - bit % 8)) & ((1 << h_.depth) - 1));
        continue;
      }
      const std::uint8_t* p = row + std::size_t{i} * h_.channels * (wide ? 2 : 1);
      switch (h_.colorType) {
        case 0:
        case 4:
          if (wide && h_.colorType == 0) {
            // Samples arrive high byte first, while a pf16bit row holds the low byte first. Gray
            // with alpha goes to an 8-bit bitmap instead and keeps the high byte alone.
            out[2 * x] = p[1];
            out[2 * x + 1] = p[0];
          } else {
            out[x] = p[0];
          }
          if (alphaRow && h_.colorType == 4) alphaRow[x] = p[wide ? 2 : 1];
          break;
        case 3: out[x] = p[0]; break;
        default: {  // 2 and 6: red, green, blue (and alpha), high bytes first
          int red = p[0], green = p[wide ? 2 : 1], blue = p[wide ? 4 : 2];
          if (h_.filterMethod == png::kIntrapixelDifferencing) {
            if (wide) {
              // The addition runs over 16 bits so that a carry out of the low bytes reaches the
              // high byte kept: red 0x00FF plus green 0x0001 gives 0x0100, hence 1.
              const int g16 = (p[2] << 8) | p[3];
              red = ((((p[0] << 8) | p[1]) + g16) & 0xFFFF) >> 8;
              blue = ((((p[4] << 8) | p[5]) + g16) & 0xFFFF) >> 8;
            } else {
              red = (red + green) & 0xFF;
              blue = (blue + green) & 0xFF;
            }
          }
          out[3 * x] = static_cast<std::uint8_t>(blue);
          out[3 * x + 1] = static_cast<std::uint8_t>(green);
          out[3 * x + 2] = static_cast<std::uint8_t>(red);
          if (alphaRow && h_.colorType == 6) alphaRow[x] = p[wide ? 6 : 3];
        }
      }
    }
  }

 private:
  const Header& h_;
  TLinearBitmap& bitmap_;
  TLinearBitmap* alpha_;
};

struct Pass {
  std::uint32_t x0, y0, dx, dy;
};
constexpr Pass kSinglePass[1] = {{0, 0, 1, 1}};
// Each pass is stored as a reduced image of its own; its pixels lie at x0, x0 + dx, ... in rows
// y0, y0 + dy, ...
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

void decodeImage(const Header& h, const std::vector<std::uint8_t>& compressed, TLinearBitmap& bitmap,
                 TLinearBitmap* alpha) {
  if (compressed.size() < 2) invalidData();
  const int cmf = compressed[0], flg = compressed[1];
  // Accepts deflate with a window of at most 32 KiB and no preset dictionary. The two bytes, read
  // as one number, must divide by 31: 0x78DA is 30938 = 31 * 998.
  if ((cmf & 15) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20)) invalidData();
  TMemStream source;
  source.Write(compressed.data() + 2, static_cast<int>(compressed.size() - 2));
  source.Seek(0);
  source.SetExactTransfer(false);
  TDeflateStream inflater(&source, TDeflateStream::DirectionInflate);
  inflater.SetExactTransfer(false);
  TAdler32 adler;
  adler.Init();
  PixelPlacer placer(h, bitmap, alpha);
  const std::size_t bpp = std::max(1, h.bitsPerPixel() / 8);
  const bool interlaced = h.interlace == 1;
  const Pass* passes = interlaced ? kAdam7 : kSinglePass;
  std::vector<std::uint8_t> row, previous;
  for (int k = 0; k < (interlaced ? 7 : 1); ++k) {
    const Pass& pass = passes[k];
    // A pass without pixels has no rows in the data, not even filter type bytes. Skipping it also
    // keeps the subtraction below from wrapping.
    if (pass.x0 >= h.width || pass.y0 >= h.height) continue;
    // Rounds up: at width 10 the first pass has (10 + 7) / 8 = 2 columns, 0 and 8.
    const std::uint32_t columns = (h.width - pass.x0 + pass.dx - 1) / pass.dx;
    const std::size_t length = h.rowBytes(columns);
    row.assign(length + 1, 0);
    // The first row of each pass is filtered against zeros, not against the last row of the pass
    // before.
    previous.assign(length, 0);
    for (std::uint32_t y = pass.y0; y < h.height; y += pass.dy) {
      if (inflater.Read(row.data(), static_cast<int>(row.size())) != static_cast<int>(row.size())) invalidData();
      // The checksum covers the filtered bytes with their type byte, so it has to be updated
      // before unfilter changes the row.
      adler.Update(row.data(), row.size());
      unfilter(row[0], row.data() + 1, previous.data(), length, bpp);
      placer.Place(row.data() + 1, y, pass.x0, pass.dx, columns);
      std::memcpy(previous.data(), row.data() + 1, length);
    }
  }
  // Data beyond the image ends the stream's use but is not an error; the
  // stream must still end, and its checksum must match what was read.
  std::uint8_t extra[4096];
  std::int64_t extraBytes = 0;
  // Reading on to the end of the deflate data also brings source to the four checksum bytes that
  // follow it. More than 1 MiB of surplus is refused, which bounds the work.
  for (int got; (got = inflater.Read(extra, sizeof extra)) > 0;) {
    adler.Update(extra, static_cast<std::size_t>(got));
    if ((extraBytes += got) > (1 << 20)) invalidData();
  }
  std::uint8_t stored[4];
  if (source.Read(stored, 4) != 4 || big32(stored) != adler.Checksum())
    throw Exception(std::string("Adler32 error"));
}

}  // namespace

void TPNGLoader::LoadFromStream(TBaseStream& stream, const std::string&, TLinearBitmap& bitmap) {
  Reset();
  // The caller's bitmap is emptied at once, so a failed read does not leave the earlier picture in
  // it.
  bitmap.Clear();
  TBufferedStream in(TBufferedStream::kDefaultSize, &stream, 0);
  std::uint8_t signature[8];
  if (in.Available() < 8 || in.Read(signature, 8) != 8 ||
      (std::memcmp(signature, png::kPngSignature, 8) != 0 && std::memcmp(signature, png::kMngSignature, 8) != 0))
    throw Exception(std::string("Invalid PNG header"));

  Header h;
  bool haveHeader = false, idatEnded = false;
  std::vector<std::uint8_t> compressed, data;
  TLinearBitmap image;
  std::unique_ptr<TLinearBitmap> alpha;
  for (;;) {
    const std::int64_t left = in.Available();
    if (left == 0) break;  // the end of the data ends the chunks as IEND does
    // Length, type and CRC take 12 bytes even when a chunk has no data.
    if (left < 12) invalidData();
    std::uint8_t head[8];
    in.Read(head, 8);
    const std::uint32_t length = big32(head);
    const char* type = reinterpret_cast<const char*>(head + 4);
    if (length > 0x7FFFFFFFu || std::int64_t{length} + 4 > in.Available()) invalidData();
    auto is = [&](const char* name) { return std::memcmp(type, name, 4) == 0; };
    const bool handled = is("IHDR") || is("PLTE") || is("IDAT") || is("gAMA") || is("tRNS") || is("IEND");
    if (!handled) {
      // A lower-case first letter marks a chunk that a reader may ignore, so tEXt is skipped. An
      // unknown upper-case one raises, apart from the three MNG chunks named here. Skipped chunks
      // do not have their CRC checked.
      if (!(is("MHDR") || is("MEND") || is("DEFI") || (type[0] & 0x20))) unsupportedData();
      in.CopyTo(nullptr, std::int64_t{length} + 4);
      if (!compressed.empty()) idatEnded = true;
      continue;
    }
    data.resize(length);
    std::uint8_t crcBytes[4];
    in.Read(data.data(), static_cast<int>(length));
    in.Read(crcBytes, 4);
    std::uint32_t crc = crc32Update(0xFFFFFFFFu, head + 4, 4);
    crc = ~crc32Update(crc, data.data(), length);
    if (crc != big32(crcBytes)) throw Exception(std::string("CRC error"));

    // Ends the walk at the first IEND, so an MNG with several pictures yields its first.
    if (is("IEND")) break;
    if (is("IHDR")) {
      if (length != 13 || haveHeader) invalidData();
      h.width = big32(&data[0]);
      h.height = big32(&data[4]);
      h.depth = data[8];
      h.colorType = data[9];
      h.filterMethod = data[11];
      h.interlace = data[12];
      if (!validDepth(h.colorType, h.depth) || data[10] != 0 || h.interlace > 1 ||
          (h.filterMethod != 0 && h.filterMethod != png::kIntrapixelDifferencing))
        invalidData();
      if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFFu || h.height > 0x7FFFFFFFu) invalidData();
      // Checked before the bitmaps are allocated; the 64-bit product cannot overflow, as both
      // sides are below 2^31.
      if (std::int64_t{h.width} * h.height > PixelBudget) throw ELinearBitmap(std::string("Invalid bitmap size"));
      h.channels = h.colorType == 2 ? 3 : h.colorType == 4 ? 2 : h.colorType == 6 ? 4 : 1;
      BitDepth = h.depth;
      const int w = static_cast<int>(h.width), ht = static_cast<int>(h.height);
      if (h.colorType == 2 || h.colorType == 6) {
        image.New(w, ht, pf24bit);
      } else if (h.colorType == 3) {
        image.New(w, ht, pf8bit);
      } else if (h.depth == 16 && h.colorType == 0) {
        image.New(w, ht, pf16bit);
      } else {
        image.New(w, ht, pf8bit);
        // Low-depth gray samples are stored unscaled, so the palette must map them to gray: depth
        // 2 gets a ramp of 4 entries.
        if (h.depth == 8 || h.depth == 16)
          std::memcpy(image.Palette(), GrayPalette().data(), 768);
        else
          MakeGrayRamp(image.Palette(), 1 << h.depth);
      }
      if (KeepAlpha && (h.colorType == 4 || h.colorType == 6)) {
        alpha = std::make_unique<TLinearBitmap>();
        alpha->New(w, ht, pf8bit);
        std::memcpy(alpha->Palette(), GrayPalette().data(), 768);
      }
      haveHeader = true;
      continue;
    }
    if (!haveHeader) invalidData();
    if (is("IDAT")) {
      // The total must fit an int, because decodeImage passes it on as one.
      if (idatEnded || compressed.size() + length > 0x7FFFFFFFu) invalidData();  // IDAT chunks follow each other
      compressed.insert(compressed.end(), data.begin(), data.end());
      continue;
    }
    if (!compressed.empty()) idatEnded = true;
    if (is("PLTE")) {
      if (length % 3 != 0 || length > 768) invalidData();
      std::uint8_t* target = nullptr;
      if (h.colorType == 3) {
        target = image.Palette();
      } else if (KeepAlpha) {
        Palette = std::make_unique<TPaletteBytes>();
        target = Palette->data();
      }
      if (target) {
        // A PLTE with fewer than 256 entries leaves the rest black. Entries are turned from red,
        // green, blue into the bitmap's blue, green, red.
        ZeroMem(target, 768);
        for (std::uint32_t i = 0; i < length / 3; ++i) {
          target[3 * i] = data[3 * i + 2];
          target[3 * i + 1] = data[3 * i + 1];
          target[3 * i + 2] = data[3 * i];
        }
      }
    } else if (is("gAMA")) {
      if (length != 4) invalidData();
      // The file holds gamma times 100000: 45455 becomes 0.45455.
      Gamma = big32(data.data()) / 100000.0;
    } else if (is("tRNS")) {
      if (h.colorType == 0 && length >= 2) {
        TransparentColor = (data[0] << 8) | data[1];
      } else if (h.colorType == 2 && length >= 6 && h.depth == 8) {
        // Each sample takes two bytes, of which the low one counts at depth 8. Red 255, green 128,
        // blue 0 gives 0x0080FF, with red lowest.
        TransparentColor = data[1] | (data[3] << 8) | (data[5] << 16);
      } else if (h.colorType == 3) {
        if (KeepAlpha) {
          AlphaTable = std::make_unique<std::array<std::uint8_t, 256>>();
          // Indexes beyond the end of the chunk are opaque.
          AlphaTable->fill(255);
          std::copy_n(data.begin(), std::min<std::size_t>(length, 256), AlphaTable->begin());
        } else {
          // Without KeepAlpha the first fully transparent index is kept and partial alpha is
          // dropped: 255, 128, 0 gives 2.
          const auto at = std::find(data.begin(), data.begin() + std::min<std::size_t>(length, 256), 0);
          if (at != data.begin() + std::min<std::size_t>(length, 256))
            TransparentColor = static_cast<int>(at - data.begin());
        }
      }
    }
  }
  if (!haveHeader || compressed.empty()) unsupportedData();
  decodeImage(h, compressed, image, alpha.get());
  // decodeImage raises on bad data, so the picture and its alpha are handed over only after it
  // returns.
  bitmap.TakeOver(image);
  AlphaBitmap = std::move(alpha);
}

}  // namespace parvane::pictures

// Writing PNG datastreams: the chunks around one IDAT chunk that holds the
// whole image as one zlib stream, each row filtered by the filter setting.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "pictures/bufferedstream.h"
#include "pictures/checksums.h"
#include "pictures/deflate.h"
#include "pictures/memstream.h"
#include "pictures/pngformat.h"
#include "pictures/pngloader.h"

namespace parvane::pictures {

namespace {

// Writes a bitmap as signature, IHDR, optional gAMA, PLTE and tRNS, one IDAT and IEND.
// SaveToStream picks the route: a lossy pre-pass on a copy, a trial of several filter settings, or
// a single direct write, each ending in writeDatastream. There layoutOf settles the depth and
// colour type, which RowSource follows when it builds file rows and writeImageData when it
// filters, compresses and checksums them. The loader's Gamma, TransparentColor, BitDepth and
// Palette fields shape the output, so values left by a previous load carry over into a save.
// Colour types 0, 2 and 3 are produced, so no alpha channel is written.
void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

void writeBig32(TBaseStream& stream, std::uint32_t v) {
  std::uint8_t bytes[4];
  put32(bytes, v);
  stream.Write(bytes, 4);
}

// Length straight to the stream, type and data through a CRC stream, then
// the CRC.
void writeChunk(TBaseStream& stream, const char* type, const std::uint8_t* data, std::size_t count) {
  writeBig32(stream, static_cast<std::uint32_t>(count));
  TCRC32Stream crc(&stream);
  crc.Write(type, 4);
  // IEND passes a null pointer with a count of 0, so data is not touched then.
  if (count) crc.Write(data, static_cast<int>(count));
  writeBig32(stream, crc.GetCRC());
}

// How the pixels of a bitmap go into the file.
struct ImageLayout {
  int depth = 8;
  int colorType = 0;
  int channels = 1;
  std::uint8_t filterMethod = 0;
};

ImageLayout layoutOf(const TLinearBitmap& bitmap, int bitDepth, bool mng) {
  ImageLayout l;
  switch (bitmap.PixelFormat()) {
    case pf8bit:
      // A packed depth makes a palette image even of a gray bitmap, so gray loaded at 2 bits is
      // saved as colour type 3. Other BitDepth values, such as 0 or 16, mean 8 bits here.
      if (bitDepth == 1 || bitDepth == 2 || bitDepth == 4) {
        l.depth = bitDepth;
        l.colorType = 3;
      } else {
        l.colorType = bitmap.IsGrayScale() ? 0 : 3;
      }
      break;
    case pf16bit: l.depth = 16; break;
    case pf24bit:
      l.colorType = 2;
      l.channels = 3;
      // MNG stores red and blue as differences from green; the method goes into IHDR so that a
      // reader knows to add green back.
      if (mng) l.filterMethod = png::kIntrapixelDifferencing;
      break;
    default: throw ELinearBitmap(std::string("Unsupported pixel format"));
  }
  return l;
}

// The highest palette index that the pixels use.
int highestIndex(const TLinearBitmap& bitmap) {
  std::uint8_t highest = 0;
  const std::uint8_t* map = bitmap.Map();
  for (int i = 0; i < bitmap.Size(); ++i) highest = std::max(highest, map[i]);
  return highest;
}

// Predicts from left, above and upper left by taking the neighbour nearest to a + b - c. With 100,
// 50 and 60, p is 90 and the distances are 10, 40 and 30, so 100 is returned. The order of ties
// must match the reader's unfilter, or rows decode wrongly. The lossy pre-pass uses it on palette
// indexes too.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Filters one row into out (type byte first). prev is the unfiltered row
// above (zero for the first row); bpp the distance to the byte on the left.
void filterRow(int type, const std::uint8_t* raw, const std::uint8_t* prev, int length, int bpp, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(type);
  std::uint8_t* f = out + 1;
  // The first pixel has no left neighbour, so its bytes are handled apart, with left taken as
  // zero.
  const int head = std::min(bpp, length);
  switch (type) {
    case 0: std::memcpy(f, raw, length); break;
    case 1:
      std::memcpy(f, raw, head);
      for (int i = bpp; i < length; ++i) f[i] = static_cast<std::uint8_t>(raw[i] - raw[i - bpp]);
      break;
    case 2:
      for (int i = 0; i < length; ++i) f[i] = static_cast<std::uint8_t>(raw[i] - prev[i]);
      break;
    case 3:
      for (int i = 0; i < head; ++i) f[i] = static_cast<std::uint8_t>(raw[i] - (prev[i] >> 1));
      // Predictions come from the raw bytes, not from those already filtered, because the reader
      // predicts from restored ones.
      for (int i = bpp; i < length; ++i) f[i] = static_cast<std::uint8_t>(raw[i] - ((raw[i - bpp] + prev[i]) >> 1));
      break;
    default:
      // With left and upper left zero, the Paeth predictor is the byte above.
      for (int i = 0; i < head; ++i) f[i] = static_cast<std::uint8_t>(raw[i] - prev[i]);
      for (int i = bpp; i < length; ++i)
        f[i] = static_cast<std::uint8_t>(raw[i] - paeth(raw[i - bpp], prev[i], prev[i - bpp]));
  }
}

// Minimum sum of absolute differences: the bytes read as signed values.
long absoluteSum(const std::uint8_t* f, int length) {
  long sum = 0;
  // A byte of 255 counts as 1 and not 255, since it stands for a difference of -1: bytes 1, 255, 3
  // sum to 5.
  for (int i = 0; i < length; ++i) sum += std::abs(static_cast<int>(static_cast<std::int8_t>(f[i])));
  return sum;
}

// Minus the number of positions from the fifth byte on that equal each of
// the four bytes before them.
long runCost(const std::uint8_t* f, int length) {
  long runs = 0;
  for (int i = 4; i < length; ++i)
    if (f[i] == f[i - 1] && f[i] == f[i - 2] && f[i] == f[i - 3] && f[i] == f[i - 4]) ++runs;
  // Negated so that a lower cost is better, as with absoluteSum. Seven equal bytes score -3.
  return -runs;
}

// Makes the rows of the file from the bitmap's rows.
class RowSource {
 public:
  RowSource(const TLinearBitmap& bitmap, const ImageLayout& layout)
      : bitmap_(bitmap), layout_(layout),
        length_(static_cast<int>((std::int64_t{bitmap.Width()} * layout.channels * layout.depth + 7) / 8)),
        row_(static_cast<std::size_t>(length_)) {}

  int Length() const { return length_; }

  // The result points either into row_, which the next call overwrites, or straight into the
  // bitmap when its bytes already have the file's form. Callers must copy what they want to keep.
  const std::uint8_t* Row(int y) {
    const std::uint8_t* in = bitmap_.ScanLine(y);
    const int width = bitmap_.Width();
    std::uint8_t* out = row_.data();
    if (layout_.depth < 8) {
      // Pixels are merged in with |=, so the previous row's bits have to go first; this also
      // leaves the unused bits of the last byte zero.
      std::fill(row_.begin(), row_.end(), 0);
      const int perByte = 8 / layout_.depth;
      // The first pixel goes to the highest bits: at depth 2, pixel 1 is shifted left by 8 - 2 * 2
      // = 4. An index of 2^depth or more would spill into its neighbour, which writeDatastream
      // rules out beforehand.
      for (int x = 0; x < width; ++x)
        out[x / perByte] |= static_cast<std::uint8_t>(in[x] << (8 - layout_.depth * (x % perByte + 1)));
    } else if (layout_.depth == 16) {
      for (int x = 0; x < width; ++x) {
        out[2 * x] = in[2 * x + 1];
        out[2 * x + 1] = in[2 * x];
      }
    } else if (layout_.channels == 3) {
      const bool differences = layout_.filterMethod == png::kIntrapixelDifferencing;
      for (int x = 0; x < width; ++x, in += 3, out += 3) {
        const std::uint8_t green = in[1];
        // Wraps modulo 256: red 10 under green 20 is stored as 246, and adding 20 gives 10 again.
        out[0] = differences ? static_cast<std::uint8_t>(in[2] - green) : in[2];
        out[1] = green;
        out[2] = differences ? static_cast<std::uint8_t>(in[0] - green) : in[0];
      }
    } else {
      return in;
    }
    return row_.data();
  }

 private:
  const TLinearBitmap& bitmap_;
  const ImageLayout& layout_;
  int length_;
  std::vector<std::uint8_t> row_;
};

void writeImageData(TSeekableStream& stream, const TLinearBitmap& bitmap, const ImageLayout& layout, int filter) {
  // Remembered so that the length field can be filled in later. That field bypasses the CRC
  // stream, since the chunk's CRC covers type and data alone.
  const std::int64_t start = stream.GetPosition();
  writeBig32(stream, 0);  // the length, known at the end
  TCRC32Stream crc(&stream);
  {
    TBufferedStream buffered(0, &crc, TBufferedStream::kDefaultSize);
    buffered.Write("IDAT", 4);
    buffered.Write(png::kZlibHeader, 2);
    RowSource rows(bitmap, layout);
    const int length = rows.Length();
    // Packed pixels are filtered against the byte before, so the distance is never below 1.
    const int bpp = std::max(1, layout.channels * layout.depth / 8);
    std::vector<std::uint8_t> previous(static_cast<std::size_t>(length), 0), current(previous.size());
    std::vector<std::uint8_t> filtered[5];
    for (auto& f : filtered) f.resize(static_cast<std::size_t>(length) + 1);
    TAdler32 adler;
    adler.Init();
    TDeflateStream deflater(&buffered, TDeflateStream::DirectionDeflate);
    for (int y = 0; y < bitmap.Height(); ++y) {
      // Copied because the unfiltered row is needed again as previous for the next one.
      std::memcpy(current.data(), rows.Row(y), current.size());
      int chosen = filter;
      if (filter >= 0) {
        filterRow(filter, current.data(), previous.data(), length, bpp, filtered[filter].data());
      } else {
        long best = 0;
        for (int type = 0; type < 5; ++type) {
          filterRow(type, current.data(), previous.data(), length, bpp, filtered[type].data());
          const long cost = filter == TPNGLoader::FilterMostRuns ? runCost(filtered[type].data() + 1, length)
                                                                  : absoluteSum(filtered[type].data() + 1, length);
          // Type 0 sets the first cost; the strict comparison then leaves a tie to the lower type.
          if (type == 0 || cost < best) {
            best = cost;
            chosen = type;
          }
        }
      }
      deflater.Write(filtered[chosen].data(), length + 1);
      adler.Update(filtered[chosen].data(), static_cast<std::size_t>(length) + 1);
      // previous now holds this unfiltered row, and the old buffer is overwritten on the next
      // turn.
      std::swap(previous, current);
    }
    // The deflate data must be finished before the Adler-32 that follows it. The flush then pushes
    // the buffered bytes through the CRC stream, which the end position and GetCRC below depend
    // on.
    deflater.Close();
    writeBig32(buffered, adler.Checksum());
    buffered.Flush();
  }
  const std::int64_t end = stream.GetPosition();
  stream.Seek(start);
  // The length leaves out its own 4 bytes and the 4 of the type: a distance of 100 is stored as
  // 92.
  writeBig32(stream, static_cast<std::uint32_t>(end - start - 8));
  stream.Seek(end);
  writeBig32(stream, crc.GetCRC());
}

}  // namespace

void TPNGLoader::SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) {
  auto* seekable = dynamic_cast<TSeekableStream*>(&stream);
  if (!seekable) throw EInOutError(std::string("PNG output needs a seekable stream"));
  const bool mng = UpperCase(ext) == "MNG";
  int filter = Filter;
  // 16-bit samples are left out, and so is 24-bit MNG, whose rows hold differences from green
  // while the pre-pass predicts from plain channels.
  if (Lossy > 0 && bitmap.PixelFormat() != pf16bit && !(mng && bitmap.PixelFormat() == pf24bit)) {
    TLinearBitmap copy;
    // The pre-pass changes pixels and may reorder the palette, so it works on a copy and the
    // caller's bitmap stays as it was. Its filter takes the place of the Filter setting.
    copy.Assign(bitmap);
    filter = lossyPrepass(copy);
    writeDatastream(*seekable, copy, filter, mng);
    return;
  }
  if (filter != FilterSmallest) {
    writeDatastream(*seekable, bitmap, filter, mng);
    return;
  }
  // Every setting written in full; the first of the smallest outputs is kept.
  std::unique_ptr<TMemStream> best;
  // Seven settings, -2 to 4, each go to memory, so the target stream receives nothing until a
  // winner is known. Progress runs from 12 to 87.
  for (int setting = FilterMostRuns; setting <= 4; ++setting) {
    auto trial = std::make_unique<TMemStream>();
    writeDatastream(*trial, bitmap, setting, mng);
    if (!best || trial->GetSize() < best->GetSize()) best = std::move(trial);
    if (OnProgress) OnProgress((setting + 3) * 100 / 8);
  }
  best->Seek(0);
  stream.CopyFrom(*best);
}

void TPNGLoader::writeDatastream(TSeekableStream& stream, const TLinearBitmap& bitmap, int filter, bool mng) {
  stream.Write(mng ? png::kMngSignature : png::kPngSignature, 8);
  const ImageLayout layout = layoutOf(bitmap, BitDepth, mng);
  // Unknown settings fall back to the least sum, and so does FilterSmallest, which is not a row
  // filter.
  if (filter < FilterMostRuns || filter > 4) filter = FilterLeastSum;

  // Palette images: every index used must lie inside PLTE, and packed rows
  // can address only 2^depth entries.
  int used = 0;
  if (layout.colorType == 3) {
    // A highest index of 3 gives 4 used entries, which fits depth 2; an index of 4 would be
    // refused.
    used = highestIndex(bitmap) + 1;
    if (layout.depth < 8 && used > (1 << layout.depth))
      throw ELinearBitmap(std::string("Unsupported pixel format"));
  }

  std::uint8_t header[13];
  put32(header, static_cast<std::uint32_t>(bitmap.Width()));
  put32(header + 4, static_cast<std::uint32_t>(bitmap.Height()));
  header[8] = static_cast<std::uint8_t>(layout.depth);
  header[9] = static_cast<std::uint8_t>(layout.colorType);
  header[10] = 0;
  header[11] = layout.filterMethod;
  header[12] = 0;
  writeChunk(stream, "IHDR", header, 13);
  // gAMA goes before PLTE: decoders ignore a gamma that follows the palette.
  if (Gamma != 0) {
    std::uint8_t gamma[4];
    // Rounded, since 0.45455 * 100000 may come out just below 45455 and would be cut to 45454.
    put32(gamma, static_cast<std::uint32_t>(std::lround(Gamma * 100000)));
    writeChunk(stream, "gAMA", gamma, 4);
  }

  // PLTE for palette images and, when a palette is set, for RGB images. A
  // gray image takes none, as the format forbids it there.
  const std::uint8_t* palette = layout.colorType == 3 ? bitmap.Palette()
                                : layout.colorType == 2 && Palette ? Palette->data()
                                                                   : nullptr;
  const bool transparentIndex = layout.colorType == 3 && TransparentColor >= 0 && TransparentColor <= 255;
  if (palette) {
    // Trailing black entries are dropped, but at least one entry stays.
    int count = 1;
    for (int i = 255; i >= 1; --i)
      if (palette[3 * i] || palette[3 * i + 1] || palette[3 * i + 2]) {
        count = i + 1;
        break;
      }
    // Black entries that pixels use, or that the transparent index names, are put back. With the
    // last coloured entry at 9, pixels up to 12 and transparent index 20, the count goes 10, 13,
    // 21; depth 4 then limits it to 16. That limit cannot cut used entries, as they were checked
    // above.
    count = std::max(count, used);
    if (transparentIndex) count = std::max(count, TransparentColor + 1);
    if (layout.depth < 8) count = std::min(count, 1 << layout.depth);
    std::uint8_t entries[768];
    for (int i = 0; i < count; ++i) {
      entries[3 * i] = palette[3 * i + 2];
      entries[3 * i + 1] = palette[3 * i + 1];
      entries[3 * i + 2] = palette[3 * i];
    }
    writeChunk(stream, "PLTE", entries, static_cast<std::size_t>(count) * 3);
  }
  if (TransparentColor != -1) {
    std::uint8_t trns[256];
    std::size_t count = 0;
    if (layout.colorType == 0) {
      // Gray takes one 16-bit sample, high byte first: 300 becomes 1, 44.
      trns[0] = static_cast<std::uint8_t>(TransparentColor >> 8);
      trns[1] = static_cast<std::uint8_t>(TransparentColor);
      count = 2;
    } else if (layout.colorType == 2) {
      const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(TransparentColor),
                                   static_cast<std::uint8_t>(TransparentColor >> 8),
                                   static_cast<std::uint8_t>(TransparentColor >> 16)};
      for (int k = 0; k < 3; ++k) {
        trns[2 * k] = 0;
        trns[2 * k + 1] = rgb[k];
      }
      count = 6;
    } else if (transparentIndex && (layout.depth == 8 || TransparentColor < (1 << layout.depth))) {
      // Entries up to the transparent one are enough, because a reader takes missing ones as
      // opaque. Index 2 gives 255, 255, 0.
      std::fill(trns, trns + TransparentColor, 255);
      trns[TransparentColor] = 0;
      count = static_cast<std::size_t>(TransparentColor) + 1;
    }
    if (count) writeChunk(stream, "tRNS", trns, count);
  }
  writeImageData(stream, bitmap, layout, filter);
  writeChunk(stream, "IEND", nullptr, 0);
}

// The lossy pre-pass moves pixels towards what a PNG filter predicts, so that
// the filtered rows hold more equal bytes; it returns the filter that suits
// the change.
int TPNGLoader::lossyPrepass(TLinearBitmap& bitmap) const {
  const int width = bitmap.Width(), height = bitmap.Height();
  if (bitmap.PixelFormat() == pf8bit && !bitmap.IsGrayScale()) {
    std::uint8_t* palette = bitmap.Palette();
    const int transparent = TransparentColor >= 0 && TransparentColor <= 255 ? TransparentColor : -1;
    // Palette in luminance order; a transparent index keeps its place.
    std::vector<int> order;
    for (int i = 0; i < 256; ++i)
      if (i != transparent) order.push_back(i);
    // Palette entries are blue, green, red, so this weighs 2 * red + 3 * green + blue. Sorting by
    // it puts similar colours at nearby indexes, which suits prediction from index values.
    auto luminance = [&](int i) { return 2 * palette[3 * i + 2] + 3 * palette[3 * i + 1] + palette[3 * i]; };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return luminance(a) < luminance(b); });
    if (transparent >= 0) order.insert(order.begin() + transparent, transparent);
    std::uint8_t renumber[256];
    TPaletteBytes sorted;
    for (int k = 0; k < 256; ++k) {
      // The inverse of order: an entry moved from i to k sends pixels of value i to k, so the
      // picture looks the same after sorting.
      renumber[order[k]] = static_cast<std::uint8_t>(k);
      std::memcpy(&sorted[3 * k], palette + 3 * order[k], 3);
    }
    std::memcpy(palette, sorted.data(), 768);
    std::uint8_t* map = bitmap.Map();
    for (int i = 0; i < bitmap.Size(); ++i) map[i] = renumber[map[i]];
    auto distance = [&](int a, int b) {
      return std::abs(palette[3 * a] - palette[3 * b]) + std::abs(palette[3 * a + 1] - palette[3 * b + 1]) +
             std::abs(palette[3 * a + 2] - palette[3 * b + 2]);
    };
    for (int y = 1; y < height; ++y) {
      std::uint8_t* row = bitmap.ScanLine(y);
      const std::uint8_t* above = bitmap.ScanLine(y - 1);
      // The first row and column lack a neighbour and stay unchanged. Elsewhere row[x - 1] may
      // already have been altered, which is right, since the filter will see the altered value as
      // well.
      for (int x = 1; x < width; ++x) {
        if (row[x] == transparent) continue;
        const int predicted = paeth(row[x - 1], above[x], above[x - 1]);
        // Taking the predicted index makes the filtered byte 0. Transparent pixels are neither
        // altered nor created.
        if (predicted != transparent && distance(row[x], predicted) < Lossy)
          row[x] = static_cast<std::uint8_t>(predicted);
      }
    }
    return 4;
  }
  const int step = bitmap.PixelFormat() == pf8bit ? 1 : 3;
  if (step == 3 && bitmap.PixelFormat() != pf24bit) return Filter;  // pf32bit: refused by the writer
  const int half = (Lossy + 1) / 2;
  auto colorAt = [&](const std::uint8_t* p) {
    // RGB is put together with red lowest, to compare with TransparentColor.
    return step == 1 ? int{p[0]} : p[2] | (p[1] << 8) | (p[0] << 16);
  };
  for (int y = 1; y < height; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    const std::uint8_t* above = bitmap.ScanLine(y - 1);
    for (int x = 1; x < width; ++x) {
      std::uint8_t* pixel = row + x * step;
      if (TransparentColor != -1 && colorAt(pixel) == TransparentColor) continue;
      for (int k = 0; k < step; ++k) {
        const int byte = pixel[k];
        // The same average as filter type 3, so a byte set to it filters to 0.
        const int prediction = (pixel[k - step] + above[x * step + k]) / 2;
        int value = prediction;
        if (std::abs(byte - prediction) > Lossy) {
          // Outside the tolerance, the difference moves to the nearest multiple of Lossy so that
          // filtered values repeat. With Lossy 10 and prediction 100, 133 becomes 130 and 137
          // becomes 140. Lossy must be above 0 here, which SaveToStream checks before the call.
          const int g = ((byte - prediction) & 0xFF) % Lossy;
          value = g < half ? std::max(byte - g, 0) : std::min(byte + Lossy - g, 255);
        }
        // A gray value that would turn transparent is not stored; the pixel keeps its own.
        if (step == 1 && TransparentColor != -1 && value == TransparentColor) continue;
        pixel[k] = static_cast<std::uint8_t>(value);
      }
      // An RGB pixel that has drifted onto the transparent colour is moved off it by flipping the
      // lowest bit of red.
      if (step == 3 && TransparentColor != -1 && colorAt(pixel) == TransparentColor) pixel[2] ^= 1;
    }
  }
  return 3;
}

}  // namespace parvane::pictures

#include "pictures/gifencoders.h"

#include <algorithm>
#include <cstring>

#include "pictures/gifmodel.h"

namespace parvane::pictures {

std::size_t TGIFWriter::Read(void*, std::size_t) { throw Exception(std::string("Invalid stream operation")); }

std::int64_t TGIFWriter::Seek(std::int64_t, classlib::TSeekOrigin) {
  throw Exception(std::string("Invalid stream operation"));
}

std::size_t TGIFWriter::Write(const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  for (std::size_t i = 0; i < count; ++i) PutByte(bytes[i]);
  return count;
}

void TGIFWriter::writeBlock() {
  buffer_[0] = static_cast<uint8_t>(fill_ - 1);
  target_.WriteBuffer(buffer_, static_cast<std::size_t>(fill_));
  fill_ = 1;
}

void THashTable::Reset() { std::fill(std::begin(slots_), std::end(slots_), kEmpty); }

bool THashTable::AddKey(uint32_t key, int code) {
  if (LookUpKey(key) >= 0 || LastFree < 0) return false;
  StoreAtLastFree(key, code);
  return true;
}

void TGIFEncoder::ColorNotInTable() { throw GIFException(std::string("Color not in color table")); }

void TGIFEncoder::EncodeFrame(TStream& stream, int codeSize, int colorLimit, const uint8_t* pixels,
                              bool interlaced, int height, int width) {
  CodeSize = std::clamp(codeSize, 2, 8);
  const bool hasPixels = pixels && height > 0 && width > 0;
  const size_t count = hasPixels ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
  // Every pixel is checked before the first byte goes out, so a bad pixel
  // leaves no half-written frame behind. A limit above 2^CodeSize would let
  // pixels pass that the code stream cannot carry.
  ColorLimit = std::min(colorLimit, 1 << CodeSize);
  if (hasPixels && ColorLimit < 256) {
    if (*std::max_element(pixels, pixels + count) >= ColorLimit) ColorNotInTable();
  }
  const uint8_t sizeByte = static_cast<uint8_t>(CodeSize);
  stream.WriteBuffer(&sizeByte, 1);

  StartWidth = CodeWidth = CodeSize + 1;
  CodeCeiling = (1 << CodeWidth) - 1;
  ResetCode = 1 << CodeSize;
  EndCode = ResetCode + 1;
  FirstTableCode = ResetCode + 2;
  bucket_ = 0;
  bucketBits_ = 0;
  JustCleared = false;

  Walk.clear();
  if (hasPixels && !interlaced) {
    Walk.push_back({pixels, pixels + count});
  } else if (hasPixels) {
    // The interlace passes: rows 0, 8, 16 ...; 4, 12 ...; 2, 6 ...; 1, 3 ...
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int row = kStart[pass]; row < height; row += kStep[pass]) {
        const uint8_t* begin = pixels + static_cast<size_t>(row) * static_cast<size_t>(width);
        Walk.push_back({begin, begin + width});
      }
    }
  }

  TGIFWriter writer(stream);
  writer_ = &writer;
  if (hasPixels) EncodePixels();
  PutBits(EndCode);
  if (bucketBits_ > 0) writer.PutByte(static_cast<uint8_t>(bucket_));
  bucket_ = 0;
  bucketBits_ = 0;
  writer.Flush();
  writer_ = nullptr;
  const uint8_t terminator = 0;
  stream.WriteBuffer(&terminator, 1);
}

// LZW: the longest string already in the table is extended pixel by pixel;
// when the extension is new its prefix's code goes out and the extension
// becomes the next table code. The table is emptied (behind a clear code) when
// the next code would pass 4094, or when a hash walk finds no free slot.
void TLZWEncoder::EncodePixels() {
  resetTable();
  emitClear();
  int current = -1;
  // The cache pays where most look-ups hit it (flat areas, line art); where
  // hits and misses alternate (dithered photos, noise) its branch is often
  // mispredicted and costs more than it saves. A stretch of pixels encoded
  // with it decides whether the next ones use it; after a poor stretch the
  // next seven go without, then it is tried again.
  constexpr std::ptrdiff_t kStretch = 4096;
  constexpr int kStretchesWithout = 7;
  int withoutLeft = 0;
  for (const Span& span : Walk) {
    const uint8_t* p = span.begin;
    if (current < 0) current = *p++;
    while (p != span.end) {
      const uint8_t* stop = p + std::min(span.end - p, kStretch);
      if (withoutLeft > 0) {
        encodeStretch<false>(p, stop, current);
        --withoutLeft;
      } else {
        const int hits = encodeStretch<true>(p, stop, current);
        if (hits * 5 < (stop - p) * 3) withoutLeft = kStretchesWithout;
      }
      p = stop;
    }
  }
  putCode(current);
}

// The pixels from p to stop, extending `current`; returns how many look-ups
// the cache answered. Without it the cache still learns every new string,
// so that it is valid when it is used again.
template <bool kUseCache>
int TLZWEncoder::encodeStretch(const uint8_t* p, const uint8_t* stop, int& current) {
  int hits = 0;
  for (; p != stop; ++p) {
    const uint32_t pixel = *p;
    if constexpr (kUseCache) {
      const uint32_t known = lastChild_[current];
      if ((known >> 12) == pixel) {
        current = static_cast<int>(known & 0xFFF);
        ++hits;
        continue;
      }
    }
    const uint32_t key = static_cast<uint32_t>(current) << 8 | pixel;
    const int code = table_.LookUpKey(key);
    if (code >= 0) {
      if constexpr (kUseCache) lastChild_[current] = pixel << 12 | static_cast<uint32_t>(code);
      current = code;
      continue;
    }
    putCode(current);
    if (nextFree_ > 4094 || table_.LastFree < 0) {
      emitClear();
      resetTable();
    } else {
      table_.StoreAtLastFree(key, nextFree_);
      lastChild_[current] = pixel << 12 | static_cast<uint32_t>(nextFree_);
      lastChild_[nextFree_++] = kNoChild;
    }
    current = static_cast<int>(pixel);
  }
  return hits;
}

// Codes from FirstTableCode on get their entry when they are added.
void TLZWEncoder::resetTable() {
  table_.Reset();
  nextFree_ = FirstTableCode;
  std::fill(lastChild_, lastChild_ + FirstTableCode, kNoChild);
}

void TLZWEncoder::putCode(int code) {
  PutBits(code);
  if (JustCleared) {
    CodeWidth = StartWidth;
    CodeCeiling = (1 << CodeWidth) - 1;
    JustCleared = false;
  } else if (nextFree_ > CodeCeiling) {
    ++CodeWidth;
    CodeCeiling = CodeWidth >= 12 ? 4096 : (1 << CodeWidth) - 1;
  }
}

void TLZWEncoder::emitClear() {
  JustCleared = true;
  putCode(ResetCode);
}

namespace {

// The integer square root by Newton's method, starting from a power of two at
// or above the root.
int IntSqrt(int64_t n) {
  if (n < 2) return static_cast<int>(n);
  int64_t x = 1;
  while (x * x < n) x <<= 1;
  for (;;) {
    int64_t y = (x + n / x) / 2;
    if (y >= x) return static_cast<int>(x);
    x = y;
  }
}

}  // namespace

int CodesForRun(int count, int n) {
  int64_t codes = 0;
  const int64_t group = int64_t{n} * (n + 1) / 2;
  if (group > 0) {
    codes += (count / group) * n;
    count = static_cast<int>(count % group);
  }
  if (count > 0) {
    // The least r with r (r + 1) >= 2 count.
    const int64_t twice = 2 * int64_t{count};
    int64_t r = IntSqrt(twice);
    while (r * (r + 1) < twice) ++r;
    while (r > 1 && (r - 1) * r >= twice) --r;
    codes += r;
  }
  return static_cast<int>(std::min<int64_t>(codes, INT32_MAX));
}

// Run-length encoding. After a clear code the decoder's table entries are
// built from the codes it sees: when the first code after the clear is pixel p
// and each following code is the next free table code, the entries are runs of
// 2, 3, 4 ... pixels p. So a long run goes out as p, then FirstTableCode,
// FirstTableCode + 1 ..., and later runs of p can reuse the longest of those
// entries. The encoder never searches: it compares how many codes repeating,
// reusing and starting afresh would each take.
void TRLEEncoder::EncodePixels() {
  widenAtStart_ = ResetCode - 1;
  clearAtStart_ = CodeSize > 3 ? ResetCode - 2 : 9;
  tableCodes_ = 4095 - FirstTableCode;
  emitClear();
  int count = 0;
  for (const Span& span : Walk) {
    for (const uint8_t* p = span.begin; p != span.end; ++p) {
      if (count > 0 && *p == pixel_) {
        ++count;
        continue;
      }
      if (count > 0) emitRun(count);
      pixel_ = *p;
      count = 1;
    }
  }
  if (count > 0) emitRun(count);
}

void TRLEEncoder::emitClear() {
  widenAt_ = widenAtStart_;
  clearAt_ = clearAtStart_;
  codesSinceClear_ = 0;
  longestTableRun_ = 0;
  JustCleared = true;
  PutBits(ResetCode);
  CodeWidth = StartWidth;
}

void TRLEEncoder::emitPlain(int code) {
  JustCleared = false;
  PutBits(code);
  ++codesSinceClear_;
  if (codesSinceClear_ == widenAt_) {
    widenAt_ += 1 << CodeWidth;
    ++CodeWidth;
  }
  if (codesSinceClear_ >= clearAt_) emitClear();
}

void TRLEEncoder::restoreClearAt() {
  clearAt_ = clearAtStart_;
  if (codesSinceClear_ >= clearAt_) emitClear();
}

void TRLEEncoder::emitRun(int count) {
  if (count == 1) {
    emitPlain(pixel_);
  } else if (JustCleared) {
    runAfterReset(count);
  } else if (longestTableRun_ > 1 && tableRunValue_ == pixel_) {
    runFromTable(count);
  } else {
    runResetOrRepeat(count);
  }
}

// Right after a clear code: the pixel, then codes for runs of 2, 3 ... pixels.
// Each code's run is recorded before the code goes out, so that a clear code
// the code itself causes leaves the table empty in our bookkeeping too.
void TRLEEncoder::runAfterReset(int count) {
  clearAt_ = tableCodes_;
  tableRunValue_ = pixel_;
  int step = 1;
  while (count > 0) {
    if (step == 1) {
      longestTableRun_ = 1;
      count -= 1;
      emitPlain(pixel_);
    } else if (count < step) {
      longestTableRun_ += 1;
      const int code = count == 1 ? pixel_ : FirstTableCode - 2 + count;
      count = 0;
      emitPlain(code);
    } else {
      longestTableRun_ = step;
      count -= step;
      emitPlain(FirstTableCode - 2 + step);
    }
    if (JustCleared) {
      // The table filled up within this run: start it again.
      step = 1;
      clearAt_ = tableCodes_;
    } else {
      ++step;
    }
  }
  restoreClearAt();
}

void TRLEEncoder::runFromTable(int count) {
  const int longest = longestTableRun_;
  int n = count / longest;
  int rest = count % longest;
  int extra = rest > 0 ? 1 : 0;
  if (codesSinceClear_ + n + extra > tableCodes_) {
    n = tableCodes_ - codesSinceClear_;
    rest = count - n * longest;
    extra = CodesForRun(rest, tableCodes_) + 1;
  }
  if (CodesForRun(count, tableCodes_) + 1 < n + extra) {
    emitClear();
    runAfterReset(count);
    return;
  }
  clearAt_ = tableCodes_;
  int left = count;
  for (int i = 0; i < n && left > 0; ++i) {
    left -= longest;
    emitPlain(FirstTableCode + longest - 2);
    if (JustCleared) {
      if (left > 0) runAfterReset(left);
      restoreClearAt();
      return;
    }
  }
  if (left > 0) emitPlain(left == 1 ? pixel_ : FirstTableCode - 2 + left);
  restoreClearAt();
}

void TRLEEncoder::runResetOrRepeat(int count) {
  if (CodesForRun(count, tableCodes_) + 1 < count) {
    emitClear();
    runAfterReset(count);
    return;
  }
  for (int i = 0; i < count; ++i) emitPlain(pixel_);
}

}  // namespace parvane::pictures

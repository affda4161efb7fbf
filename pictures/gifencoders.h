#pragma once
// Writing the pixels of one frame as GIF image data: the initial code-size
// byte, the code stream packed into data sub-blocks, and the terminator.
// Two encoders: a true LZW encoder over a hash table, and a run-length encoder
// that only emits codes whose strings a decoder builds by itself.
#include <cstdint>
#include <vector>

#include "platform/classlib/stream.h"

namespace parvane::pictures {

using classlib::TStream;

// Buffers bytes into data sub-blocks of at most 255 bytes. Reading and
// positioning raise "Invalid stream operation". Flush writes the last, shorter
// sub-block; the terminator is the caller's.
class TGIFWriter : public TStream {
 public:
  explicit TGIFWriter(TStream& target) : target_(target) {}

  std::size_t Read(void*, std::size_t) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t, classlib::TSeekOrigin) override;

  void PutByte(uint8_t b) {
    buffer_[fill_++] = b;
    if (fill_ == 256) writeBlock();
  }
  bool HasPending() const { return fill_ > 1; }
  void Flush() {
    if (HasPending()) writeBlock();
  }

 private:
  void writeBlock();

  TStream& target_;
  uint8_t buffer_[256] = {};
  int fill_ = 1;  // position 0 is the length byte
};

// 8009 slots (a prime) of key << 12 | code; a slot whose upper 20 bits are all
// set is empty. Keys are prefix << 8 | pixel. Collisions walk h -> 2h mod 8009
// (slot 0 goes on to 8008). 2 has order 4004 modulo 8009, so a walk stops after
// 4004 probes: past that it would only revisit slots.
class THashTable {
 public:
  static constexpr int kSlots = 8009;
  static constexpr int kMaxProbes = 4004;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr uint64_t kReciprocal = ((uint64_t{1} << 45) + kSlots - 1) / kSlots;

  THashTable() { Reset(); }
  // (key xor (key shr 4)) mod 8009. Keys have 20 bits, so the quotient is one
  // multiplication and shift: the lookups form the encoder's critical path.
  static constexpr int FirstSlot(uint32_t key) {
    const uint32_t x = key ^ (key >> 4);
    const uint32_t q = static_cast<uint32_t>((uint64_t{x} * kReciprocal) >> 45);
    return static_cast<int>(x - q * kSlots);
  }
  void Reset();
  // The code stored for key, or -1. Leaves in LastFree the empty slot at which
  // the walk stopped, or -1 when it met none within kMaxProbes.
  int LookUpKey(uint32_t key) {
    int h = FirstSlot(key);
    for (int probes = 0; probes < kMaxProbes; ++probes) {
      uint32_t slot = slots_[h];
      if ((slot >> 12) == key) return static_cast<int>(slot & 0xFFF);
      if ((slot >> 12) == 0xFFFFF) {
        LastFree = h;
        return -1;
      }
      h = h == 0 ? kSlots - 1 : (2 * h >= kSlots ? 2 * h - kSlots : 2 * h);
    }
    LastFree = -1;
    return -1;
  }
  // Stores key at LastFree (the slot found by the last LookUpKey of it).
  void StoreAtLastFree(uint32_t key, int code) {
    slots_[LastFree] = key << 12 | static_cast<uint32_t>(code & 0xFFF);
  }
  // Walks from the key's first slot to an empty one; false when the walk met
  // none within kMaxProbes.
  bool AddKey(uint32_t key, int code);

  int LastFree = -1;

 private:
  uint32_t slots_[kSlots];
};

class TGIFEncoder {
 public:
  virtual ~TGIFEncoder() = default;
  // Writes the whole image data of one frame. Pixels are Width x Height
  // indexes, row 0 first; an interlaced frame is written in the four passes.
  // A pixel not below colorLimit raises GIFException "Color not in color table";
  // what was written by then stays and the terminator is not written.
  void EncodeFrame(TStream& stream, int codeSize, int colorLimit, const uint8_t* pixels, bool interlaced,
                   int height, int width);

 protected:
  virtual void EncodePixels() = 0;

  void PutBits(int code) {
    // In locals: each byte stored may alias any member, which would
    // otherwise be read again after every byte.
    uint64_t bucket = bucket_ | static_cast<uint64_t>(code) << bucketBits_;
    int bits = bucketBits_ + CodeWidth;
    if (bits >= 8) {
      TGIFWriter& writer = *writer_;
      do {
        writer.PutByte(static_cast<uint8_t>(bucket));
        bucket >>= 8;
        bits -= 8;
      } while (bits >= 8);
    }
    bucket_ = bucket;
    bucketBits_ = bits;
  }
  [[noreturn]] static void ColorNotInTable();

  // The rows in the order they are written; a non-interlaced frame is one row
  // of Width x Height pixels.
  struct Span {
    const uint8_t* begin;
    const uint8_t* end;
  };
  std::vector<Span> Walk;

  int ColorLimit = 0;
  int CodeSize = 2;
  int StartWidth = 3;
  int CodeWidth = 3;
  int CodeCeiling = 7;
  int ResetCode = 4;
  int EndCode = 5;
  int FirstTableCode = 6;
  bool JustCleared = false;

 private:
  TGIFWriter* writer_ = nullptr;
  uint64_t bucket_ = 0;
  int bucketBits_ = 0;
};

class TLZWEncoder : public TGIFEncoder {
 protected:
  void EncodePixels() override;

 private:
  void putCode(int code);
  void emitClear();
  void resetTable();
  template <bool kUseCache>
  int encodeStretch(const uint8_t* p, const uint8_t* stop, int& current);

  int nextFree_ = 0;
  THashTable table_;
  // Per code, the extension last found or added in the table, as
  // pixel << 12 | code, or kNoChild. Flat areas and line art extend the same
  // string by the same pixel again and again; this answers those look-ups
  // without a hash walk. Only entries the table holds are kept here, so the
  // codes written are the table's own.
  static constexpr uint32_t kNoChild = 0xFFFFFFFFu;
  uint32_t lastChild_[4096];
};

class TRLEEncoder : public TGIFEncoder {
 protected:
  void EncodePixels() override;

 private:
  void emitClear();
  void emitPlain(int code);
  void emitRun(int count);
  void runAfterReset(int count);
  void runFromTable(int count);
  void runResetOrRepeat(int count);
  void restoreClearAt();

  int codesSinceClear_ = 0;
  int widenAt_ = 0, widenAtStart_ = 0;
  int clearAt_ = 0, clearAtStart_ = 0;
  int tableCodes_ = 0;
  int longestTableRun_ = 0;
  int tableRunValue_ = 0;
  int pixel_ = 0;  // the value of the run being emitted
};

// The number of codes a run of count pixels needs when each group of codes can
// cover 1 + 2 + ... + n pixels.
int CodesForRun(int count, int n);

}  // namespace parvane::pictures

#pragma once
// Bits packed least significant first, as deflate stores them.
#include <cstdint>
#include <memory>

#include "pictures/streams.h"

namespace parvane::pictures {

class TBitStream : public TFilterStream {
 public:
  explicit TBitStream(TBaseStream* next);
  // Writes the partly filled last byte; errors are lost here, so call Flush
  // first when they matter.
  ~TBitStream() override;

  // Appends the low count bits of value (count at most 32).
  void WriteBits(std::uint32_t value, int count) {
    bits_ |= static_cast<std::uint64_t>(value & lowMask(count)) << bitCount_;
    bitCount_ += count;
    if (bitCount_ >= 32) emitWord();
  }
  // Fills consecutive bytes of buffer with 8 bits each (the last one partly);
  // returns the number of bits read, fewer at the end of the stream below.
  int ReadBits(void* buffer, int count);
  // The next bit, or -1 at the end of the stream below.
  int ReadBit();
  // Writes the partly filled byte (high bits zero), then everything buffered.
  void Flush() override;
  std::int64_t Available() override { return Next->Available() + readCount_ / 8; }

 protected:
  friend class THuffmanTree;
  static constexpr std::uint32_t lowMask(int count) {
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
  }
  // Hands complete bytes to the stream below, keeping the partial byte.
  void PushBytes();
  void FlushBits();
  // Reading: makes at least count bits (up to 25) available; false at the end
  // of the stream below.
  bool NeedBits(int count);
  std::uint32_t TakeBits(int count) {
    const std::uint32_t value = readBits_ & lowMask(count);
    readBits_ >>= count;
    readCount_ -= count;
    return value;
  }
  // Drops the bits up to the next byte boundary.
  void AlignToByte() { TakeBits(readCount_ % 8); }

 private:
  void emitWord();

  std::uint64_t bits_ = 0;
  int bitCount_ = 0;
  static constexpr int kOutSize = 8192;
  std::unique_ptr<std::uint8_t[]> out_;
  int outFill_ = 0;
  std::uint32_t readBits_ = 0;
  int readCount_ = 0;
};

}  // namespace parvane::pictures

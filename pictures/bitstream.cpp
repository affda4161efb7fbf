/*
 * Packs bits into bytes for the stream below and unpacks them from it, lowest bit first. Written
 * bits collect in a 64-bit word, move to a byte buffer and go down when that fills or on a flush.
 * Reading takes single bytes on demand and has its own state, but a flush clears both sides.
 */
#include "pictures/bitstream.h"

#include <cstring>

namespace parvane::pictures {

TBitStream::TBitStream(TBaseStream* next) : TFilterStream(next), out_(new std::uint8_t[kOutSize]) {
  CanRead = next->CanRead;
  CanWrite = next->CanWrite;
}

TBitStream::~TBitStream() {
  try {
    FlushBits();
  } catch (...) {
  }
}

void TBitStream::emitWord() {
  // Either way fewer than 32 bits remain, so the next write of up to 32 fits into the 64-bit word.
  if (outFill_ > kOutSize - 4) {
    PushBytes();  // also moves the complete bytes of the bit buffer
    return;
  }
  const std::uint32_t word = static_cast<std::uint32_t>(bits_);
  for (int i = 0; i < 4; ++i) out_[outFill_++] = static_cast<std::uint8_t>(word >> (8 * i));
  bits_ >>= 32;
  bitCount_ -= 32;
}

void TBitStream::PushBytes() {
  while (bitCount_ >= 8 && outFill_ < kOutSize) {
    out_[outFill_++] = static_cast<std::uint8_t>(bits_);
    bits_ >>= 8;
    bitCount_ -= 8;
  }
  if (outFill_ == 0) return;
  const int fill = outFill_;
  // Reset before the write: if that throws, the destructor does not send the same bytes again.
  outFill_ = 0;
  Next->Write(out_.get(), fill);
  if (bitCount_ >= 8) PushBytes();
}

void TBitStream::FlushBits() {
  // Raising the count is enough, as the bits above it are already zero: 13 becomes 16.
  if (bitCount_ % 8) bitCount_ += 8 - bitCount_ % 8;
  PushBytes();
  bits_ = 0;
  bitCount_ = 0;
  readBits_ = 0;
  readCount_ = 0;
}

void TBitStream::Flush() { FlushBits(); }

bool TBitStream::NeedBits(int count) {
  while (readCount_ < count) {
    std::uint8_t byte;
    // Bits gathered so far stay available on failure; ReadBits returns them as its short last
    // piece.
    if (Next->Read(&byte, 1) != 1) return false;
    readBits_ |= static_cast<std::uint32_t>(byte) << readCount_;
    readCount_ += 8;
  }
  return true;
}

int TBitStream::ReadBit() { return NeedBits(1) ? static_cast<int>(TakeBits(1)) : -1; }

int TBitStream::ReadBits(void* buffer, int count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  int done = 0;
  while (done < count) {
    const int piece = count - done < 8 ? count - done : 8;
    if (!NeedBits(piece)) {
      const int rest = readCount_;
      if (rest > 0) *out = static_cast<std::uint8_t>(TakeBits(rest));
      return done + rest;
    }
    *out++ = static_cast<std::uint8_t>(TakeBits(piece));
    done += piece;
  }
  return done;
}

}  // namespace parvane::pictures

// The inflating side of TDeflateStream: RFC 1951 decoding through the same
// 64 KiB ring. Every malformed input ends in Exception "Error in compressed
// data" before any byte outside the ring or the caller's buffer is touched:
// distances beyond the bytes produced so far, distance codes 30 and 31, length
// codes 286 and 287, repeat codes with nothing to repeat or running past the
// list, over-subscribed and incomplete codes (a single code of one bit is
// allowed, as RFC 1951 sends a lone distance code that way), and the end of
// the data inside a block.
#include <algorithm>
#include <cstring>

#include "pictures/deflate.h"
#include "pictures/deflatetables.h"
#include "pictures/errors.h"

namespace parvane::pictures {

using namespace deflate;

namespace {

constexpr std::uint32_t kRingMask = 0xFFFF;

// A code the decoder may use: complete, or a lone code of one bit. An empty
// distance code is allowed too (a block without matches).
bool usable(const THuffmanTree& tree, int left, bool emptyAllowed) {
  if (left < 0) return false;
  if (left == 0) return true;
  if (tree.CodeCount() == 0) return emptyAllowed;
  return tree.CodeCount() == 1 && tree.LongestCode() == 1;
}

}  // namespace

std::uint32_t TDeflateStream::bitsOrFail(int count) {
  if (!NeedBits(count)) raiseCompressedDataError();
  return TakeBits(count);
}

int TDeflateStream::Read(void* buffer, int count) {
  if (compressing_) throw EInOutError(std::string("Stream not open for read"));
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint8_t* const end = out + std::max(count, 0);
  while (out < end) {
    if (copyLength_ > 0) {
      const int n = std::min<std::ptrdiff_t>(copyLength_, end - out);
      for (int i = 0; i < n; ++i) emit(window_[(outPosition_ - copyDistance_) & kRingMask], out);
      copyLength_ -= n;
      continue;
    }
    if (inflateState_ == 1) {
      if (storedLeft_ == 0) {
        inflateState_ = 0;
        continue;
      }
      const int n = static_cast<int>(std::min<std::ptrdiff_t>(storedLeft_, end - out));
      for (int i = 0; i < n; ++i) emit(static_cast<std::uint8_t>(bitsOrFail(8)), out);
      storedLeft_ -= n;
      continue;
    }
    if (inflateState_ == 2) {
      decodeSymbol(out);
      continue;
    }
    if (finished_) break;
    readBlockHeader();
  }
  const int produced = static_cast<int>(out - static_cast<std::uint8_t*>(buffer));
  if (produced < count && ExactTransfer) throw EInOutError(std::string("Read less than expected"));
  return produced;
}

void TDeflateStream::readBlockHeader() {
  finished_ = bitsOrFail(1) != 0;
  switch (bitsOrFail(2)) {
    case 0: {
      AlignToByte();
      const std::uint32_t length = bitsOrFail(16);
      const std::uint32_t complement = bitsOrFail(16);
      if ((length ^ 0xFFFF) != complement) raiseCompressedDataError();
      storedLeft_ = length;
      inflateState_ = 1;
      break;
    }
    case 1:
      useFixedTrees();
      inflateState_ = 2;
      break;
    case 2:
      readDynamicTrees();
      inflateState_ = 2;
      break;
    default:
      raiseCompressedDataError();
  }
}

void TDeflateStream::useFixedTrees() {
  std::uint8_t lengths[288];
  std::fill(lengths, lengths + 144, 8);
  std::fill(lengths + 144, lengths + 256, 9);
  std::fill(lengths + 256, lengths + 280, 7);
  std::fill(lengths + 280, lengths + 288, 8);
  literalTree_.BuildFromLengths(lengths, 15);
  std::fill(lengths, lengths + 32, 5);
  distanceTree_.BuildFromLengths(lengths, 15);
}

void TDeflateStream::readDynamicTrees() {
  const int hlit = static_cast<int>(bitsOrFail(5)) + 257;
  const int hdist = static_cast<int>(bitsOrFail(5)) + 1;
  const int hclen = static_cast<int>(bitsOrFail(4)) + 4;
  if (hlit > 286 || hdist > 30) raiseCompressedDataError();

  std::uint8_t codeLengthLengths[19] = {};
  for (int i = 0; i < hclen; ++i) codeLengthLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(bitsOrFail(3));
  THuffmanTree codeLengthTree;
  codeLengthTree.SetSymbolCount(19);
  if (codeLengthTree.BuildFromLengths(codeLengthLengths, 7) != 0) raiseCompressedDataError();

  std::uint8_t lengths[286 + 30] = {};
  const int total = hlit + hdist;
  for (int i = 0; i < total;) {
    const int symbol = codeLengthTree.DecodeSymbol(*this);
    if (symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    int repeat = 0;
    std::uint8_t value = 0;
    if (symbol == 16) {
      if (i == 0) raiseCompressedDataError();
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(bitsOrFail(2));
    } else if (symbol == 17) {
      repeat = 3 + static_cast<int>(bitsOrFail(3));
    } else {
      repeat = 11 + static_cast<int>(bitsOrFail(7));
    }
    if (i + repeat > total) raiseCompressedDataError();
    std::fill(lengths + i, lengths + i + repeat, value);
    i += repeat;
  }
  if (lengths[256] == 0) raiseCompressedDataError();

  std::uint8_t literalLengths[288] = {};
  std::uint8_t distanceLengths[32] = {};
  std::memcpy(literalLengths, lengths, hlit);
  std::memcpy(distanceLengths, lengths + hlit, hdist);
  if (!usable(literalTree_, literalTree_.BuildFromLengths(literalLengths, 15), false))
    raiseCompressedDataError();
  if (!usable(distanceTree_, distanceTree_.BuildFromLengths(distanceLengths, 15), true))
    raiseCompressedDataError();
}

void TDeflateStream::decodeSymbol(std::uint8_t*& out) {
  const int symbol = literalTree_.DecodeSymbol(*this);
  if (symbol < 256) {
    emit(static_cast<std::uint8_t>(symbol), out);
    return;
  }
  if (symbol == 256) {
    inflateState_ = 0;
    return;
  }
  if (symbol > 285) raiseCompressedDataError();
  const int lc = symbol - 257;
  const int length = kLengthBase[lc] + static_cast<int>(bitsOrFail(kLengthExtra[lc]));
  const int dc = distanceTree_.DecodeSymbol(*this);
  if (dc >= 30) raiseCompressedDataError();
  const int distance = kDistanceBase[dc] + static_cast<int>(bitsOrFail(kDistanceExtra[dc]));
  if (static_cast<std::uint32_t>(distance) > produced_) raiseCompressedDataError();
  copyLength_ = length;
  copyDistance_ = distance;
}

}  // namespace parvane::pictures

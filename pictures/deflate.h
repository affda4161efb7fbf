#pragma once
// The deflate (RFC 1951) compressor and inflater of the picture library.
//
// Compressing: bytes written in any pieces give the same output. Matches are
// found greedily in the pair-indexed match table (matchtable.h); in the
// default mode the symbols of a block are buffered so that its Huffman codes
// fit the block. Close (or the destructor) writes the final block.
//
// Inflating: Read produces the decompressed bytes; corrupt data raises
// Exception "Error in compressed data".
#include <cstdint>
#include <memory>
#include <vector>

#include "pictures/bitstream.h"
#include "pictures/huffman.h"
#include "pictures/matchtable.h"

namespace parvane::pictures {

class THuffmanBitStream : public TBitStream {
 public:
  using TBitStream::TBitStream;
};

class TDeflateStream : public THuffmanBitStream {
 public:
  enum : int { DirectionAuto = -1, DirectionInflate = 0, DirectionDeflate = 1 };
  enum : std::uint8_t { ModeDynamic = 0, ModeFixed = 1, ModeStored = 2 };

  // direction -1: compress when stream can write, else inflate when it can read.
  explicit TDeflateStream(TBaseStream* stream, int direction = DirectionAuto, std::uint8_t mode = ModeDynamic);
  // Calls Close when it has not been called; errors are lost then.
  ~TDeflateStream() override;

  int Write(const void* buffer, int count) override;
  int Read(void* buffer, int count) override;
  std::int64_t Available() override { return TBitStream::Available() + pending_; }
  // Compressing: ends the current block (a later write starts a new one).
  void Flush() override;
  // Compressing: writes the final block and the last partial byte.
  void Close();

  std::uint8_t Mode() const { return mode_; }

 private:
  struct Symbol {
    std::uint16_t value;     // a literal byte, or a match length
    std::uint16_t distance;  // 0 for a literal
  };

  // Compressing.
  void storeInput(const std::uint8_t* bytes, int count);
  int findMatch(int& distance);
  void insertHashes(int count);
  void compressDynamic();
  void compressFixed();
  void writeStored();
  void writeDynamicBlock();
  void recordLiteral();
  void recordMatch(int length, int distance);
  void writeSymbols(const THuffmanCodes& literals, const THuffmanCodes& distances, const Symbol* symbols,
                    std::size_t count);

  // Inflating.
  void readBlockHeader();
  void readDynamicTrees();
  void useFixedTrees();
  void decodeSymbol(std::uint8_t*& out);
  std::uint32_t bitsOrFail(int count);
  void emit(std::uint8_t byte, std::uint8_t*& out) {
    window_[outPosition_++ & 0xFFFF] = byte;
    *out++ = byte;
    if (produced_ < 32768) ++produced_;
  }

  bool compressing_ = false;
  std::uint8_t mode_;
  std::unique_ptr<std::uint8_t[]> window_;
  std::uint32_t position_ = 0;       // ring index of the next byte to compress
  std::uint32_t inputPosition_ = 0;  // ring index of the next input byte
  std::uint32_t pending_ = 0;        // bytes in the ring not yet compressed
  bool finalBlock_ = false;
  bool flushRequested_ = false;
  bool blockOpen_ = false;
  bool finished_ = false;  // a block with BFINAL = 1 has been written or read
  bool closed_ = false;
  std::uint32_t streamPosition_ = 0;
  TMatchTable::Lease matchTable_;
  std::vector<Symbol> symbols_;
  int symbolCount_ = 0;  // entries as the block split counts them (see recordMatch)
  THuffmanCodes literalCodes_, distanceCodes_;

  THuffmanTree literalTree_, distanceTree_;
  int inflateState_ = 0;  // 0 block header, 1 stored bytes, 2 symbols
  std::uint32_t storedLeft_ = 0;
  int copyLength_ = 0, copyDistance_ = 0;
  std::uint32_t outPosition_ = 0;
  std::uint32_t produced_ = 0;  // bytes produced so far, counted up to 32768
};

}  // namespace parvane::pictures

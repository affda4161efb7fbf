#pragma once
// Huffman codes for deflate: the encoder's code sets (lengths chosen from
// symbol frequencies, limited to a maximum length) and the decoder's tables.
#include <cstdint>

namespace parvane::pictures {

class TBitStream;

class THuffmanCodes {
 public:
  static constexpr int kMaxSymbols = 289;

  struct Entry {
    std::uint32_t Code;    // bit-reversed, ready to be written least significant bit first
    std::uint32_t Length;  // 0: the symbol has no code
  };

  void SetSymbolCount(int count) { MaxSymbol = count - 1; }
  // Canonical codes for the given lengths (one per symbol up to MaxSymbol).
  void BuildFromLengths(const std::uint8_t* lengths, int maxLength);
  // Chooses lengths of at most maxLength bits and their canonical codes.
  // The frequency array is consumed.
  void BuildFromFrequencies(std::uint32_t* frequencies, int maxLength);
  // Every symbol gets its own index as code, in bits bits.
  void SetFixedLength(int bits);

  int MaxSymbol = -1;
  Entry Codes[kMaxSymbols] = {};
};

// Decoding table of a canonical code: the number of codes of each length and
// the symbols in code order. Codes are read one bit at a time.
class THuffmanTree {
 public:
  static constexpr int kMaxLength = 15;

  void SetSymbolCount(int count) { symbolCount_ = count; }
  // Returns 0 for a complete code, a positive number for an incomplete one and
  // a negative number for an over-subscribed one (the table is then unusable).
  int BuildFromLengths(const std::uint8_t* lengths, int maxLength);
  // The next symbol; raises "Error in compressed data" for a code the table
  // does not hold or at the end of the data.
  int DecodeSymbol(TBitStream& stream) const;
  // Number of symbols that have a code, and the longest code length.
  int CodeCount() const { return codeCount_; }
  int LongestCode() const { return longest_; }

 private:
  friend class TDeflateStream;
  int symbolCount_ = 0;
  int codeCount_ = 0;
  int longest_ = 0;
  std::uint16_t count_[kMaxLength + 1] = {};
  std::uint16_t symbol_[288] = {};
};

}  // namespace parvane::pictures

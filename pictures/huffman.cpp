#include "pictures/huffman.h"

#include <algorithm>
#include <numeric>

#include "pictures/bitstream.h"
#include "pictures/errors.h"

namespace parvane::pictures {

namespace {
std::uint32_t reverseBits(std::uint32_t code, int length) {
  std::uint32_t out = 0;
  for (int i = 0; i < length; ++i, code >>= 1) out = (out << 1) | (code & 1);
  return out;
}
}  // namespace

void THuffmanCodes::BuildFromLengths(const std::uint8_t* lengths, int maxLength) {
  // RFC 1951 canonical codes: codes of each length are consecutive and rise
  // with the symbol index; shorter codes come first.
  std::uint32_t lengthCount[33] = {};
  for (int s = 0; s <= MaxSymbol; ++s) lengthCount[lengths[s]]++;
  lengthCount[0] = 0;
  std::uint32_t next[33] = {};
  std::uint32_t code = 0;
  for (int len = 1; len <= maxLength; ++len) {
    code = (code + lengthCount[len - 1]) << 1;
    next[len] = code;
  }
  for (int s = 0; s <= MaxSymbol; ++s) {
    const int len = lengths[s];
    Codes[s].Length = len;
    Codes[s].Code = len ? reverseBits(next[len]++, len) : 0;
  }
}

// Code lengths by the procedure of ITU-T T.81 Annex K.2: repeatedly merge the
// two least frequent groups (of equal frequencies the higher symbol index is
// taken first), which gives optimal lengths; then lengths beyond maxLength
// are folded back by the Annex's adjustment, which keeps the code complete.
// The adjusted lengths go to the symbols in the order of their unadjusted
// lengths, so the most frequent symbols keep the shortest codes.
void THuffmanCodes::BuildFromFrequencies(std::uint32_t* frequencies, int maxLength) {
  const int n = MaxSymbol + 1;
  int codeSize[kMaxSymbols] = {};
  int others[kMaxSymbols];
  std::fill(others, others + n, -1);
  // The groups wait in a min-heap keyed by (frequency, -symbol), so the pops
  // give V1 and V2 in the tie order of the merging procedure.
  std::uint64_t heap[kMaxSymbols];
  int heapSize = 0;
  auto key = [](std::uint64_t frequency, int symbol) { return (frequency << 9) | static_cast<std::uint64_t>(511 - symbol); };
  for (int s = 0; s < n; ++s)
    if (frequencies[s]) heap[heapSize++] = key(frequencies[s], s);
  const bool any = heapSize > 0;
  auto greater = [](std::uint64_t a, std::uint64_t b) { return a > b; };
  std::make_heap(heap, heap + heapSize, greater);
  auto pop = [&] {
    std::pop_heap(heap, heap + heapSize, greater);
    return heap[--heapSize];
  };
  while (heapSize > 1) {
    const std::uint64_t first = pop(), second = pop();
    const int v1 = 511 - static_cast<int>(first & 511), v2 = 511 - static_cast<int>(second & 511);
    frequencies[v1] += frequencies[v2];
    frequencies[v2] = 0;
    int s = v1;
    codeSize[s]++;
    while (others[s] >= 0) {
      s = others[s];
      codeSize[s]++;
    }
    others[s] = v2;
    for (s = v2;; s = others[s]) {
      codeSize[s]++;
      if (others[s] < 0) break;
    }
    heap[heapSize++] = key(frequencies[v1], v1);
    std::push_heap(heap, heap + heapSize, greater);
  }
  if (heapSize == 1) {
    const int lone = 511 - static_cast<int>(heap[0] & 511);
    if (codeSize[lone] == 0) codeSize[lone] = 1;
  }
  std::uint8_t lengths[kMaxSymbols] = {};
  if (any) {
    // Sizes from the merging never exceed the symbol count.
    int bits[kMaxSymbols + 1] = {};
    int longest = 0;
    for (int s = 0; s < n; ++s)
      if (codeSize[s]) {
        bits[codeSize[s]]++;
        longest = std::max(longest, codeSize[s]);
      }
    for (int i = longest; i > maxLength; --i) {
      while (bits[i] > 0) {
        int j = i - 2;
        while (bits[j] == 0) --j;
        bits[i] -= 2;
        bits[i - 1] += 1;
        bits[j + 1] += 2;
        bits[j] -= 1;
      }
    }
    int order[kMaxSymbols];
    int used = 0;
    for (int s = 0; s < n; ++s)
      if (codeSize[s]) order[used++] = s;
    std::stable_sort(order, order + used, [&](int a, int b) { return codeSize[a] < codeSize[b]; });
    int k = 0;
    for (int len = 1; len <= maxLength; ++len)
      for (int c = 0; c < bits[len]; ++c) lengths[order[k++]] = static_cast<std::uint8_t>(len);
  }
  BuildFromLengths(lengths, maxLength);
}

void THuffmanCodes::SetFixedLength(int bits) {
  for (int s = 0; s <= MaxSymbol; ++s) Codes[s] = {reverseBits(s, bits), static_cast<std::uint32_t>(bits)};
}

int THuffmanTree::BuildFromLengths(const std::uint8_t* lengths, int maxLength) {
  std::fill(std::begin(count_), std::end(count_), 0);
  codeCount_ = 0;
  longest_ = 0;
  for (int s = 0; s < symbolCount_; ++s) {
    if (lengths[s] > maxLength) return -1;
    count_[lengths[s]]++;
  }
  count_[0] = 0;
  int left = 1;
  for (int len = 1; len <= kMaxLength; ++len) {
    left = (left << 1) - count_[len];
    if (left < 0) return left;
    if (count_[len]) longest_ = len;
  }
  std::uint16_t offset[kMaxLength + 2] = {};
  for (int len = 1; len <= kMaxLength; ++len) offset[len + 1] = offset[len] + count_[len];
  for (int s = 0; s < symbolCount_; ++s)
    if (lengths[s]) symbol_[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
  codeCount_ = offset[kMaxLength + 1];
  return left;
}

}  // namespace parvane::pictures

namespace parvane::pictures {

int THuffmanTree::DecodeSymbol(TBitStream& stream) const {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxLength; ++len) {
    if (!stream.NeedBits(1)) raiseCompressedDataError();
    code |= static_cast<int>(stream.TakeBits(1));
    const int count = count_[len];
    if (code - first < count) return symbol_[index + code - first];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  raiseCompressedDataError();
}

}  // namespace parvane::pictures

#include "pictures/deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "pictures/deflatetables.h"
#include "pictures/errors.h"

namespace parvane::pictures {

using namespace deflate;

namespace {

constexpr std::uint32_t kRing = 65536;
// The ring's first bytes are repeated after its end, so that a match that
// runs over the wrap can be compared with plain (word-wide) reads.
constexpr std::uint32_t kMirror = 272;
constexpr int kMaxMatch = 258;
constexpr std::uint32_t kMaxDistance = 32768;
// The split point of a block: the most entries it may hold before another
// match (four entries) and the end-of-block symbol still fit 65537.
constexpr int kSplitAfter = 65526;

static_assert(std::endian::native == std::endian::little, "the match comparison reads little-endian words");

struct CodeTables {
  std::uint8_t lengthCode[kMaxMatch + 1];  // length -> index into kLengthBase
  std::uint8_t distanceCode[512];          // see distanceCodeOf
  THuffmanCodes fixedLiterals, fixedDistances;

  CodeTables() {
    for (int code = 0; code < 29; ++code) {
      const int last = code == 28 ? kMaxMatch : kLengthBase[code] + (1 << kLengthExtra[code]) - 1;
      for (int len = kLengthBase[code]; len <= last && len <= kMaxMatch; ++len)
        lengthCode[len] = static_cast<std::uint8_t>(code);
    }
    lengthCode[kMaxMatch] = 28;
    for (int code = 0; code < 30; ++code) {
      const int first = kDistanceBase[code], last = first + (1 << kDistanceExtra[code]) - 1;
      for (int d = first; d <= last; ++d) {
        if (d <= 256)
          distanceCode[d - 1] = static_cast<std::uint8_t>(code);
        else
          distanceCode[256 + ((d - 1) >> 7)] = static_cast<std::uint8_t>(code);
      }
    }
    std::uint8_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    fixedLiterals.SetSymbolCount(288);
    fixedLiterals.BuildFromLengths(lengths, 15);
    fixedDistances.SetSymbolCount(32);
    fixedDistances.SetFixedLength(5);
  }

  int distanceCodeOf(int distance) const {
    return distance <= 256 ? distanceCode[distance - 1] : distanceCode[256 + ((distance - 1) >> 7)];
  }
};

const CodeTables& tables() {
  static const CodeTables instance;
  return instance;
}

int commonLength(const std::uint8_t* a, const std::uint8_t* b, int limit) {
  int n = 0;
  while (n + 8 <= limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + std::countr_zero(x ^ y) / 8;
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

TDeflateStream::TDeflateStream(TBaseStream* stream, int direction, std::uint8_t mode)
    : THuffmanBitStream(stream), mode_(mode) {
  if (direction == DirectionAuto) direction = stream->CanWrite ? DirectionDeflate : DirectionInflate;
  if (direction == DirectionDeflate && stream->CanWrite)
    compressing_ = true;
  else if (direction != DirectionInflate || !stream->CanRead)
    throw EStreamCreate(std::string("Stream can neither be written nor read"));
  if (mode_ > ModeStored) throw EStreamCreate(std::string("Invalid compression mode"));
  CanWrite = compressing_;
  CanRead = !compressing_;
  window_.reset(new std::uint8_t[kRing + kMirror]());
  literalCodes_.SetSymbolCount(288);
  distanceCodes_.SetSymbolCount(32);
  literalTree_.SetSymbolCount(288);
  distanceTree_.SetSymbolCount(32);
  if (compressing_) {
    matchTable_ = TMatchTable::Acquire();
    symbols_.reserve(65537);
  }
}

TDeflateStream::~TDeflateStream() {
  if (compressing_ && !closed_) {
    try {
      Close();
    } catch (...) {
    }
  }
}

// ---- compressing -----------------------------------------------------------

int TDeflateStream::Write(const void* buffer, int count) {
  if (!compressing_ || closed_) throw EInOutError(std::string("Stream not open for write"));
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  int left = count;
  const std::uint32_t limit = mode_ == ModeStored ? 65535 : 32767;
  while (left > 0 || flushRequested_) {
    const int n = static_cast<int>(
        std::min({static_cast<std::uint32_t>(left), limit - pending_, kRing - inputPosition_}));
    if (n > 0) {
      storeInput(in, n);
      in += n;
      left -= n;
    }
    switch (mode_) {
      case ModeDynamic:
        if (pending_ > kMaxMatch - 1 || flushRequested_) compressDynamic();
        break;
      case ModeFixed:
        if (pending_ > kMaxMatch - 1 || flushRequested_) compressFixed();
        break;
      default:
        if (pending_ == 65535 || flushRequested_) writeStored();
        break;
    }
  }
  return count;
}

void TDeflateStream::storeInput(const std::uint8_t* bytes, int count) {
  std::memcpy(window_.get() + inputPosition_, bytes, count);
  if (inputPosition_ < kMirror) {
    const std::uint32_t mirrored = std::min<std::uint32_t>(count, kMirror - inputPosition_);
    std::memcpy(window_.get() + kRing + inputPosition_, bytes, mirrored);
  }
  inputPosition_ = (inputPosition_ + count) & (kRing - 1);
  pending_ += count;
}

void TDeflateStream::Flush() {
  if (!compressing_) return;
  while (pending_ > 0 || blockOpen_ || finalBlock_) {
    flushRequested_ = true;
    Write(nullptr, 0);
  }
  PushBytes();
}

void TDeflateStream::Close() {
  if (closed_) return;
  if (compressing_) {
    finalBlock_ = true;
    Flush();
    FlushBits();
  }
  closed_ = true;
}

// Greedy search at the current position among the bucket of its first two
// bytes, newest candidate first. A candidate is compared in full only when it
// agrees at the offset of the best length so far; of equal lengths the nearest
// wins. Once the best length cannot grow any more the older candidates cannot
// beat it, so the walk stops there.
int TDeflateStream::findMatch(int& distance) {
  const int maxLength = static_cast<int>(std::min<std::uint32_t>(kMaxMatch, pending_));
  if (maxLength < 3) return 0;
  const std::uint8_t* w = window_.get();
  const std::uint8_t* here = w + position_;
  const TMatchTable::Bucket& bucket = matchTable_->BucketOf(here[0], here[1]);
  const std::uint32_t filled = std::min<std::uint32_t>(bucket.count, TMatchTable::kSlots);
  int best = 2;
  for (std::uint32_t i = 1; i <= filled; ++i) {
    const std::uint32_t stored = bucket.positions[(bucket.count - i) % TMatchTable::kSlots];
    const std::uint32_t dist = streamPosition_ - stored + 1;
    if (dist < 1 || dist > kMaxDistance) break;
    const std::uint8_t* candidate = w + ((position_ - dist) & (kRing - 1));
    if (candidate[best] != here[best]) continue;
    const int length = 2 + commonLength(candidate + 2, here + 2, maxLength - 2);
    if (length > best) {
      best = length;
      distance = static_cast<int>(dist);
      if (best >= maxLength) break;
    }
  }
  return best >= 3 ? best : 0;
}

// Enters the pairs ending at the next count bytes into the match table: the
// pair that starts just before a position is entered only after the search
// there, so the nearest match distance is 2.
void TDeflateStream::insertHashes(int count) {
  const std::uint8_t* w = window_.get();
  for (int k = 0; k < count; ++k) {
    if (streamPosition_ > 0) matchTable_->Add(w[(position_ - 1) & (kRing - 1)], w[position_], streamPosition_);
    position_ = (position_ + 1) & (kRing - 1);
    ++streamPosition_;
  }
  pending_ -= count;
}

void TDeflateStream::recordLiteral() {
  symbols_.push_back({window_[position_], 0});
  symbolCount_ += 1;
  insertHashes(1);
}

// The block split counts every entry that a buffered symbol stands for: a
// literal is one entry, a match four (length symbol, its extra bits, distance
// symbol, its extra bits), the extra-bits entries counted even when they carry
// 0 bits. Where a block ends changes its codes, so this count is part of the
// output format and must stay as it is.
void TDeflateStream::recordMatch(int length, int distance) {
  symbols_.push_back({static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)});
  symbolCount_ += 4;
  insertHashes(length);
}

void TDeflateStream::compressDynamic() {
  if (!blockOpen_) {
    symbols_.clear();
    symbolCount_ = 0;
    blockOpen_ = true;
  }
  while (pending_ > kMaxMatch - 1 || (flushRequested_ && pending_ > 2)) {
    int distance = 0;
    const int length = findMatch(distance);
    if (length)
      recordMatch(length, distance);
    else
      recordLiteral();
    if (symbolCount_ > kSplitAfter) {
      writeDynamicBlock();
      symbols_.clear();
      symbolCount_ = 0;
      blockOpen_ = true;
    }
  }
  if (flushRequested_) {
    while (pending_ > 0) recordLiteral();
    // A block split may already have written the final block; nothing may
    // follow it.
    if (!finished_) writeDynamicBlock();
    symbols_.clear();
    symbolCount_ = 0;
    flushRequested_ = false;
    blockOpen_ = false;
  }
}

void TDeflateStream::writeSymbols(const THuffmanCodes& literals, const THuffmanCodes& distances,
                                  const Symbol* symbols, std::size_t count) {
  const CodeTables& t = tables();
  for (std::size_t i = 0; i < count; ++i) {
    const Symbol s = symbols[i];
    if (s.distance == 0) {
      const auto& e = literals.Codes[s.value];
      WriteBits(e.Code, e.Length);
      continue;
    }
    const int lc = t.lengthCode[s.value];
    const auto& le = literals.Codes[257 + lc];
    WriteBits(le.Code, le.Length);
    WriteBits(s.value - kLengthBase[lc], kLengthExtra[lc]);
    const int dc = t.distanceCodeOf(s.distance);
    const auto& de = distances.Codes[dc];
    WriteBits(de.Code, de.Length);
    WriteBits(s.distance - kDistanceBase[dc], kDistanceExtra[dc]);
  }
}

void TDeflateStream::writeDynamicBlock() {
  const CodeTables& t = tables();
  const bool final = finalBlock_ && pending_ == 0;
  if (final) {
    finalBlock_ = false;
    finished_ = true;
  }
  WriteBits(final ? 1 : 0, 1);
  WriteBits(2, 2);

  std::uint32_t literalFrequency[288] = {};
  std::uint32_t distanceFrequency[32] = {};
  literalFrequency[256] = 1;
  for (const Symbol& s : symbols_) {
    if (s.distance == 0) {
      literalFrequency[s.value]++;
    } else {
      literalFrequency[257 + t.lengthCode[s.value]]++;
      distanceFrequency[t.distanceCodeOf(s.distance)]++;
    }
  }
  literalCodes_.BuildFromFrequencies(literalFrequency, 15);
  distanceCodes_.BuildFromFrequencies(distanceFrequency, 15);
  int hlit = 286, hdist = 30;
  while (hlit > 257 && literalCodes_.Codes[hlit - 1].Length == 0) --hlit;
  while (hdist > 1 && distanceCodes_.Codes[hdist - 1].Length == 0) --hdist;

  // Run-length code of the two length lists sent as one sequence: symbol 16
  // repeats the previous length 3-6 times, 17 and 18 give 3-10 and 11-138
  // zeros; the last one or two of a run go plain.
  std::uint8_t lengths[286 + 30];
  for (int i = 0; i < hlit; ++i) lengths[i] = static_cast<std::uint8_t>(literalCodes_.Codes[i].Length);
  for (int i = 0; i < hdist; ++i) lengths[hlit + i] = static_cast<std::uint8_t>(distanceCodes_.Codes[i].Length);
  struct Op {
    std::uint8_t symbol, extra;
  };
  Op ops[286 + 30];
  int opCount = 0;
  std::uint32_t codeLengthFrequency[19] = {};
  auto push = [&](int symbol, int extra) {
    ops[opCount++] = {static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(extra)};
    codeLengthFrequency[symbol]++;
  };
  const int total = hlit + hdist;
  for (int i = 0; i < total;) {
    const int value = lengths[i];
    int run = 1;
    while (i + run < total && lengths[i + run] == value) ++run;
    i += run;
    int rest = run;
    if (value != 0) {
      push(value, 0);
      --rest;
      while (rest > 2) {
        const int piece = std::min(rest, 6);
        push(16, piece - 3);
        rest -= piece;
      }
    } else {
      while (rest > 10) {
        const int piece = std::min(rest, 138);
        push(18, piece - 11);
        rest -= piece;
      }
      if (rest > 2) {
        push(17, rest - 3);
        rest = 0;
      }
    }
    while (rest-- > 0) push(value, 0);
  }
  THuffmanCodes codeLengthCodes;
  codeLengthCodes.SetSymbolCount(19);
  codeLengthCodes.BuildFromFrequencies(codeLengthFrequency, 7);
  int hclen = 19;
  while (hclen > 4 && codeLengthCodes.Codes[kCodeLengthOrder[hclen - 1]].Length == 0) --hclen;

  WriteBits(hlit - 257, 5);
  WriteBits(hdist - 1, 5);
  WriteBits(hclen - 4, 4);
  for (int i = 0; i < hclen; ++i) WriteBits(codeLengthCodes.Codes[kCodeLengthOrder[i]].Length, 3);
  for (int i = 0; i < opCount; ++i) {
    const auto& e = codeLengthCodes.Codes[ops[i].symbol];
    WriteBits(e.Code, e.Length);
    if (ops[i].symbol == 16) WriteBits(ops[i].extra, 2);
    if (ops[i].symbol == 17) WriteBits(ops[i].extra, 3);
    if (ops[i].symbol == 18) WriteBits(ops[i].extra, 7);
  }
  writeSymbols(literalCodes_, distanceCodes_, symbols_.data(), symbols_.size());
  WriteBits(literalCodes_.Codes[256].Code, literalCodes_.Codes[256].Length);
  blockOpen_ = false;
}

void TDeflateStream::compressFixed() {
  const CodeTables& t = tables();
  if (!blockOpen_) {
    const bool final = finalBlock_;
    finalBlock_ = false;
    if (final) finished_ = true;
    WriteBits(final ? 1 : 0, 1);
    WriteBits(1, 2);
    blockOpen_ = true;
  }
  while (pending_ > kMaxMatch - 1 || (flushRequested_ && pending_ > 2)) {
    int distance = 0;
    const int length = findMatch(distance);
    Symbol s{window_[position_], 0};
    if (length) s = {static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)};
    writeSymbols(t.fixedLiterals, t.fixedDistances, &s, 1);
    insertHashes(length ? length : 1);
  }
  if (flushRequested_) {
    while (pending_ > 0) {
      const Symbol s{window_[position_], 0};
      writeSymbols(t.fixedLiterals, t.fixedDistances, &s, 1);
      insertHashes(1);
    }
    WriteBits(t.fixedLiterals.Codes[256].Code, t.fixedLiterals.Codes[256].Length);
    flushRequested_ = false;
    blockOpen_ = false;
  }
}

void TDeflateStream::writeStored() {
  const bool final = finalBlock_;
  WriteBits(final ? 1 : 0, 1);
  WriteBits(0, 2);
  FlushBits();
  const std::uint32_t length = pending_;
  const std::uint8_t header[4] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>(~length >> 8)};
  Next->Write(header, 4);
  const std::uint32_t first = std::min(length, kRing - position_);
  if (first) Next->Write(window_.get() + position_, static_cast<int>(first));
  if (length > first) Next->Write(window_.get(), static_cast<int>(length - first));
  // Stored blocks never search for matches, so the match table is not fed.
  position_ = (position_ + length) & (kRing - 1);
  streamPosition_ += length;
  pending_ = 0;
  flushRequested_ = false;
  finalBlock_ = false;
  if (final) finished_ = true;
}

}  // namespace parvane::pictures

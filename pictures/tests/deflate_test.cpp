// The compressor is judged by zlib: every stream it writes must inflate with
// zlib to the input and end exactly where zlib's inflater stops. Our inflater
// must read zlib's output and reject corrupt streams cleanly.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pictures/bufferedstream.h"
#include "pictures/checksums.h"
#include "pictures/deflate.h"
#include "pictures/errors.h"
#include "pictures/memstream.h"

namespace parvane::pictures {
namespace {

using Bytes = std::string;

Bytes compress(const Bytes& input, std::size_t piece = 0, std::uint8_t mode = TDeflateStream::ModeDynamic) {
  TMemStream out;
  {
    TDeflateStream deflater(&out, TDeflateStream::DirectionDeflate, mode);
    if (piece == 0) piece = input.size() ? input.size() : 1;
    for (std::size_t at = 0; at < input.size(); at += piece)
      deflater.Write(input.data() + at, static_cast<int>(std::min(piece, input.size() - at)));
    deflater.Close();
  }
  return Bytes(out.View());
}

struct ZlibResult {
  int status;
  Bytes output;
  std::size_t unused;  // input bytes left after the end of the stream
};

ZlibResult zlibInflateRaw(const Bytes& compressed) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  Bytes output;
  int status;
  char piece[65536];
  do {
    z.next_out = reinterpret_cast<Bytef*>(piece);
    z.avail_out = sizeof piece;
    status = inflate(&z, Z_NO_FLUSH);
    output.append(piece, sizeof piece - z.avail_out);
  } while (status == Z_OK);
  ZlibResult result{status, output, z.avail_in};
  inflateEnd(&z);
  return result;
}

Bytes zlibDeflateRaw(const Bytes& input, int level) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, input.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes inflateOurs(const Bytes& compressed, std::size_t piece = 65536) {
  TMemStream in;
  in.Write(compressed.data(), static_cast<int>(compressed.size()));
  in.Seek(0);
  TDeflateStream inflater(&in, TDeflateStream::DirectionInflate);
  inflater.SetExactTransfer(false);
  Bytes output;
  std::vector<char> buffer(piece);
  for (;;) {
    const int got = inflater.Read(buffer.data(), static_cast<int>(piece));
    output.append(buffer.data(), got);
    if (got < static_cast<int>(piece)) break;
  }
  return output;
}

Bytes hex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  Bytes out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

Bytes randomBytes(std::size_t size, unsigned seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng() % alphabet);
  return out;
}

// A sequence in which every ordered pair of byte values occurs once, so the
// compressor finds no match at all: one literal per input byte.
Bytes pairFreeSequence(std::size_t size) {
  // Lexicographically least de Bruijn sequence of order 2 over 256 symbols.
  Bytes out;
  for (int a = 0; a < 256; ++a) {
    out += static_cast<char>(a);
    for (int b = a + 1; b < 256; ++b) {
      out += static_cast<char>(a);
      out += static_cast<char>(b);
    }
  }
  out += static_cast<char>(0);
  out.resize(size);
  return out;
}

// Rows of a synthetic screenshot: flat areas, repeated widgets, some text-like noise.
Bytes screenshotLike(int width, int height) {
  Bytes out;
  std::mt19937 rng(7);
  for (int y = 0; y < height; ++y) {
    out += '\x01';
    for (int x = 0; x < width; ++x) {
      unsigned char v = (y / 20 + x / 50) % 3 == 0 ? 0xF0 : 0x30;
      if ((y % 20) > 5 && (y % 20) < 14 && (x % 9) < 6 && (rng() % 4 == 0)) v = 0;
      out += static_cast<char>(v);
      out += static_cast<char>(v ^ (x & 0x10));
      out += static_cast<char>(v);
    }
  }
  return out;
}

TEST(Deflate, EmptyStreamIsOneFinalDynamicBlock) {
  const Bytes stream = compress("");
  EXPECT_EQ(hex(stream), "05 C0 81 08 00 00 00 00 20 7F EB 03");
  const ZlibResult z = zlibInflateRaw(stream);
  EXPECT_EQ(z.status, Z_STREAM_END);
  EXPECT_EQ(z.output, "");
  EXPECT_EQ(z.unused, 0u);
}


TEST(Deflate, RepeatedByteGivesTwoLiteralsAndTwoMatchesAtDistanceTwo) {
  // Literal 'a' twice, a 258-byte match at distance 2 (symbol 285 without
  // extra bits) and, at the flush, a 40-byte match; then the empty final block.
  TMemStream out;
  {
    TDeflateStream deflater(&out);
    const Bytes input(300, 'a');
    deflater.Write(input.data(), 300);
    deflater.Flush();
    deflater.Close();
  }
  const Bytes stream(out.View());
  EXPECT_EQ(hex(stream),
            "EC C1 81 10 00 00 00 03 21 D6 FC 25 5E 61 00 BB B8 55 "
            "05 C0 81 08 00 00 00 00 20 7F EB 03");
  const ZlibResult z = zlibInflateRaw(stream);
  EXPECT_EQ(z.status, Z_STREAM_END);
  EXPECT_EQ(z.output, Bytes(300, 'a'));
  EXPECT_EQ(z.unused, 0u);
}

// Where blocks end, as zlib sees it: the output size at each end-of-block.
std::vector<std::size_t> zlibBlockEnds(const Bytes& compressed, std::size_t outputSize) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  Bytes output(outputSize + 1, '\0');
  z.next_out = reinterpret_cast<Bytef*>(output.data());
  z.avail_out = static_cast<uInt>(output.size());
  std::vector<std::size_t> ends;
  int status;
  do {
    status = inflate(&z, Z_BLOCK);
    if (z.data_type & 128) ends.push_back(z.total_out);
  } while (status == Z_OK);
  EXPECT_EQ(status, Z_STREAM_END);
  inflateEnd(&z);
  return ends;
}

TEST(Deflate, BlockSplitCountsEveryEntryOfAMatch) {
  // Two literals, then 258-byte matches at distance 2: neither the length nor
  // the distance symbol has extra bits, yet each match counts four entries.
  // The first block ends once the count passes 65526: after 16382 matches
  // (2 + 4 * 16382 = 65530), not after twice as many.
  const Bytes input(5000000, 'a');
  const Bytes stream = compress(input);
  const std::vector<std::size_t> ends = zlibBlockEnds(stream, input.size());
  ASSERT_GE(ends.size(), 2u);
  EXPECT_EQ(ends[0], 2u + 16382u * 258u);
  EXPECT_EQ(ends.back(), input.size());
  // Literals only: one entry each, the split after 65527 of them.
  const Bytes literals = pairFreeSequence(65600);
  const std::vector<std::size_t> literalEnds = zlibBlockEnds(compress(literals), literals.size());
  ASSERT_GE(literalEnds.size(), 2u);
  EXPECT_EQ(literalEnds[0], 65527u);
}

TEST(Huffman, EqualLeastFrequenciesMergeTheHigherSymbolFirst) {
  THuffmanCodes codes;
  codes.SetSymbolCount(8);
  std::uint32_t frequencies[8] = {0, 0, 0, 1, 0, 1, 0, 1};
  codes.BuildFromFrequencies(frequencies, 15);
  EXPECT_EQ(codes.Codes[3].Length, 1u);
  EXPECT_EQ(codes.Codes[5].Length, 2u);
  EXPECT_EQ(codes.Codes[7].Length, 2u);
  EXPECT_EQ(codes.Codes[0].Length, 0u);
  // Canonical codes, stored bit-reversed: 3 -> 0, 5 -> 10, 7 -> 11.
  EXPECT_EQ(codes.Codes[3].Code, 0u);
  EXPECT_EQ(codes.Codes[5].Code, 1u);
  EXPECT_EQ(codes.Codes[7].Code, 3u);
}

// The merging procedure written plainly: scan for the least frequency (ties
// to the higher symbol) twice per merge. The coder's faster version must give
// the same lengths, since they decide the compressed bytes.
std::vector<int> plainMergeSizes(std::vector<std::uint32_t> f) {
  const int n = static_cast<int>(f.size());
  std::vector<int> size(n, 0), others(n, -1);
  for (;;) {
    int v1 = -1, v2 = -1;
    for (int s = 0; s < n; ++s)
      if (f[s] && (v1 < 0 || f[s] <= f[v1])) v1 = s;
    for (int s = 0; s < n; ++s)
      if (s != v1 && f[s] && (v2 < 0 || f[s] <= f[v2])) v2 = s;
    if (v2 < 0) {
      if (v1 >= 0 && size[v1] == 0) size[v1] = 1;
      return size;
    }
    f[v1] += f[v2];
    f[v2] = 0;
    int s = v1;
    for (size[s]++; others[s] >= 0; size[s]++) s = others[s];
    others[s] = v2;
    for (s = v2; s >= 0; s = others[s]) size[s]++;
  }
}

TEST(Huffman, LengthsFollowThePlainMergingProcedure) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    const int n = round % 3 == 0 ? 19 : round % 3 == 1 ? 32 : 288;
    std::vector<std::uint32_t> frequencies(n);
    const std::uint32_t spread = 1 + rng() % (round % 5 == 0 ? 3 : 5000);  // small spreads: many ties
    for (auto& f : frequencies) f = rng() % 4 == 0 ? 0 : 1 + rng() % spread;
    const std::vector<int> sizes = plainMergeSizes(frequencies);
    if (*std::max_element(sizes.begin(), sizes.end()) > 15) continue;  // limited lengths are tested below
    THuffmanCodes codes;
    codes.SetSymbolCount(n);
    codes.BuildFromFrequencies(frequencies.data(), 15);
    for (int s = 0; s < n; ++s) ASSERT_EQ(codes.Codes[s].Length, static_cast<std::uint32_t>(sizes[s])) << round;
  }
}

TEST(Huffman, LengthsAreLimitedAndTheCodeStaysComplete) {
  // Fibonacci frequencies make the unlimited code as deep as the symbol count.
  for (int maxLength : {7, 15}) {
    THuffmanCodes codes;
    codes.SetSymbolCount(30);
    std::uint32_t frequencies[30];
    std::uint32_t a = 1, b = 1;
    for (auto& f : frequencies) {
      f = a;
      a = b;
      b += f;
    }
    codes.BuildFromFrequencies(frequencies, maxLength);
    double kraft = 0;
    std::uint32_t previous = 100;
    for (int s = 0; s < 30; ++s) {
      ASSERT_GE(codes.Codes[s].Length, 1u);
      ASSERT_LE(codes.Codes[s].Length, static_cast<std::uint32_t>(maxLength));
      kraft += 1.0 / (1u << codes.Codes[s].Length);
      EXPECT_LE(codes.Codes[s].Length, previous) << "a more frequent symbol got a longer code";
      previous = codes.Codes[s].Length;
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0) << maxLength;
  }
}

TEST(Deflate, LongCodesAreLimitedInARealStream) {
  // Literal frequencies growing like Fibonacci numbers over 25 byte values,
  // spread so that no three-byte match occurs often enough to hide them.
  Bytes input;
  std::mt19937 rng(3);
  std::uint32_t a = 1, b = 1;
  for (int symbol = 0; symbol < 25; ++symbol) {
    for (std::uint32_t k = 0; k < a && input.size() < 60000; ++k) input += static_cast<char>(symbol * 7);
    const std::uint32_t next = a + b;
    a = b;
    b = next;
  }
  std::shuffle(input.begin(), input.end(), rng);
  const Bytes stream = compress(input);
  const ZlibResult z = zlibInflateRaw(stream);
  EXPECT_EQ(z.status, Z_STREAM_END);
  EXPECT_TRUE(z.output == input);
  EXPECT_EQ(z.unused, 0u);
}

TEST(Checksums, KnownValuesAndAgreementWithZlib) {
  EXPECT_EQ(crc32Of("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32Of("", 0), 0u);
  EXPECT_EQ(crc32Of("IEND", 4), 0xAE426082u);
  TAdler32 adler;
  adler.Init();
  EXPECT_EQ(adler.Checksum(), 1u);
  adler.Update("Wikipedia", 9);
  EXPECT_EQ(adler.Checksum(), 0x11E60398u);
  // Written as a plain little-endian word, GetValue puts B's high byte first.
  const std::uint32_t stored = adler.GetValue();
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&stored)[0], 0x11);
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&stored)[3], 0x98);

  // Lengths around the slice width and the deferred-modulo run; all 0xFF
  // bytes give the largest sums.
  for (std::size_t size : {1u, 7u, 8u, 9u, 5551u, 5552u, 5553u, 100000u}) {
    for (const Bytes& data : {randomBytes(size, static_cast<unsigned>(size)), Bytes(size, '\xFF')}) {
      const auto* p = reinterpret_cast<const Bytef*>(data.data());
      EXPECT_EQ(crc32Of(data.data(), size), crc32(0, p, static_cast<uInt>(size))) << size;
      TAdler32 ours;
      ours.Init();
      ours.Update(data.data(), size / 3);
      ours.Update(data.data() + size / 3, size - size / 3);
      EXPECT_EQ(ours.Checksum(), adler32(1, p, static_cast<uInt>(size))) << size;
    }
  }
}

struct Corpus {
  const char* name;
  Bytes data;
};

std::vector<Corpus> corpus() {
  Bytes text;
  for (int i = 0; i < 3000; ++i) text += "Line " + std::to_string(i * 37 % 1000) + " of the forwarded mail text.\n";
  // 65523 literals and a closing three-byte match: the block split falls on
  // the last symbol of the final flush, so the split block is the final one
  // and nothing may follow it.
  Bytes splitAtEnd = pairFreeSequence(65523);
  splitAtEnd += splitAtEnd.substr(65523 - 1000, 3);
  Bytes farRepeat = randomBytes(40000, 11);
  farRepeat.replace(32768 + 300, 300, farRepeat.substr(300, 300));  // a match at distance exactly 32768
  return {
      {"empty", ""},
      {"one byte", "x"},
      {"two bytes", "xy"},
      {"three equal", "aaa"},
      {"300 a", Bytes(300, 'a')},
      {"random 100k", randomBytes(100000, 1)},
      {"four letters 200k", randomBytes(200000, 2, 4)},
      {"zeros 1M", Bytes(1 << 20, '\0')},
      {"text", text},
      {"screenshot rows", screenshotLike(800, 300)},
      {"pair-free 65527", pairFreeSequence(65527)},
      {"pair-free 65537", pairFreeSequence(65537)},
      {"split on the final symbol", splitAtEnd},
      {"match at 32768", farRepeat},
  };
}

// Every mode, written at once and in pieces: identical output, which zlib and
// our inflater both turn back into the input, ending exactly at the stream's end.
TEST(Deflate, ZlibInflatesEveryStreamToTheInput) {
  for (const Corpus& c : corpus()) {
    for (std::uint8_t mode : {TDeflateStream::ModeDynamic, TDeflateStream::ModeFixed, TDeflateStream::ModeStored}) {
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
      const Bytes whole = compress(c.data, 0, mode);
      for (std::size_t piece : {1u, 7u, 4096u, 65539u}) {
        if (piece == 1 && c.data.size() > 70000) continue;  // byte-wise feeding is slow; 7 covers big inputs
        EXPECT_TRUE(compress(c.data, piece, mode) == whole) << "piece " << piece;
      }
      const ZlibResult z = zlibInflateRaw(whole);
      EXPECT_EQ(z.status, Z_STREAM_END);
      EXPECT_TRUE(z.output == c.data);
      EXPECT_EQ(z.unused, 0u);
      EXPECT_TRUE(inflateOurs(whole) == c.data);
    }
  }
}

// Random inputs built from literals and copies of earlier text (near and up to
// 32 KiB back), written in pieces of random sizes: the same bytes as one
// write, and zlib reads them back to the input, ending exactly at the stream's
// end.
TEST(Deflate, RandomPiecesOfRandomCopiesGiveTheSameStream) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 36; ++round) {
    const std::size_t size = rng() % (round < 30 ? 6000 : 150000);
    const int alphabet = round % 3 == 0 ? 256 : round % 3 == 1 ? 4 : 40;
    Bytes input;
    while (input.size() < size) {
      if (input.size() >= 3 && rng() % 3 == 0) {
        const std::size_t reach = std::min<std::size_t>(input.size(), round % 2 ? 32768 : 300);
        const std::size_t distance = 1 + rng() % reach;
        const std::size_t length = 3 + rng() % (rng() % 4 == 0 ? 600 : 20);
        for (std::size_t k = 0; k < length; ++k) input += input[input.size() - distance];
      } else {
        for (int k = static_cast<int>(rng() % 8); k >= 0; --k) input += static_cast<char>(rng() % alphabet);
      }
    }
    for (std::uint8_t mode : {TDeflateStream::ModeDynamic, TDeflateStream::ModeFixed, TDeflateStream::ModeStored}) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " size " << input.size() << " mode " << int(mode));
      const Bytes whole = compress(input, 0, mode);
      TMemStream out;
      {
        TDeflateStream deflater(&out, TDeflateStream::DirectionDeflate, mode);
        for (std::size_t at = 0; at < input.size();) {
          const std::size_t piece = std::min<std::size_t>(input.size() - at, 1 + rng() % (rng() % 5 == 0 ? 70000 : 700));
          deflater.Write(input.data() + at, static_cast<int>(piece));
          at += piece;
        }
        deflater.Close();
      }
      ASSERT_TRUE(Bytes(out.View()) == whole) << "pieces changed the output";
      const ZlibResult z = zlibInflateRaw(whole + "trailing");
      EXPECT_EQ(z.status, Z_STREAM_END);
      EXPECT_TRUE(z.output == input);
      EXPECT_EQ(z.unused, 8u);
    }
  }
}

TEST(Deflate, CompressesRepetitiveDataWell) {
  EXPECT_LT(compress(Bytes(1 << 20, '\0')).size(), 2000u);
  const Bytes screen = screenshotLike(800, 300);
  EXPECT_LT(compress(screen).size(), zlibDeflateRaw(screen, 6).size() * 13 / 10);
}

TEST(Deflate, WritingToAnInflaterRaises) {
  TMemStream in;
  TDeflateStream inflater(&in, TDeflateStream::DirectionInflate);
  try {
    inflater.Write("x", 1);
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.message(), "Stream not open for write");
  }
}

TEST(Inflate, ReadsZlibStreamsOfEveryLevelInAnyPieces) {
  Bytes input = screenshotLike(300, 200) + randomBytes(50000, 5, 16) + Bytes(70000, 'q');
  for (int level : {0, 1, 6, 9}) {
    const Bytes stream = zlibDeflateRaw(input, level);
    for (std::size_t piece : {1u, 258u, 65536u, 1000000u}) {
      if (piece == 1 && level != 6) continue;
      EXPECT_TRUE(inflateOurs(stream, piece) == input) << "level " << level << " piece " << piece;
    }
  }
  // A fixed-code stream from zlib.
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_FIXED), Z_OK);
  Bytes fixed(deflateBound(&z, input.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = reinterpret_cast<Bytef*>(fixed.data());
  z.avail_out = static_cast<uInt>(fixed.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  fixed.resize(z.total_out);
  deflateEnd(&z);
  EXPECT_TRUE(inflateOurs(fixed) == input);
}

TEST(Inflate, ShortReadRaisesUnderExactTransfer) {
  const Bytes stream = compress("abc");
  TMemStream in;
  in.Write(stream.data(), static_cast<int>(stream.size()));
  in.Seek(0);
  TDeflateStream inflater(&in, TDeflateStream::DirectionInflate);
  char buffer[10];
  EXPECT_THROW(inflater.Read(buffer, 10), EInOutError);
}

// Builds deflate bit strings by hand for the corrupt-stream cases.
class BitString {
 public:
  BitString& bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) push((value >> i) & 1);
    return *this;
  }
  // A Huffman code, most significant bit first.
  BitString& code(std::uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) push((value >> i) & 1);
    return *this;
  }
  BitString& bytes(const Bytes& raw) {
    for (unsigned char c : raw) bits(c, 8);
    return *this;
  }
  Bytes done() const { return out_; }

 private:
  void push(int bit) {
    if (count_ % 8 == 0) out_ += '\0';
    if (bit) out_.back() = static_cast<char>(out_.back() | (1 << (count_ % 8)));
    ++count_;
  }
  Bytes out_;
  int count_ = 0;
};

// Fixed codes: literal/length 0-143 8 bits from 0x30, 256-279 7 bits from 0,
// 280-287 8 bits from 0xC0; distances 5 bits.
BitString fixedBlock() { return BitString().bits(1, 1).bits(1, 2); }
BitString& literal(BitString& b, int byte) { return b.code(0x30 + byte, 8); }

// A dynamic header whose code-length code gives every listed symbol 4 bits
// (16 codes: complete) with the lengths sequence given as code-length symbols.
BitString dynamicHeader(int hlit, int hdist, const std::vector<std::pair<int, int>>& sequence) {
  BitString b;
  b.bits(1, 1).bits(2, 2).bits(hlit - 257, 5).bits(hdist - 1, 5).bits(19 - 4, 4);
  // Code-length symbols 0..15 get 4 bits; 16, 17, 18 get none: then symbols
  // 0..15 have the codes 0..15 in order.
  for (int i = 0; i < 19; ++i) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    b.bits(order[i] < 16 ? 4 : 0, 3);
  }
  for (auto [symbol, times] : sequence)
    for (int k = 0; k < times; ++k) b.code(symbol, 4);
  return b;
}

TEST(Inflate, CorruptStreamsRaiseErrorInCompressedData) {
  const Bytes valid = compress(screenshotLike(100, 50));
  std::vector<std::pair<std::string, Bytes>> cases;
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{5}, valid.size() / 2, valid.size() - 1})
    cases.emplace_back("truncated at " + std::to_string(cut), valid.substr(0, cut));
  cases.emplace_back("block type 3", BitString().bits(1, 1).bits(3, 2).bits(0, 16).done());
  cases.emplace_back("stored length complement",
                     BitString().bits(1, 1).bits(0, 2).bits(0, 5).bits(3, 16).bits(0x1234, 16).bytes("abc").done());
  {
    BitString b = fixedBlock();  // a match at distance 1 before any output
    cases.emplace_back("distance beyond output", b.code(1, 7).code(0, 5).code(0, 7).done());
  }
  {
    BitString b = fixedBlock();
    literal(b, 'a');
    cases.emplace_back("distance code 30", b.code(1, 7).code(30, 5).code(0, 7).done());
  }
  {
    BitString b = fixedBlock();
    literal(b, 'a');
    cases.emplace_back("distance code 31", b.code(1, 7).code(31, 5).code(0, 7).done());
  }
  {
    BitString b = fixedBlock();
    cases.emplace_back("length code 286", b.code(0xC6, 8).code(0, 5).done());
  }
  {
    BitString b = dynamicHeader(257, 1, {});
    // Symbol 16 needs 4-bit codes for 16, which this header lacks: use a
    // header that has them instead.
    BitString r;
    r.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(19 - 4, 4);
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // 16, 17, 18 and 0..12 get 4 bits (16 codes: complete); codes in symbol order.
    for (int i = 0; i < 19; ++i) r.bits(order[i] <= 12 || order[i] >= 16 ? 4 : 0, 3);
    // Symbols in code order: 0..12 -> codes 0..12, 16 -> 13, 17 -> 14, 18 -> 15.
    BitString first = r;
    cases.emplace_back("repeat with nothing to repeat", first.code(13, 4).bits(0, 2).done());
    BitString past = r;
    past.code(15, 4).bits(127, 7);  // 138 zeros
    past.code(15, 4).bits(108, 7);  // 119 zeros: 257 so far, one length left
    cases.emplace_back("repeat past the lists", past.code(14, 4).bits(0, 3).done());
    (void)b;
  }
  // Literal code with two symbols of 2 bits: incomplete.
  cases.emplace_back("incomplete literal code",
                     dynamicHeader(257, 1, {{0, 65}, {2, 1}, {0, 190}, {2, 1}, {1, 1}}).done());
  // Three symbols of 1 bit: over-subscribed.
  cases.emplace_back("over-subscribed literal code",
                     dynamicHeader(257, 1, {{1, 2}, {0, 254}, {1, 1}, {0, 1}}).done());
  cases.emplace_back("no end-of-block code", dynamicHeader(257, 1, {{1, 2}, {0, 255}, {0, 1}}).done());
  cases.emplace_back("too many length codes", BitString().bits(1, 1).bits(2, 2).bits(30, 5).bits(0, 5).done());

  for (const auto& [name, stream] : cases) {
    SCOPED_TRACE(name);
    try {
      inflateOurs(stream);
      ADD_FAILURE() << "no error";
    } catch (const EInOutError&) {
      ADD_FAILURE() << "wrong kind";
    } catch (const Exception& e) {
      EXPECT_EQ(e.message(), "Error in compressed data");
    }
    const ZlibResult z = zlibInflateRaw(stream);
    EXPECT_NE(z.status, Z_STREAM_END) << "zlib accepts it";
  }
}

TEST(Inflate, RandomDataFailsCleanlyOrDecodes) {
  std::mt19937 rng(99);
  for (int i = 0; i < 3000; ++i) {
    Bytes junk = randomBytes(1 + rng() % 300, rng());
    if (i % 3 == 0) junk[0] = static_cast<char>((junk[0] & ~6) | 4);  // force dynamic blocks
    try {
      inflateOurs(junk, 1 + rng() % 1000);
    } catch (const Exception&) {
    }
  }
}

}  // namespace
}  // namespace parvane::pictures

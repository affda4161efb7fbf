#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "pictures/gifencoders.h"
#include "pictures/gifmodel.h"
#include "pictures/tests/giflib_judge.h"
#include "platform/classlib/stream.h"

using namespace parvane::pictures;
using parvane::classlib::TMemoryStream;

namespace {

enum class Kind { LZW, RLE };

std::string encode(Kind kind, const std::vector<uint8_t>& pixels, int width, int height, int bits,
                   bool interlaced = false, int colorLimit = -1) {
  TMemoryStream out;
  TLZWEncoder lzw;
  TRLEEncoder rle;
  TGIFEncoder& encoder = kind == Kind::LZW ? static_cast<TGIFEncoder&>(lzw) : rle;
  encoder.EncodeFrame(out, bits, colorLimit < 0 ? 1 << bits : colorLimit, pixels.data(), interlaced, height, width);
  return std::string(out.View());
}

// A one-frame GIF around image data, with a global table of 2^bits entries.
std::string wrap(const std::string& data, int width, int height, int bits, bool interlaced = false) {
  auto le16 = [](int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  std::string gif = "GIF89a" + le16(width) + le16(height);
  gif.push_back(static_cast<char>(0x80 | (bits - 1)));
  gif += std::string(2, '\0');
  for (int i = 0; i < (1 << bits); ++i) gif += std::string{char(i), char(i), char(i)};
  gif += "," + le16(0) + le16(0) + le16(width) + le16(height);
  gif.push_back(interlaced ? 0x40 : 0);
  return gif + data + ";";
}

// Both judges: giflib and our own reader must give back the pixels.
void expectDecodes(const std::string& data, const std::vector<uint8_t>& pixels, int width, int height, int bits,
                   bool interlaced, const std::string& what) {
  const std::string gif = wrap(data, width, height, bits, interlaced);
  giftest::JudgedGif judged;
  ASSERT_TRUE(giftest::giflibSlurp(gif, judged)) << what;
  ASSERT_EQ(judged.frames.size(), 1u) << what;
  EXPECT_TRUE(judged.frames[0].pixels == pixels) << what << ": giflib reads other pixels";
  TMemoryStream in;
  in.WriteBuffer(gif);
  in.SetPosition(0);
  TGIFImage ours;
  ours.LoadFromStream(in);
  ASSERT_EQ(ours.Frames.size(), 1u) << what;
  EXPECT_TRUE(ours.Frames[0]->Pixels == pixels) << what << ": our reader reads other pixels";
}

std::vector<uint8_t> randomPixels(std::mt19937& rng, size_t n, int bits, int style) {
  std::vector<uint8_t> v(n);
  const uint32_t limit = 1u << bits;
  uint8_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    switch (style) {
      case 0: v[i] = static_cast<uint8_t>(rng() % limit); break;                        // noise
      case 1: if (rng() % 23 == 0) run = static_cast<uint8_t>(rng() % limit); v[i] = run; break;  // runs
      default: v[i] = static_cast<uint8_t>((i / 5 + (i % 97) / 31) % limit); break;     // bands
    }
  }
  return v;
}

}  // namespace

TEST(GifEncoders, LzwDataEqualsGiflibsForTheSamePixels) {
  std::mt19937 rng(11);
  for (int bits = 1; bits <= 8; ++bits) {
    for (int style = 0; style < 3; ++style) {
      const int width = 1 + static_cast<int>(rng() % 300), height = 1 + static_cast<int>(rng() % 200);
      const auto pixels = randomPixels(rng, static_cast<size_t>(width) * height, bits, style);
      const std::string ours = encode(Kind::LZW, pixels, width, height, bits);
      const std::string theirs = giftest::giflibImageData(width, height, pixels, bits);
      EXPECT_TRUE(ours == theirs) << "bits " << bits << " style " << style << " size " << ours.size() << " vs "
                                  << theirs.size();
    }
  }
}

TEST(GifEncoders, BothEncodersDecodeWithGiflibAndOurReader) {
  std::mt19937 rng(5);
  for (Kind kind : {Kind::LZW, Kind::RLE}) {
    for (int bits = 1; bits <= 8; ++bits) {
      for (int style = 0; style < 3; ++style) {
        for (bool interlaced : {false, true}) {
          const int width = 1 + static_cast<int>(rng() % 120), height = 1 + static_cast<int>(rng() % 90);
          const auto pixels = randomPixels(rng, static_cast<size_t>(width) * height, bits, style);
          expectDecodes(encode(kind, pixels, width, height, bits, interlaced), pixels, width, height, bits,
                        interlaced,
                        std::string(kind == Kind::LZW ? "lzw" : "rle") + " bits " + std::to_string(bits) +
                            " style " + std::to_string(style) + (interlaced ? " interlaced" : ""));
        }
      }
    }
  }
}

TEST(GifEncoders, SmallFramesAndInterlaceOrder) {
  // One pixel: code size 2 (never 1), clear, the pixel, end, terminator.
  EXPECT_EQ(encode(Kind::LZW, {1}, 1, 1, 1), std::string("\x02\x02\x4C\x01\x00", 5));
  // Height 3 is written as rows 0, 2, 1; height 10 as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  for (int height : {1, 2, 3, 5, 10}) {
    std::vector<uint8_t> rows(static_cast<size_t>(height) * 4);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i / 4);
    for (Kind kind : {Kind::LZW, Kind::RLE})
      expectDecodes(encode(kind, rows, 4, height, 4, true), rows, 4, height, 4, true,
                    "interlaced height " + std::to_string(height));
  }
}

TEST(GifEncoders, PixelsBeyondTheColourLimitAreRefusedBeforeAnyByte) {
  for (Kind kind : {Kind::LZW, Kind::RLE}) {
    TMemoryStream out;
    TLZWEncoder lzw;
    TRLEEncoder rle;
    TGIFEncoder& encoder = kind == Kind::LZW ? static_cast<TGIFEncoder&>(lzw) : rle;
    const std::vector<uint8_t> pixels{0, 1, 2, 5, 1};
    EXPECT_THROW(encoder.EncodeFrame(out, 3, 5, pixels.data(), false, 1, 5), GIFException);
    EXPECT_EQ(out.Size(), 0);
    // A limit beyond what the code size can carry is cut to 2^CodeSize.
    const std::vector<uint8_t> wide{0, 9};
    EXPECT_THROW(encoder.EncodeFrame(out, 3, 256, wide.data(), false, 1, 2), GIFException);
    EXPECT_EQ(out.Size(), 0);
  }
}

// The slots a walk from slot 1 reaches: the powers of 2 modulo 8009, 8008
// among them; a walk from slot 0 joins them at 8008.
std::vector<bool> OrbitOfSlotOne() {
  std::vector<bool> on(THashTable::kSlots, false);
  for (uint32_t s = 1, i = 0; i < THashTable::kMaxProbes; ++i, s = 2 * s % THashTable::kSlots) on[s] = true;
  on[0] = true;
  return on;
}

// With code size 6, 4029 table entries fit between clear codes, more than the
// 4004 slots of one probe orbit. Pixels chosen so that every new string's key
// starts its walk on that orbit fill it; the walk must stop there, and a clear
// code lets the encoding go on (giflib's encoder, which probes linearly, never
// needs that clear, so its data differs while both decode alike).
TEST(GifEncoders, CrowdedProbeOrbitEncodesAndDecodes) {
  const std::vector<bool> onOrbit = OrbitOfSlotOne();
  auto hash = [](uint32_t key) { return (key ^ (key >> 4)) % THashTable::kSlots; };
  std::mt19937 rng(3);
  std::vector<uint8_t> pixels;
  std::unordered_map<uint32_t, int> table;  // the strings the encoder will have made
  int current = 0, nextFree = 66;
  pixels.push_back(0);
  while (pixels.size() < 64 * 1000) {
    int chosen = -1;
    const int offset = static_cast<int>(rng() % 64);
    for (int i = 0; i < 64 && chosen < 0; ++i) {
      const int p = (offset + i) % 64;
      const uint32_t key = static_cast<uint32_t>(current) << 8 | p;
      if (table.count(key) || onOrbit[hash(key)]) chosen = p;
    }
    if (chosen < 0) chosen = offset;
    pixels.push_back(static_cast<uint8_t>(chosen));
    const uint32_t key = static_cast<uint32_t>(current) << 8 | chosen;
    if (auto it = table.find(key); it != table.end()) {
      current = it->second;
      continue;
    }
    if (nextFree <= 4094) table[key] = nextFree++;
    current = chosen;
  }
  const std::string ours = encode(Kind::LZW, pixels, 64, 1000, 6);
  expectDecodes(ours, pixels, 64, 1000, 6, false, "one orbit crowded");
  EXPECT_NE(ours, giftest::giflibImageData(64, 1000, pixels, 6)) << "the orbit never filled up";

  // The table alone: keys that start on the orbit (or at slot 0) fill exactly
  // its slots and slot 0, then every walk stops.
  THashTable direct;
  int stored = 0;
  for (uint32_t key = 0; key < (1u << 20) - 1; ++key) {
    if (!onOrbit[hash(key)]) continue;
    if (!direct.AddKey(key, stored & 0xFFF)) break;
    ++stored;
  }
  EXPECT_EQ(stored, THashTable::kMaxProbes + 1);

  // The first slot, computed by a multiplication, is the remainder for every 20-bit key.
  for (uint32_t key = 0; key < (1u << 20); ++key)
    ASSERT_EQ(THashTable::FirstSlot(key), static_cast<int>((key ^ (key >> 4)) % THashTable::kSlots)) << key;
}

// A single colour over more pixels than one run-length table covers: the run
// fills the table, a clear code follows and the run goes on.
TEST(GifEncoders, RunFillingTheRunLengthTableEncodesAndDecodes) {
  struct Case {
    int width, height, bits;
    const char* what;
  } cases[] = {
      {3000, 3000, 8, "9 million pixels of one colour"},
      {2000, 2000, 2, "one colour, code size 2"},
      {4000, 700, 4, "one colour, code size 4"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height, 1);
    expectDecodes(encode(Kind::RLE, pixels, c.width, c.height, c.bits), pixels, c.width, c.height, c.bits, false,
                  c.what);
  }
  // Alternating long runs of two colours reuse the table, restart it, and
  // refill it across several clears.
  std::vector<uint8_t> runs;
  std::mt19937 rng(9);
  while (runs.size() < 3000000) runs.insert(runs.end(), 1 + rng() % 200000, static_cast<uint8_t>(rng() % 3));
  runs.resize(3000000);
  expectDecodes(encode(Kind::RLE, runs, 3000, 1000, 2), runs, 3000, 1000, 2, false, "long runs");
}

TEST(GifEncoders, CodesForRun) {
  struct Case {
    int count, n, codes;
  } cases[] = {{1, 10, 1}, {3, 10, 2}, {4, 10, 3}, {6, 10, 3}, {55, 10, 10}, {56, 10, 11}, {110, 10, 20}, {0, 5, 0}};
  for (const Case& c : cases) EXPECT_EQ(CodesForRun(c.count, c.n), c.codes) << c.count << " " << c.n;
}

TEST(GifEncoders, SubBlocksOf255AndTheRest) {
  TMemoryStream out;
  {
    TGIFWriter writer(out);
    std::string data(256, 'x');
    writer.Write(data.data(), data.size());
    writer.Flush();
    EXPECT_THROW(writer.Seek(0, parvane::classlib::soBeginning), parvane::classlib::Exception);
  }
  const std::string bytes(out.View());
  ASSERT_EQ(bytes.size(), 258u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 255);
  EXPECT_EQ(static_cast<uint8_t>(bytes[256]), 1);
}

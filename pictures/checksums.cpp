#include "pictures/checksums.h"

#include <array>
#include <bit>
#include <cstring>

namespace parvane::pictures {

namespace {

// Slice-by-8: eight tables let the loop fold eight input bytes per step; table
// k gives the effect of a byte followed by k zero bytes. The result is the
// plain byte-wise CRC.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables makeTables() {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr CrcTables kCrc = makeTables();

}  // namespace

std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (count >= 8) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
      SwapDWord(lo);
      SwapDWord(hi);
    }
    lo ^= crc;
    crc = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^ kCrc[4][lo >> 24] ^
          kCrc[3][hi & 0xFF] ^ kCrc[2][(hi >> 8) & 0xFF] ^ kCrc[1][(hi >> 16) & 0xFF] ^ kCrc[0][hi >> 24];
    p += 8;
    count -= 8;
  }
  while (count--) crc = kCrc[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

TCRC32Stream::TCRC32Stream(TBaseStream* stream) : TFilterStream(stream) {
  CanRead = stream->CanRead;
  CanWrite = stream->CanWrite;
}

int TCRC32Stream::Write(const void* buffer, int count) {
  UpdateCRC(buffer, count);
  return Next->Write(buffer, count);
}

int TCRC32Stream::Read(void* buffer, int count) {
  const int got = Next->Read(buffer, count);
  if (got > 0) UpdateCRC(buffer, got);
  return got;
}

void TAdler32::Update(const void* buffer, std::size_t count) {
  // The sums are reduced only every 5552 bytes: the most that cannot overflow
  // 32 bits, which gives the same values as reducing after every byte.
  constexpr std::uint32_t kBase = 65521;
  constexpr std::size_t kMaxRun = 5552;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  while (count > 0) {
    std::size_t run = count < kMaxRun ? count : kMaxRun;
    count -= run;
    while (run--) {
      a_ += *p++;
      b_ += a_;
    }
    a_ %= kBase;
    b_ %= kBase;
  }
}

}  // namespace parvane::pictures

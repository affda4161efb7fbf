#pragma once
// CRC-32 (reflected polynomial 0xEDB88320, as PNG chunks carry it) and the
// Adler-32 of zlib streams.
#include <cstddef>
#include <cstdint>

#include "pictures/memutils.h"
#include "pictures/streams.h"

namespace parvane::pictures {

// Advances a running CRC register (start 0xFFFFFFFF, complement at the end).
std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t count);
// The finished CRC-32 of a whole buffer.
inline std::uint32_t crc32Of(const void* data, std::size_t count) {
  return ~crc32Update(0xFFFFFFFFu, data, count);
}

// Passes bytes through in either direction and keeps their CRC-32.
class TCRC32Stream : public TFilterStream {
 public:
  explicit TCRC32Stream(TBaseStream* stream);

  int Write(const void* buffer, int count) override;
  int Read(void* buffer, int count) override;
  // Deliberately does not reach the stream below.
  void Flush() override {}

  void UpdateCRC(const void* buffer, int count) { crc_ = crc32Update(crc_, buffer, count); }
  void ResetCRC() { crc_ = 0xFFFFFFFFu; }
  std::uint32_t GetCRC() const { return ~crc_; }

 private:
  std::uint32_t crc_ = 0xFFFFFFFFu;
};

class TAdler32 {
 public:
  void Init() { a_ = 1, b_ = 0; }
  void Update(const void* buffer, std::size_t count);
  void UpdateByte(std::uint8_t value) { Update(&value, 1); }
  // The checksum (B << 16) | A.
  std::uint32_t Checksum() const { return (b_ << 16) | a_; }
  // The checksum with its byte order reversed, so that a plain little-endian
  // 32-bit write stores it high byte first.
  std::uint32_t GetValue() const { return SwappedDWord(Checksum()); }

 private:
  std::uint32_t a_ = 1, b_ = 0;
};

}  // namespace parvane::pictures

#pragma once
// Fixed bytes of PNG and MNG datastreams.
#include <cstdint>

namespace parvane::pictures::png {

inline constexpr std::uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::uint8_t kMngSignature[8] = {0x8A, 0x4D, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Deflate with a 32 KiB window at the maximum-compression level.
inline constexpr std::uint8_t kZlibHeader[2] = {0x78, 0xDA};
// The MNG filter method in which red and blue are stored less green.
inline constexpr std::uint8_t kIntrapixelDifferencing = 64;

}  // namespace parvane::pictures::png

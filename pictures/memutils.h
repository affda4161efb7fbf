#pragma once
// The picture library's small memory and number routines. Freeing memory and
// nulling its pointer, swapping two integers and clamping a value are the
// standard library's unique_ptr::reset, std::swap and std::clamp.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace parvane::pictures {

// n rounded up to a multiple of 4 (row lengths of device-independent bitmaps).
template <typename Int>
constexpr Int RoundUp4(Int n) {
  return (n + 3) & ~Int{3};
}

// The 32-bit value with its byte order reversed, and the same in place.
constexpr std::uint32_t SwappedDWord(std::uint32_t value) { return __builtin_bswap32(value); }
inline void SwapDWord(std::uint32_t& value) { value = SwappedDWord(value); }

// Sets count bytes to zero.
inline void ZeroMem(void* buffer, std::size_t count) { std::memset(buffer, 0, count); }

}  // namespace parvane::pictures

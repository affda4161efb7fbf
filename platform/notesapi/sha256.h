#pragma once
// SHA-256 (FIPS 180-4), for the password hash of the ID file.
#include <array>
#include <cstdint>
#include <string_view>

namespace parvane::notesapi {

std::array<std::uint8_t, 32> sha256(std::string_view data);

}  // namespace parvane::notesapi

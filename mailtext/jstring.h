#pragma once
// Trims of CP932 text that keep double-byte characters whole and count the
// full-width space (81 40) as a blank, like every code 0..32 and 127. The text
// ends at its first NUL.
#include <string>
#include <string_view>

namespace parvane::mailtext {

std::string jTrim(std::string_view text);
std::string jTrimLeft(std::string_view text);
std::string jTrimRight(std::string_view text);

}  // namespace parvane::mailtext

#pragma once
// Base64 (the standard alphabet, with padding, no line breaks) for the AUTH
// LOGIN exchange. The network layer stands below the mail-text library, so it
// keeps this small encoder of its own.
#include <string>
#include <string_view>

namespace parvane::net {

std::string Base64Encode(std::string_view bytes);

}  // namespace parvane::net

#pragma once
// The class library's number conversions as the interpreter applies them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parvane::script {

// 64-bit integer parsing: an optional sign, then decimal digits or "$" and
// hexadecimal digits. nullopt for anything else or a value beyond 64 bits.
std::optional<std::int64_t> parseInt64(std::string_view text);

// Floating-point parsing with "." as the decimal separator and an optional
// exponent. nullopt for anything else.
std::optional<double> parseFloat(std::string_view text);

// The general floating-point text: up to 15 significant digits, an exponent
// only when needed.
std::string floatToStr(double value);

}  // namespace parvane::script

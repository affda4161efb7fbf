/*
 * Converts number text to values and back without throwing. The parsers accept a text only as a
 * whole, so an empty one, a surrounding blank or a trailing character gives nullopt.
 */
#include "script/numbers.h"

#include <cerrno>
#include <cstdlib>

namespace parvane::script {

std::optional<std::int64_t> parseInt64(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i >= text.size()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const std::uint64_t base = hex ? 16 : 10;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    std::uint64_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint64_t>(c - '0');
    else if (hex && c >= 'A' && c <= 'F') digit = static_cast<std::uint64_t>(c - 'A' + 10);
    else if (hex && c >= 'a' && c <= 'f') digit = static_cast<std::uint64_t>(c - 'a' + 10);
    else return std::nullopt;
    // Tests before multiplying, because the unsigned product would wrap unnoticed.
    if (magnitude > (UINT64_MAX - digit) / base) return std::nullopt;
    magnitude = magnitude * base + digit;
  }
  if (!hex) {
    // Decimal text must fit the signed range, where the negative side reaches one further.
    // Hexadecimal text may use all 64 bits, so $FFFFFFFFFFFFFFFF is -1.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (magnitude > limit) return std::nullopt;
  }
  const std::int64_t value = static_cast<std::int64_t>(magnitude);
  // Negated as unsigned, since 2^63 has no positive signed counterpart.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : value;
}

std::optional<double> parseFloat(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // strtod needs a terminated string. The syntax is checked beforehand because strtod would also
  // take "inf", "nan" and leading blanks.
  const std::string copy(text);
  errno = 0;
  const double value = std::strtod(copy.c_str(), nullptr);
  // ERANGE is reported for underflow too. Only overflow is refused; 1E-400 yields a value at or
  // near 0.
  if (errno == ERANGE && (value > 1 || value < -1)) return std::nullopt;
  return value;
}

std::string floatToStr(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  return buffer;
}

}  // namespace parvane::script

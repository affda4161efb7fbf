#include "platform/classlib/decimal.h"

#include <cstdio>
#include <cmath>
#include <cstdlib>

namespace parvane::classlib::detail {

// 41 significant digits settle every rounding to 40 places or fewer except
// when they read as an exact tie ("5" and zeros); only then is the exact
// expansion (at most 767 significant digits for a double) written out.
constexpr int kPrefixDigits = 41;
constexpr int kExactDigits = 780;

DecimalDigits DecimalDigits::expand(double value, int significant) {
  DecimalDigits d;
  d.negative = std::signbit(value);
  if (value == 0) return d;
  std::string buffer(static_cast<std::size_t>(significant) + 16, '\0');
  // "d.ddd...e[+-]x"
  const int length = std::snprintf(buffer.data(), buffer.size(), "%.*e", significant - 1, std::fabs(value));
  buffer.resize(static_cast<std::size_t>(length));
  const std::size_t e = buffer.find('e');
  d.digits.push_back(buffer[0]);
  d.digits.append(buffer, 2, e - 2);
  d.exponent = std::atoi(buffer.c_str() + e + 1) + 1;
  d.trimZeros();
  return d;
}

DecimalDigits DecimalDigits::fromDouble(double value) {
  DecimalDigits d = expand(value, kPrefixDigits);
  // Trailing zeros were trimmed, so the length alone cannot tell an exact prefix.
  d.approximate_ = !d.isZero();
  d.source_ = value;
  return d;
}

DecimalDigits DecimalDigits::fromInt64(std::int64_t value) { return fromScaled(value, 0); }

DecimalDigits DecimalDigits::fromScaled(std::int64_t value, int scale) {
  DecimalDigits d;
  d.negative = value < 0;
  // The magnitude of INT64_MIN does not fit an int64.
  std::uint64_t magnitude = d.negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (magnitude == 0) return d;
  d.digits = std::to_string(magnitude);
  d.exponent = static_cast<int>(d.digits.size()) - scale;
  d.trimZeros();
  return d;
}

void DecimalDigits::roundToSignificant(int count) { roundToLength(count); }

void DecimalDigits::roundToDecimals(int decimals) { roundToLength(exponent + decimals); }

void DecimalDigits::roundToLength(int length) {
  if (digits.empty() || length >= static_cast<int>(digits.size())) return;
  if (length < 0) {
    digits.clear();
    return;
  }
  const char next = digits[static_cast<std::size_t>(length)];
  const bool tie = next == '5' && digits.find_first_not_of('0', static_cast<std::size_t>(length) + 1) == std::string::npos;
  if (tie && approximate_) {
    *this = expand(source_, kExactDigits);
    roundToLength(length);
    return;
  }
  const bool up = next >= '5';
  digits.resize(static_cast<std::size_t>(length));
  if (up) {
    int i = length - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++digits[static_cast<std::size_t>(i)];
    } else {
      digits.insert(digits.begin(), '1');
      ++exponent;
    }
  }
  trimZeros();
}

void DecimalDigits::trimZeros() {
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) exponent = 0;
}

}  // namespace parvane::classlib::detail

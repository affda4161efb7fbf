#include "platform/classlib/decimal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace parvane::classlib::detail {

// A double is first written with 17 significant digits, which settle every
// rounding to 15 or 16 digits. A correctly rounded prefix of n digits decides a
// rounding to fewer than n - 1 digits unless it reads as an exact tie ("5" and
// zeros); then, or when more digits are asked for, the expansion is written
// again with as many digits as needed, up to the exact one (at most 767
// significant digits for a double).
constexpr int kFirstDigits = 17;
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
  DecimalDigits d = expand(value, kFirstDigits);
  if (!d.isZero()) d.setSource(value, kFirstDigits);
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

void DecimalDigits::roundToSignificant(int count) {
  ensureDigits(count);
  roundToLength(count);
}

void DecimalDigits::roundToDecimals(int decimals) {
  ensureDigits(exponent + decimals);
  // A longer expansion may have a smaller exponent (the short one had carried).
  roundToLength(exponent + decimals);
}

void DecimalDigits::ensureDigits(int count) {
  if (precision_ != 0 && precision_ < kExactDigits && count + 1 >= precision_) {
    reexpand(std::min(count + 2, kExactDigits));
  }
}

void DecimalDigits::reexpand(int precision) {
  const double source = source_;
  *this = expand(source, precision);
  setSource(source, precision);
}

void DecimalDigits::roundToLength(int length) {
  if (digits.empty() || length >= static_cast<int>(digits.size())) return;
  if (length < 0) {
    digits.clear();
    exponent = 0;
    return;
  }
  const bool tie = digits[static_cast<std::size_t>(length)] == '5' &&
                   digits.find_first_not_of('0', static_cast<std::size_t>(length) + 1) == std::string::npos;
  if (tie && precision_ != 0 && precision_ < kExactDigits) {
    // Only the exact expansion tells a tie from a value a little below it.
    reexpand(kExactDigits);
    if (length >= static_cast<int>(digits.size())) return;
  }
  const bool up = digits[static_cast<std::size_t>(length)] >= '5';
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

void DecimalDigits::setSource(double value, int precision) {
  source_ = value;
  precision_ = precision;
}

void DecimalDigits::trimZeros() {
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) exponent = 0;
}

}  // namespace parvane::classlib::detail

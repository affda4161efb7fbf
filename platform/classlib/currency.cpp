/*
 * Does checked arithmetic on amounts stored as a count of ten-thousandths. Results outside the
 * int64 range raise EOverflow instead of wrapping, and the conversions from double and int64 scale
 * by kScale under the same rule.
 */
#include "platform/classlib/currency.h"

#include <cmath>

#include "platform/classlib/exception.h"

namespace parvane::classlib {

namespace {

[[noreturn]] void overflow() { throw EOverflow(std::string(kOverflowText)); }

std::int64_t roundScaled(double scaled) {
  // 2^63 is the first double beyond the int64 range; NaN fails the test too.
  if (!(std::fabs(scaled) < 9223372036854775808.0)) overflow();
  // nearbyint follows the current rounding mode, by default ties to even: 12345.6 becomes 12346,
  // 2.5 becomes 2.
  return static_cast<std::int64_t>(std::nearbyint(scaled));
}

}  // namespace

Currency Currency::fromDouble(double value) { return Currency(roundScaled(value * kScale)); }

Currency Currency::fromInt64(std::int64_t value) {
  std::int64_t raw = 0;
  if (__builtin_mul_overflow(value, kScale, &raw)) overflow();
  return Currency(raw);
}

Currency Currency::operator+(Currency other) const {
  std::int64_t raw = 0;
  if (__builtin_add_overflow(raw_, other.raw_, &raw)) overflow();
  return Currency(raw);
}

Currency Currency::operator-(Currency other) const {
  std::int64_t raw = 0;
  if (__builtin_sub_overflow(raw_, other.raw_, &raw)) overflow();
  return Currency(raw);
}

Currency Currency::operator-() const {
  std::int64_t raw = 0;
  // Only the lowest int64 value overflows here, as its negation does not fit.
  if (__builtin_sub_overflow(std::int64_t{0}, raw_, &raw)) overflow();
  return Currency(raw);
}

Currency Currency::operator*(Currency other) const {
  // raw_ x other.raw_ / 10^4 in 128 bits, rounded half to even.
  const __int128 product = static_cast<__int128>(raw_) * other.raw_;
  __int128 quotient = product / kScale;
  const __int128 remainder = product % kScale;
  const __int128 twice = remainder < 0 ? -2 * remainder : 2 * remainder;
  // 0.0003 x 0.5 is 3 x 5000 = 15000: quotient 1, remainder 5000, a tie with an odd quotient, so
  // the result is 2. For 1 x 5000 the quotient 0 is even and stays. The product gives the
  // direction because a quotient of 0 has no sign.
  if (twice > kScale || (twice == kScale && (quotient & 1) != 0)) quotient += product < 0 ? -1 : 1;
  if (quotient > INT64_MAX || quotient < INT64_MIN) overflow();
  return Currency(static_cast<std::int64_t>(quotient));
}

}  // namespace parvane::classlib

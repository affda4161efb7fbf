#pragma once
// A number as a row of decimal digits, the common ground of the number
// formatting functions: doubles, 64-bit integers and currency values all turn
// into one of these, are rounded in decimal, and are then laid out as text.
#include <cstdint>
#include <string>

namespace parvane::classlib::detail {

struct DecimalDigits {
  bool negative = false;
  // Significant digits without leading or trailing zeros; empty for zero.
  std::string digits;
  // The value is 0.<digits> x 10^exponent.
  int exponent = 0;

  bool isZero() const { return digits.empty(); }

  // Rounding a double is decided on its exact binary value: 0.15 (a little
  // below 0.15) rounds to 0.1, while 2.5 and 0.125, which lie exactly on a tie,
  // round away from zero. Not for infinities or NaN.
  static DecimalDigits fromDouble(double value);
  static DecimalDigits fromInt64(std::int64_t value);
  // value / 10^scale, exactly.
  static DecimalDigits fromScaled(std::int64_t value, int scale);

  // Round half away from zero to so many significant digits / so many digits
  // after the decimal point.
  void roundToSignificant(int count);
  void roundToDecimals(int decimals);

 private:
  void roundToLength(int length);
  void ensureDigits(int count);
  void reexpand(int precision);
  void trimZeros();
  static DecimalDigits expand(double value, int significant);
  void setSource(double value, int precision);

  // For a double: the value and the number of significant digits its
  // expansion was written with (a correctly rounded prefix of the exact one).
  // 0 for exact digits (integers, currency, zero).
  double source_ = 0;
  int precision_ = 0;
};

}  // namespace parvane::classlib::detail

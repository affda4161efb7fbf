#pragma once
// The class library's money type: a 64-bit count of ten-thousandths, so sums
// of amounts with up to four decimals are exact.
#include <compare>
#include <cstdint>

namespace parvane::classlib {

class Currency {
 public:
  static constexpr std::int64_t kScale = 10000;

  constexpr Currency() = default;
  // From a double, rounded to the nearest ten-thousandth (a tie to the even
  // neighbour); a value out of range raises EOverflow.
  static Currency fromDouble(double value);
  static constexpr Currency fromRaw(std::int64_t raw) { return Currency(raw); }
  // Raises EOverflow when value x 10^4 does not fit.
  static Currency fromInt64(std::int64_t value);

  constexpr std::int64_t raw() const { return raw_; }
  double toDouble() const { return static_cast<double>(raw_) / kScale; }

  // Sums and differences are exact; an overflow raises EOverflow.
  Currency operator+(Currency other) const;
  Currency operator-(Currency other) const;
  Currency operator-() const;
  // Products are rounded to four decimals like fromDouble.
  Currency operator*(Currency other) const;

  constexpr auto operator<=>(const Currency&) const = default;

 private:
  constexpr explicit Currency(std::int64_t raw) : raw_(raw) {}
  std::int64_t raw_ = 0;
};

}  // namespace parvane::classlib

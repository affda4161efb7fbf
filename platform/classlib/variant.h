#pragma once
// The class library's Variant: one value of a small set of types that the data
// sets, the Notes item values, the settings and the filter expressions pass
// around, with the class library's conversions, comparisons and arithmetic.
//
// Type codes keep the class library's numbers, so stored or logged codes mean
// the same. Arrays are one-dimensional and zero-based; a two-dimensional array
// is an array of arrays.
#include <compare>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/classlib/currency.h"
#include "platform/classlib/datetime.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/formatsettings.h"

namespace parvane::classlib {

PARVANE_DECLARE_EXCEPTION(EVariantError, Exception);
// "Could not convert variant of type (%s) into type (%s)"
PARVANE_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
// "Arithmetic overflow occurred"
PARVANE_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError);
// "Invalid variant operation"
PARVANE_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError);
// "Variant or safe array index out of bounds"
PARVANE_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError);
// "Variant is not an array"
PARVANE_DECLARE_EXCEPTION(EVariantNotAnArrayError, EVariantError);

using TVarType = std::uint16_t;
inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;  // wide (UTF-16) text
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100;  // CP932 text
inline constexpr TVarType varArray = 0x2000;   // combined with varVariant

class Variant {
 public:
  Variant() = default;  // Empty (Unassigned)
  template <std::same_as<bool> B>  // no silent pointer-to-bool conversion
  Variant(B value) : value_(static_cast<bool>(value)) {}
  Variant(std::int16_t value) : value_(value) {}
  Variant(std::int32_t value) : value_(value) {}
  Variant(long value) : value_(static_cast<std::int64_t>(value)) {}
  Variant(long long value) : value_(static_cast<std::int64_t>(value)) {}
  Variant(std::uint16_t value) : value_(static_cast<std::int32_t>(value)) {}
  Variant(std::uint32_t value) : value_(static_cast<std::int64_t>(value)) {}
  Variant(double value) : value_(value) {}
  Variant(Currency value) : value_(value) {}
  Variant(const char* value) : value_(std::string(value)) {}
  Variant(std::string value) : value_(std::move(value)) {}
  Variant(std::string_view value) : value_(std::string(value)) {}
  Variant(const char16_t* value) : value_(std::u16string(value)) {}
  Variant(std::u16string value) : value_(std::move(value)) {}
  Variant(std::u16string_view value) : value_(std::u16string(value)) {}

  static Variant Null();
  static Variant FromDateTime(TDateTime value);
  static Variant Array(std::vector<Variant> elements);
  // An array of count Empty elements.
  static Variant Array(std::size_t count);

  TVarType VarType() const;
  bool IsEmpty() const { return value_.index() == kEmpty; }
  bool IsNull() const { return value_.index() == kNull; }
  bool IsArray() const { return value_.index() == kArray; }
  // Empty or Null.
  bool IsClear() const { return IsEmpty() || IsNull(); }
  bool IsNumeric() const;  // Boolean, integers, Double, Currency
  bool IsString() const { return value_.index() == kString || value_.index() == kWide; }

  // Conversions. Empty converts to false, 0 and the empty text; Null, arrays
  // and texts that do not read as the type raise EVariantTypeCastError; a
  // number out of the target's range raises EVariantOverflowError. True is -1
  // as a number; a double goes to an integer rounded half to even. Texts are
  // read and written with the settings given.
  bool AsBoolean() const;
  std::int32_t AsInteger() const;
  std::int64_t AsInt64() const;
  double AsDouble(const TFormatSettings& settings = FormatSettings()) const;
  Currency AsCurrency(const TFormatSettings& settings = FormatSettings()) const;
  // Numbers are day counts; texts are read by StrToDateTime.
  TDateTime AsDateTime(const TFormatSettings& settings = FormatSettings()) const;
  // CP932 text: Boolean "True"/"False", numbers by IntToStr, FloatToStr and
  // CurrToStr, dates by DateTimeToStr, wide text converted.
  std::string AsString(const TFormatSettings& settings = FormatSettings()) const;
  std::u16string AsWideString(const TFormatSettings& settings = FormatSettings()) const;
  // The CP932 text the value holds, without a copy; nullptr when it holds
  // anything else (a wide text included).
  const std::string* NarrowText() const { return std::get_if<std::string>(&value_); }

  // Array access; a non-array raises EVariantNotAnArrayError, an index out of
  // range EVariantBadIndexError.
  int ArrayHighBound() const;  // count - 1
  const Variant& operator[](int index) const;
  Variant& operator[](int index);
  const std::vector<Variant>& Elements() const;

  // Comparison: Null equals only Null and orders before every other value;
  // Empty counts as 0 or the empty text; two texts compare by character code
  // (CP932 bytes, or UTF-16 units when either is wide), case-sensitively; a text
  // and a number compare as numbers (a text that is no number raises); two
  // integers compare exactly, other numbers and dates as doubles (a NaN is
  // unordered). Arrays raise EVariantInvalidOpError.
  friend std::partial_ordering operator<=>(const Variant& a, const Variant& b);
  friend bool operator==(const Variant& a, const Variant& b) { return (a <=> b) == 0; }

  // Arithmetic: Null in gives Null out; + joins two texts (or a text and
  // Empty); otherwise texts are read as numbers. Integers stay integers
  // (Integer, or Int64 when either is one or the result needs it; past 64 bits
  // EVariantOverflowError); a Double makes a Double; Currency with integers or
  // Currency stays Currency; a date plus or minus a number is a date, the
  // difference of two dates a Double. "/" always gives a Double; "%" is the
  // integer remainder of the operands rounded to integers. Division by zero
  // raises EZeroDivide ("/") or EDivByZero ("%"); a finite result out of the
  // double range raises EOverflow.
  friend Variant operator+(const Variant& a, const Variant& b);
  friend Variant operator-(const Variant& a, const Variant& b);
  friend Variant operator*(const Variant& a, const Variant& b);
  friend Variant operator/(const Variant& a, const Variant& b);
  friend Variant operator%(const Variant& a, const Variant& b);
  Variant operator-() const;

 private:
  struct NullValue {
    bool operator==(const NullValue&) const = default;
  };
  struct DateValue {
    TDateTime value;
  };
  // Indexes of the alternatives below.
  enum : std::size_t { kEmpty, kNull, kBool, kSmall, kInt, kInt64, kDouble, kCurrency, kDate, kString, kWide, kArray };
  using Storage = std::variant<std::monostate, NullValue, bool, std::int16_t, std::int32_t, std::int64_t, double,
                               Currency, DateValue, std::string, std::u16string, std::vector<Variant>>;

  explicit Variant(Storage value) : value_(std::move(value)) {}
  [[noreturn]] void castError(const char* target) const;
  bool isIntegral() const;  // Empty, Boolean or an integer type
  double numberAsDouble(const TFormatSettings& settings) const;
  friend class VariantArithmetic;

  Storage value_;
};

// The type's name as the class library's messages write it ("Integer", "OleStr"...).
std::string VarTypeAsText(TVarType type);

// The text of a value, with Null giving the empty text instead of raising.
std::string VarToStr(const Variant& value);
std::u16string VarToWideStr(const Variant& value);

}  // namespace parvane::classlib

/*
 * Conversions switch on the index of the stored alternative and lean on three of their number:
 * AsInt64 for whole numbers, numberAsDouble for the rest and AsString for texts. The binary
 * operators go through VariantArithmetic, which turns arrays away first, then settles Null, and
 * then picks a common form for the two operands. Sums and comparisons try the exact forms, 64-bit
 * integers and Currency, before they fall back to double. Errors of the helper types are caught in
 * places and raised again as variant errors that name the type asked for.
 */
#include "platform/classlib/variant.h"

#include <cmath>

#include "platform/classlib/numbers.h"
#include "platform/text/cp932.h"

namespace parvane::classlib {

namespace {

constexpr const char* kVariantOverflowText = "Arithmetic overflow occurred";

// Being noreturn, these helpers can end a switch case or a function without a return value after
// them.
[[noreturn]] void variantOverflow() { throw EVariantOverflowError(std::string(kVariantOverflowText)); }
[[noreturn]] void invalidOp() { throw EVariantInvalidOpError(std::string("Invalid variant operation")); }

std::int64_t roundToInt64(double value) {
  // 2^63 is the first double beyond the int64 range; NaN fails the test too.
  if (!(std::fabs(value) < 9223372036854775808.0)) variantOverflow();
  // nearbyint follows the current rounding mode, by default half to even: 2.5 gives 2 and 3.5
  // gives 4. Doubles close to 2^63 are already whole, so rounding cannot push a value out of the
  // range tested above.
  return static_cast<std::int64_t>(std::nearbyint(value));
}

// Folds just the ASCII letters a to z, whatever the locale; other bytes must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// A text is a number when it reads as a floating-point or an integer text ("$1F").
bool readNumber(std::string_view text, const TFormatSettings& settings, double& number) {
  if (TryStrToFloat(text, number, settings)) return true;
  std::int64_t integer = 0;
  if (!TryStrToInt64(text, integer)) return false;
  // Beyond 2^53 a double cannot hold every integer, so large values may be rounded here. AsInt64
  // reads integer texts itself for that reason.
  number = static_cast<double>(integer);
  return true;
}

// Turns a result that is no finite number into an exception. An infinite operand counts too:
// infinity plus 1 raises EOverflow although nothing overflowed in this step.
Variant checkedDouble(double result) {
  if (std::isinf(result)) throw EOverflow(std::string(kOverflowText));
  if (std::isnan(result)) throw EInvalidOp(std::string(kInvalidOpText));
  return Variant(result);
}

}  // namespace

// ---- construction and type ----

Variant Variant::Null() { return Variant(Storage(NullValue{})); }
// The DateValue wrapper gives dates an alternative of their own, apart from plain doubles, and so
// their own type code and arithmetic.
Variant Variant::FromDateTime(TDateTime value) { return Variant(Storage(DateValue{value})); }
Variant Variant::Array(std::vector<Variant> elements) { return Variant(Storage(std::move(elements))); }
Variant Variant::Array(std::size_t count) { return Array(std::vector<Variant>(count)); }

// The index is the only type tag, so the enum and the alternatives of Storage must keep the same
// order. An array falls to the default and gives 0x2000 | 0x000C = 0x200C.
TVarType Variant::VarType() const {
  switch (value_.index()) {
    case kEmpty: return varEmpty;
    case kNull: return varNull;
    case kBool: return varBoolean;
    case kSmall: return varSmallint;
    case kInt: return varInteger;
    case kInt64: return varInt64;
    case kDouble: return varDouble;
    case kCurrency: return varCurrency;
    case kDate: return varDate;
    case kString: return varString;
    case kWide: return varOleStr;
    default: return varArray | varVariant;
  }
}

// Dates and Empty are left out, although the arithmetic accepts both as numbers.
bool Variant::IsNumeric() const {
  switch (value_.index()) {
    case kBool: case kSmall: case kInt: case kInt64: case kDouble: case kCurrency: return true;
    default: return false;
  }
}

// These are the types AsInt64 converts without rounding or failing; Empty counts as 0.
bool Variant::isIntegral() const {
  switch (value_.index()) {
    case kEmpty: case kBool: case kSmall: case kInt: case kInt64: return true;
    default: return false;
  }
}

std::string VarTypeAsText(TVarType type) {
  switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varInt64: return "Int64";
    case varString: return "String";
    default:
      // Clears the array bit and names the rest: 0x200C becomes 0x000C, which gives "Array
      // Variant".
      if ((type & varArray) != 0) return "Array " + VarTypeAsText(static_cast<TVarType>(type & ~varArray));
      return "Unknown";
  }
}

void Variant::castError(const char* target) const {
  throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(VarType()) + ") into type (" +
                              target + ")");
}

// ---- conversions ----

bool Variant::AsBoolean() const {
  switch (value_.index()) {
    case kEmpty: return false;
    case kBool: return std::get<bool>(value_);
    case kSmall: case kInt: case kInt64: return AsInt64() != 0;
    case kDouble: return std::get<double>(value_) != 0;
    case kCurrency: return std::get<Currency>(value_).raw() != 0;
    case kDate: return std::get<DateValue>(value_).value != 0;
    case kString: case kWide: {
      // Both text kinds are compared as CP932. The words are tried before numbers, so "true" gives
      // true, "0" gives false and "-1" gives true; a text that is neither raises.
      const std::string text = AsString();
      if (equalsNoCase(text, "True")) return true;
      if (equalsNoCase(text, "False")) return false;
      double number = 0;
      if (readNumber(text, FormatSettings(), number)) return number != 0;
      castError("Boolean");
    }
    default: castError("Boolean");
  }
}

std::int64_t Variant::AsInt64() const {
  switch (value_.index()) {
    case kEmpty: return 0;
    case kBool: return std::get<bool>(value_) ? -1 : 0;
    case kSmall: return std::get<std::int16_t>(value_);
    case kInt: return std::get<std::int32_t>(value_);
    case kInt64: return std::get<std::int64_t>(value_);
    case kDouble: return roundToInt64(std::get<double>(value_));
    case kDate: return roundToInt64(std::get<DateValue>(value_).value);
    case kCurrency: {
      // Ten-thousandths to units, half to even.
      const std::int64_t raw = std::get<Currency>(value_).raw();
      // Division truncates toward zero, so rest has the sign of raw. With a scale of 10000, raw
      // 25000 gives 2 and a rest of 5000, an exact half, and the even 2 stays; 35000 gives 3 and
      // goes up to 4.
      std::int64_t units = raw / Currency::kScale;
      const std::int64_t rest = raw % Currency::kScale;
      const std::int64_t twice = rest < 0 ? -2 * rest : 2 * rest;
      // The test is != 0 because an odd negative leaves -1: raw -35000 gives -3, a tie, and moves
      // away from zero to -4.
      if (twice > Currency::kScale || (twice == Currency::kScale && units % 2 != 0)) units += raw < 0 ? -1 : 1;
      return units;
    }
    case kString: case kWide: {
      const std::string text = AsString();
      std::int64_t integer = 0;
      // Integers are tried first to keep all 64 bits; by way of a double, 9007199254740993 would
      // become 9007199254740992.
      if (TryStrToInt64(text, integer)) return integer;
      double number = 0;
      if (TryStrToFloat(text, number)) return roundToInt64(number);
      castError("Int64");
    }
    default: castError("Int64");
  }
}

std::int32_t Variant::AsInteger() const {
  if (value_.index() == kNull || value_.index() == kArray) castError("Integer");
  std::int64_t value = 0;
  try {
    value = AsInt64();
  } catch (const EVariantTypeCastError&) {
    // Raised again so that the message names Integer and not Int64. An overflow error from AsInt64
    // passes through unchanged.
    castError("Integer");
  }
  // The range is tested after rounding: 2147483647.4 fits as 2147483647, but 2147483647.5 rounds
  // to 2147483648 and raises.
  if (value < INT32_MIN || value > INT32_MAX) variantOverflow();
  return static_cast<std::int32_t>(value);
}

// The common number form for mixed operands. Int64 values beyond 2^53 may lose their last digits
// here, which is why callers try the integer and Currency paths first.
double Variant::numberAsDouble(const TFormatSettings& settings) const {
  switch (value_.index()) {
    case kEmpty: return 0;
    case kBool: case kSmall: case kInt: case kInt64: return static_cast<double>(AsInt64());
    case kDouble: return std::get<double>(value_);
    case kDate: return std::get<DateValue>(value_).value;
    case kCurrency: return std::get<Currency>(value_).toDouble();
    case kString: case kWide: {
      double number = 0;
      if (readNumber(AsString(settings), settings, number)) return number;
      castError("Double");
    }
    default: castError("Double");
  }
}

double Variant::AsDouble(const TFormatSettings& settings) const { return numberAsDouble(settings); }

Currency Variant::AsCurrency(const TFormatSettings& settings) const {
  // Failures inside come from helpers with other names: a Currency overflow becomes the variant's
  // overflow error, and a cast error that says Double is raised again for Currency.
  try {
    switch (value_.index()) {
      case kCurrency: return std::get<Currency>(value_);
      // Whole numbers skip the double, so a large Int64 is not rounded on the way.
      case kEmpty: case kBool: case kSmall: case kInt: case kInt64: return Currency::fromInt64(AsInt64());
      case kNull: case kArray: castError("Currency");
      default: break;
    }
    return Currency::fromDouble(numberAsDouble(settings));
  } catch (const EOverflow&) {
    variantOverflow();
  } catch (const EVariantTypeCastError&) {
    castError("Currency");
  }
}

TDateTime Variant::AsDateTime(const TFormatSettings& settings) const {
  switch (value_.index()) {
    case kDate: return std::get<DateValue>(value_).value;
    case kString: case kWide: {
      TDateTime value = 0;
      // A text has to read as a date; it is not tried as a day count, unlike a stored number,
      // where 1.5 means one and a half days.
      if (TryStrToDateTime(AsString(settings), value, settings)) return value;
      castError("Date");
    }
    case kNull: case kArray: castError("Date");
    default: return numberAsDouble(settings);
  }
}

std::string Variant::AsString(const TFormatSettings& settings) const {
  switch (value_.index()) {
    case kEmpty: return {};
    case kBool: return std::get<bool>(value_) ? "True" : "False";
    case kSmall: case kInt: case kInt64: return IntToStr(AsInt64());
    case kDouble: return FloatToStr(std::get<double>(value_), settings);
    case kCurrency: return CurrToStr(std::get<Currency>(value_), settings);
    case kDate: return DateTimeToStr(std::get<DateValue>(value_).value, settings);
    case kString: return std::get<std::string>(value_);
    case kWide: return text::utf16ToCp932(std::get<std::u16string>(value_));
    // Null ends up here with arrays and raises; VarToStr is the variant of this call that accepts
    // Null.
    default: castError("String");
  }
}

std::u16string Variant::AsWideString(const TFormatSettings& settings) const {
  // Returned as stored, since a detour through CP932 would lose characters that code page does not
  // have.
  if (value_.index() == kWide) return std::get<std::u16string>(value_);
  // Tested here so that the message names OleStr; AsString would raise with String.
  if (value_.index() == kNull || value_.index() == kArray) castError("OleStr");
  return text::cp932ToUtf16(AsString(settings));
}

// Null alone gets special treatment; an array still raises in AsString.
std::string VarToStr(const Variant& value) { return value.IsNull() ? std::string() : value.AsString(); }
std::u16string VarToWideStr(const Variant& value) { return value.IsNull() ? std::u16string() : value.AsWideString(); }

// ---- arrays ----

const std::vector<Variant>& Variant::Elements() const {
  // Tested first so that callers get the class library's exception and not
  // std::bad_variant_access.
  if (!IsArray()) throw EVariantNotAnArrayError(std::string("Variant is not an array"));
  return std::get<std::vector<Variant>>(value_);
}

// An empty array gives -1, so a loop from 0 to the high bound does not run.
int Variant::ArrayHighBound() const { return static_cast<int>(Elements().size()) - 1; }

const Variant& Variant::operator[](int index) const {
  const auto& elements = Elements();
  if (index < 0 || static_cast<std::size_t>(index) >= elements.size()) {
    throw EVariantBadIndexError(std::string("Variant or safe array index out of bounds"));
  }
  return elements[static_cast<std::size_t>(index)];
}

Variant& Variant::operator[](int index) {
  // Shares the checks of the const overload. Casting const away is valid because this object is
  // not const, and an assignment through the result changes the element in place.
  return const_cast<Variant&>(static_cast<const Variant&>(*this)[index]);
}

// ---- comparison and arithmetic ----

class VariantArithmetic {
 public:
  using V = Variant;

  static std::partial_ordering compare(const V& a, const V& b) {
    if (a.IsArray() || b.IsArray()) invalidOp();
    if (a.IsNull() || b.IsNull()) {
      if (a.IsNull() && b.IsNull()) return std::partial_ordering::equivalent;
      return a.IsNull() ? std::partial_ordering::less : std::partial_ordering::greater;
    }
    // Empty joins the text side only when the other operand is a text or Empty too; against a
    // number it counts as 0.
    const bool aText = a.IsString() || a.IsEmpty();
    const bool bText = b.IsString() || b.IsEmpty();
    if (aText && bText) {
      // The narrow text is widened, not the wide one narrowed, so no character is lost before
      // comparing.
      if (a.value_.index() == V::kWide || b.value_.index() == V::kWide) return a.AsWideString() <=> b.AsWideString();
      return a.AsString() <=> b.AsString();
    }
    // Must come before the Currency test, which accepts two integers as well. As doubles, 2^53 and
    // 2^53 + 1 would compare equal.
    if (a.isIntegral() && b.isIntegral()) return a.AsInt64() <=> b.AsInt64();
    if (isCurrencyExact(a) && isCurrencyExact(b)) return a.AsCurrency() <=> b.AsCurrency();
    // A text meets a number here: "10" against 9 is greater, whereas the texts "10" and "9"
    // compare by character and "10" is less.
    return a.numberAsDouble(FormatSettings()) <=> b.numberAsDouble(FormatSettings());
  }

  enum class Op { Add, Sub, Mul };

  static V arithmetic(const V& a, const V& b, Op op) {
    // Arrays are refused before Null is looked at, so an array plus Null raises and does not give
    // Null.
    if (a.IsArray() || b.IsArray()) invalidOp();
    if (a.IsNull() || b.IsNull()) return V::Null();
    // At least one operand must be a real text: "3" + "4" joins to "34", while Empty + Empty goes
    // on to the integer path and gives 0. "3" + 4 is no join and gives the Double 7.
    if (op == Op::Add && (a.IsString() || b.IsString()) && (a.IsString() || a.IsEmpty()) &&
        (b.IsString() || b.IsEmpty())) {
      if (a.value_.index() == V::kWide || b.value_.index() == V::kWide) return V(a.AsWideString() + b.AsWideString());
      return V(a.AsString() + b.AsString());
    }
    const bool aDate = a.value_.index() == V::kDate;
    const bool bDate = b.value_.index() == V::kDate;
    if (aDate || bDate) {
      const double x = a.numberAsDouble(FormatSettings());
      const double y = b.numberAsDouble(FormatSettings());
      if (op == Op::Mul) return checkedDouble(x * y);
      const double result = op == Op::Add ? x + y : x - y;
      // The distance between two dates is a plain number of days. Other sums and differences with
      // a date stay dates, even two dates added.
      if (op == Op::Sub && aDate && bDate) return checkedDouble(result);
      // Called for its exceptions alone; the Double it returns is dropped because the result must
      // be a date.
      checkedDouble(result);
      return V::FromDateTime(result);
    }
    if (a.isIntegral() && b.isIntegral()) {
      const std::int64_t x = a.AsInt64();
      const std::int64_t y = b.AsInt64();
      std::int64_t result = 0;
      // The builtins report overflow instead of running into undefined behaviour. Smaller integer
      // types are computed in 64 bits too, so 2147483647 + 1 does not overflow here.
      const bool overflow = op == Op::Add   ? __builtin_add_overflow(x, y, &result)
                            : op == Op::Sub ? __builtin_sub_overflow(x, y, &result)
                                            : __builtin_mul_overflow(x, y, &result);
      if (overflow) variantOverflow();
      return integerResult(a, b, result);
    }
    // One operand is a Currency by now, since two integers were dealt with above.
    if (isCurrencyExact(a) && isCurrencyExact(b)) {
      try {
        const Currency x = a.AsCurrency();
        const Currency y = b.AsCurrency();
        return V(op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y);
      } catch (const EOverflow&) {
        variantOverflow();
      }
    }
    // What remains has a Double or a text on at least one side, so "3" * "4" gives the Double 12.
    const double x = a.numberAsDouble(FormatSettings());
    const double y = b.numberAsDouble(FormatSettings());
    return checkedDouble(op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y);
  }

  static V divide(const V& a, const V& b) {
    if (a.IsArray() || b.IsArray()) invalidOp();
    if (a.IsNull() || b.IsNull()) return V::Null();
    const double x = a.numberAsDouble(FormatSettings());
    const double y = b.numberAsDouble(FormatSettings());
    // Zero over zero has no value and raises EInvalidOp; 1 / 0 raises EZeroDivide. A NaN divisor
    // passes this test and is caught by checkedDouble.
    if (y == 0) {
      if (x == 0 || std::isnan(x)) throw EInvalidOp(std::string(kInvalidOpText));
      throw EZeroDivide(std::string(kZeroDivideText));
    }
    return checkedDouble(x / y);
  }

  static V modulus(const V& a, const V& b) {
    if (a.IsArray() || b.IsArray()) invalidOp();
    if (a.IsNull() || b.IsNull()) return V::Null();
    // Operands are rounded before the division: 7.5 % 2 becomes 8 % 2 and gives 0. The remainder
    // takes the sign of the left operand, so -7 % 3 gives -1.
    const std::int64_t x = a.AsInt64();
    const std::int64_t y = b.AsInt64();
    if (y == 0) throw EDivByZero(std::string(kDivByZeroText));
    if (y == -1) return integerResult(a, b, 0);  // INT64_MIN % -1 would trap
    return integerResult(a, b, x % y);
  }

  static V negate(const V& a) {
    switch (a.value_.index()) {
      case V::kNull: return a;
      case V::kArray: invalidOp();
      case V::kDouble: return V(-std::get<double>(a.value_));
      case V::kDate: return V::FromDateTime(-std::get<DateValue>(a.value_).value);
      case V::kCurrency:
        try {
          return V(-std::get<Currency>(a.value_));
        } catch (const EOverflow&) {
          variantOverflow();
        }
      // A text is read as a number and comes back as a Double: minus "3" gives -3.
      case V::kString: case V::kWide: return V(-a.numberAsDouble(FormatSettings()));
      default: {
        std::int64_t result = 0;
        // The smallest Int64 has no positive counterpart, so subtracting it from 0 overflows.
        // Empty gives 0 and True, being -1, gives 1.
        if (__builtin_sub_overflow(std::int64_t{0}, a.AsInt64(), &result)) variantOverflow();
        return integerResult(a, a, result);
      }
    }
  }

 private:
  using DateValue = Variant::DateValue;

  // Integers and Currency meet as Currency.
  static bool isCurrencyExact(const V& v) { return v.isIntegral() || v.value_.index() == V::kCurrency; }

  // Picks the result type: an Int64 operand keeps it Int64 even for small values, otherwise
  // Integer is used while it fits. Two Smallints therefore give an Integer, and 2147483647 + 1
  // gives the Int64 2147483648.
  static V integerResult(const V& a, const V& b, std::int64_t result) {
    const bool wide = a.value_.index() == V::kInt64 || b.value_.index() == V::kInt64;
    if (!wide && result >= INT32_MIN && result <= INT32_MAX) return V(static_cast<std::int32_t>(result));
    return V(result);
  }
};

// The == in the class is built on this as well, so testing an array for equality raises instead of
// giving false.
std::partial_ordering operator<=>(const Variant& a, const Variant& b) { return VariantArithmetic::compare(a, b); }
Variant operator+(const Variant& a, const Variant& b) {
  return VariantArithmetic::arithmetic(a, b, VariantArithmetic::Op::Add);
}
Variant operator-(const Variant& a, const Variant& b) {
  return VariantArithmetic::arithmetic(a, b, VariantArithmetic::Op::Sub);
}
Variant operator*(const Variant& a, const Variant& b) {
  return VariantArithmetic::arithmetic(a, b, VariantArithmetic::Op::Mul);
}
Variant operator/(const Variant& a, const Variant& b) { return VariantArithmetic::divide(a, b); }
Variant operator%(const Variant& a, const Variant& b) { return VariantArithmetic::modulus(a, b); }
Variant Variant::operator-() const { return VariantArithmetic::negate(*this); }

}  // namespace parvane::classlib

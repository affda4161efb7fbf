#pragma once
// Number texts of the class library: formatting with patterns, the general
// floating-point text, and strict parsing of integers, floating-point numbers
// and currency values. Texts are CP932 bytes; the separators come from a
// TFormatSettings (the system's fixed Japanese settings unless one is given).
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/currency.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/formatsettings.h"

namespace parvane::classlib {

// The decimal text, with "-" when negative.
std::string IntToStr(std::int64_t value);

// The general floating-point text: at most 15 significant digits, trailing
// zeros removed, fixed notation unless the value needs more than 15 integer
// digits or is below 0.0001, then "d.dddE[-]x" (no "+", no leading zeros in the
// exponent). 0.1 + 0.2 gives "0.3", 1E20 gives "1E20". Infinities and NaN give
// "INF", "-INF" and "NAN".
std::string FloatToStr(double value, const TFormatSettings& settings = FormatSettings());

// Pattern formatting. A pattern has up to three sections separated by ";" for
// positive, negative and zero values (an empty or missing section falls back to
// the first; a negative value formatted by its own section gets no "-").
// In a section: "0" is a digit that is always written, "#" a digit written only
// when significant, the first "." the decimal point, any "," asks for thousands
// separators, "E+", "E-", "e+", "e-" followed by "0"s a scientific exponent of
// at least that many digits ("+" writes the sign of a positive exponent too);
// text in single or double quotes and any other character is copied. The value
// is rounded half away from zero to the places the pattern shows; a value that
// rounds to zero is formatted as zero (no "-0"). An empty pattern gives the
// general text.
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& settings = FormatSettings());
// Integers and currency values are formatted from their exact digits.
std::string FormatInt64(std::string_view format, std::int64_t value, const TFormatSettings& settings = FormatSettings());
template <std::integral T>
std::string FormatFloat(std::string_view format, T value, const TFormatSettings& settings = FormatSettings()) {
  return FormatInt64(format, static_cast<std::int64_t>(value), settings);
}
std::string FormatCurr(std::string_view format, Currency value, const TFormatSettings& settings = FormatSettings());
// The currency value with up to four decimals, trailing zeros removed.
std::string CurrToStr(Currency value, const TFormatSettings& settings = FormatSettings());

// Integers: blanks before, an optional sign, then decimal digits or "$" and
// hexadecimal digits, and nothing after. Hexadecimal takes the whole width of
// the type ("$FFFFFFFF" is -1 for StrToInt). Anything else, or a decimal value
// out of range, raises EConvertError "'<text>' is not a valid integer value".
int StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);
bool TryStrToInt(std::string_view text, int& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);

// Floating-point numbers: blanks around, an optional sign, digits with at most
// one decimal separator (at least one digit in all), an optional exponent "E"
// or "e" with optional sign and digits. No thousands separators, infinities,
// NaN or hexadecimal floats. A value beyond the double range raises; one too
// small for it reads as zero. Errors raise EConvertError
// "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text, const TFormatSettings& settings = FormatSettings());
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& settings = FormatSettings());

// A floating-point text (as StrToFloat) rounded to a currency value.
Currency StrToCurr(std::string_view text, const TFormatSettings& settings = FormatSettings());
bool TryStrToCurr(std::string_view text, Currency& value, const TFormatSettings& settings = FormatSettings());

}  // namespace parvane::classlib

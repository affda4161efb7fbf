/*
 * Turns integers, doubles and Currency values into text and back. Formatting reduces the value to
 * DecimalDigits, so one path serves the number types: formatDigits picks a section, parsePattern
 * reads it, roundFor rounds to its placeholders, splitDigits cuts the digits at the point and
 * layOut writes them. An empty format skips the pattern and gives the plain text. Parsing rests on
 * parseInteger and parseFloat, which report failure as nullopt; the Try functions return false and
 * leave the output untouched, while the StrTo functions raise EConvertError.
 */
#include "platform/classlib/numbers.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/classlib/decimal.h"
#include "platform/text/cp932.h"

namespace parvane::classlib {

using detail::DecimalDigits;

namespace {

// ---- general text ----

std::string nonFiniteText(double value) {
  // NaN compares false with 0 and would come out as "INF" if it were not tested first.
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// Fixed notation of rounded digits, or scientific when the exponent lies
// outside [-3, precision].
std::string generalText(const DecimalDigits& d, int precision, char decimalSeparator) {
  // The digits stand behind an imagined point: the value is 0.digits times ten to the exponent.
  // For 1234.5 the digits are "12345" and the exponent is 4.
  if (d.isZero()) return "0";
  std::string out = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  // Scientific notation puts the point after the first digit and therefore shows exponent - 1.
  // With precision 15, 1E15 has exponent 16 and becomes "1E15", while 0.00012 has exponent -3 and
  // stays in fixed notation.
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (n > 1) {
      out += decimalSeparator;
      out.append(d.digits, 1);
    }
    out += 'E';
    out += std::to_string(d.exponent - 1);
    return out;
  }
  if (d.exponent <= 0) {
    out += '0';
    out += decimalSeparator;
    out.append(static_cast<std::size_t>(-d.exponent), '0');
    out += d.digits;
    return out;
  }
  // A whole number gets back the zeros its digits do not carry: "12" with exponent 4 is 1200.
  if (n <= d.exponent) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.exponent - n), '0');
    return out;
  }
  out.append(d.digits, 0, static_cast<std::size_t>(d.exponent));
  out += decimalSeparator;
  out.append(d.digits, static_cast<std::size_t>(d.exponent));
  return out;
}

// ---- patterns ----

// One section of a pattern, read into what it asks for and the tokens to lay
// out in order.
struct Pattern {
  enum class Kind { Literal, IntDigit, Point, FracDigit, Exponent };
  struct Token {
    Kind kind;
    std::string text;  // Literal: the text; Exponent: "E" or "e"
  };
  std::vector<Token> tokens;
  int intDigits = 0;     // placeholders before the point
  int minIntDigits = 0;  // from the first "0" before the point on
  int fracDigits = 0;    // placeholders after the point
  int minFracDigits = 0; // up to the last "0" after the point
  bool thousands = false;
  bool scientific = false;
  bool exponentPlus = false;
  int exponentDigits = 0;
  bool hasDigits() const { return intDigits + fracDigits > 0; }
};

// Cuts a format at its semicolons into one to three sections, for positive, negative and zero
// values. The result is never empty, so callers may read sections[0] even for an empty format.
std::vector<std::string_view> splitSections(std::string_view format) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote != 0) {
      // Inside quotes a semicolon is text. Lead bytes need no check here, since CP932 trail bytes
      // start at 0x40, above both quote characters.
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (text::isCp932LeadByte(static_cast<unsigned char>(c)) && i + 1 < format.size()) {
      ++i;
    } else if (c == ';') {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
      // After two cuts the rest is the third section, including further semicolons.
      if (sections.size() == 2) break;
    }
  }
  sections.push_back(format.substr(start));
  return sections;
}

// Reads one section from left to right into tokens and counts. The counts must be complete before
// layOut runs, because the place of an integer digit depends on how many placeholders follow it.
Pattern parsePattern(std::string_view section) {
  Pattern p;
  bool afterPoint = false;
  bool seenIntZero = false;
  // Adjacent literal pieces are joined into one token.
  auto literal = [&](std::string_view s) {
    if (!p.tokens.empty() && p.tokens.back().kind == Pattern::Kind::Literal) {
      p.tokens.back().text += s;
    } else {
      p.tokens.push_back({Pattern::Kind::Literal, std::string(s)});
    }
  };
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (c == '"' || c == '\'') {
      const std::size_t end = section.find(c, i + 1);
      // A quote without its partner takes the rest of the section as text.
      const std::size_t stop = end == std::string_view::npos ? section.size() : end;
      literal(section.substr(i + 1, stop - i - 1));
      i = stop;
    } else if (text::isCp932LeadByte(static_cast<unsigned char>(c)) && i + 1 < section.size()) {
      // Both bytes are copied together because a trail byte can equal 'E' or 'e' and would
      // otherwise be able to start an exponent.
      literal(section.substr(i, 2));
      ++i;
    } else if ((c == '0' || c == '#') && !p.scientific) {
      if (afterPoint) {
        ++p.fracDigits;
        // The last "0" decides, so "#" places before it are forced too: ".0#" needs one digit,
        // ".#0" needs two.
        if (c == '0') p.minFracDigits = p.fracDigits;
        p.tokens.push_back({Pattern::Kind::FracDigit, {}});
      } else {
        ++p.intDigits;
        if (c == '0') seenIntZero = true;
        // The first "0" makes each later integer placeholder compulsory: "#,##0" needs one digit,
        // "0##" needs three.
        if (seenIntZero) ++p.minIntDigits;
        p.tokens.push_back({Pattern::Kind::IntDigit, {}});
      }
    } else if (c == '.' && !afterPoint && !p.scientific) {
      afterPoint = true;
      p.tokens.push_back({Pattern::Kind::Point, {}});
    } else if (c == ',') {
      // A comma prints nothing where it stands; one anywhere in the section turns on grouping for
      // the whole integer part.
      p.thousands = true;
    } else if ((c == 'E' || c == 'e') && !p.scientific && i + 1 < section.size() &&
               (section[i + 1] == '+' || section[i + 1] == '-')) {
      // An 'E' counts as an exponent only when a sign follows; otherwise it is literal text. After
      // the exponent, further "0" and "#" characters are literals as well.
      p.scientific = true;
      p.exponentPlus = section[i + 1] == '+';
      i += 2;
      while (i < section.size() && section[i] == '0') {
        ++p.exponentDigits;
        ++i;
      }
      // The inner loop stopped on the first character that is not a zero, and the outer loop will
      // step forward again.
      --i;
      p.tokens.push_back({Pattern::Kind::Exponent, std::string(1, c)});
    } else {
      literal(section.substr(i, 1));
    }
  }
  return p;
}

// The rounded value split into the texts the pattern lays out.
struct Parts {
  std::string integer;   // without sign; may be empty
  std::string fraction;  // digits after the point
  int exponent = 0;      // scientific only
};

// Expects digits already rounded by roundFor for the same pattern. Zero starts with both parts
// empty, so its text comes only from the compulsory places: "0.00" gives "0" and "00", while "#"
// gives nothing.
Parts splitDigits(const DecimalDigits& d, const Pattern& p) {
  Parts parts;
  const int n = static_cast<int>(d.digits.size());
  if (p.scientific) {
    const int integerDigits = std::max(p.intDigits, 1);
    if (!d.isZero()) {
      // The integer placeholders take the leading digits and the exponent makes up for them.
      // 1234.5 in "0.00E+00" is rounded to digits "123" with exponent 4, which gives "1", "23" and
      // exponent 3, hence "1.23E+03".
      parts.exponent = d.exponent - integerDigits;
      parts.integer = d.digits.substr(0, static_cast<std::size_t>(std::min(n, integerDigits)));
      parts.integer.append(static_cast<std::size_t>(integerDigits - static_cast<int>(parts.integer.size())), '0');
      if (n > integerDigits) parts.fraction = d.digits.substr(static_cast<std::size_t>(integerDigits));
    }
  } else if (!d.isZero()) {
    if (d.exponent > 0) {
      parts.integer = d.digits.substr(0, static_cast<std::size_t>(std::min(n, d.exponent)));
      parts.integer.append(static_cast<std::size_t>(d.exponent - static_cast<int>(parts.integer.size())), '0');
      if (n > d.exponent) parts.fraction = d.digits.substr(static_cast<std::size_t>(d.exponent));
    } else {
      // Zeros after the point come back from the exponent: 0.05 is digit "5" with exponent -1, so
      // the fraction is "05".
      parts.fraction = std::string(static_cast<std::size_t>(-d.exponent), '0') + d.digits;
    }
  }
  if (static_cast<int>(parts.integer.size()) < p.minIntDigits) {
    parts.integer.insert(0, static_cast<std::size_t>(p.minIntDigits - static_cast<int>(parts.integer.size())), '0');
  }
  if (static_cast<int>(parts.fraction.size()) < p.minFracDigits) {
    parts.fraction.append(static_cast<std::size_t>(p.minFracDigits - static_cast<int>(parts.fraction.size())), '0');
  }
  return parts;
}

// Walks the tokens in order and fills the placeholders from parts. Integer digits are aligned to
// the right, so surplus digits come out in front and surplus placeholders print nothing; fraction
// digits are aligned to the left.
std::string layOut(const Pattern& p, const Parts& parts, bool minus, const TFormatSettings& settings) {
  std::string out;
  const std::string& digits = parts.integer;
  const int n = static_cast<int>(digits.size());
  auto emitDigit = [&](int index) {
    out += digits[static_cast<std::size_t>(index)];
    // A separator follows a digit when the number of digits still to its right is a multiple of
    // three, so 1234567 becomes "1,234,567" whatever the position of the comma in the pattern.
    const int right = n - index - 1;
    if (p.thousands && !p.scientific && right > 0 && right % 3 == 0) out += settings.ThousandSeparator;
  };
  // The sign and the digits that have no placeholder of their own go before
  // the first integer placeholder, or before the point when there is none.
  bool leadWritten = false;
  auto writeLead = [&](int placeholders) {
    // Several tokens may ask for the lead, but the sign and surplus digits must appear once.
    if (leadWritten) return;
    leadWritten = true;
    if (minus) out += '-';
    for (int i = 0; i < n - placeholders; ++i) emitDigit(i);
  };
  int intSeen = 0;
  int fracSeen = 0;
  for (const auto& token : p.tokens) {
    switch (token.kind) {
      case Pattern::Kind::Literal:
        out += token.text;
        break;
      case Pattern::Kind::IntDigit: {
        writeLead(p.intDigits);
        // Seven digits in "#,##0", which has four placeholders: the lead writes the first three
        // and this placeholder starts at index 3. With one digit the index runs from -3 to 0, and
        // only the last placeholder prints.
        const int index = n - (p.intDigits - intSeen++);
        if (index >= 0) emitDigit(index);
        break;
      }
      case Pattern::Kind::Point:
        // Does something only when no integer placeholder came before: ".00" still shows 12.5 as
        // "12.50".
        writeLead(0);
        // Without fraction digits the point is dropped, so "0.##" shows 3 as "3".
        if (!parts.fraction.empty()) out += settings.DecimalSeparator;
        break;
      case Pattern::Kind::FracDigit:
        writeLead(0);
        if (fracSeen < static_cast<int>(parts.fraction.size())) out += parts.fraction[static_cast<std::size_t>(fracSeen)];
        ++fracSeen;
        break;
      case Pattern::Kind::Exponent: {
        writeLead(0);
        out += token.text;
        if (parts.exponent < 0) {
          out += '-';
        } else if (p.exponentPlus) {
          out += '+';
        }
        std::string e = std::to_string(parts.exponent < 0 ? -parts.exponent : parts.exponent);
        if (static_cast<int>(e.size()) < p.exponentDigits) e.insert(0, static_cast<std::size_t>(p.exponentDigits) - e.size(), '0');
        out += e;
        break;
      }
    }
  }
  return out;
}

// Must run before splitDigits, since a carry can lengthen the integer part: 9.99 under "0.0"
// becomes 10.0. Scientific patterns count significant digits, fixed ones count decimal places.
void roundFor(DecimalDigits& d, const Pattern& p) {
  if (p.scientific) {
    d.roundToSignificant(std::max(p.intDigits, 1) + p.fracDigits);
  } else {
    d.roundToDecimals(p.fracDigits);
  }
}

// Picks the section by sign, rounds, and falls back to the zero section when nothing is left. An
// absent or empty second or third section means the first one is used.
std::string formatDigits(std::string_view format, const DecimalDigits& value, const TFormatSettings& settings) {
  const auto sections = splitSections(format);
  auto sectionAt = [&](std::size_t i) -> std::optional<std::string_view> {
    if (i < sections.size() && !sections[i].empty()) return sections[i];
    return std::nullopt;
  };
  std::string_view section = sections[0];
  bool minus = false;
  if (!value.isZero()) {
    if (value.negative) {
      // A negative section of its own replaces the minus sign: -5 in "0;(0)" gives "(5)", while
      // "0" alone gives "-5".
      if (auto own = sectionAt(1)) {
        section = *own;
      } else {
        minus = true;
      }
    }
    Pattern pattern = parsePattern(section);
    DecimalDigits rounded = value;
    roundFor(rounded, pattern);
    // The test comes after rounding, so -0.004 in "0.00" is treated as zero and gives "0.00"
    // without a minus, even if a negative section exists.
    if (!rounded.isZero()) {
      // A section of plain text shows just that text, without a sign.
      if (!pattern.hasDigits()) minus = false;
      return layOut(pattern, splitDigits(rounded, pattern), minus, settings);
    }
  }
  // Zero, or rounded to zero.
  if (auto zero = sectionAt(2)) section = *zero;
  else section = sections[0];
  const Pattern pattern = parsePattern(section);
  return layOut(pattern, splitDigits(DecimalDigits{}, pattern), false, settings);
}

// ---- parsing ----

[[noreturn]] void invalidInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void invalidFloat(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads an integer of the given width in bits; nullopt when the text is not one.
std::optional<std::int64_t> parseInteger(std::string_view text, int bits) {
  // Spaces are skipped in front only; a trailing space fails as a non-digit. A text that is empty,
  // blank or just a sign is rejected below.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  std::uint64_t magnitude = 0;
  if (text[i] == '$') {
    ++i;
    if (i == text.size()) return std::nullopt;
    int significant = 0;
    for (; i < text.size(); ++i) {
      const int v = hexValue(text[i]);
      if (v < 0) return std::nullopt;
      // Leading zeros do not count towards the width, so "$00000000FF" is still a valid 32-bit
      // 255.
      if (magnitude != 0 || v != 0) ++significant;
      magnitude = magnitude << 4 | static_cast<std::uint64_t>(v);
    }
    // At most 8 digits for 32 bits and 16 for 64. This check also rejects texts whose high digits
    // were shifted out of magnitude in the loop.
    if (significant > bits / 4) return std::nullopt;
    // The digits fill the type's width and are read as its two's complement.
    std::int64_t value = bits == 32 ? static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude)))
                                    : static_cast<std::int64_t>(magnitude);
    // Negating as unsigned avoids signed overflow for the smallest 64-bit value.
    return negative ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(value)) : value;
  }
  // The negative range reaches one further than the positive one, so the limit depends on the
  // sign.
  const std::uint64_t limit = bits == 32 ? (negative ? 0x80000000ULL : 0x7FFFFFFFULL)
                                         : (negative ? 0x8000000000000000ULL : 0x7FFFFFFFFFFFFFFFULL);
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. At 214748364 with limit 2147483647, a next digit 7
    // passes because (limit - 7) / 10 is 214748364; a digit 8 gives 214748363 and fails.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// Checks the floating-point syntax and converts with from_chars, which does not
// depend on the C locale (that a Qt application changes).
std::optional<double> parseFloat(std::string_view text, char decimalSeparator) {
  std::size_t i = 0;
  // Trailing spaces are cut off here, unlike in parseInteger; a blank text gets end 0 and fails
  // for lack of digits.
  const std::size_t end = text.find_last_not_of(' ') == std::string_view::npos ? 0 : text.find_last_not_of(' ') + 1;
  while (i < end && text[i] == ' ') ++i;
  std::string ascii;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    // A leading plus is dropped because from_chars does not accept one there.
    if (text[i] == '-') ascii += '-';
    ++i;
  }
  int integerDigits = 0;
  int fractionDigits = 0;
  int firstNonZeroInteger = -1;   // index among the integer digits
  int firstNonZeroFraction = -1;  // 1-based place after the point
  bool point = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (point) {
        ++fractionDigits;
        if (c != '0' && firstNonZeroInteger < 0 && firstNonZeroFraction < 0) firstNonZeroFraction = fractionDigits;
      } else {
        if (c != '0' && firstNonZeroInteger < 0) firstNonZeroInteger = integerDigits;
        ++integerDigits;
      }
      ascii += c;
    } else if (c == decimalSeparator && !point) {
      point = true;
      // from_chars knows only the point, whatever separator the settings name.
      ascii += '.';
    } else {
      break;
    }
  }
  const int mantissaDigits = integerDigits + fractionDigits;
  // The power of ten of the first non-zero digit, to tell overflow from underflow.
  std::optional<long> leadingPower;
  // "0012" has 4 integer digits with the first non-zero at index 2, so the power is 1; "0.05"
  // gives -2.
  if (firstNonZeroInteger >= 0) leadingPower = integerDigits - 1 - firstNonZeroInteger;
  else if (firstNonZeroFraction > 0) leadingPower = -firstNonZeroFraction;
  // Digits are required on at least one side of the point, so "5." and ".5" pass while "." fails,
  // as do words such as "INF".
  if (mantissaDigits == 0) return std::nullopt;
  long exponent = 0;
  if (i < end && (text[i] == 'E' || text[i] == 'e')) {
    ascii += 'e';
    ++i;
    bool negativeExponent = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i] == '-';
      ascii += text[i++];
    }
    int exponentDigits = 0;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i, ++exponentDigits) {
      ascii += text[i];
      // The number stops growing once it reaches 100000, so a long exponent cannot overflow it; it
      // serves only the range decision below, and the full text still goes to from_chars.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (exponentDigits == 0) return std::nullopt;
    if (negativeExponent) exponent = -exponent;
  }
  // Anything left over, such as a thousands separator, makes the text invalid.
  if (i != end) return std::nullopt;
  double value = 0;
  const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too small becomes a zero that keeps its sign, too large is a failure: "1E-400" gives 0 - 400
    // < 0 and reads as 0, while "1E400" gives 400 and is rejected.
    if (!leadingPower || *leadingPower + exponent < 0) return ascii[0] == '-' ? -0.0 : 0.0;
    return std::nullopt;  // beyond the double range
  }
  if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string FloatToStr(double value, const TFormatSettings& settings) {
  if (!std::isfinite(value)) return nonFiniteText(value);
  DecimalDigits d = DecimalDigits::fromDouble(value);
  // Fifteen digits hide binary noise: 0.1 + 0.2 shows as "0.3".
  d.roundToSignificant(15);
  return generalText(d, 15, settings.DecimalSeparator);
}

std::string FormatFloat(std::string_view format, double value, const TFormatSettings& settings) {
  if (!std::isfinite(value)) return nonFiniteText(value);
  if (format.empty()) return FloatToStr(value, settings);
  return formatDigits(format, DecimalDigits::fromDouble(value), settings);
}

std::string FormatInt64(std::string_view format, std::int64_t value, const TFormatSettings& settings) {
  if (format.empty()) return IntToStr(value);
  return formatDigits(format, DecimalDigits::fromInt64(value), settings);
}

std::string FormatCurr(std::string_view format, Currency value, const TFormatSettings& settings) {
  if (format.empty()) return CurrToStr(value, settings);
  // The raw value counts ten-thousandths, so 12.5 is 125000 with four decimals; no double is
  // involved in formatting.
  return formatDigits(format, DecimalDigits::fromScaled(value.raw(), 4), settings);
}

std::string CurrToStr(Currency value, const TFormatSettings& settings) {
  // At most 19 digits with the point inside them: never scientific.
  return generalText(DecimalDigits::fromScaled(value.raw(), 4), 19, settings.DecimalSeparator);
}

bool TryStrToInt(std::string_view text, int& value) {
  const auto parsed = parseInteger(text, 32);
  if (!parsed) return false;
  value = static_cast<int>(*parsed);
  return true;
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
  const auto parsed = parseInteger(text, 64);
  if (!parsed) return false;
  value = *parsed;
  return true;
}

int StrToInt(std::string_view text) {
  int value = 0;
  if (!TryStrToInt(text, value)) invalidInteger(text);
  return value;
}

std::int64_t StrToInt64(std::string_view text) {
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value)) invalidInteger(text);
  return value;
}

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& settings) {
  const auto parsed = parseFloat(text, settings.DecimalSeparator);
  if (!parsed) return false;
  value = *parsed;
  return true;
}

double StrToFloat(std::string_view text, const TFormatSettings& settings) {
  double value = 0;
  if (!TryStrToFloat(text, value, settings)) invalidFloat(text);
  return value;
}

bool TryStrToCurr(std::string_view text, Currency& value, const TFormatSettings& settings) {
  double parsed = 0;
  if (!TryStrToFloat(text, parsed, settings)) return false;
  // The scaled value must stay below 2 to the 63rd before it is converted, which limits amounts to
  // about 922 trillion either way.
  if (!(std::fabs(parsed) * Currency::kScale < 9223372036854775808.0)) return false;
  value = Currency::fromDouble(parsed);
  return true;
}

Currency StrToCurr(std::string_view text, const TFormatSettings& settings) {
  Currency value;
  // Amounts outside the Currency range raise the same error as malformed text.
  if (!TryStrToCurr(text, value, settings)) invalidFloat(text);
  return value;
}

}  // namespace parvane::classlib

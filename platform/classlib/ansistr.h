#pragma once
// "ANSI" string functions of the class library over CP932 bytes. Every scan is
// double-byte aware: a trail byte is never taken for a delimiter or quote.
#include <cstddef>
#include <string>
#include <string_view>

namespace parvane::classlib {

// The length in bytes of the character at text[i]: 2 for a CP932 lead byte
// followed by another byte, else 1.
std::size_t cp932CharLength(std::string_view text, std::size_t i);

// The byte index of the first character equal to c (a single-byte character),
// or npos.
std::size_t AnsiPos(char c, std::string_view text);

// Locale comparisons of the decoded texts (Japanese collation): negative, 0 or
// positive. AnsiCompareText ignores case; AnsiCompareStr calls no two different
// texts equal.
int AnsiCompareText(std::string_view a, std::string_view b);
int AnsiCompareStr(std::string_view a, std::string_view b);
inline bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

// Case mapping of the decoded text; characters without a CP932 case partner keep their bytes.
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);

// quote + text with every quote doubled + quote.
std::string AnsiQuotedStr(std::string_view text, char quote);

// When src starts with quote: returns the quoted text with doubled quotes made
// single, and advances src past the closing quote. A text whose closing quote
// is missing is taken whole, to the end of src. When src does not start with
// quote: returns the empty text and leaves src as it is.
std::string AnsiExtractQuotedStr(std::string_view& src, char quote);

}  // namespace parvane::classlib

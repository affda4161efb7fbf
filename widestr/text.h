#pragma once
// Case mapping, character classes and search-and-replace on wide (UTF-16) text.
#include <cstdint>
#include <string>
#include <string_view>

namespace parvane::widestr {

// Copies of the text with every character mapped to upper / lower case.
// The mapping keeps the length, so offsets found in the mapped text are
// offsets in the original too.
std::u16string WideTextUpper(std::u16string_view s);
std::u16string WideTextLower(std::u16string_view s);

// The last character of the text, or the NUL character for the empty text.
char16_t WideTextLastChar(std::u16string_view s);

// 1-based index of the last character of S that is one of Delimiters
// (a NUL character in S never matches); 0 when there is none.
int LastDelimiterIndex(std::u16string_view delimiters, std::u16string_view s);

// The character classes that decide a whole word: white space (tab to CR, blank,
// no-break and ideographic spaces, line and paragraph separators...) and
// punctuation, which, as in the locale character types the programs grew up with,
// includes the symbols (+, $, =, ...).
// The character-type word of c (see uniwindows.h: CT_CTYPE1 and its C1_
// bits); another kind of word raises EOSError.
uint16_t WideCharType1(char16_t c, uint32_t infoType);
bool WideCharIsSpace(char16_t c);
bool WideCharIsPunct(char16_t c);

// True when the default code page (CP932) holds the character.
bool WideCharFitsCodePage(char16_t c);

// Flags of WideTextReplace.
enum WideReplaceFlags : unsigned {
  rfReplaceAll = 1,  // every occurrence, not only the first
  rfIgnoreCase = 2,
};

// S with OldPattern replaced by NewPattern. With wholeWord an occurrence counts
// only when the characters on both sides are NUL, space or punctuation.
std::u16string WideTextReplace(std::u16string_view s, std::u16string_view oldPattern,
                               std::u16string_view newPattern, unsigned flags, bool wholeWord);

}  // namespace parvane::widestr

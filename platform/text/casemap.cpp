/*
 * Maps text one code point at a time with ICU's simple case functions, writing each result over
 * the original in a copy. The three string functions share mapEach and differ only in the mapping
 * they pass.
 */
#include "platform/text/casemap.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace parvane::text {
namespace {

template <typename Map>
std::u16string mapEach(std::u16string_view text, Map map) {
  std::u16string out(text);
  size_t i = 0;
  while (i < out.size()) {
    UChar32 c;
    size_t start = i;
    // Advances i past the whole code point. An unpaired surrogate comes out as itself, so damaged
    // text passes through.
    U16_NEXT(out.data(), i, out.size(), c);
    UChar32 m = map(c);
    // Keep the length: a mapping that would change the number of code units is skipped.
    if (U16_LENGTH(m) == static_cast<int>(i - start)) {
      // A separate index, because i already points to the next character.
      size_t k = start;
      U16_APPEND_UNSAFE(out.data(), k, m);
    }
  }
  return out;
}

}  // namespace

char32_t upperChar(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }
char32_t lowerChar(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

std::u16string upperCase(std::u16string_view text) {
  return mapEach(text, [](UChar32 c) { return u_toupper(c); });
}
std::u16string lowerCase(std::u16string_view text) {
  return mapEach(text, [](UChar32 c) { return u_tolower(c); });
}
std::u16string foldCase(std::u16string_view text) {
  return mapEach(text, [](UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); });
}

}  // namespace parvane::text

#pragma once
// Per-code-point case mapping that keeps the length of the text: a character
// whose full mapping would change the length (German sharp s, ligatures) keeps
// its simple mapping, so indexes into the text stay valid.
#include <string>
#include <string_view>

namespace parvane::text {

char32_t upperChar(char32_t c);
char32_t lowerChar(char32_t c);
std::u16string upperCase(std::u16string_view text);
std::u16string lowerCase(std::u16string_view text);
// Simple case folding, for case-insensitive comparison.
std::u16string foldCase(std::u16string_view text);

}  // namespace parvane::text

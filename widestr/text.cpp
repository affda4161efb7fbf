/*
 * Maps case, classifies characters and replaces text in UTF-16 strings, working on single 16-bit
 * units. Case mapping and classification pass through to the wide system calls, and the functions
 * keep no state between calls. Replacement builds on both: upper-cased copies let it search
 * without regard to case, and the character classes decide whether a match is a whole word.
 */
#include "widestr/text.h"

#include <cerrno>
#include <cstring>

#include "platform/classlib/exception.h"
#include "platform/text/cp932.h"
#include "widestr/uniwindows.h"

namespace parvane::widestr {

std::u16string WideTextUpper(std::u16string_view s) {
  std::u16string copy(s);
  WideCharUpperBuff(copy.data(), static_cast<uint32_t>(copy.size()));
  return copy;
}

std::u16string WideTextLower(std::u16string_view s) {
  std::u16string copy(s);
  WideCharLowerBuff(copy.data(), static_cast<uint32_t>(copy.size()));
  return copy;
}

char16_t WideTextLastChar(std::u16string_view s) { return s.empty() ? u'\0' : s.back(); }

int LastDelimiterIndex(std::u16string_view delimiters, std::u16string_view s) {
  // i is the 1-based position, so the unsigned counter stops at 0 without wrapping. With
  // delimiters "/" and text "a/b" it tries 3, then returns 2.
  for (size_t i = s.size(); i > 0; --i) {
    const char16_t c = s[i - 1];
    if (c != u'\0' && delimiters.find(c) != std::u16string_view::npos) return static_cast<int>(i);
  }
  return 0;
}

uint16_t WideCharType1(char16_t c, uint32_t infoType) {
  uint16_t word = 0;
  if (!WideGetStringTypeEx(0, infoType, &c, 1, &word)) {
    // Read at once, since building the message could overwrite errno.
    const int error = errno;
    throw classlib::EOSError(std::string("System Error.  Code: ") + std::to_string(error) + ".\n" +
                             std::strerror(error));
  }
  return word;
}

bool WideCharIsSpace(char16_t c) { return WideCharType1(c, CT_CTYPE1) & C1_SPACE; }

bool WideCharIsPunct(char16_t c) { return WideCharType1(c, CT_CTYPE1) & C1_PUNCT; }

bool WideCharFitsCodePage(char16_t c) { return text::cp932CanEncode(c); }

namespace {
// Counting NUL as a boundary lets a word touch the start or end of the text.
bool isWordBoundary(char16_t c) { return c == u'\0' || WideCharIsSpace(c) || WideCharIsPunct(c); }
}  // namespace

// The search runs over `search` (the upper-cased text when case is ignored) while
// `rest` holds the same characters in their original case; both are cut at the
// same offsets, so unmatched parts keep their case in the result.
std::u16string WideTextReplace(std::u16string_view s, std::u16string_view oldPattern,
                               std::u16string_view newPattern, unsigned flags, bool wholeWord) {
  const bool ignoreCase = (flags & rfIgnoreCase) != 0;
  const std::u16string searchText = ignoreCase ? WideTextUpper(s) : std::u16string(s);
  const std::u16string pattern = ignoreCase ? WideTextUpper(oldPattern) : std::u16string(oldPattern);
  std::u16string_view search = searchText;
  std::u16string_view rest = s;
  std::u16string result;
  while (!search.empty()) {
    // An empty pattern would match at 0 without consuming anything and the loop would not advance,
    // so it counts as not found.
    const size_t at = pattern.empty() ? std::u16string_view::npos : search.find(pattern);
    if (at == std::u16string_view::npos) {
      result += rest;
      break;
    }
    const size_t end = at + pattern.size();
    if (wholeWord) {
      // A match at the start of the remainder has its left neighbour already cut off; the last
      // character of the result stands in for it. After a replacement that is the end of the new
      // text.
      const char16_t before = at > 0 ? rest[at - 1] : WideTextLastChar(result);
      const char16_t after = end < rest.size() ? rest[end] : u'\0';
      if (!isWordBoundary(before) || !isWordBoundary(after)) {
        // The rejected match is copied whole and skipped, and does not use up the single
        // replacement when rfReplaceAll is not set.
        result += rest.substr(0, end);
        rest.remove_prefix(end);
        search.remove_prefix(end);
        continue;
      }
    }
    result += rest.substr(0, at);
    result += newPattern;
    rest.remove_prefix(end);
    search.remove_prefix(end);
    if ((flags & rfReplaceAll) == 0) {
      result += rest;
      break;
    }
  }
  return result;
}

}  // namespace parvane::widestr

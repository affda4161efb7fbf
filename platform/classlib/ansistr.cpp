/*
 * Walks CP932 text one character at a time, with cp932CharLength giving the length of each step,
 * so that searching, quoting and case mapping stay on character boundaries. Comparisons decode
 * both texts to UTF-16 and leave the order to the locale's collator. Nothing here keeps state
 * between calls.
 */
#include "platform/classlib/ansistr.h"

#include "platform/text/casemap.h"
#include "platform/text/collation.h"
#include "platform/text/cp932.h"

namespace parvane::classlib {

// The trail byte of a two-byte character can equal an ASCII character: in the bytes 95 5C the 5C
// is no backslash. A lead byte at the end of the text or before a zero byte counts as one, so a
// scan never steps past the end. i must be below text.size().
std::size_t cp932CharLength(std::string_view text, std::size_t i) {
  return text::isCp932LeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() && text[i + 1] != '\0'
             ? 2
             : 1;
}

std::size_t AnsiPos(char c, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); i += cp932CharLength(text, i)) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  return text::localeCollator(text::CaseRule::Insensitive).compare(text::cp932ToUtf16(a), text::cp932ToUtf16(b));
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  return text::localeCollator(text::CaseRule::Sensitive).compare(text::cp932ToUtf16(a), text::cp932ToUtf16(b));
}

namespace {

// Maps character by character and keeps the original bytes of a character
// whose mapping CP932 cannot hold, so the text never gains "?".
template <typename Map>
std::string mapCase(std::string_view bytes, Map map) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = cp932CharLength(bytes, i);
    const std::string_view ch = bytes.substr(i, n);
    const std::u16string wide = text::cp932ToUtf16(ch);
    const std::u16string mapped = map(wide);
    // Unchanged characters are copied, not encoded again, because CP932 has several codes for some
    // characters and a round trip could pick another.
    if (mapped == wide || mapped.size() != 1 || !text::cp932CanEncode(mapped[0])) {
      out.append(ch);
    } else {
      out += text::utf16ToCp932(mapped);
    }
    i += n;
  }
  return out;
}

}  // namespace

std::string AnsiUpperCase(std::string_view text) {
  return mapCase(text, [](std::u16string_view w) { return text::upperCase(w); });
}

std::string AnsiLowerCase(std::string_view text) {
  return mapCase(text, [](std::u16string_view w) { return text::lowerCase(w); });
}

std::string AnsiQuotedStr(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = cp932CharLength(text, i);
    out.append(text.substr(i, n));
    if (n == 1 && text[i] == quote) out += quote;
    i += n;
  }
  out += quote;
  return out;
}

// With the double quote as quote, "a""b",c returns a"b and leaves ,c in src. Both "" and a src
// without a leading quote return the empty text, but only the first moves src.
std::string AnsiExtractQuotedStr(std::string_view& src, char quote) {
  if (src.empty() || src[0] != quote) return {};
  std::string out;
  std::size_t i = 1;
  while (i < src.size()) {
    const std::size_t n = cp932CharLength(src, i);
    if (n == 1 && src[i] == quote) {
      if (i + 1 < src.size() && src[i + 1] == quote) {
        out += quote;
        i += 2;
        continue;
      }
      src.remove_prefix(i + 1);
      return out;
    }
    out.append(src.substr(i, n));
    i += n;
  }
  src.remove_prefix(src.size());  // no closing quote: the rest is the text
  return out;
}

}  // namespace parvane::classlib

/*
 * Trims CP932 text in repeated passes until a pass changes nothing. Each pass first splits the
 * text into characters from the front, since a byte's role depends on the one before it, and drops
 * blank characters. It then strips leftover bytes up to the space. The three public trims differ
 * just in the ends they pass down.
 */
#include "mailtext/jstring.h"

#include <vector>

#include "platform/text/cp932.h"

namespace parvane::mailtext {
namespace {

enum class Ends { Both, Left, Right };

struct Char {
  size_t begin, length;
  bool blank;
};

// The characters up to the first NUL; a lead byte followed by a non-zero byte is
// one double-byte character.
std::vector<Char> characters(std::string_view text) {
  std::vector<Char> chars;
  for (size_t i = 0; i < text.size() && text[i] != '\0';) {
    const auto b = static_cast<unsigned char>(text[i]);
    // A lead byte at the end of the text or before a NUL stands as a one-byte character, and is
    // not blank because lead bytes lie above 127.
    if (text::isCp932LeadByte(b) && i + 1 < text.size() && text[i + 1] != '\0') {
      chars.push_back({i, 2, b == 0x81 && text[i + 1] == 0x40});
      i += 2;
    } else {
      chars.push_back({i, 1, b <= 32 || b == 127});
      i += 1;
    }
  }
  return chars;
}

std::string dropBlanks(std::string_view text, Ends ends) {
  const std::vector<Char> chars = characters(text);
  size_t first = 0, last = chars.size();
  if (ends != Ends::Right) {
    while (first < chars.size() && chars[first].blank) ++first;
  }
  if (ends != Ends::Left) {
    while (last > first && chars[last - 1].blank) --last;
  }
  // Empty or all-blank text stops here, before chars[last - 1] is read.
  if (first >= last) return {};
  // For 81 40 41 42 20 trimmed at both ends, first is 1 and last is 3, giving substr(2, 2), the
  // bytes 41 42.
  return std::string(text.substr(chars[first].begin, chars[last - 1].begin + chars[last - 1].length - chars[first].begin));
}

// The class library's trims: bytes up to the space.
std::string byteTrim(std::string s, Ends ends) {
  size_t b = 0, e = s.size();
  if (ends != Ends::Right) {
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  }
  if (ends != Ends::Left) {
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  }
  return s.substr(b, e - b);
}

std::string trimUntilStable(std::string_view text, Ends ends) {
  std::string current(text);
  for (;;) {
    std::string next = byteTrim(dropBlanks(current, ends), ends);
    // A pass that changes the text shortens it, so the loop ends.
    if (next == current) return next;
    current = std::move(next);
  }
}

}  // namespace

std::string jTrim(std::string_view text) { return trimUntilStable(text, Ends::Both); }
std::string jTrimLeft(std::string_view text) { return trimUntilStable(text, Ends::Left); }
std::string jTrimRight(std::string_view text) { return trimUntilStable(text, Ends::Right); }

}  // namespace parvane::mailtext

/*
 * Splits header fields into a leading value and name/value pairs, and picks a file name out of two
 * such fields. leadingValue() reports where the parameters start, and ParseHeaderParameters() goes
 * on from that index. Parsing keeps numbered and percent-encoded parameters as written; they are
 * joined and decoded only at lookup, in find(), which both Get() and AttachmentFileName() go
 * through.
 */
#include "platform/mailsyntax/parameters.h"

#include <algorithm>
#include <map>

#include "platform/mailsyntax/charsets.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::mailsyntax {
namespace {

// Changes ASCII letters only, whatever the locale; bytes above 0x7F stay as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Skips a comment starting at i (nested ones included); returns the index after it.
std::size_t skipComment(std::string_view s, std::size_t i) {
  // For "(a(b)c)" the depth runs 1, 2, 1, 0, and the loop ends at the 0.
  int depth = 0;
  while (i < s.size()) {
    const char c = s[i++];
    if (c == '\\') {
      // The escaped character is passed over, so "\)" closes nothing. After a trailing backslash i
      // exceeds the size, which the min() below corrects.
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      break;
    }
  }
  return std::min(i, s.size());
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percentDecoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it is kept, so "100%" and "%ZZ" come through unchanged,
    // while "%41" gives 4 * 16 + 1, the letter A.
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// What stands before the first ";" outside quotes, comments and double
// quotes dropped, blanks kept; *end, when asked, is where it stops.
std::string leadingValue(std::string_view field, std::size_t* end = nullptr) {
  std::string value;
  bool quoted = false;
  std::size_t i = 0;
  for (; i < field.size() && (quoted || field[i] != ';'); ++i) {
    const char c = field[i];
    if (!quoted && c == '(') {
      // The loop's own ++i makes up for the -1, so the character right after the comment is looked
      // at next, be it a ";".
      i = skipComment(field, i) - 1;
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c != '"') value += c;
  }
  if (end != nullptr) *end = i;
  return value;
}

// An RFC 2045 token: printable ASCII without blanks and tspecials.
bool isToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    // Bytes from 0x80 up fail one of the two comparisons whether char is signed (negative) or not
    // (above 127).
    return c > ' ' && c < 127 && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
  });
}

}  // namespace

MediaType ParseMediaType(std::string_view contentType) {
  const std::string value = leadingValue(contentType);
  const std::size_t slash = value.find('/');
  if (slash == std::string::npos) return {};
  const std::string_view type = trimmed(std::string_view(value).substr(0, slash));
  // Only the first "/" splits. In "a/b/c" the subtype becomes "b/c", which isToken() refuses, and
  // the result is the default text/plain.
  const std::string_view subtype = trimmed(std::string_view(value).substr(slash + 1));
  if (!isToken(type) || !isToken(subtype)) return {};
  return {lower(type), lower(subtype)};
}

HeaderParameters ParseHeaderParameters(std::string_view field) {
  HeaderParameters h;
  std::size_t i = 0;
  std::string leading = leadingValue(field, &i);
  std::erase_if(leading, isBlank);
  h.value = lower(leading);
  // Each pass starts with i on a ";": leadingValue() stops there, and every path through the body
  // ends on the next one or at the end of the field.
  while (i < field.size()) {
    ++i;  // the ";"
    std::string name;
    while (i < field.size() && field[i] != '=' && field[i] != ';') {
      if (field[i] == '(') {
        i = skipComment(field, i);
        continue;
      }
      if (!isBlank(field[i])) name += field[i];
      ++i;
    }
    // i stays on the ";", where the next pass expects it.
    if (i >= field.size() || field[i] == ';') continue;  // a parameter without "=" says nothing
    ++i;  // the "="
    while (i < field.size() && isBlank(field[i])) ++i;
    std::string value;
    if (i < field.size() && field[i] == '"') {
      for (++i; i < field.size() && field[i] != '"'; ++i) {
        // The character after a backslash is taken as it is, so an escaped quote does not close
        // the value. A backslash that ends the field is kept itself.
        if (field[i] == '\\' && i + 1 < field.size()) ++i;
        // Dropping CR and LF unfolds a folded value; the blank that follows the line break stays.
        if (field[i] != '\r' && field[i] != '\n') value += field[i];
      }
      if (i < field.size()) ++i;  // the closing quote
      while (i < field.size() && field[i] != ';') ++i;
    } else {
      const std::size_t start = i;
      while (i < field.size() && field[i] != ';' && field[i] != '(') ++i;
      // "plain.txt (y)" ends at the "(" and is trimmed to "plain.txt". The loop below steps over
      // whole comments, so a ";" inside one starts no parameter.
      value = std::string(trimmed(field.substr(start, i - start)));
      while (i < field.size() && field[i] != ';') i = field[i] == '(' ? skipComment(field, i) : i + 1;
    }
    if (!name.empty()) h.raw.emplace_back(lower(name), std::move(value));
  }
  return h;
}

namespace {

struct Found {
  std::string value;
  // When false, AttachmentFileName() still has to decode encoded words.
  bool extended;  // from the RFC 2231 form
};

std::optional<Found> find(const HeaderParameters& h, std::string_view name) {
  const std::string wanted = lower(name);
  // The RFC 2231 pieces by number; the single "name*" is piece 0, encoded.
  std::map<int, std::pair<std::string, bool>> pieces;  // number -> (value, encoded)
  std::optional<std::string> plain;
  for (const auto& [n, v] : h.raw) {
    if (n == wanted) {
      // The first of several equal names wins.
      if (!plain) plain = v;
      continue;
    }
    // The length is tested first because n[wanted.size()] needs a character there. For "filename",
    // "filename*0*" passes and "filename2" does not.
    if (n.size() <= wanted.size() || n.compare(0, wanted.size(), wanted) != 0 || n[wanted.size()] != '*') continue;
    std::string_view suffix = std::string_view(n).substr(wanted.size() + 1);
    // "name*" and "name*1*" are percent-encoded, "name*1" is plain.
    const bool encoded = suffix.empty() || suffix.back() == '*';
    if (!suffix.empty() && suffix.back() == '*') suffix.remove_suffix(1);
    int number = 0;
    if (!suffix.empty()) {
      // Four digits at most keep std::stoi() within int; a parameter with any other suffix is
      // ignored.
      if (suffix.size() > 4 || !std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      number = std::stoi(std::string(suffix));
    }
    // emplace() keeps the first piece of a number, so "name*" and "name*0*" compete for place 0
    // and the earlier one stays.
    pieces.emplace(number, std::make_pair(v, encoded));
  }
  // The map is sorted, so its first key tells whether piece 0 exists. Without it the other pieces
  // are ignored and the plain value counts.
  if (pieces.empty() || pieces.begin()->first != 0) {
    if (!plain) return std::nullopt;
    return Found{*plain, false};
  }
  std::string charset, bytes;
  int expected = 0;
  for (const auto& [number, piece] : pieces) {
    if (number != expected++) break;  // a gap ends the value
    std::string_view v = piece.first;
    if (piece.second && number == 0) {
      // charset'language'text
      const std::size_t q1 = v.find('\''), q2 = q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
      // "UTF-8''a.txt" gives the charset "UTF-8" and the text "a.txt". With fewer than two quotes
      // the whole piece is text and no charset is set.
      if (q2 != std::string_view::npos) {
        charset = std::string(v.substr(0, q1));
        v.remove_prefix(q2 + 1);
      }
    }
    // Bytes are joined before the charset is applied, since a character may be cut between pieces:
    // "%E8%A1" and "%A8" make one UTF-8 character.
    bytes += piece.second ? percentDecoded(v) : std::string(v);
  }
  if (charset.empty()) return Found{bytes, true};
  if (std::optional<std::u16string> text = DecodeCharset(charset, bytes)) return Found{text::utf16ToUtf8(*text), true};
  return Found{bytes, true};
}

}  // namespace

std::optional<std::string> HeaderParameters::Get(std::string_view name) const {
  std::optional<Found> found = find(*this, name);
  if (!found) return std::nullopt;
  return std::move(found->value);
}

std::u16string AttachmentFileName(std::string_view contentType, std::string_view contentDisposition) {
  const HeaderParameters disposition = ParseHeaderParameters(contentDisposition);
  const HeaderParameters type = ParseHeaderParameters(contentType);
  for (const auto& [h, name] : {std::pair{&disposition, "filename"}, std::pair{&type, "name"}}) {
    const std::optional<Found> found = find(*h, name);
    // A name of blanks alone counts as missing, so the next source is tried.
    if (!found || trimmed(found->value).empty()) continue;
    const std::string utf8 = found->extended ? found->value : DecodeEncodedWords(found->value);
    // This check also covers an RFC 2231 value that find() gave back as raw bytes.
    return IsUtf8(utf8) ? text::utf8ToUtf16(utf8) : text::cp932ToUtf16(utf8);
  }
  return {};
}

}  // namespace parvane::mailsyntax

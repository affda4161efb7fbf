/*
 * Turns text, address lists and message identifiers taken from documents into header fields, and
 * checks and picks apart the addresses and identifiers it is given. The character checks at the
 * top decide what counts as an address or an identifier, while the encoding, parsing and folding
 * are left to the mailtext functions. Free text is cleaned of line ends before it is encoded, so a
 * value cannot start a header line of its own. Nothing here keeps state between calls, and the
 * functions that return bool report bad input as false.
 */
#include "forwarder/headers.h"

#include "mailtext/addresslist.h"
#include "mailtext/headerfold.h"
#include "mailtext/headerwords.h"
#include "platform/text/cp932.h"

namespace parvane::forwarder {
namespace {

constexpr std::size_t kMaxLine = 998;

// Every value other than 1 falls back to ISO-2022-JP, so an unexpected setting still gives a
// usable charset.
mailtext::HeaderCharset charsetOf(int encodeType) {
  return encodeType == 1 ? mailtext::HeaderCharset::Utf8 : mailtext::HeaderCharset::Iso2022Jp;
}

std::string joinWords(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

bool isAtext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Atoms joined by single dots: "a.b" passes, while "", ".a", "a." and "a..b" fail.
bool isDotAtomText(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
      // Reading one past i stays inside the text because a dot in the last place was refused
      // above.
      if (s[i + 1] == '.') return false;
    } else if (!isAtext(s[i])) {
      return false;
    }
  }
  return true;
}

bool isQuotedLocalPart(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x7F) return false;
    if (c == '"') return false;
    if (c == '\\') {
      // A backslash needs a character to escape before the closing quote. In the four characters
      // "a\" the backslash is at i = 2 and i + 2 reaches the size 4, so the text is refused.
      if (i + 2 >= s.size()) return false;
      ++i;
    }
  }
  return true;
}

// Unlike a quoted local part, a literal takes neither blanks nor backslashes, and brackets cannot
// be nested.
bool isDomainLiteral(std::string_view s) {
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return false;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c <= 0x20 || c >= 0x7F || c == '[' || c == ']' || c == '\\') return false;
  }
  return true;
}

// 0x3000 is the full-width blank of Japanese text, which has to be trimmed like an ASCII one.
bool isBlank16(char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000; }

// The result is a view into the caller's text and is valid only as long as that text is.
std::u16string_view trim16(std::u16string_view s) {
  while (!s.empty() && isBlank16(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank16(s.back())) s.remove_suffix(1);
  return s;
}

// The display name without enclosing quotes, its escapes resolved.
std::u16string unquote(std::u16string_view s) {
  s = trim16(s);
  if (s.size() < 2 || s.front() != u'"' || s.back() != u'"') return std::u16string(s);
  std::u16string out;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    // A backslash directly before the closing quote has nothing to escape and is kept as it
    // stands.
    if (s[i] == u'\\' && i + 2 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

}  // namespace

// For example "A", CR LF, CR LF, " B" gives "A B": the empty pieces add nothing, and the blank
// that opens the last piece serves as the separator.
std::u16string CleanHeaderText(std::u16string_view value) {
  std::u16string out;
  std::u16string piece;
  auto flush = [&] {
    std::u16string_view p = trim16(piece);
    if (!p.empty()) {
      // A piece that begins with a blank was a folded line: its blank joins it.
      if (!out.empty() && !isBlank16(piece.front())) out += u' ';
      out.append(piece);
    }
    piece.clear();
  };
  for (char16_t c : value) {
    if (c == u'\r' || c == u'\n') {
      flush();
    } else if ((c < 0x20 && c != u'\t') || c == 0x7F) {
      // The character vanishes without ending the piece, so the text on both sides of it closes up
      // with no blank between.
      continue;
    } else {
      piece += c;
    }
  }
  // The last piece has no line end after it and would be lost without this call.
  flush();
  // Blanks around a value carry nothing, and a fold before trailing blanks
  // would leave a line of blanks alone.
  return std::u16string(trim16(out));
}

std::vector<std::string> EncodedWords(std::u16string_view text, int encodeType) {
  return mailtext::EncodeWords(text, charsetOf(encodeType));
}

std::vector<std::string> QuotedNameWords(std::u16string_view name, int encodeType) {
  return mailtext::QuotedWordsParameter("name", name, charsetOf(encodeType));
}

std::string EncodeHeaderText(std::string_view name, std::u16string_view value, const HeaderEncoding& encoding) {
  const std::u16string clean = CleanHeaderText(value);
  if (clean.empty()) return std::string(name) + ": ";
  // Only words that need it are encoded, whatever the header-encoding switch
  // says: a word of ASCII inside encoded words would take the white space
  // around it into the words. The first word shares its line with the field
  // name.
  return mailtext::FoldHeader(name, mailtext::EncodeUnstructured(clean, charsetOf(encoding.encodeType), true,
                                                                 mailtext::FirstWordLength(name)));
}

bool IsAddrSpec(std::string_view text) {
  // The last @ divides the address, because a quoted local part may hold one itself, as in
  // "a@b"@example.com.
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 >= text.size()) return false;
  const std::string_view local = text.substr(0, at), domain = text.substr(at + 1);
  return (isDotAtomText(local) || isQuotedLocalPart(local)) && (isDotAtomText(domain) || isDomainLiteral(domain));
}

std::vector<MailAddress> ParseAddressList(std::u16string_view list) {
  std::vector<MailAddress> addresses;
  for (const mailtext::Address& a : mailtext::ParseAddressList(list)) {
    if (const auto* m = std::get_if<mailtext::Mailbox>(&a)) {
      addresses.push_back({m->displayName, m->addrSpec});
    } else {
      // A group of the text, an unconverted Notes name, or text that holds
      // no usable address.
      const auto& group = std::get<mailtext::Group>(a);
      // The address stays empty here, and AddressHeader later tells a group from a mailbox by
      // exactly that.
      addresses.push_back({unquote(group.name), {}, group.members});
    }
  }
  return addresses;
}

std::string AddressHeader(std::string_view name, const std::vector<MailAddress>& addresses,
                          const HeaderEncoding& encoding, std::string_view emptyGroup) {
  const mailtext::HeaderCharset charset = charsetOf(encoding.encodeType);
  // An empty list still gives a field with a value: with emptyGroup "x" it reads "x:;".
  if (addresses.empty()) return mailtext::FoldHeader(name, std::string(emptyGroup) + ":;");
  std::vector<mailtext::Address> list;
  for (const MailAddress& a : addresses) {
    if (!a.addrSpec.empty()) {
      list.emplace_back(mailtext::Mailbox{std::u16string(trim16(a.displayName)), a.addrSpec});
    } else {
      // A group cannot be written without a name, so an empty one gets a fixed name.
      list.emplace_back(
          mailtext::Group{a.displayName.empty() ? u"undisclosed-recipients" : a.displayName, a.members});
    }
  }
  return mailtext::FoldHeader(name, mailtext::WriteAddressList(list, charset, mailtext::EmptyAddressList::Nothing,
                                                               encoding.onePerLine
                                                                   ? mailtext::AddressLayout::OnePerLine
                                                                   : mailtext::AddressLayout::Joined,
                                                               mailtext::FirstWordLength(name)));
}

bool IsMsgId(std::string_view id) {
  // The shortest identifier is "<a@b>", five characters. The upper bound of 978 leaves 20 octets
  // of a line for the field name, its colon and the blank.
  if (id.size() < 5 || id.size() > kMaxLine - 20 || id.front() != '<' || id.back() != '>') return false;
  const std::string_view inner = id.substr(1, id.size() - 2);
  const std::size_t at = inner.find('@');
  if (at == std::string_view::npos) return false;
  const std::string_view left = inner.substr(0, at), right = inner.substr(at + 1);
  // The left side must be plain dot-atom text, so a quoted left side that IsAddrSpec would take is
  // refused here.
  return isDotAtomText(left) && (isDotAtomText(right) || isDomainLiteral(right));
}

std::vector<std::string> MsgIdsOf(std::string_view text) {
  std::vector<std::string> ids;
  std::size_t i = 0;
  while ((i = text.find('<', i)) != std::string_view::npos) {
    const std::size_t close = text.find('>', i);
    // With no ">" left, no later "<" can be closed either, so the search ends.
    if (close == std::string_view::npos) break;
    const std::string_view candidate = text.substr(i, close - i + 1);
    if (IsMsgId(candidate)) ids.emplace_back(candidate);
    // The search goes on behind the ">" whether or not the candidate was taken, which also keeps
    // the loop moving forward.
    i = close + 1;
  }
  return ids;
}

std::string MsgIdHeader(std::string_view name, const std::vector<std::string>& ids) {
  return mailtext::FoldHeader(name, joinWords(ids));
}

}  // namespace parvane::forwarder

#include "forwarder/headers.h"

#include "mailtext/base64.h"
#include "mailtext/headerwords.h"
#include "mailtext/pzconv.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::forwarder {
namespace {

constexpr std::size_t kPreferredLine = 78;
constexpr std::size_t kMaxLine = 998;
constexpr std::size_t kMaxWord = 75;

// A piece of a header value. A breakable piece begins with its blank, before
// which a line may be folded.
struct Piece {
  std::string text;
  bool breakable = false;
  bool forceBreak = false;
};

std::string fold(std::string_view name, const std::vector<Piece>& pieces) {
  std::string out(name);
  out += ':';
  std::size_t length = out.size();
  const std::size_t start = length;
  for (const Piece& piece : pieces) {
    const bool fits = length + piece.text.size() <= kPreferredLine;
    if (piece.breakable && (piece.forceBreak || (!fits && length > start))) {
      out += "\r\n";
      length = 0;
    }
    out += piece.text;
    length += piece.text.size();
  }
  return out;
}

bool isAscii(std::u16string_view text) {
  for (char16_t c : text)
    if (c >= 0x80) return false;
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A 7-bit value cut before each run of blanks; nothing when one piece would
// not fit on a line of its own.
bool rawPieces(std::string_view value, std::vector<Piece>& pieces) {
  std::size_t i = 0;
  while (i < value.size()) {
    std::size_t j = i;
    while (j < value.size() && isBlank(value[j])) ++j;
    while (j < value.size() && !isBlank(value[j])) ++j;
    Piece piece;
    piece.text = " ";
    piece.text.append(value.substr(i, j - i));
    if (piece.text.size() + 1 > kMaxLine - 20) return false;
    if (!pieces.empty()) {
      piece.text.erase(0, 1);  // the value's own blank is the fold point
      piece.breakable = isBlank(piece.text.front());
    }
    pieces.push_back(std::move(piece));
    i = j;
  }
  if (pieces.empty()) pieces.push_back({" ", false, false});
  return true;
}

std::vector<Piece> wordPieces(const std::vector<std::string>& words) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < words.size(); ++i) pieces.push_back({" " + words[i], i > 0, false});
  return pieces;
}

std::string utf8Word(std::string_view utf8) {
  std::string word = "=?UTF-8?B?";
  mailtext::appendBase64(word, utf8);
  return word + "?=";
}

bool isAtext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool isDotAtomText(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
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
      if (i + 2 >= s.size()) return false;
      ++i;
    }
  }
  return true;
}

bool isDomainLiteral(std::string_view s) {
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return false;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c <= 0x20 || c >= 0x7F || c == '[' || c == ']' || c == '\\') return false;
  }
  return true;
}

bool isBlank16(char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000; }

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
    if (s[i] == u'\\' && i + 2 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// Cuts a list at "," and ";" outside double quotes and angle brackets.
std::vector<std::u16string_view> splitList(std::u16string_view list) {
  std::vector<std::u16string_view> tokens;
  bool quoted = false, bracket = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char16_t c = list[i];
    if (quoted) {
      if (c == u'\\') ++i;
      else if (c == u'"') quoted = false;
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u'<') {
      bracket = true;
    } else if (c == u'>') {
      bracket = false;
    } else if ((c == u',' || c == u';') && !bracket) {
      tokens.push_back(list.substr(start, i - start));
      start = i + 1;
    }
  }
  tokens.push_back(list.substr(std::min(start, list.size())));
  return tokens;
}

const std::string_view kSpecials = "()<>[]:;@\\,.\"";

// A display name (or group name) as a phrase: atoms, a quoted string, or
// encoded words for a name that is not 7-bit.
std::vector<Piece> phrasePieces(std::u16string_view name, const HeaderEncoding& encoding) {
  if (!isAscii(name)) return wordPieces(EncodedWords(name, encoding.encodeType));
  const std::string ascii = text::utf16ToCp932(name);
  bool needsQuotes = false;
  for (char c : ascii) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || kSpecials.find(c) != std::string_view::npos) needsQuotes = true;
  }
  if (!needsQuotes) {
    std::vector<Piece> pieces;
    if (rawPieces(ascii, pieces)) return pieces;
  }
  std::string quoted = " \"";
  for (char c : ascii) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && c != '\t') continue;
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  if (quoted.size() > kMaxLine - 40) return wordPieces(EncodedWords(name, encoding.encodeType));
  return {{quoted, false, false}};
}

}  // namespace

std::u16string CleanHeaderText(std::u16string_view value) {
  std::u16string out;
  std::u16string piece;
  auto flush = [&] {
    std::u16string_view p = trim16(piece);
    if (!p.empty()) {
      if (!out.empty()) out += u' ';
      out.append(piece);
    }
    piece.clear();
  };
  for (char16_t c : value) {
    if (c == u'\r' || c == u'\n') {
      flush();
    } else if ((c < 0x20 && c != u'\t') || c == 0x7F) {
      continue;
    } else {
      piece += c;
    }
  }
  flush();
  return out;
}

std::vector<std::string> EncodedWords(std::u16string_view text, int encodeType) {
  const mailtext::TPzConv conv;
  auto encode = [&](std::u16string_view chunk) {
    if (encodeType == 1) return utf8Word(text::utf16ToUtf8(chunk));
    const std::string sjis = text::utf16ToCp932(chunk);
    std::string word = conv.EncodeMimeHeader(sjis);
    if (word.rfind("=?", 0) != 0) {  // 7-bit text still goes in a word here
      word = "=?ISO-2022-JP?B?";
      mailtext::appendBase64(word, conv.SjisToJis(sjis));
      word += "?=";
    }
    return word;
  };
  std::string whole = encode(text);
  if (whole.size() <= kMaxWord || text.empty()) return {std::move(whole)};
  // Longer texts are split between characters, each ISO-2022-JP word whole
  // in itself, by the shared encoded-word writer.
  return mailtext::EncodeWords(text, encodeType == 1 ? mailtext::HeaderCharset::Utf8 : mailtext::HeaderCharset::Iso2022Jp);
}

std::string EncodeHeaderText(std::string_view name, std::u16string_view value, const HeaderEncoding& encoding) {
  const std::u16string clean = CleanHeaderText(value);
  const bool wordsAlways = encoding.mimeEncode && encoding.encodeType == 1 && !clean.empty();
  if (!wordsAlways && isAscii(clean)) {
    std::vector<Piece> pieces;
    if (rawPieces(text::utf16ToCp932(clean), pieces)) return fold(name, pieces);
  }
  return fold(name, wordPieces(EncodedWords(clean, encoding.encodeType)));
}

std::string CopiedHeaderText(std::string_view name, std::u16string_view value, const HeaderEncoding& encoding) {
  HeaderEncoding raw = encoding;
  raw.mimeEncode = false;
  return EncodeHeaderText(name, value, raw);
}

bool IsAddrSpec(std::string_view text) {
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 >= text.size()) return false;
  const std::string_view local = text.substr(0, at), domain = text.substr(at + 1);
  return (isDotAtomText(local) || isQuotedLocalPart(local)) && (isDotAtomText(domain) || isDomainLiteral(domain));
}

std::vector<MailAddress> ParseAddressList(std::u16string_view list) {
  std::vector<MailAddress> addresses;
  for (std::u16string_view token : splitList(list)) {
    token = trim16(token);
    if (token.empty()) continue;
    MailAddress address;
    std::u16string_view spec;
    std::u16string_view name;
    const std::size_t open = token.rfind(u'<');
    const std::size_t close = open == std::u16string_view::npos ? open : token.find(u'>', open);
    if (close != std::u16string_view::npos) {
      spec = trim16(token.substr(open + 1, close - open - 1));
      name = token.substr(0, open);
    } else if (const std::size_t at = token.find(u'@'); at != std::u16string_view::npos && token.front() != u'"') {
      std::size_t start = at;
      while (start > 0 && !isBlank16(token[start - 1])) --start;
      spec = token.substr(start);
      name = token.substr(0, start);
    }
    const std::string specBytes = isAscii(spec) ? text::utf16ToCp932(spec) : std::string();
    if (!spec.empty() && IsAddrSpec(specBytes)) {
      address.addrSpec = specBytes;
      address.displayName = unquote(name);
    } else {
      // An unconverted Notes name, or text that holds no usable address.
      address.displayName = unquote(token);
    }
    addresses.push_back(std::move(address));
  }
  return addresses;
}

std::string AddressHeader(std::string_view name, const std::vector<MailAddress>& addresses,
                          const HeaderEncoding& encoding, std::string_view emptyGroup) {
  std::vector<Piece> pieces;
  if (addresses.empty()) {
    pieces.push_back({" " + std::string(emptyGroup) + ":;", false, false});
    return fold(name, pieces);
  }
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const MailAddress& a = addresses[i];
    const std::size_t first = pieces.size();
    if (a.addrSpec.empty()) {
      std::vector<Piece> phrase = phrasePieces(a.displayName.empty() ? u"undisclosed-recipients" : a.displayName,
                                               encoding);
      phrase.back().text += ":;";
      pieces.insert(pieces.end(), phrase.begin(), phrase.end());
    } else if (!trim16(a.displayName).empty()) {
      std::vector<Piece> phrase = phrasePieces(trim16(a.displayName), encoding);
      pieces.insert(pieces.end(), phrase.begin(), phrase.end());
      pieces.push_back({" <" + a.addrSpec + ">", true, false});
    } else {
      pieces.push_back({" " + a.addrSpec, true, false});
    }
    pieces[first].breakable = i > 0;
    pieces[first].forceBreak = i > 0 && encoding.onePerLine;
    if (i + 1 < addresses.size()) pieces.back().text += ",";
  }
  return fold(name, pieces);
}

bool IsMsgId(std::string_view id) {
  if (id.size() < 5 || id.size() > kMaxLine - 20 || id.front() != '<' || id.back() != '>') return false;
  const std::string_view inner = id.substr(1, id.size() - 2);
  const std::size_t at = inner.find('@');
  if (at == std::string_view::npos) return false;
  const std::string_view left = inner.substr(0, at), right = inner.substr(at + 1);
  return isDotAtomText(left) && (isDotAtomText(right) || isDomainLiteral(right));
}

std::vector<std::string> MsgIdsOf(std::string_view text) {
  std::vector<std::string> ids;
  std::size_t i = 0;
  while ((i = text.find('<', i)) != std::string_view::npos) {
    const std::size_t close = text.find('>', i);
    if (close == std::string_view::npos) break;
    const std::string_view candidate = text.substr(i, close - i + 1);
    if (IsMsgId(candidate)) ids.emplace_back(candidate);
    i = close + 1;
  }
  return ids;
}

std::string MsgIdHeader(std::string_view name, const std::vector<std::string>& ids) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < ids.size(); ++i) pieces.push_back({" " + ids[i], i > 0, false});
  return fold(name, pieces);
}

}  // namespace parvane::forwarder

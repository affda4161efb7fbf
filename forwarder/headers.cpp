#include "forwarder/headers.h"

#include "mailtext/base64.h"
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

// Characters of wide text, a surrogate pair as one.
std::vector<std::u16string_view> characters(std::u16string_view text) {
  std::vector<std::u16string_view> chars;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n =
        text::isHighSurrogate(text[i]) && i + 1 < text.size() && text::isLowSurrogate(text[i + 1]) ? 2 : 1;
    chars.push_back(text.substr(i, n));
    i += n;
  }
  return chars;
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
  if (!isAscii(name) || name.find(u"=?") != std::u16string_view::npos)
    return wordPieces(EncodedWords(name, encoding.encodeType));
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
      continue;
    } else {
      piece += c;
    }
  }
  flush();
  // Blanks around a value carry nothing, and a fold before trailing blanks
  // would leave a line of blanks alone.
  return std::u16string(trim16(out));
}

// Encoded words of a text longer than one word.
//
// The text is cut into runs by charset: with ISO-2022-JP chosen, a character
// that ISO-2022-JP cannot carry (outside JIS X 0208, or not in CP932) goes into
// UTF-8 words rather than being lost. Each run is cut between characters into
// words of at most 75 characters; every ISO-2022-JP word starts and ends in
// ASCII. Some readers join adjacent B words of one charset before decoding
// them and stop at the first "=" filling, so a word is ended where its bytes
// fill whole Base64 groups when such a cut exists; when none does, the next
// word is written in Q encoding, which those readers do not join.
namespace {

enum class WordCharset { Iso2022Jp, Utf8 };

bool isoCarries(std::u16string_view character) {
  if (character.size() != 1 || !text::cp932CanEncode(character[0])) return false;
  const std::string bytes = text::utf16ToCp932(character);
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return lead < 0x80 || (lead >= 0xA1 && lead <= 0xDF);
  return (lead >= 0x81 && lead <= 0x84) || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA);
}

std::string payloadOf(std::u16string_view chunk, WordCharset charset) {
  if (charset == WordCharset::Utf8) return text::utf16ToUtf8(chunk);
  return mailtext::TPzConv().SjisToJis(text::utf16ToCp932(chunk));
}

const char* charsetName(WordCharset charset) { return charset == WordCharset::Utf8 ? "UTF-8" : "ISO-2022-JP"; }

std::string bWord(std::string_view payload, WordCharset charset) {
  std::string word = std::string("=?") + charsetName(charset) + "?B?";
  mailtext::appendBase64(word, payload);
  return word + "?=";
}

std::string qWord(std::string_view payload, WordCharset charset) {
  static const char* const hex = "0123456789ABCDEF";
  std::string word = std::string("=?") + charsetName(charset) + "?Q?";
  for (char c : payload) {
    const auto b = static_cast<unsigned char>(c);
    if (b == ' ') {
      word += '_';
    } else if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
               std::string_view("!*+-/").find(c) != std::string_view::npos) {
      word += c;
    } else {
      word += '=';
      word += hex[b >> 4];
      word += hex[b & 15];
    }
  }
  return word + "?=";
}

void appendRunWords(std::u16string_view run, const std::vector<std::size_t>& cuts, WordCharset charset,
                    std::vector<std::string>& words) {
  // cuts: the offsets where a word may end (character boundaries), ascending,
  // the last being run.size().
  std::size_t start = 0;
  bool quoted = false;  // the word before was filled with "="
  std::size_t next = 0;  // index into cuts
  while (start < run.size()) {
    while (next < cuts.size() && cuts[next] <= start) ++next;
    std::size_t best = 0, bestWhole = 0;
    std::string bestWord, bestWholeWord;
    for (std::size_t k = next; k < cuts.size(); ++k) {
      const std::string payload = payloadOf(run.substr(start, cuts[k] - start), charset);
      std::string word = quoted ? qWord(payload, charset) : bWord(payload, charset);
      if (word.size() > kMaxWord && best != 0) break;
      best = cuts[k];
      bestWord = std::move(word);
      if (payload.size() % 3 == 0) {
        bestWhole = best;
        bestWholeWord = bestWord;
      }
    }
    const bool last = best == run.size();
    if (!quoted && !last && bestWhole != 0) {
      best = bestWhole;
      bestWord = std::move(bestWholeWord);
    }
    quoted = !quoted && !last && payloadOf(run.substr(start, best - start), charset).size() % 3 != 0;
    words.push_back(std::move(bestWord));
    start = best;
  }
}

}  // namespace

std::vector<std::string> EncodedWords(std::u16string_view text, int encodeType) {
  const mailtext::TPzConv conv;
  std::string whole;
  if (encodeType == 1) {
    whole = bWord(text::utf16ToUtf8(text), WordCharset::Utf8);
  } else {
    const std::string sjis = text::utf16ToCp932(text);
    // The code converter leaves 7-bit text as it is; here it goes in a word too.
    whole = isAscii(text) ? bWord(conv.SjisToJis(sjis), WordCharset::Iso2022Jp) : conv.EncodeMimeHeader(sjis);
  }
  bool carried = true;
  const std::vector<std::u16string_view> chars = characters(text);
  if (encodeType != 1)
    for (std::u16string_view c : chars) carried = carried && isoCarries(c);
  if ((whole.size() <= kMaxWord && carried) || text.empty()) return {std::move(whole)};

  std::vector<std::string> words;
  std::size_t i = 0, offset = 0;
  while (i < chars.size()) {
    const WordCharset charset =
        encodeType == 1 || !isoCarries(chars[i]) ? WordCharset::Utf8 : WordCharset::Iso2022Jp;
    std::vector<std::size_t> cuts;
    std::size_t length = 0;
    while (i < chars.size()) {
      const WordCharset own =
          encodeType == 1 || !isoCarries(chars[i]) ? WordCharset::Utf8 : WordCharset::Iso2022Jp;
      if (own != charset) break;
      length += chars[i].size();
      ++i;
      // A voiced mark stays with its kana, so that the pair widens as one.
      const bool markFollows = i < chars.size() && (chars[i][0] == 0xFF9E || chars[i][0] == 0xFF9F);
      if (!markFollows) cuts.push_back(length);
    }
    if (cuts.empty() || cuts.back() != length) cuts.push_back(length);
    appendRunWords(text.substr(offset, length), cuts, charset, words);
    offset += length;
  }
  return words;
}

std::string EncodeHeaderText(std::string_view name, std::u16string_view value, const HeaderEncoding& encoding) {
  const std::u16string clean = CleanHeaderText(value);
  // Readers decode text that looks like an encoded word, so such text is
  // encoded itself to arrive as it was.
  const bool wordsAlways =
      (encoding.mimeEncode && encoding.encodeType == 1 && !clean.empty()) || clean.find(u"=?") != std::u16string::npos;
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

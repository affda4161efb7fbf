#include "mailtext/headerwords.h"

#include <algorithm>

#include "mailtext/base64.h"
#include "mailtext/jisrules.h"
#include "mailtext/pzconv.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::mailtext {
namespace {

constexpr std::string_view kJisPrefix = "=?ISO-2022-JP?B?";
constexpr std::string_view kUtf8Prefix = "=?UTF-8?B?";
constexpr std::string_view kWordSuffix = "?=";

// Longest ASCII word left raw when encoding is on: a longer one could not be
// folded onto a line of 998 octets together with the field name.
constexpr std::size_t kLongestRawWord = 900;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool isLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
bool isControl(char16_t c) { return (c < 0x20 && c != u'\t' && !isLineBreak(c)) || c == 0x7F; }

bool isHalfWidthKana(char16_t c) { return c >= 0xFF61 && c <= 0xFF9F; }
bool isKanaMark(char16_t c) { return c == 0xFF9E || c == 0xFF9F; }

enum class UnitKind { Ascii, Jis, Utf8Only };

// The length of the character (or joined pair) starting at i: a surrogate
// pair stays whole, and so does half-width kana with the voiced or
// semi-voiced mark that widening joins to it.
std::size_t unitLength(std::u16string_view text, std::size_t i) {
  const char16_t c = text[i];
  if (text::isHighSurrogate(c) && i + 1 < text.size() && text::isLowSurrogate(text[i + 1])) return 2;
  if (isHalfWidthKana(c) && !isKanaMark(c) && i + 1 < text.size() && isKanaMark(text[i + 1])) return 2;
  return 1;
}

UnitKind unitKind(std::u16string_view unit, HeaderCharset charset) {
  if (unit.size() == 1 && unit[0] < 0x80) return UnitKind::Ascii;
  if (charset == HeaderCharset::Utf8) return UnitKind::Utf8Only;
  for (char16_t c : unit) {
    if (!InJisRepertoire(c)) return UnitKind::Utf8Only;
  }
  return UnitKind::Jis;
}

// The bytes an encoded word carries.
std::string wordPayload(std::u16string_view text, bool jis) {
  return jis ? TPzConv().SjisToJis(text::utf16ToCp932(text)) : text::utf16ToUtf8(text);
}

std::string encodedWord(std::u16string_view text, bool jis) {
  std::string word(jis ? kJisPrefix : kUtf8Prefix);
  appendBase64(word, wordPayload(text, jis));
  word += kWordSuffix;
  return word;
}

bool hasNonAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return true;
  }
  return false;
}

// An ASCII word that must not stand raw when encoding is on.
bool asciiWordNeedsEncoding(std::u16string_view word) {
  if (word.size() > kLongestRawWord) return true;
  for (char16_t c : word) {
    if (isControl(c)) return true;
  }
  // A reader would decode "=?...?=" that was meant literally.
  const std::size_t open = word.find(u"=?");
  return open != std::u16string_view::npos && word.find(u"?=", open + 2) != std::u16string_view::npos;
}

std::string joinWords(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

bool isAtext(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
  return std::u16string_view(u"!#$%&'*+-/=?^_`{|}~").find(c) != std::u16string_view::npos;
}

// A word in Q encoding: the payload bytes as they are where a phrase allows
// it, "_" for SP, "=XX" for the rest.
std::string qEncodedWord(std::u16string_view text, bool jis) {
  static constexpr std::string_view hex = "0123456789ABCDEF";
  std::string word(jis ? "=?ISO-2022-JP?Q?" : "=?UTF-8?Q?");
  for (char c : wordPayload(text, jis)) {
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
  word += kWordSuffix;
  return word;
}

// A piece of a header text: a word, or the white space between words.
struct Piece {
  std::u16string_view text;
  bool blank;    // blanks, TABs and line breaks
  bool encoded;  // a word that goes into encoded words
};

template <typename NeedsEncoding>
std::vector<Piece> cutIntoWords(std::u16string_view text, NeedsEncoding needsEncoding) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < text.size();) {
    const bool blank = isBlank(text[i]) || isLineBreak(text[i]);
    std::size_t j = i;
    while (j < text.size() && (isBlank(text[j]) || isLineBreak(text[j])) == blank) ++j;
    const std::u16string_view piece = text.substr(i, j - i);
    pieces.push_back({piece, blank, !blank && needsEncoding(piece)});
    i = j;
  }
  return pieces;
}

// The least room on a line worth starting an encoded word in rather than
// folding before it: a word of one ISO-2022-JP character.
constexpr std::size_t kRoomForAWord = 32;

// The column after a piece that starts at `column`: a line break of the
// value starts a line anew (with a blank when nothing follows it).
std::size_t columnAfter(std::size_t column, std::u16string_view piece) {
  const std::size_t lineBreak = piece.find_last_of(u"\r\n");
  if (lineBreak == std::u16string_view::npos) return column + piece.size();
  return std::max<std::size_t>(piece.size() - lineBreak - 1, 1);
}

// Only the words to encode go into encoded words; the white space that
// separates them from the other words stays outside as it is, TABs included,
// and so do the other words. Readers drop white space between two encoded
// words, so a run of words to encode is encoded as one text with the white
// space between its words inside, each TAB and line break as a blank (a TAB
// inside a word reaches readers as a control character). A run does not
// cross a line break of the value. Its first word fits the rest of its line
// (firstWordLength when the run begins the value), or, where little is
// left, a line of its own after the white space before it.
std::string encodeRuns(const std::vector<Piece>& pieces, HeaderCharset charset, std::size_t firstWordLength) {
  std::string out;
  // What stands before the value on its first line; blanks that begin the
  // value are dropped by the fold.
  std::size_t column = kMaxEncodedWordLineLength - std::min(firstWordLength, kMaxEncodedWordLineLength);
  bool begun = false;
  for (std::size_t i = 0; i < pieces.size();) {
    if (!pieces[i].encoded) {
      text::appendUtf16AsCp932(out, pieces[i].text);  // ASCII: the bytes as they are
      if (begun || !pieces[i].blank) column = columnAfter(column, pieces[i].text);
      begun = begun || !pieces[i].blank;
      ++i;
      continue;
    }
    std::u16string run(pieces[i].text);
    std::size_t end = i + 1;
    while (end + 1 < pieces.size() && pieces[end + 1].encoded &&
           pieces[end].text.find_first_of(u"\r\n") == std::u16string_view::npos) {
      run.append(pieces[end].text.size(), u' ');
      run.append(pieces[end + 1].text);
      end += 2;
    }
    std::size_t first = firstWordLength;
    if (begun) {
      const std::size_t room = column < kMaxEncodedWordLineLength ? kMaxEncodedWordLineLength - column : 0;
      const std::size_t indent = std::min(columnAfter(0, pieces[i - 1].text), kMaxEncodedWordLineLength - 1);
      first = room >= kRoomForAWord ? std::min(room, kMaxEncodedWordLength) : kMaxEncodedWordLineLength - indent;
    }
    out += joinWords(EncodeWords(run, charset, first));
    // Where the words end is the fold's choice: a later run starts its line anew.
    column = kMaxEncodedWordLineLength;
    begun = true;
    i = end;
  }
  return out;
}

}  // namespace

// Greedy: each word takes characters while its encoded form still fits in 75
// characters; a word ends early where the charset has to change (a character
// ISO-2022-JP cannot carry goes into a UTF-8 word). ASCII characters join
// whichever word is open. Every word is encoded from its own text, so each
// ISO-2022-JP word opens and closes its own two-byte run.
// Some readers decode adjacent B words of one charset as one Base64 stream and
// lose what follows a word ending in "=" filling. So a word followed by
// another of its charset ends on a whole Base64 group at the last character
// boundary that allows it; where no boundary does, the next word is written
// in Q encoding, which those readers do not join.
std::vector<std::string> EncodeWords(std::u16string_view text, HeaderCharset charset, std::size_t firstWordLength,
                                     std::size_t wordLength) {
  struct Unit {
    std::size_t start, length;
    UnitKind kind;
  };
  std::vector<Unit> units;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = unitLength(text, i);
    units.push_back({i, length, unitKind(text.substr(i, length), charset)});
    i += length;
  }
  auto span = [&](std::size_t from, std::size_t to) {
    return text.substr(units[from].start, units[to - 1].start + units[to - 1].length - units[from].start);
  };

  std::vector<std::string> words;
  bool quoted = false;  // this word follows a filled B word of its charset
  for (std::size_t i = 0; i < units.size();) {
    // The word's charset: that of its first non-ASCII character.
    bool jis = charset == HeaderCharset::Iso2022Jp;
    for (std::size_t k = i; k < units.size(); ++k) {
      if (units[k].kind == UnitKind::Ascii) continue;
      jis = units[k].kind == UnitKind::Jis;
      break;
    }
    auto wordOf = [&](std::size_t to) { return quoted ? qEncodedWord(span(i, to), jis) : encodedWord(span(i, to), jis); };
    const UnitKind other = jis ? UnitKind::Utf8Only : UnitKind::Jis;
    const std::size_t limit = std::min(words.empty() ? firstWordLength : wordLength, kMaxEncodedWordLength);
    std::size_t end = i + 1;
    while (end < units.size() && units[end].kind != other && wordOf(end + 1).size() <= limit) ++end;
    bool filled = false;
    if (!quoted && end < units.size() && units[end].kind != other) {
      std::size_t whole = 0;
      for (std::size_t k = end; k > i && whole == 0; --k) {
        if (wordPayload(span(i, k), jis).size() % 3 == 0) whole = k;
      }
      if (whole != 0) {
        end = whole;
      } else {
        filled = wordPayload(span(i, end), jis).size() % 3 != 0;
      }
    }
    words.push_back(wordOf(end));
    quoted = filled;
    i = end;
  }
  return words;
}

std::string EncodeUnstructured(std::u16string_view text, HeaderCharset charset, bool encode,
                               std::size_t firstWordLength) {
  return encodeRuns(cutIntoWords(text,
                                 [&](std::u16string_view word) {
                                   if (hasNonAscii(word)) return true;
                                   for (char16_t c : word)
                                     if (isControl(c)) return true;
                                   return encode && asciiWordNeedsEncoding(word);
                                 }),
                    charset, firstWordLength);
}

std::string EncodePhrase(std::u16string_view text, HeaderCharset charset, std::size_t firstWordLength) {
  while (!text.empty() && (isBlank(text.front()) || isLineBreak(text.front()))) text.remove_prefix(1);
  while (!text.empty() && (isBlank(text.back()) || isLineBreak(text.back()))) text.remove_suffix(1);
  if (text.empty()) return {};
  bool atoms = true;
  bool quotable = true;
  for (char16_t c : text) {
    if (c >= 0x80 || isControl(c) || isLineBreak(c)) quotable = false;
    if (!isAtext(c) && !isBlank(c)) atoms = false;
  }
  // Readers decode what looks like an encoded word even inside quotes.
  if (text.find(u"=?") != std::u16string_view::npos) quotable = false;
  if (!quotable) {
    // Atoms stay as they are. White space in a name is written as blanks:
    // readers differ on a TAB there (one shows a blank, another the TAB).
    std::u16string flat(text);
    std::replace_if(flat.begin(), flat.end(), [](char16_t c) { return isBlank(c) || isLineBreak(c); }, u' ');
    return encodeRuns(cutIntoWords(flat,
                                   [](std::u16string_view word) {
                                     return word.find(u"=?") != std::u16string_view::npos ||
                                            !std::all_of(word.begin(), word.end(), isAtext);
                                   }),
                      charset, firstWordLength);
  }
  std::string out;
  if (atoms) {
    text::appendUtf16AsCp932(out, text);
    return out;
  }
  out += '"';
  for (char16_t c : text) {
    if (c == u'"' || c == u'\\') out += '\\';
    out += static_cast<char>(c);
  }
  out += '"';
  return out;
}

std::vector<std::string> QuotedWordsParameter(std::string_view attribute, std::u16string_view value,
                                              HeaderCharset charset) {
  // The first line holds " attribute=\"" before its word, the last the closing quote after it.
  const std::size_t opening = attribute.size() + 3;
  const std::size_t first = opening < kMaxEncodedWordLineLength ? kMaxEncodedWordLineLength - opening - 1 : 0;
  std::vector<std::string> lines = EncodeWords(value, charset, first, kMaxEncodedWordLineLength - 2);
  if (lines.empty()) lines.emplace_back();
  for (std::string& line : lines) line.insert(0, " ");
  lines.front().insert(1, std::string(attribute) + "=\"");
  lines.back() += '"';
  return lines;
}

}  // namespace parvane::mailtext

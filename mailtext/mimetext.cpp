#include "mailtext/mimetext.h"

#include <cstdio>

#include "mailtext/jisrules.h"
#include "mailtext/kana.h"
#include "mailtext/qelconvert.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::mailtext {
namespace {

constexpr char kEsc = 0x1B;
constexpr char16_t kSO = 0x0E;
constexpr char16_t kSI = 0x0F;
constexpr std::string_view kEscKanji = "\x1B$B";
constexpr std::string_view kEscRoman = "\x1B(J";
constexpr std::string_view kJisWordPrefix = "=?ISO-2022-JP?B?";
// A line is split into several words only past this length.
constexpr size_t kMaxLineLength = 9999;

template <typename Char>
Char asciiUpper(Char c) {
  return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

// The first position at or after from where text, ASCII upper-cased, starts with
// the upper-case marker; npos when there is none.
template <typename Char>
size_t findUpper(std::basic_string_view<Char> text, std::string_view marker, size_t from = 0) {
  if (marker.size() > text.size()) return std::basic_string_view<Char>::npos;
  for (size_t i = from; i + marker.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < marker.size() && asciiUpper(text[i + k]) == static_cast<Char>(marker[k])) ++k;
    if (k == marker.size()) return i;
  }
  return std::basic_string_view<Char>::npos;
}

// Folded lines rejoined: every line feed followed by a blank or a tab is removed
// together with that blank or tab.
template <typename Char>
void appendUnfolded(std::basic_string<Char>& out, std::basic_string_view<Char> stretch) {
  for (size_t i = 0; i < stretch.size(); ++i) {
    if (stretch[i] == '\n' && i + 1 < stretch.size() && (stretch[i + 1] == ' ' || stretch[i + 1] == '\t')) {
      ++i;
      continue;
    }
    out.push_back(stretch[i]);
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string asBytes(std::u16string_view ascii) {
  std::string s;
  s.reserve(ascii.size());
  for (char16_t c : ascii) s.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return s;
}

// The bytes of an encoded word's text for its encoding letter; a letter other
// than B or Q leaves the text as it is written.
std::string decodeWordText(char letter, std::string_view encoded) {
  switch (asciiUpper(letter)) {
    case 'B': return DecodeBase64Text(encoded);
    case 'Q': {
      std::string blanks(encoded);
      for (char& c : blanks) {
        if (c == '_') c = ' ';
      }
      return DecodeQuotedPrintable(blanks);
    }
    default: return std::string(encoded);
  }
}

void appendJisPair(std::string& out, unsigned char lead, unsigned char trail) {
  const std::uint16_t code = foldToJisRepertoire(lead, trail);
  const JisPair p = SjisPairToJis(static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xFF));
  out.push_back(static_cast<char>(p.first));
  out.push_back(static_cast<char>(p.second));
}

// Converts one piece of text in a given state; SO..SI stretches are katakana.
enum class JisState { Single, Kanji, Kana };

void convertPiece(std::u16string& out, std::u16string_view piece, JisState state) {
  if (state == JisState::Kana) {
    out += Jis7KanaToSjis(piece);
    return;
  }
  size_t i = 0;
  while (i < piece.size()) {
    if (piece[i] == kSO) {
      size_t end = piece.find(kSI, i + 1);
      if (end == std::u16string_view::npos) end = piece.size();
      out += Jis7KanaToSjis(piece.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (state == JisState::Single || i + 1 >= piece.size() || piece[i + 1] == kSO) {
      out.push_back(piece[i++]);
      continue;
    }
    out += JisPairToSjis(piece[i], piece[i + 1]);
    i += 2;
  }
}

}  // namespace

std::string SjisToIso2022jp(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() + sjis.size() / 2 + 8);
  bool open = false;
  const size_t n = sjis.size();
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(sjis[i]);
    if (b < 0x80) {
      if (open) out += kEscRoman;
      open = false;
      out.push_back(static_cast<char>(b));
      continue;
    }
    if (text::isCp932LeadByte(b) && i + 1 < n) {
      const auto t = static_cast<unsigned char>(sjis[i + 1]);
      if (t >= 0x40 && t <= 0xFC) {
        if (!open) out += kEscKanji;
        open = true;
        appendJisPair(out, b, t);
        ++i;
        continue;
      }
    }
    if (isHalfKana(b)) {
      if (!open) out += kEscKanji;
      open = true;
      const std::uint16_t wide = WidenHalfKana(b);
      appendJisPair(out, static_cast<unsigned char>(wide >> 8), static_cast<unsigned char>(wide & 0xFF));
    }
    // Any other 8-bit byte is dropped.
  }
  if (open) out += kEscRoman;
  return out;
}

std::u16string JisPairToSjis(char16_t j1, char16_t j2) {
  if (j1 <= 32 || j1 >= 128 || j2 <= 32 || j2 >= 128) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "[%02X%02X]", static_cast<unsigned>(j1), static_cast<unsigned>(j2));
    return text::utf8ToUtf16(buf);
  }
  const std::uint16_t code = JisPairToSjisCode(static_cast<unsigned char>(j1), static_cast<unsigned char>(j2));
  const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return text::cp932ToUtf16(std::string_view(bytes, 2));
}

std::u16string Jis7KanaToSjis(std::u16string_view bytes) {
  std::string sjis;
  for (char16_t c : bytes) {
    if (c < 0x21 || c > 0x5F) continue;
    const std::uint16_t wide = WidenHalfKana(static_cast<unsigned char>(c + 0x80));
    sjis.push_back(static_cast<char>(wide >> 8));
    sjis.push_back(static_cast<char>(wide & 0xFF));
  }
  return text::cp932ToUtf16(sjis);
}

// The text is cut at every ESC; the two characters after it choose the state of
// the following piece (and are dropped) when they name a known set.
std::u16string Iso2022jpToSjis(std::u16string_view text) {
  if (text.find(char16_t(kEsc)) == std::u16string_view::npos &&
      text.find(kSO) == std::u16string_view::npos) {
    return std::u16string(text);
  }
  std::u16string out;
  out.reserve(text.size());
  JisState state = JisState::Single;
  size_t start = 0;
  while (true) {
    const size_t esc = text.find(char16_t(kEsc), start);
    convertPiece(out, text.substr(start, esc == std::u16string_view::npos ? std::u16string_view::npos : esc - start), state);
    if (esc == std::u16string_view::npos) break;
    start = esc + 1;
    const std::u16string_view sel = text.substr(start, 2);
    if (sel == u"(B" || sel == u"(J") {
      state = JisState::Single;
      start += 2;
    } else if (sel == u"$@" || sel == u"$B") {
      state = JisState::Kanji;
      start += 2;
    } else if (sel == u"(I") {
      state = JisState::Kana;
      start += 2;
    }
  }
  return out;
}

std::string EncodeHeaderLine(std::u16string_view line) {
  const size_t at = line.find(u"name=\"");
  if (at == std::u16string_view::npos) return SjisToIso2022jp(text::utf16ToCp932(line));
  const size_t valueStart = at + 6;
  const std::u16string_view value =
      line.size() > valueStart ? line.substr(valueStart, line.size() - valueStart - 1) : std::u16string_view{};
  std::string out = SjisToIso2022jp(text::utf16ToCp932(line.substr(0, valueStart)));
  out += "=?UTF-8?B?";
  out += QelConvertInstance().Base64Encode(text::utf16ToUtf8(value));
  out += "?=\"";
  return out;
}

namespace {

size_t currentLineLength(const std::string& out) {
  const size_t lf = out.rfind('\n');
  return lf == std::string::npos ? out.size() : out.size() - lf - 1;
}

std::string jisWord(std::string_view run) {
  std::string word(kJisWordPrefix);
  word += QelConvertInstance().Base64Encode(run);
  word += "?=";
  return word;
}

// Writes a run as encoded words. A word that would take the line past
// kMaxLineLength starts a folded line; a run too long for one word is cut
// between JIS pairs, each piece wrapped in its own escapes so that every word
// decodes on its own.
void appendJisWords(std::string& out, std::string_view run) {
  const bool cleanRun = run.size() >= 6 && run.substr(0, 3) == kEscKanji && run.substr(run.size() - 3) == kEscRoman &&
                        (run.size() - 6) % 2 == 0 && run.substr(3, run.size() - 6).find(kEsc) == std::string_view::npos;
  std::string word = jisWord(run);
  if (currentLineLength(out) + word.size() <= kMaxLineLength || !cleanRun) {
    if (currentLineLength(out) > kMaxLineLength) out += "\n ";
    out += word;
    return;
  }
  // Pairs per word so that " " + the word fits a line: 18 fixed characters and
  // 4 per 3 bytes of ESC $ B + pairs + ESC ( J.
  const size_t maxBytes = (kMaxLineLength - 1 - 18) / 4 * 3;
  const size_t pairsPerWord = (maxBytes - 6) / 2;
  const std::string_view pairs = run.substr(3, run.size() - 6);
  for (size_t i = 0; i < pairs.size(); i += pairsPerWord * 2) {
    std::string piece(kEscKanji);
    piece += pairs.substr(i, pairsPerWord * 2);
    piece += kEscRoman;
    word = jisWord(piece);
    if (currentLineLength(out) > 0 && currentLineLength(out) + word.size() > kMaxLineLength) out += "\n ";
    out += word;
  }
}

}  // namespace

std::string EncodeJisWords(std::string_view line) {
  std::string out;
  out.reserve(line.size() * 2);
  while (!line.empty()) {
    const size_t open = line.find(kEscKanji);
    const size_t close = line.find(kEscRoman);
    if (open != std::string_view::npos) {
      out += line.substr(0, open);
      size_t end = line.find(kEscRoman, open + 3);
      size_t runEnd = end == std::string_view::npos ? line.size() : end + 3;
      // Blanks between two runs go into one word with them: readers drop the
      // white space between adjacent encoded words.
      while (end != std::string_view::npos) {
        const size_t next = line.find_first_not_of(" \t", runEnd);
        if (next == std::string_view::npos || line.substr(next, 3) != kEscKanji) break;
        end = line.find(kEscRoman, next + 3);
        runEnd = end == std::string_view::npos ? line.size() : end + 3;
      }
      appendJisWords(out, line.substr(open, runEnd - open));
      line.remove_prefix(runEnd);
    } else if (close != std::string_view::npos) {
      appendJisWords(out, line.substr(0, close + 3));
      line.remove_prefix(close + 3);
    } else {
      out += line;
      break;
    }
  }
  return out;
}

std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string DecodeSjisWords(std::string_view text) {
  constexpr std::string_view marker = "=?SHIFT_JIS?";
  constexpr size_t prefixLength = 14;  // marker + the encoding letter + "?"
  std::string out;
  out.reserve(text.size());
  while (true) {
    const size_t at = findUpper(text, marker);
    if (at == std::string_view::npos || text.size() - at < prefixLength) {
      appendUnfolded(out, text);
      return out;
    }
    appendUnfolded(out, text.substr(0, at));
    const char letter = text[at + marker.size()];
    const size_t start = at + prefixLength;
    const size_t end = text.find("?=", start);
    const std::string_view encoded = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out += decodeWordText(letter, encoded);
    if (end == std::string_view::npos) return out;
    text.remove_prefix(end + 2);
  }
}

// Walks the words of the earlier-found kind first; a word without "?=" runs to
// the end of the text.
std::u16string DecodeHeaderWords(std::u16string_view text) {
  constexpr std::string_view jisMarker = "=?ISO-2022-JP?";
  constexpr std::string_view utf8Marker = "=?UTF-8?";
  const bool hasJis = findUpper(text, jisMarker) != std::u16string_view::npos;
  const bool hasUtf8 = findUpper(text, utf8Marker) != std::u16string_view::npos;
  if (!hasJis && !hasUtf8) {
    if (findUpper(text, "=?SHIFT_JIS?") == std::u16string_view::npos) {
      std::u16string out;
      appendUnfolded(out, text);
      return out;
    }
    return text::cp932ToUtf16(DecodeSjisWords(text::utf16ToCp932(text)));
  }
  // The next word of each kind is searched again only once the walk has passed
  // it, so a long text of many words is read once.
  std::u16string out;
  out.reserve(text.size());
  size_t pos = 0;
  size_t jis = findUpper(text, jisMarker);
  size_t utf8 = findUpper(text, utf8Marker);
  while (true) {
    if (jis < pos) jis = findUpper(text, jisMarker, pos);
    if (utf8 < pos) utf8 = findUpper(text, utf8Marker, pos);
    if (jis == std::u16string_view::npos && utf8 == std::u16string_view::npos) {
      appendUnfolded(out, text.substr(pos));
      return out;
    }
    const bool isJis = jis <= utf8;
    const size_t at = isJis ? jis : utf8;
    const size_t markerLength = isJis ? jisMarker.size() : utf8Marker.size();
    const size_t prefixLength = markerLength + 2;
    appendUnfolded(out, text.substr(pos, at - pos));
    if (text.size() - at < prefixLength) {
      return out;  // the marker alone at the end: nothing to decode
    }
    const char letter = static_cast<char>(text[at + markerLength] < 0x80 ? text[at + markerLength] : '?');
    const size_t start = at + prefixLength;
    const size_t end = text.find(u"?=", start);
    const std::string bytes = decodeWordText(
        letter, asBytes(text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start)));
    out += isJis ? text::cp932ToUtf16(bytes) : text::utf8ToUtf16(bytes);
    if (end == std::u16string_view::npos) return out;
    pos = end + 2;
  }
}

std::u16string DecodeHeaderBytes(std::string_view raw) {
  const bool sjisOnly = findUpper(raw, "=?SHIFT_JIS?") != std::string_view::npos &&
                        findUpper(raw, "=?ISO-2022-JP?") == std::string_view::npos &&
                        findUpper(raw, "=?UTF-8?") == std::string_view::npos;
  if (sjisOnly) return text::cp932ToUtf16(DecodeSjisWords(raw));
  return DecodeHeaderWords(text::cp932ToUtf16(raw));
}

}  // namespace parvane::mailtext

#include "forwarder/encoders.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "forwarder/mailtext.h"
#include "mailtext/base64.h"
#include "mailtext/jisrules.h"
#include "mailtext/mimetext.h"
#include "mailtext/pzconv.h"
#include "platform/mailsyntax/addresses.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::forwarder {
namespace {

constexpr std::size_t kMaxLine = 998;

// Calls fn with each line of text, split at CR LF, CR or LF, without a list
// of lines: a body of many megabytes is millions of them.
template <typename Char, typename Fn>
void forEachLine(std::basic_string_view<Char> text, Fn&& fn) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != Char('\r') && text[i] != Char('\n')) continue;
    fn(text.substr(start, i - start));
    if (text[i] == Char('\r') && i + 1 < text.size() && text[i + 1] == Char('\n')) ++i;
    start = i + 1;
  }
  fn(text.substr(start));
}

template <typename Char>
std::vector<std::basic_string_view<Char>> splitLines(std::basic_string_view<Char> text) {
  std::vector<std::basic_string_view<Char>> lines;
  forEachLine(text, [&](std::basic_string_view<Char> line) { lines.push_back(line); });
  return lines;
}

bool isBlank16(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000; }

std::u16string_view trim16(std::u16string_view s) {
  while (!s.empty() && isBlank16(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank16(s.back())) s.remove_suffix(1);
  return s;
}

bool sevenBit(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool hasLongLine(std::string_view text) {
  bool found = false;
  forEachLine(text, [&](std::string_view line) { found = found || line.size() > kMaxLine; });
  return found;
}

// The Japanese charsets carry the JIS repertoire only, so that a strict
// decoder reads back what was meant.
bool japaneseCharsetCarries(std::u16string_view text) {
  for (char16_t c : text)
    if (!mailtext::InJisRepertoire(c)) return false;
  return true;
}

std::string contentType(std::string_view subtype, std::string_view charset) {
  return "Content-Type: text/" + std::string(subtype) + "; charset=\"" + std::string(charset) + "\"";
}

}  // namespace

std::vector<std::string_view> SplitTextLines(std::string_view text) { return splitLines(text); }
std::vector<std::u16string_view> SplitTextLines(std::u16string_view text) { return splitLines(text); }

void JoinedLines::AddText(std::u16string_view text) {
  text_.reserve(text_.size() + text.size() + 2);
  forEachLine(text, [this](std::u16string_view line) { Add(line); });
}

void JoinedLines::Add(std::u16string_view line) {
  if (count_++ > 0) text_ += u"\r\n";
  text_ += line;
}

void JoinedLines::Clear() {
  text_.clear();
  count_ = 0;
}

std::u16string EscapeFileName(std::u16string_view name) {
  static constexpr std::u16string_view kReserved = u"\\/:,;*?<>|\"";
  const std::u16string held = text::cp932ToUtf16(text::utf16ToCp932(name));
  std::u16string out;
  out.reserve(held.size());
  static const char16_t* const hex = u"0123456789ABCDEF";
  for (char16_t c : held) {
    if (c <= 31 || kReserved.find(c) != std::u16string_view::npos) {
      out += u'x';
      out += hex[(c >> 4) & 0xF];
      out += hex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string AttachmentFileName(std::u16string_view name, int number, bool* generated) {
  std::u16string escaped = EscapeFileName(name);
  const bool usable = escaped.find_first_not_of(u". \u3000") != std::u16string::npos;
  if (generated != nullptr) *generated = !usable;
  if (usable) return escaped;
  char made[16];
  std::snprintf(made, sizeof made, "ATT%05d", number);
  return std::u16string(made, made + std::strlen(made));
}

std::u16string JoinVoicedKana(std::u16string_view value, int encodeType) {
  if (encodeType == 1) return std::u16string(value);
  // Half-width katakana, the mark (U+FF9E voiced, U+FF9F semi-voiced) and the
  // full-width result.
  struct Join {
    char16_t kana, mark, joined;
  };
  static constexpr Join kJoins[] = {
      {u'ｶ', u'ﾞ', u'ガ'}, {u'ｷ', u'ﾞ', u'ギ'}, {u'ｸ', u'ﾞ', u'グ'}, {u'ｹ', u'ﾞ', u'ゲ'}, {u'ｺ', u'ﾞ', u'ゴ'},
      {u'ｻ', u'ﾞ', u'ザ'}, {u'ｼ', u'ﾞ', u'ジ'}, {u'ｽ', u'ﾞ', u'ズ'}, {u'ｾ', u'ﾞ', u'ゼ'}, {u'ｿ', u'ﾞ', u'ゾ'},
      {u'ﾀ', u'ﾞ', u'ダ'}, {u'ﾁ', u'ﾞ', u'ヂ'}, {u'ﾂ', u'ﾞ', u'ヅ'}, {u'ﾃ', u'ﾞ', u'デ'}, {u'ﾄ', u'ﾞ', u'ド'},
      {u'ﾊ', u'ﾞ', u'バ'}, {u'ﾋ', u'ﾞ', u'ビ'}, {u'ﾌ', u'ﾞ', u'ブ'}, {u'ﾍ', u'ﾞ', u'ベ'}, {u'ﾎ', u'ﾞ', u'ボ'},
      {u'ﾊ', u'ﾟ', u'パ'}, {u'ﾋ', u'ﾟ', u'ピ'}, {u'ﾌ', u'ﾟ', u'プ'}, {u'ﾍ', u'ﾟ', u'ペ'}, {u'ﾎ', u'ﾟ', u'ポ'},
      {u'ｳ', u'ﾞ', u'ヴ'},
  };
  std::u16string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    char16_t c = value[i];
    if (i + 1 < value.size()) {
      for (const Join& j : kJoins) {
        if (j.kana == c && j.mark == value[i + 1]) {
          c = j.joined;
          ++i;
          break;
        }
      }
    }
    out += c;
  }
  return out;
}

std::string SjisLineToJis(std::string_view sjis, bool sj2jMode) {
  if (sj2jMode) return mailtext::TPzConv().SjisToJis(sjis);
  return mailtext::SjisToIso2022jp(sjis);
}

std::u16string FormatAddressLines(std::u16string_view value, bool onePerLine) {
  if (!onePerLine) return std::u16string(value);
  std::u16string out;
  for (std::u16string_view entry : mailsyntax::SplitAddressList(value)) {
    if (entry.empty()) continue;
    if (!out.empty()) out += u",\r\n ";
    out += entry;
  }
  return out;
}

std::u16string ExtractMailAddress(std::u16string_view value) {
  // The first address the list holds, also inside a group; "addr (Name)"
  // gives the address alone.
  for (const mailsyntax::ParsedAddress& a : mailsyntax::ParseAddressList(value)) {
    if (a.kind == mailsyntax::ParsedAddress::Kind::Mailbox) return a.mailbox.addrSpec;
    for (const mailsyntax::ParsedMailbox& m : a.members)
      if (!m.addrSpec.empty()) return m.addrSpec;
  }
  // No address: the text is a name, given as it stands.
  const std::u16string_view v = trim16(value);
  const std::size_t at = v.find(u'@');
  if (at == std::u16string_view::npos) return std::u16string(v);
  std::size_t start = at;
  while (start > 0 && !isBlank16(v[start - 1])) --start;
  std::u16string_view address = v.substr(start);
  if (address.size() >= 2 && address.front() == u'<' && address.back() == u'>')
    address = address.substr(1, address.size() - 2);
  return std::u16string(address);
}

void AppendBase64Lines(std::string& out, std::string_view bytes) {
  if (bytes.empty()) return;
  constexpr std::size_t kPerLine = 57;
  const std::size_t start = out.size();
  out.resize(start + mailtext::base64LinesSize(bytes.size(), kPerLine) + 2);
  char* end = mailtext::encodeBase64LinesTo(out.data() + start, reinterpret_cast<const unsigned char*>(bytes.data()),
                                            bytes.size(), kPerLine);
  end[0] = '\r';
  end[1] = '\n';
}

std::string Base64Lines(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() / 57 * 78 + 80);
  AppendBase64Lines(out, bytes);
  if (!out.empty()) out.resize(out.size() - 2);
  return out;
}

EncodedText EncodeBodyText(std::u16string_view text, std::string_view subtype,
                           const settings::ParvaneSettings& settings) {
  EncodedText result;
  // Text the chosen Japanese charset cannot carry (CP932's extensions, other
  // scripts) goes as UTF-8 rather than under a label that does not fit it.
  if (settings.EncodeType == 1 || !japaneseCharsetCarries(text)) {
    std::string utf8;
    bool first = true;
    forEachLine(text, [&](std::u16string_view line) {
      if (!first) utf8 += "\r\n";
      first = false;
      utf8 += text::utf16ToUtf8(line);
    });
    result.headerLines = {contentType(subtype, "UTF-8"), "Content-Transfer-Encoding: base64"};
    result.text = Base64Lines(utf8);
    return result;
  }

  std::string joined;
  // Only a voiced or semi-voiced mark can join two characters: a text
  // without one is used as it is, not copied.
  const bool joins = settings.BodyEncode && text.find_first_of(u"\uFF9E\uFF9F") != std::u16string_view::npos;
  const std::u16string kanaJoined = joins ? JoinVoicedKana(text, settings.EncodeType) : std::u16string();
  const std::u16string_view source = joins ? std::u16string_view(kanaJoined) : text;
  // At most two bytes a character in CP932: one allocation for the usual text.
  joined.reserve(source.size() * 2 + 16);
  bool first = true;
  forEachLine(source, [&](std::u16string_view line) {
    if (!first) joined += "\r\n";
    first = false;
    const std::string sjis = text::utf16ToCp932(line);
    joined += settings.BodyEncode ? SjisLineToJis(sjis, settings.Sj2jMode) : sjis;
  });
  const bool plain7bit = sevenBit(joined);
  if (plain7bit && !hasLongLine(joined)) {
    result.headerLines = {contentType(subtype, "iso-2022-jp")};
    result.text = std::move(joined);
    return result;
  }
  // Shift_JIS is 8-bit, and a line past 998 octets may not travel as text:
  // both go in Base64 under the charset they really have.
  result.headerLines = {contentType(subtype, settings.BodyEncode ? "iso-2022-jp" : "Shift_JIS"),
                        "Content-Transfer-Encoding: base64"};
  result.text = Base64Lines(joined);
  return result;
}

// ---- The repair of quoted-printable UTF-8 that holds Shift_JIS characters --------------
//
// Some senders wrote a Shift_JIS character into quoted-printable UTF-8 text as
// "=10" followed by its two bytes (each an escape or a literal). The repair
// replaces the three characters and the two bytes by the UTF-8 escapes of the
// character. A soft line break may stand between the two bytes; the escapes of
// the second and later UTF-8 bytes then go to the start of the next line, so
// the soft break stays where it was. Scanning resumes after what was inserted,
// and a sequence cut short by the end of a line or of the text stays as it is.
namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

struct Cursor {
  std::size_t line;
  std::size_t pos;
};

// Takes one byte at the cursor from the working copy of the lines: an escape
// or a literal, crossing one soft line break. Nothing when the text ends first.
std::optional<unsigned char> takeByte(std::vector<std::string>& lines, Cursor& at, bool& crossed) {
  std::string* line = &lines[at.line];
  if (at.pos + 1 == line->size() && (*line)[at.pos] == '=') {
    if (at.line + 1 >= lines.size()) return std::nullopt;
    ++at.line;
    at.pos = 0;
    crossed = true;
    line = &lines[at.line];
  }
  if (at.pos >= line->size()) return std::nullopt;
  if ((*line)[at.pos] == '=' && at.pos + 2 < line->size() && isHex((*line)[at.pos + 1]) &&
      isHex((*line)[at.pos + 2])) {
    const auto value = static_cast<unsigned char>(hexValue((*line)[at.pos + 1]) * 16 + hexValue((*line)[at.pos + 2]));
    line->erase(at.pos, 3);
    return value;
  }
  if ((*line)[at.pos] == '=') return std::nullopt;  // a broken escape is no character byte
  const auto value = static_cast<unsigned char>((*line)[at.pos]);
  line->erase(at.pos, 1);
  return value;
}

std::string escapes(std::string_view bytes) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += '=';
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

}  // namespace

std::string RepairQuotedPrintable(std::string_view text) {
  if (text.empty()) return {};
  std::vector<std::string> lines;
  for (std::string_view line : splitLines(text)) lines.emplace_back(line);
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();  // the text's own last line end

  std::vector<std::size_t> resumeAt(lines.size(), 0);
  bool quotedPrintable = false, utf8 = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("--=", 0) == 0) {
      quotedPrintable = utf8 = false;
    }
    const std::string upperLine = upper(lines[i]);
    if (!quotedPrintable && upperLine.find("CONTENT-TRANSFER-ENCODING: QUOTED-PRINTABLE") != std::string::npos)
      quotedPrintable = true;
    if (!utf8 && upperLine.find("CHARSET=UTF-8") != std::string::npos) utf8 = true;
    if (!quotedPrintable || !utf8) continue;

    std::size_t from = resumeAt[i];
    while (true) {
      const std::size_t found = lines[i].find("=10", from);
      if (found == std::string::npos) break;
      // The line and the one after it, committed only when both bytes are there.
      std::vector<std::string> work{lines[i]};
      if (i + 1 < lines.size()) work.push_back(lines[i + 1]);
      work[0].erase(found, 3);
      Cursor at{0, found};
      bool crossed = false;
      std::string sjis;
      for (int k = 0; k < 2; ++k) {
        const std::optional<unsigned char> b = takeByte(work, at, crossed);
        if (!b) break;
        sjis += static_cast<char>(*b);
      }
      if (sjis.size() < 2) {
        from = found + 3;
        continue;
      }
      const std::string utf8Bytes = text::cp932ToUtf8(sjis);
      if (!crossed) {
        const std::string inserted = escapes(utf8Bytes);
        work[0].insert(found, inserted);
        from = found + inserted.size();
      } else {
        const std::string first = escapes(std::string_view(utf8Bytes).substr(0, 1));
        const std::string rest = escapes(std::string_view(utf8Bytes).substr(1));
        work[0].insert(found, first);
        work[1].insert(0, rest);
        resumeAt[i + 1] += rest.size();
        from = found + first.size();
      }
      lines[i] = std::move(work[0]);
      if (work.size() > 1) lines[i + 1] = std::move(work[1]);
    }
  }
  std::string out;
  out.reserve(text.size() + 16);
  for (const std::string& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

}  // namespace parvane::forwarder

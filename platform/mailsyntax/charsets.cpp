/*
 * Turns bytes in a declared charset into UTF-16, tests bytes for valid UTF-8, and rewrites header
 * values with encoded words as UTF-8. DecodeCharset sends Shift_JIS labels to the CP932 codec and
 * other labels to a strict ICU converter. DecodeEncodedWords works in two passes: it first
 * collects the well-formed words with their raw bytes, then decodes them in runs through
 * DecodeCharset and copies the text between them.
 */
#include "platform/mailsyntax/charsets.h"

#include <unicode/ucnv.h>

#include <memory>
#include <vector>

#include "platform/mailsyntax/transfer.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::mailsyntax {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

bool isShiftJisLabel(std::string_view label) {
  for (std::string_view l : {"shift_jis", "shift-jis", "sjis", "x-sjis", "ms_kanji", "csshiftjis", "cp932",
                             "windows-31j", "ms932", "x-ms-cp932"})
    if (equalsIgnoringCase(label, l)) return true;
  return false;
}

// Strict decoding through the ICU converter of that name.
std::optional<std::u16string> decodeWith(const std::string& name, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(name.c_str(), &status), ucnv_close);
  if (U_FAILURE(status) || name.empty()) return std::nullopt;
  // ICU's default callback puts a substitute character in place of bad bytes; stopping makes them
  // an error, which DecodeCharset relies on to try its fallback.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // Room for two units per byte plus 4, so 10 bytes get 24 units; a result that did not fit would
  // set a failure status and give nothing.
  std::u16string out(bytes.size() * 2 + 4, u'\0');
  const int32_t n = ucnv_toUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

std::optional<std::u16string> DecodeCharset(std::string_view label, std::string_view bytes) {
  if (isShiftJisLabel(label)) return text::cp932ToUtf16(bytes);
  std::optional<std::u16string> text = decodeWith(std::string(label), bytes);
  // Japanese mailers put half-width katakana into ISO-2022-JP (ESC ( I),
  // which the strict converter refuses and its JIS7 relative reads.
  if (!text && equalsIgnoringCase(label, "iso-2022-jp")) text = decodeWith("ISO_2022,locale=ja,version=3", bytes);
  return text;
}

bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::size_t n = 0;
    char32_t code = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      // Leads 0xC0 and 0xC1 could only start overlong forms, so leaving them out of the range
      // spares two-byte sequences a check after the loop.
      n = 1, code = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2, code = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3, code = b & 0x07;
    } else {
      return false;
    }
    // i + n is the index of the last continuation byte, so a sequence cut off by the end of the
    // text is refused before it is read.
    if (i + n >= bytes.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code = code << 6 | (c & 0x3F);
    }
    // Refuses overlong forms and surrogates: E0 80 80 yields 0 and ED A0 80 yields 0xD800.
    if (n == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return false;
    if (n == 3 && (code < 0x10000 || code > 0x10FFFF)) return false;
    i += n + 1;
  }
  return true;
}

std::string DecodeEncodedWords(std::string_view value) {
  struct Word {
    std::size_t begin, end;  // in value
    std::string charset;
    std::string bytes;
  };
  std::vector<Word> words;
  for (std::size_t at = value.find("=?"); at != std::string_view::npos; at = value.find("=?", at + 2)) {
    const std::size_t q1 = value.find('?', at + 2);
    if (q1 == std::string_view::npos || q1 + 2 >= value.size() || value[q1 + 2] != '?') continue;
    const char encoding = lowerAscii(value[q1 + 1]);
    // The search starts past the "?" after the encoding letter. In "=?utf-8?q?=41?=" that "?" and
    // the "=" of "=41" would otherwise pass for the closing mark.
    const std::size_t close = value.find("?=", q1 + 3);
    if ((encoding != 'b' && encoding != 'q') || close == std::string_view::npos) continue;
    const std::string_view encoded = value.substr(q1 + 3, close - q1 - 3);
    if (encoded.find_first_of(" \t\r\n") != std::string_view::npos) continue;
    std::string charset(value.substr(at + 2, q1 - at - 2));
    charset = charset.substr(0, charset.find('*'));  // an RFC 2231 language suffix
    if (charset.empty()) continue;
    words.push_back({at, close + 2, charset, encoding == 'q' ? DecodeQEncoding(encoded) : DecodeBase64(encoded)});
    // The loop resumes at close + 2, so the "=" that ends this word cannot also begin the next
    // one.
    at = close;
  }
  std::string out;
  std::size_t done = 0;
  auto adjacent = [&](const Word& a, const Word& b) {
    return value.substr(a.end, b.begin - a.end).find_first_not_of(" \t\r\n") == std::string_view::npos;
  };
  for (std::size_t i = 0; i < words.size();) {
    std::size_t j = i + 1;
    std::string bytes = words[i].bytes;
    while (j < words.size() && adjacent(words[j - 1], words[j]) &&
           equalsIgnoringCase(words[j].charset, words[i].charset))
      bytes += words[j++].bytes;
    std::optional<std::u16string> text = DecodeCharset(words[i].charset, bytes);
    if (!text) {
      // Words that are whole on their own: ISO-2022-JP words each end in
      // ASCII, and a converter may refuse an escape sequence right after another.
      std::u16string pieces;
      // All or nothing: a single unreadable piece leaves the whole run undecoded.
      bool whole = true;
      for (std::size_t k = i; whole && k < j; ++k) {
        const std::optional<std::u16string> piece = DecodeCharset(words[k].charset, words[k].bytes);
        if (piece) pieces += *piece;
        whole = piece.has_value();
      }
      if (whole) text = std::move(pieces);
    }
    // done stays where it is, so the raw words are copied later as part of the text before the
    // next decoded run or of the tail.
    if (!text) {  // left as it came
      i = j;
      continue;
    }
    // done equals the end of the previous word only if that word was decoded, so blanks vanish
    // just between two decoded words: "=?utf-8?q?a?= =?iso-8859-1?q?b?=" gives "ab".
    const std::string_view between = value.substr(done, words[i].begin - done);
    const bool afterWord =
        i > 0 && done == words[i - 1].end && between.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (!afterWord) out += between;
    out += text::utf16ToUtf8(*text);
    done = words[j - 1].end;
    i = j;
  }
  out += value.substr(done);
  return out;
}

}  // namespace parvane::mailsyntax

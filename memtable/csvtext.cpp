/*
 * Turns field values into text that fits on one CSV line and back, and cuts a stream into lines
 * and values. The line reader splits at every CR, LF or NUL without regard to quotes, so the
 * escape and six-bit encodings must keep those characters out of values. On loading, a line goes
 * from the reader to the tokenizer, and the caller then decodes each value by field type. The view
 * of a line is valid only until the reader's next call.
 */
#include "memtable/csvtext.h"

#include <cstring>

namespace parvane::memtable {

std::string CsvEscape(std::string_view text) {
  // The explicit length 4 is needed because the set starts with a NUL, which would otherwise end
  // it at once.
  if (text.find_first_of(std::string_view("\0\n\r%", 4)) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '\0': out += "%0"; break;
      case '\n': out += "%n"; break;
      case '\r': out += "%c"; break;
      case '%': out += "%%"; break;
      default: out += c;
    }
  }
  return out;
}

std::string CsvUnescape(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 1 < text.size()) {
      const char next = text[i + 1];
      // The value 1 marks a pair that is no escape; its percent sign is then copied as it stands,
      // as is one at the end of the text.
      const char decoded = next == '%' ? '%' : next == '0' ? '\0' : next == 'c' ? '\r' : next == 'n' ? '\n' : 1;
      if (decoded != 1) {
        out += decoded;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// Packs bytes low bits first into six-bit groups, each written as a character from 32 to 95. The
// count is 8n/6 rounded up. The single byte 65 gives two groups, 1 and 1, written as two
// characters of code 33.
std::string SixBitEncode(std::string_view bytes) {
  const std::size_t n = bytes.size();
  if (n == 0) return {};
  const std::size_t count = (4 * n + 2) / 3;
  std::string out(count, ' ');
  std::uint16_t a = 0;
  int s = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (s < 6) {
      a = static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes[j]) << s) | (a >> 6));
      ++j;
      s += 2;
    } else {
      s -= 6;
      a = static_cast<std::uint16_t>(a >> 6);
    }
    out[i] = static_cast<char>((a & 63) + 32);
  }
  out[count - 1] = static_cast<char>((a >> 6) + 32);
  return out;
}

std::string SixBitDecode(std::string_view text) {
  std::string out;
  out.reserve(3 * text.size() / 4);
  std::uint32_t a = 0;
  int s = 0;
  for (char ch : text) {
    // Characters outside 32..95 of a damaged file still give some byte; the
    // mask keeps the accumulator within its 16 bits.
    a = (a | (static_cast<std::uint32_t>((static_cast<std::uint8_t>(ch) - 32) & 63) << s)) & 0xFFFF;
    // With fewer than two bits held, six more do not make a byte. Bits left over at the end are
    // padding and are dropped.
    if (s < 2) {
      s += 6;
    } else {
      out += static_cast<char>(a & 0xFF);
      s -= 2;
      a >>= 8;
    }
  }
  return out;
}

bool CsvLineReader::Fill() {
  if (eof_) return false;
  // Moves the unread bytes to the front, so positions and pointers taken before the call no longer
  // hold.
  buffer_.erase(0, start_);
  start_ = 0;
  const std::size_t old = buffer_.size();
  buffer_.resize(old + 8192);
  const std::size_t got = stream_.Read(buffer_.data() + old, 8192);
  buffer_.resize(old + got);
  if (got == 0) eof_ = true;
  return got != 0;
}

namespace {
bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }
}  // namespace

void CsvLineReader::CountLineEnd(char c) {
  // CR followed by LF counts as one line end, two LFs as two; a NUL is not counted.
  if (c == '\r' || (c == '\n' && !afterCr_)) ++lineEnds_;
  afterCr_ = c == '\r';
}

std::optional<std::string_view> CsvLineReader::Next() {
  for (;;) {
    // Skip line ends left by the previous line (also across blocks).
    while (start_ < buffer_.size() && IsLineEnd(buffer_[start_])) CountLineEnd(buffer_[start_++]);
    if (start_ < buffer_.size()) break;
    if (!Fill()) return std::nullopt;
  }
  std::size_t scanned = start_;
  for (;;) {
    const char* base = buffer_.data();
    std::size_t end = scanned;
    while (end < buffer_.size() && !IsLineEnd(base[end])) ++end;
    // At the end of the stream the last line is returned even without a line end.
    if (end < buffer_.size() || eof_) {
      line_.assign(base + start_, end - start_);
      start_ = end;
      afterCr_ = false;
      ++lines_;
      return std::string_view(line_);
    }
    // Kept relative to start_, which Fill resets, so a long line is not scanned again from its
    // beginning.
    scanned = end - start_;
    Fill();
    scanned += start_;
  }
}

// Returns nullopt for a value that is absent. With a quote character set, only quoted text counts
// as a value, and anything ahead of the opening quote is skipped.
std::optional<std::string> CsvTokenizer::Next() {
  if (quote_ == 0) {
    const std::size_t begin = pos_;
    while (pos_ < line_.size() && !IsDelimiter(line_[pos_])) ++pos_;
    std::string value(line_.substr(begin, pos_ - begin));
    if (pos_ < line_.size()) ++pos_;
    if (value.empty()) return std::nullopt;
    return value;
  }
  while (pos_ < line_.size() && line_[pos_] != quote_ && !IsDelimiter(line_[pos_])) ++pos_;
  if (pos_ >= line_.size()) return std::nullopt;
  if (line_[pos_] != quote_) {
    ++pos_;
    return std::nullopt;
  }
  ++pos_;
  std::string value;
  std::size_t keep = 0;  // length up to the last doubled quote, for an unclosed value
  for (;;) {
    const std::size_t close = line_.find(quote_, pos_);
    if (close == std::string_view::npos) {
      // For an unclosed value of ab, a doubled quote and cd, the result is ab and one quote.
      value.resize(keep);
      pos_ = line_.size();
      return value;
    }
    value.append(line_.substr(pos_, close - pos_));
    if (close + 1 < line_.size() && line_[close + 1] == quote_) {
      value += quote_;
      keep = value.size();
      pos_ = close + 2;
      continue;
    }
    // Steps over the closing quote and the delimiter after it, but not past the end of the line.
    pos_ = std::min(close + 2, line_.size());
    return value;
  }
}

void AppendQuoted(std::string& out, std::string_view text, char quote) {
  if (quote == 0) {
    out.append(text);
    return;
  }
  out += quote;
  for (std::size_t pos = 0;;) {
    const std::size_t hit = text.find(quote, pos);
    if (hit == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    // Copies up to and including the quote found; the next line doubles it, which the tokenizer
    // undoes.
    out.append(text.substr(pos, hit + 1 - pos));
    out += quote;
    pos = hit + 1;
  }
  out += quote;
}

}  // namespace parvane::memtable

#pragma once
// The pieces of the tables' CSV text: the % escapes of text values, the 6-bit
// text of binary values, the line reader and the column tokenizer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/classlib/stream.h"

namespace parvane::memtable {

// #0, LF, CR and "%" become "%0", "%n", "%c", "%%"; other bytes stay.
std::string CsvEscape(std::string_view text);
// Undoes CsvEscape. A "%" before any other byte, or at the end, is kept as it
// stands, so no byte of a hand-edited file is lost.
std::string CsvUnescape(std::string_view text);

// n bytes give (4n + 2) / 3 characters in 32..95.
std::string SixBitEncode(std::string_view bytes);
// m characters give 3m / 4 bytes.
std::string SixBitDecode(std::string_view text);

// Reads a stream in 8192-byte blocks and hands out its lines. A line ends at
// the first CR, LF or #0; the run of line ends that follows is consumed, so
// empty lines never come out. The last line needs no line end.
class CsvLineReader {
 public:
  explicit CsvLineReader(classlib::TStream& stream) : stream_(stream) {}
  // The next line, valid until the next call; nullopt at the end.
  std::optional<std::string_view> Next();
  int LinesRead() const { return lines_; }
  // The number of the last line handed out as an editor counts the file's
  // lines: CR LF, CR and LF each end one, blank lines included.
  int LineNumber() const { return lineEnds_ + 1; }

 private:
  bool Fill();
  void CountLineEnd(char c);

  classlib::TStream& stream_;
  std::string buffer_;
  std::size_t start_ = 0;
  std::string line_;
  bool eof_ = false;
  int lines_ = 0;
  int lineEnds_ = 0;
  bool afterCr_ = false;
};

// Splits one line into columns. With a quote character a column that does not
// begin (after skipped bytes) with a quote is NULL; without one an empty
// column is NULL.
class CsvTokenizer {
 public:
  CsvTokenizer(std::string_view line, char quote, char fieldDelimiter, char recordDelimiter)
      : line_(line), quote_(quote), fieldDelimiter_(fieldDelimiter), recordDelimiter_(recordDelimiter) {}
  bool AtEnd() const { return pos_ >= line_.size(); }
  // The next column's value; nullopt for NULL.
  std::optional<std::string> Next();

 private:
  bool IsDelimiter(char c) const { return c == fieldDelimiter_ || (recordDelimiter_ != 0 && c == recordDelimiter_); }

  std::string_view line_;
  std::size_t pos_ = 0;
  char quote_, fieldDelimiter_, recordDelimiter_;
};

// Surrounds with quote and doubles every quote inside; quote #0 leaves the text bare.
void AppendQuoted(std::string& out, std::string_view text, char quote);

}  // namespace parvane::memtable

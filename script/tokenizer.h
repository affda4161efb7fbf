#pragma once
// The script language's tokenizer. Script text is CP932 bytes; only string
// literals may hold double-byte characters (elsewhere every byte of one is a
// symbol of its own).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parvane::script {

enum class TPPATokenKind : std::uint8_t {
  ptEnd = 0,
  ptSymbol = 1,
  ptString = 2,
  ptInteger = 3,
  ptReal = 4,
  ptComment = 7,
  ptIdentifier = 8,
  ptOperator = 100,
};

// Reads one text token by token. The text is copied and ends at its first NUL.
class TPPAParser {
 public:
  explicit TPPAParser(std::string_view text);

  TPPATokenKind NextToken();
  TPPATokenKind Kind() const { return kind_; }
  std::string_view TokenText() const { return std::string_view(text_).substr(start_, end_ - start_); }
  std::string TokenUpper() const;
  // Compares the upper-cased token with s upper-cased; on a match reads the next token.
  bool TokenIs(std::string_view s);
  std::size_t TokenStart() const { return start_; }
  std::size_t TextLength() const { return text_.size(); }

 private:
  std::string text_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  TPPATokenKind kind_ = TPPATokenKind::ptEnd;
};

// Words the interpreter recognises, decided once per identifier token.
enum class Keyword : std::uint8_t {
  None,
  Begin, End, If, Then, Else, For, To, Downto, Do, While, Repeat, Until, Case, Of,
  Break, Continue, Exit,
  Or, Xor, Not, Div, Mod, And, Shl, Shr,
  Var, Index, Integer, Real, String,
};

// One token of a tokenized text, as the interpreter keeps it for a whole run.
struct Token {
  TPPATokenKind kind = TPPATokenKind::ptEnd;
  Keyword keyword = Keyword::None;
  std::string text;   // as written
  std::string upper;  // ASCII upper case, for names and keywords
  // One-character symbols and two-character operators as a number ('(' or
  // ':' * 256 + '='), so the evaluators compare integers.
  std::uint16_t op = 0;
};

constexpr std::uint16_t op2(char a, char b) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(a) * 256 + static_cast<unsigned char>(b));
}

// Every token of text but comments, in order (without the final end token).
std::vector<Token> tokenize(std::string_view text);

std::string asciiUpper(std::string_view s);
bool sameTextAscii(std::string_view a, std::string_view b);

}  // namespace parvane::script

/*
 * Cuts script text into tokens with a hand-written scanner. The parser holds a copy of the text
 * and the bounds of the current token; each NextToken call starts at the previous end, and the
 * first character picks the rule. No rule reports an error: unfinished literals become short
 * tokens and unknown bytes become symbols. The tokenize function runs the parser to the end, drops
 * comments and adds keywords and operator numbers.
 */
#include "script/tokenizer.h"

#include <array>
#include <utility>

namespace parvane::script {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// Skips an exponent ("E" or "e", an optional sign, digits) starting at i.
std::size_t skipExponent(const std::string& t, std::size_t i) {
  // The sign and digits are optional, so "3e" is accepted as a complete Real token.
  ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  while (i < t.size() && isDigit(t[i])) ++i;
  return i;
}

// Expects upper-case input; "begin" would come back as None.
Keyword keywordOf(std::string_view upper) {
  // The array size is fixed, so a new word needs the number raised with it.
  static constexpr std::array<std::pair<std::string_view, Keyword>, 30> kWords{{
      {"BEGIN", Keyword::Begin},     {"END", Keyword::End},       {"IF", Keyword::If},
      {"THEN", Keyword::Then},       {"ELSE", Keyword::Else},     {"FOR", Keyword::For},
      {"TO", Keyword::To},           {"DOWNTO", Keyword::Downto}, {"DO", Keyword::Do},
      {"WHILE", Keyword::While},     {"REPEAT", Keyword::Repeat}, {"UNTIL", Keyword::Until},
      {"CASE", Keyword::Case},       {"OF", Keyword::Of},         {"BREAK", Keyword::Break},
      {"CONTINUE", Keyword::Continue}, {"EXIT", Keyword::Exit},   {"OR", Keyword::Or},
      {"XOR", Keyword::Xor},         {"NOT", Keyword::Not},       {"DIV", Keyword::Div},
      {"MOD", Keyword::Mod},         {"AND", Keyword::And},       {"SHL", Keyword::Shl},
      {"SHR", Keyword::Shr},         {"VAR", Keyword::Var},       {"INDEX", Keyword::Index},
      {"INTEGER", Keyword::Integer}, {"REAL", Keyword::Real},     {"STRING", Keyword::String},
  }};
  for (const auto& [word, keyword] : kWords) {
    if (word == upper) return keyword;
  }
  return Keyword::None;
}

}  // namespace

// Maps byte by byte without the locale. In double-byte text a second byte between a and z would
// change too; tokenize passes only identifiers, which are ASCII.
std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool sameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Without a NUL, find returns npos and substr keeps the whole text. Reading the first token here
// makes Kind() valid at once.
TPPAParser::TPPAParser(std::string_view text) : text_(text.substr(0, text.find('\0'))) {
  NextToken();
}

TPPATokenKind TPPAParser::NextToken() {
  const std::string& t = text_;
  // The unsigned cast below matters where char is signed: CP932 bytes from 0x80 up would be
  // negative and be skipped as blanks.
  std::size_t i = end_;
  while (i < t.size() && static_cast<unsigned char>(t[i]) <= 32) ++i;
  start_ = i;
  if (i >= t.size()) {
    // Further calls stay at the end and keep returning ptEnd with an empty text.
    end_ = i;
    return kind_ = TPPATokenKind::ptEnd;
  }
  const char c = t[i];
  const char next = i + 1 < t.size() ? t[i + 1] : '\0';
  // The line break is left outside the comment and skipped as a blank by the next call.
  if (c == '/' && next == '/') {
    while (i < t.size() && t[i] != '\n' && t[i] != '\r') ++i;
    end_ = i;
    return kind_ = TPPATokenKind::ptComment;
  }
  if (c == '\'') {
    ++i;
    while (i < t.size()) {
      if (t[i] == '\'') {
        // A doubled quote is content, so 'It''s' stays one token, with both quotes kept in its
        // text.
        if (i + 1 < t.size() && t[i + 1] == '\'') {
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      ++i;
    }
    end_ = i;
    return kind_ = TPPATokenKind::ptString;
  }
  if (c == '$') {
    ++i;
    while (i < t.size() && isHexDigit(t[i])) ++i;
    end_ = i;
    return kind_ = TPPATokenKind::ptInteger;
  }
  if (c == '#') {
    ++i;
    if (i < t.size() && t[i] == '$') {
      ++i;
      while (i < t.size() && isHexDigit(t[i])) ++i;
    } else {
      while (i < t.size() && isDigit(t[i])) ++i;
    }
    end_ = i;
    return kind_ = TPPATokenKind::ptString;
  }
  // Pairs are tried before single symbols and taken from the left: "<>=" gives "<>" and then "=".
  if ((c == ':' && next == '=') || (c == '<' && (next == '=' || next == '>')) ||
      (c == '>' && next == '=') || (c == '.' && next == '.')) {
    end_ = i + 2;
    return kind_ = TPPATokenKind::ptOperator;
  }
  if (isDigit(c)) {
    while (i < t.size() && isDigit(t[i])) ++i;
    TPPATokenKind kind = TPPATokenKind::ptInteger;
    const char after = i < t.size() ? t[i] : '\0';
    const char afterDot = i + 1 < t.size() ? t[i + 1] : '\0';
    // A dot makes the number Real even when it is not consumed: "1..5" gives Real "1", the
    // operator ".." and Integer "5".
    if (after == '.') {
      kind = TPPATokenKind::ptReal;
      if (isDigit(afterDot)) {
        i += 1;
        while (i < t.size() && isDigit(t[i])) ++i;
        if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) i = skipExponent(t, i);
      } else if (afterDot == 'E' || afterDot == 'e') {
        // For "2.E5", i is at the dot, so i + 1 hands over the position of the E.
        i = skipExponent(t, i + 1);
      }
    } else if (after == 'E' || after == 'e') {
      kind = TPPATokenKind::ptReal;
      i = skipExponent(t, i);
    }
    end_ = i;
    return kind_ = kind;
  }
  if (isLetter(c)) {
    while (i < t.size() && (isLetter(t[i]) || isDigit(t[i]))) ++i;
    end_ = i;
    return kind_ = TPPATokenKind::ptIdentifier;
  }
  // Takes exactly one byte, so a double-byte character outside a literal becomes two symbols.
  end_ = i + 1;
  return kind_ = TPPATokenKind::ptSymbol;
}

std::string TPPAParser::TokenUpper() const { return asciiUpper(TokenText()); }

// A string token keeps its quotes, so the literal 'begin' does not match the word begin.
bool TPPAParser::TokenIs(std::string_view s) {
  if (!sameTextAscii(TokenText(), s)) return false;
  NextToken();
  return true;
}

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  TPPAParser parser(text);
  for (TPPATokenKind kind = parser.Kind(); kind != TPPATokenKind::ptEnd; kind = parser.NextToken()) {
    // Dropped here, so code walking the list need not skip comments.
    if (kind == TPPATokenKind::ptComment) continue;
    Token token;
    token.kind = kind;
    token.text = std::string(parser.TokenText());
    if (kind == TPPATokenKind::ptIdentifier) {
      token.upper = asciiUpper(token.text);
      token.keyword = keywordOf(token.upper);
    } else if (kind == TPPATokenKind::ptSymbol) {
      // Without the cast, byte 0x82 would become 65410 instead of 130 where char is signed.
      token.op = static_cast<unsigned char>(token.text[0]);
    } else if (kind == TPPATokenKind::ptOperator) {
      // ":=" becomes 58 * 256 + 61 = 14909. Pairs are above 255 and so cannot equal a single
      // symbol.
      token.op = op2(token.text[0], token.text[1]);
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

}  // namespace parvane::script

/*
 * Turns the text of a filter expression into a tree of ExprNode in one pass. parseFilter trims the
 * text and hands it to a Parser, which pulls tokens from a Lexer one at a time and descends from
 * the loosest operators to the tightest: or, and, not, comparison, additive, multiplicative, unary
 * minus, primary. Nodes are built from the operands that the deeper levels return, so ownership
 * moves up to the root. The shared state is tok_: a parse method starts on its first token and
 * leaves tok_ on the first one it did not use.
 */
#include "platform/classlib/exprparser.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/text/cp932.h"

namespace parvane::classlib {
namespace {

// Quoted stays apart from Name so that a field written [or] or "null" is not taken for a keyword;
// Text is a string constant in single quotes.
enum class Tok { End, Name, Quoted, Text, Number, Symbol };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // Name/Quoted: the name; Text: the unquoted text; Number/Symbol: as written
  // Byte offset of the token's first character, counted from 0; messages add 1 to it.
  size_t pos = 0;
};

// Bytes from 0x80 up are accepted so that CP932 names need no quoting. The dot in isNameChar keeps
// a qualified name such as Orders.Qty in one token.
bool isNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool isNameChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '.' || c >= 0x80; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}

  // At the end of the text this returns an End token, and does so again on further calls.
  Token next() {
    while (pos_ < src_.size() && static_cast<unsigned char>(src_[pos_]) <= ' ') ++pos_;
    Token t;
    t.pos = pos_;
    if (pos_ >= src_.size()) return t;
    unsigned char c = static_cast<unsigned char>(src_[pos_]);
    if (c == '\'') {
      t.kind = Tok::Text;
      t.text = readQuoted('\'');
    } else if (c == '"') {
      t.kind = Tok::Quoted;
      t.text = readQuoted('"');
    } else if (c == '[') {
      t.kind = Tok::Quoted;
      // The bracketed form has no escape, so the name ends at the first ] that is not the second
      // half of a double-byte character.
      size_t close = findClose(pos_ + 1, ']');
      t.text = std::string(src_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
    } else if (std::isdigit(c) || (c == '.' && pos_ + 1 < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_ + 1])))) {
      t.kind = Tok::Number;
      size_t start = pos_;
      while (pos_ < src_.size() && (std::isdigit(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '.')) ++pos_;
      if (pos_ < src_.size() && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
        // An e without digits after it is no exponent: for "12em" the position goes back to the e,
        // giving the number 12 and then the name em.
        size_t save = pos_++;
        if (pos_ < src_.size() && (src_[pos_] == '+' || src_[pos_] == '-')) ++pos_;
        if (pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_]))) {
          while (pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_]))) ++pos_;
        } else {
          pos_ = save;
        }
      }
      t.text = std::string(src_.substr(start, pos_ - start));
    } else if (isNameStart(c)) {
      t.kind = Tok::Name;
      size_t start = pos_;
      while (pos_ < src_.size() && isNameChar(static_cast<unsigned char>(src_[pos_]))) {
        // A double-byte character is taken whole: its trail byte may look like anything.
        if (text::isCp932LeadByte(static_cast<unsigned char>(src_[pos_])) && pos_ + 1 < src_.size()) ++pos_;
        ++pos_;
      }
      t.text = std::string(src_.substr(start, pos_ - start));
    } else {
      t.kind = Tok::Symbol;
      // Tried before the single characters, since otherwise "<=" would come out as "<" followed by
      // "=".
      static const char* two[] = {"<>", "<=", ">="};
      for (const char* s : two) {
        if (src_.substr(pos_, 2) == s) {
          t.text = s;
          pos_ += 2;
          return t;
        }
      }
      if (std::string_view("=<>()+-*/,").find(static_cast<char>(c)) == std::string_view::npos) {
        throw EExprParserError("Invalid character '" + std::string(1, static_cast<char>(c)) +
                               "' in filter expression at position " + std::to_string(pos_ + 1));
      }
      t.text = std::string(1, static_cast<char>(c));
      ++pos_;
    }
    return t;
  }

 private:
  // Steps over the byte after a lead byte, because it can equal the bracket: the CP932 pair 83 5D
  // ends in the code of ].
  size_t findClose(size_t from, char close) {
    size_t i = from;
    while (i < src_.size() && src_[i] != close) {
      if (text::isCp932LeadByte(static_cast<unsigned char>(src_[i])) && i + 1 < src_.size()) ++i;
      ++i;
    }
    if (i >= src_.size()) throw EExprParserError("Unterminated name in filter expression");
    return i;
  }

  // Reads a quoted item whose quote character is written twice inside it.
  std::string readQuoted(char quote) {
    std::string out;
    size_t i = pos_ + 1;
    for (;;) {
      if (i >= src_.size()) throw EExprParserError("Unterminated string in filter expression");
      unsigned char c = static_cast<unsigned char>(src_[i]);
      if (c == static_cast<unsigned char>(quote)) {
        // A doubled quote adds one quote and reading goes on, so 'it''s' yields it's; a lone quote
        // ends the item and pos_ moves past it.
        if (i + 1 < src_.size() && src_[i + 1] == quote) {
          out.push_back(quote);
          i += 2;
          continue;
        }
        pos_ = i + 1;
        return out;
      }
      // The lead byte is copied here and its trail byte below, so the trail byte is not compared
      // with the quote.
      if (text::isCp932LeadByte(c) && i + 1 < src_.size()) {
        out.push_back(static_cast<char>(c));
        ++i;
      }
      out.push_back(src_[i]);
      ++i;
    }
  }

  std::string_view src_;
  size_t pos_ = 0;
};

using NodePtr = std::unique_ptr<ExprNode>;

NodePtr makeNode(NodeKind kind, CanOp op) {
  auto n = std::make_unique<ExprNode>();
  n->kind = kind;
  n->op = op;
  return n;
}

NodePtr makeBinary(CanOp op, NodePtr left, NodePtr right) {
  auto n = makeNode(NodeKind::Binary, op);
  n->args.push_back(std::move(left));
  n->args.push_back(std::move(right));
  return n;
}

bool isNullConst(const ExprNode& n) { return n.kind == NodeKind::Const && n.constType == ConstType::Null; }

// Exchanging the operands turns the order around: 5 < Qty becomes Qty > 5. Equality and inequality
// read the same both ways and take the default.
CanOp mirrored(CanOp op) {
  switch (op) {
    case CanOp::Gt: return CanOp::Lt;
    case CanOp::Lt: return CanOp::Gt;
    case CanOp::Ge: return CanOp::Le;
    case CanOp::Le: return CanOp::Ge;
    default: return op;
  }
}

class Parser {
 public:
  // Loads the first token, which the parse methods expect to find in tok_; a lexer error in that
  // token is therefore thrown from the constructor.
  Parser(std::string_view src, FilterOptions options) : lex_(src), options_(options) { advance(); }

  NodePtr parse() {
    NodePtr n = parseOr();
    // Without this check, text after a complete expression would be dropped silently: in "a = 1 b"
    // the b is refused here.
    if (tok_.kind != Tok::End) fail("Unexpected '" + tok_.text + "'");
    return n;
  }

 private:
  void advance() { tok_ = lex_.next(); }
  bool isSymbol(std::string_view s) const { return tok_.kind == Tok::Symbol && tok_.text == s; }
  bool isKeyword(std::string_view k) const { return tok_.kind == Tok::Name && equalsIgnoringCase(tok_.text, k); }
  [[noreturn]] void fail(const std::string& what) const {
    throw EExprParserError(what + " in filter expression at position " + std::to_string(tok_.pos + 1));
  }
  void expectSymbol(std::string_view s) {
    if (!isSymbol(s)) fail("Missing '" + std::string(s) + "'");
    advance();
  }

  // Guards every recursive descent, so a hostile text cannot exhaust the stack.
  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& parser) : p(parser) {
      if (++p.depth_ > kMaxDepth) p.fail("Expression nested too deeply");
    }
    ~DepthGuard() { --p.depth_; }
  };

  // Chains of operators nest their nodes one level per operator; the count is
  // bounded so that walking or freeing the tree cannot exhaust the stack.
  NodePtr binary(CanOp op, NodePtr left, NodePtr right) {
    // The count runs over the whole filter, not one chain: the 1000th operator passes and the
    // 1001st fails.
    if (++operators_ > kMaxOperators) fail("Too many operators");
    return makeBinary(op, std::move(left), std::move(right));
  }

  // Parentheses and function arguments come back in here, so this guard counts their nesting. The
  // loop groups to the left: a or b or c is (a or b) or c.
  NodePtr parseOr() {
    DepthGuard guard(*this);
    NodePtr left = parseAnd();
    while (isKeyword("or")) {
      advance();
      left = binary(CanOp::Or, std::move(left), parseAnd());
    }
    return left;
  }

  NodePtr parseAnd() {
    NodePtr left = parseNot();
    while (isKeyword("and")) {
      advance();
      left = binary(CanOp::And, std::move(left), parseNot());
    }
    return left;
  }

  // Not covers a whole comparison: not a = 1 means not (a = 1). A repeated not recurses without
  // passing parseOr, hence the guard of its own.
  NodePtr parseNot() {
    if (isKeyword("not")) {
      DepthGuard guard(*this);
      advance();
      auto n = makeNode(NodeKind::Unary, CanOp::Not);
      n->args.push_back(parseNot());
      return n;
    }
    return parseComparison();
  }

  NodePtr parseComparison() {
    NodePtr left = parseAdditive();
    static const std::pair<const char*, CanOp> ops[] = {
        {"=", CanOp::Eq}, {"<>", CanOp::Ne}, {"<", CanOp::Lt},
        {">", CanOp::Gt}, {"<=", CanOp::Le}, {">=", CanOp::Ge}};
    // At most one comparison is taken: in a = b = c the second = stays in tok_ and is refused
    // further up.
    for (auto [sym, op] : ops) {
      if (isSymbol(sym)) {
        advance();
        return comparison(op, std::move(left), parseAdditive());
      }
    }
    if (isKeyword("like")) {
      advance();
      return comparison(CanOp::Like, std::move(left), parseAdditive());
    }
    if (isKeyword("in")) {
      advance();
      expectSymbol("(");
      auto list = makeNode(NodeKind::ListElem, CanOp::ListElem);
      // The first element is read unconditionally, so an empty list fails on its closing
      // parenthesis.
      list->args.push_back(parseAdditive());
      while (isSymbol(",")) {
        advance();
        list->args.push_back(parseAdditive());
      }
      expectSymbol(")");
      // The elements sit together in one ListElem node, so In has two operands and counts as one
      // operator however long the list is.
      return binary(CanOp::In, std::move(left), std::move(list));
    }
    if (isKeyword("is")) {
      advance();
      bool negate = false;
      if (isKeyword("not")) {
        negate = true;
        advance();
      }
      if (!isKeyword("null")) fail("Missing 'null'");
      advance();
      // These are the same nodes that comparison makes for = null and <> null.
      auto n = makeNode(NodeKind::Unary, negate ? CanOp::NotBlank : CanOp::IsBlank);
      n->args.push_back(std::move(left));
      return n;
    }
    return left;
  }

  // Applies the rewrites of comparisons (see the header).
  NodePtr comparison(CanOp op, NodePtr left, NodePtr right) {
    // A null on either side gives a test with one operand: Name = null becomes IsBlank over Name.
    // With other operators the null stays an ordinary operand.
    if ((op == CanOp::Eq || op == CanOp::Ne) && (isNullConst(*left) || isNullConst(*right))) {
      auto n = makeNode(NodeKind::Unary, op == CanOp::Eq ? CanOp::IsBlank : CanOp::NotBlank);
      n->args.push_back(isNullConst(*left) ? std::move(right) : std::move(left));
      return n;
    }
    // Puts the field on the left, where the next test looks for it, so 'A*' = Code is handled like
    // Code = 'A*'. Like is left out because its two sides play different parts.
    if (left->kind == NodeKind::Const && right->kind == NodeKind::Field && op != CanOp::Like) {
      std::swap(left, right);
      op = mirrored(op);
    }
    if ((op == CanOp::Eq || op == CanOp::Ne || op == CanOp::Like) && left->kind == NodeKind::Field &&
        right->kind == NodeKind::Const && right->constType == ConstType::String) {
      // -1 means no partial comparison. 'AB*' loses its star and gives 2, a length in bytes; '*'
      // alone gives 0 and still counts as partial. Looking at the last byte is enough, as the code
      // of the star cannot be a CP932 trail byte.
      int partial = -1;
      std::string& value = right->text;
      if (!options_.noPartialCompare && op != CanOp::Like && !value.empty() && value.back() == '*') {
        value.pop_back();
        partial = static_cast<int>(value.size());
      }
      // Only the Compare node is given these two settings; a plain case-sensitive comparison goes
      // on to an ordinary Binary node.
      if (options_.caseInsensitive || partial >= 0) {
        auto n = makeNode(NodeKind::Compare, op);
        n->caseInsensitive = options_.caseInsensitive;
        n->partialLength = partial;
        n->args.push_back(std::move(left));
        n->args.push_back(std::move(right));
        return n;
      }
    }
    return binary(op, std::move(left), std::move(right));
  }

  // Each result becomes the left operand of the next operator, so 10 - 4 - 3 is (10 - 4) - 3 = 3.
  NodePtr parseAdditive() {
    NodePtr left = parseMultiplicative();
    while (isSymbol("+") || isSymbol("-")) {
      CanOp op = tok_.text == "+" ? CanOp::Add : CanOp::Sub;
      advance();
      left = binary(op, std::move(left), parseMultiplicative());
    }
    return left;
  }

  NodePtr parseMultiplicative() {
    NodePtr left = parseUnary();
    while (isSymbol("*") || isSymbol("/")) {
      CanOp op = tok_.text == "*" ? CanOp::Mul : CanOp::Div;
      advance();
      left = binary(op, std::move(left), parseUnary());
    }
    return left;
  }

  // The sign is not folded into the number: -5 is Minus over the constant 5. Its kind is Unary, so
  // comparison does not treat it as a constant when it swaps operands.
  NodePtr parseUnary() {
    if (isSymbol("-")) {
      DepthGuard guard(*this);
      advance();
      auto n = makeNode(NodeKind::Unary, CanOp::Minus);
      n->args.push_back(parseUnary());
      return n;
    }
    return parsePrimary();
  }

  NodePtr parsePrimary() {
    // A copy, because advance() overwrites tok_ while the text is still needed below.
    Token t = tok_;
    switch (t.kind) {
      case Tok::End:
        fail("Missing operand");
      case Tok::Symbol:
        if (t.text == "(") {
          advance();
          NodePtr inner = parseOr();
          expectSymbol(")");
          return inner;
        }
        fail("Unexpected '" + t.text + "'");
      case Tok::Text: {
        advance();
        auto n = makeNode(NodeKind::Const, CanOp::Const);
        n->constType = ConstType::String;
        n->text = t.text;
        return n;
      }
      case Tok::Number: {
        advance();
        auto n = makeNode(NodeKind::Const, CanOp::Const);
        char* end = nullptr;
        if (t.text.find_first_of(".eE") == std::string::npos) {
          // strtoll reports overflow through errno and does not clear it on success. A whole
          // number too large for 64 bits, such as 9223372036854775808, goes on to become a Float.
          errno = 0;
          long long v = std::strtoll(t.text.c_str(), &end, 10);
          if (errno == 0 && *end == '\0') {
            n->constType = ConstType::Integer;
            n->integer = v;
            return n;
          }
        }
        n->constType = ConstType::Float;
        n->real = std::strtod(t.text.c_str(), &end);
        // The lexer takes digits and dots in any mix, so 1.2.3 arrives as one token; strtod stops
        // at the second dot and the rest is refused here.
        if (*end != '\0') fail("Invalid number '" + t.text + "'");
        return n;
      }
      case Tok::Quoted: {
        advance();
        auto n = makeNode(NodeKind::Field, CanOp::Field);
        n->name = t.text;
        return n;
      }
      case Tok::Name:
        break;
    }
    advance();
    // constType keeps its default here, and isNullConst relies on that default being Null.
    if (equalsIgnoringCase(t.text, "null")) return makeNode(NodeKind::Const, CanOp::Const);
    // Only an unquoted name gets this far, so a quoted name before a parenthesis is not read as a
    // call.
    if (!isSymbol("(")) {
      auto n = makeNode(NodeKind::Field, CanOp::Field);
      n->name = t.text;
      return n;
    }
    advance();
    std::vector<NodePtr> args;
    if (!isSymbol(")")) {
      // Arguments start at parseOr, so a whole condition may be passed as well as a value.
      args.push_back(parseOr());
      while (isSymbol(",")) {
        advance();
        args.push_back(parseOr());
      }
    }
    expectSymbol(")");
    bool upper = equalsIgnoringCase(t.text, "upper"), lower = equalsIgnoringCase(t.text, "lower");
    // With any other number of arguments, upper and lower become ordinary Func nodes and no error
    // is raised here.
    if ((upper || lower) && args.size() == 1) {
      auto n = makeNode(NodeKind::Unary, upper ? CanOp::Upper : CanOp::Lower);
      n->args = std::move(args);
      return n;
    }
    auto n = makeNode(NodeKind::Func, CanOp::Func);
    n->name = t.text;
    n->args = std::move(args);
    return n;
  }

  static constexpr int kMaxDepth = 200;
  static constexpr int kMaxOperators = 1000;
  Lexer lex_;
  FilterOptions options_;
  Token tok_;
  int depth_ = 0;
  int operators_ = 0;
};

}  // namespace

// Returns null when the text is empty or blank, so callers must expect no tree. The parser reads
// through a view, and the text must stay valid during the call. Error positions count from the
// first character kept after trimming.
std::unique_ptr<ExprNode> parseFilter(std::string_view text, FilterOptions options) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  if (b == e) return nullptr;
  return Parser(text.substr(b, e - b), options).parse();
}

}  // namespace parvane::classlib

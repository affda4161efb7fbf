#pragma once
// One Execute of a TPoorPascal: the token stream of the normalised script and
// the statement and expression machinery that works on pieces of it.
//
// A "piece" (a statement list, a branch, a condition, an argument) is a range of
// the one token stream. The language defines each piece as text cut out of its
// statement and re-read from its start, so evaluation always starts at the
// piece's first token and treats the range end as the end of the text; keeping
// ranges instead of re-tokenized copies gives the same tokens without reading
// the text again on every loop iteration.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/poorpascal.h"
#include "script/tokenizer.h"

namespace parvane::script {

struct Range {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool empty() const { return begin >= end; }
};

// A value in flight: an argument, a function result.
struct Value {
  TPPAValueType type = TPPAValueType::pvInteger;
  std::int64_t i = 0;
  double r = 0.0;
  std::string s;
};

// Reads one piece token by token; past the range end it sees the end token.
class Cursor {
 public:
  Cursor(const std::vector<Token>& tokens, Range range) : tokens_(tokens.data()), pos_(range.begin), end_(range.end) {}
  const Token& cur() const { return pos_ < end_ ? tokens_[pos_] : endToken(); }
  bool atEnd() const { return pos_ >= end_; }
  void next() {
    if (pos_ < end_) ++pos_;
  }
  std::uint32_t pos() const { return pos_; }
  std::uint32_t end() const { return end_; }
  bool isOp(std::uint16_t op) const { return pos_ < end_ && tokens_[pos_].op == op; }
  bool isKeyword(Keyword k) const { return pos_ < end_ && tokens_[pos_].keyword == k; }
  static const Token& endToken();

 private:
  const Token* tokens_;
  std::uint32_t pos_;
  std::uint32_t end_;
};

// What a name token stands for, cached per token until the name tables change.
struct Resolved {
  std::uint64_t generation = 0;
  TPPAVariable* variable = nullptr;
  TPPARoutine* procedure = nullptr;
  TPPARoutine* function = nullptr;
};

class ScriptRun {
 public:
  ScriptRun(TPoorPascal& owner, std::string_view normalisedText);

  // Declarations and the block, as Execute runs them.
  void run();

  // Statements (statements.cpp).
  void executeStatements(Range piece);
  void executeStatement(Range statement);

  // Expressions (expressions.cpp).
  std::int64_t evalInt(Range piece);
  double evalReal(Range piece);
  std::string evalStr(Range piece);

  // Calls (calls.cpp): name just read, cursor on the token after it.
  Value callRoutine(Cursor& c, TPPARoutine& routine);

 private:
  void parseVarDeclaration(Cursor& c);

  // statements.cpp
  const std::vector<Range>& splitStatements(Range piece);
  void assign(Cursor& c, TPPAVariable& variable);
  void runBegin(Cursor& c);
  void runIf(Cursor& c);
  void runWhile(Cursor& c);
  void runRepeat(Cursor& c);
  void runFor(Cursor& c);
  void runCase(Cursor& c);
  bool caseLabelMatches(Range labels, std::int64_t selector);
  bool loopShouldStop() const;
  // Counts a step; true when the step bound is reached (the run is then terminated).
  bool stepBoundReached();
  void endLoop();

  // expressions.cpp
  enum class ExprType { Integer, Real, String };
  ExprType exprTypeOfFirst(const Cursor& c);
  std::int64_t intTyped(Cursor& c);
  std::int64_t intComparison(Cursor& c);
  std::int64_t intSum(Cursor& c);
  std::int64_t intTerm(Cursor& c);
  std::int64_t intOperand(Cursor& c);
  std::int64_t intPrimary(Cursor& c);
  double realComparison(Cursor& c);
  double realSum(Cursor& c);
  double realTerm(Cursor& c);
  double realOperand(Cursor& c);
  double realPrimary(Cursor& c);
  std::string strComparison(Cursor& c);
  std::string strConcat(Cursor& c);
  std::string strOperand(Cursor& c);
  std::string strPrimary(Cursor& c);
  // After a "(" operand's inner expression: the ")" or "右括弧がありません".
  void closeParen(Cursor& c);
  [[noreturn]] void misplacedParen(Cursor& c);

  // Variables read through their object events.
  std::int64_t readInt(TPPAVariable& v);
  double readReal(TPPAVariable& v);
  std::string readStr(TPPAVariable& v);
  void notifyWrite(TPPAVariable& v);

  // calls.cpp
  Value callHost(TPPARoutine& routine, std::span<Value> args);
  Value callBuiltIn(TPPARoutine& routine, std::span<Value> args, const Token& current);
  void raiseHostError(int errorCode);

  const Resolved& resolve(std::uint32_t tokenIndex);
  const Resolved& resolve(const Cursor& c) { return resolve(c.pos()); }
  // A string from the host: cut at its first NUL, within the length limit.
  std::string hostString(std::string s) const;

  // Guards recursion; deeper than the limit raises.
  class Nest {
   public:
    explicit Nest(ScriptRun& run);
    ~Nest() { --run_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    ScriptRun& run_;
  };

  TPoorPascal& pp_;
  std::vector<Token> tokens_;
  std::vector<Resolved> resolved_;
  // The values of the number tokens, read once: as Integer (0 when the text
  // is no 64-bit integer) and as Real (0 when it is no floating-point number).
  struct NumberValue {
    std::int64_t integer = 0;
    double real = 0.0;
  };
  std::vector<NumberValue> numbers_;
  std::unordered_map<std::uint64_t, std::vector<Range>> statementCache_;
  int depth_ = 0;
  std::uint64_t steps_ = 0;
  bool breakRequested_ = false;
  bool continueRequested_ = false;
  bool exitRequested_ = false;
};

// The class library's parsing with a default for text that is not a number.
std::int64_t strToInt64Def(std::string_view text, std::int64_t fallback);
double strToFloatDef(std::string_view text, double fallback);

// Real to Integer, truncating; NaN and values beyond 64 bits raise EInvalidOp.
std::int64_t realToInt(double x);
// The value of a string literal token ('It''s', #65, #$41).
std::string decodeStringLiteral(std::string_view token);

// Fixed error texts of the interpreter (CP932).
namespace errors {
std::string syntax(std::string_view token);          // 文法エラーです[%s]
std::string undefinedName(std::string_view token);   // 変数または関数は定義されていません[%s]
std::string readOnly(std::string_view token);        // 読取専用オブジェクトには代入できません[%s]
std::string variableType(std::string_view token);    // 変数の型が違います[%s]
std::string functionType(std::string_view token);    // 関数の戻り値の型が違います[%s]
std::string duplicateVariable(std::string_view name);
std::string duplicateRoutine(std::string_view name);
std::string duplicateParameter(std::string_view name);
std::string missingEnd(std::string_view what);
std::string missingOf(std::string_view what);
std::string badCaseLabel(std::string_view what);
std::string declaration();  // 定義エラーです
std::string missingParen();  // 右括弧がありません
std::string unknownBuiltInProcedure(std::string_view token);
std::string unknownBuiltInFunction(std::string_view token);
std::string alreadyRunning();
std::string tooDeep();
std::string stringTooLong();
}  // namespace errors

}  // namespace parvane::script

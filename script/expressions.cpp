// The three typed evaluators. An expression is read from the first token of its
// piece and ends at the first token that cannot continue it; what follows is
// ignored. Truth values are -1 and 0.
#include <cmath>

#include "platform/classlib/exception.h"
#include "platform/classlib/numbers.h"
#include "script/run.h"

namespace parvane::script {

using classlib::Exception;

namespace {

// None stands for a token that is no comparison; it is what ends the comparison loops below.
enum class Compare { None, Eq, Ne, Lt, Le, Gt, Ge };

Compare comparisonOf(const Cursor& c) {
  if (c.atEnd()) return Compare::None;
  switch (c.cur().op) {
    case '=': return Compare::Eq;
    case op2('<', '>'): return Compare::Ne;
    case '<': return Compare::Lt;
    case op2('<', '='): return Compare::Le;
    case '>': return Compare::Gt;
    case op2('>', '='): return Compare::Ge;
    default: return Compare::None;
  }
}

// Shared by the three evaluators. They leave their loops on None, so the false at the end is not
// reached from them.
template <typename T>
bool holds(Compare op, const T& a, const T& b) {
  switch (op) {
    case Compare::Eq: return a == b;
    case Compare::Ne: return a != b;
    case Compare::Lt: return a < b;
    case Compare::Le: return a <= b;
    case Compare::Gt: return a > b;
    case Compare::Ge: return a >= b;
    case Compare::None: break;
  }
  return false;
}

// Integer arithmetic runs on unsigned values through these two, because signed overflow is
// undefined in C++. The largest Integer plus 1 thus wraps to the smallest.
std::int64_t wrap(std::uint64_t v) { return static_cast<std::int64_t>(v); }
std::uint64_t bits(std::int64_t v) { return static_cast<std::uint64_t>(v); }

// Only the lowest byte of the count is read; counts of 64 and more shift
// every bit out.
std::int64_t shift(std::int64_t value, std::int64_t count, bool left) {
  // A count of 256 becomes 0 and changes nothing, while -1 becomes 255 and gives 0. The early
  // return is needed because C++ leaves shifts by 64 or more undefined. Right shifts fill with
  // zeros, even for negative values: -1 shr 1 is the largest Integer.
  const unsigned n = static_cast<unsigned>(count) & 0xFFu;
  if (n >= 64) return 0;
  return wrap(left ? bits(value) << n : bits(value) >> n);
}

// A Real result must be a number: infinities and NaN become the class
// library's floating-point exceptions.
double checkedReal(double result, bool division, double divisor) {
  // 0/0 is NaN and ends here, before the divisor is looked at. 1/0 is infinite with a zero
  // divisor, hence EZeroDivide, while 1E308 * 10 is EOverflow.
  if (std::isnan(result)) throw classlib::EInvalidOp(classlib::kInvalidOpText);
  if (std::isinf(result)) {
    if (division && divisor == 0.0) throw classlib::EZeroDivide(classlib::kZeroDivideText);
    throw classlib::EOverflow(classlib::kOverflowText);
  }
  return result;
}

}  // namespace

std::int64_t strToInt64Def(std::string_view text, std::int64_t fallback) {
  std::int64_t value = 0;
  return classlib::TryStrToInt64(text, value) ? value : fallback;
}

double strToFloatDef(std::string_view text, double fallback) {
  double value = 0;
  return classlib::TryStrToFloat(text, value) ? value : fallback;
}

// Truncates toward zero: 2.7 gives 2 and -2.7 gives -2. The range is tested first because casting
// a double that does not fit is undefined.
std::int64_t realToInt(double x) {
  // -2^63 and 2^63 are exact doubles; NaN fails both tests.
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) {
    throw classlib::EInvalidOp(classlib::kInvalidOpText);
  }
  return static_cast<std::int64_t>(x);
}

// Takes one literal token, quoted or a # code. A doubled quote stands for one, so 'it''s' gives
// it's, and the first single quote after the opening one ends the text. Scanning byte by byte
// works for CP932, since neither the quote nor "#" can be a trail byte.
std::string decodeStringLiteral(std::string_view t) {
  if (!t.empty() && t[0] == '\'') {
    std::string out;
    for (std::size_t i = 1; i < t.size();) {
      if (t[i] != '\'') {
        out += t[i++];
      } else if (i + 1 < t.size() && t[i + 1] == '\'') {
        out += '\'';
        i += 2;
      } else {
        return out;
      }
    }
    // No closing quote: the text as written, unless it holds a # code.
    const std::size_t hash = t.find('#');
    // An unclosed 'ab#65 is cut down to #65 and decoded below as "A".
    if (hash == std::string_view::npos) return std::string(t);
    t.remove_prefix(hash);
  }
  // "#" then up to three decimal digits, or "#$" then up to three hex digits.
  std::size_t i = 1;
  // #13 and #$0D both give a carriage return. Reading stops after three digits, so #1234 is
  // character 123 and the 4 is dropped.
  const bool hex = i < t.size() && t[i] == '$';
  if (hex) ++i;
  unsigned value = 0;
  std::size_t digits = 0;
  for (; i < t.size() && digits < 3; ++i, ++digits) {
    const char ch = t[i];
    unsigned d;
    if (ch >= '0' && ch <= '9') d = static_cast<unsigned>(ch - '0');
    else if (hex && ch >= 'A' && ch <= 'F') d = static_cast<unsigned>(ch - 'A' + 10);
    else if (hex && ch >= 'a' && ch <= 'f') d = static_cast<unsigned>(ch - 'a' + 10);
    else break;
    value = value * (hex ? 16 : 10) + d;
  }
  if (digits == 0) classlib::StrToInt(hex ? "$" : "");  // raises the class library's conversion error
  // A string cannot hold NUL, and codes above 255 are no byte.
  if (value == 0 || value > 255) return std::string();
  return std::string(1, static_cast<char>(value));
}

// ---- typing -----------------------------------------------------------------

ScriptRun::ExprType ScriptRun::exprTypeOfFirst(const Cursor& c) {
  // Only the first token decides, without looking further. A sign or an opening parenthesis
  // therefore selects Integer, whatever follows it.
  const Token& t = c.cur();
  if (t.kind == TPPATokenKind::ptString) return ExprType::String;
  if (t.kind == TPPATokenKind::ptReal) return ExprType::Real;
  if (t.kind != TPPATokenKind::ptIdentifier) return ExprType::Integer;
  const Resolved& r = resolve(c);
  TPPAValueType type;
  // A name that resolves to neither a variable nor a function counts as Integer, which leaves it
  // to intPrimary to raise the undefined-name error.
  if (r.variable) type = r.variable->ValueType;
  else if (r.function) type = r.function->ResultType;
  else return ExprType::Integer;
  switch (type) {
    case TPPAValueType::pvString: return ExprType::String;
    case TPPAValueType::pvReal: return ExprType::Real;
    default: return ExprType::Integer;
  }
}

// Unlike evalReal and evalStr, this starts by choosing a type from the first token and converts
// the result: the string '12' gives 12.
std::int64_t ScriptRun::evalInt(Range piece) {
  Cursor c(tokens_, piece);
  return intTyped(c);
}

double ScriptRun::evalReal(Range piece) {
  Cursor c(tokens_, piece);
  return realComparison(c);
}

std::string ScriptRun::evalStr(Range piece) {
  Cursor c(tokens_, piece);
  return strComparison(c);
}

// Text that is no integer becomes -1, the same value as true. A string comparison yields "-1" or
// "0" and so turns into the matching truth value here.
std::int64_t ScriptRun::intTyped(Cursor& c) {
  switch (exprTypeOfFirst(c)) {
    case ExprType::String: return strToInt64Def(strComparison(c), -1);
    case ExprType::Real: return realToInt(realComparison(c));
    case ExprType::Integer: break;
  }
  return intComparison(c);
}

void ScriptRun::closeParen(Cursor& c) {
  if (!c.isOp(')')) throw Exception(errors::missingParen());
  c.next();
}

// Steps past the ")" first, so the message names the token after it. It always throws, which is
// why the ")" cases that call it do not run on into the next case.
void ScriptRun::misplacedParen(Cursor& c) {
  c.next();
  throw Exception(errors::syntax(c.cur().text));
}

// ---- Integer ----------------------------------------------------------------

std::int64_t ScriptRun::intComparison(Cursor& c) {
  // Comparisons chain from the left on truth values: «3 > 2 > 1» becomes «-1 > 1», which is 0.
  std::int64_t a = intSum(c);
  for (Compare op = comparisonOf(c); op != Compare::None; op = comparisonOf(c)) {
    c.next();
    const std::int64_t b = intSum(c);
    a = holds(op, a, b) ? -1 : 0;
  }
  return a;
}

// OR and XOR rank with + and -, and bind tighter than comparisons: «a = 1 or b = 2» reads as «a =
// (1 or b) = 2» unless parentheses are written. They work on bits, which serves as logic because
// true is -1, and both sides are always evaluated.
std::int64_t ScriptRun::intSum(Cursor& c) {
  std::int64_t a = intTerm(c);
  while (!c.atEnd()) {
    const Token& t = c.cur();
    if (t.op == '+') {
      c.next();
      a = wrap(bits(a) + bits(intTerm(c)));
    } else if (t.op == '-') {
      c.next();
      a = wrap(bits(a) - bits(intTerm(c)));
    } else if (t.keyword == Keyword::Or) {
      c.next();
      a |= intTerm(c);
    } else if (t.keyword == Keyword::Xor) {
      c.next();
      a ^= intTerm(c);
    } else {
      break;
    }
  }
  return a;
}

std::int64_t ScriptRun::intTerm(Cursor& c) {
  // NOT complements the first operand only: «not 0 and 5» is 5.
  const bool complement = c.isKeyword(Keyword::Not);
  // NOT is taken only at the start of a term, so a right-hand operand needs parentheses to be
  // complemented, as in «5 and (not 0)».
  if (complement) c.next();
  std::int64_t a = intOperand(c);
  if (complement) a = ~a;
  while (!c.atEnd()) {
    const Token& t = c.cur();
    if (t.op == '*') {
      c.next();
      a = wrap(bits(a) * bits(intOperand(c)));
      continue;
    }
    switch (t.keyword) {
      case Keyword::Div:
      case Keyword::Mod: {
        c.next();
        // t still refers to the operator after the cursor has moved on, so its keyword can be
        // tested again below.
        const std::int64_t b = intOperand(c);
        // Zero must be caught before the C++ division, which is undefined for it. Quotients
        // truncate toward zero and the remainder takes the sign of the dividend: -7 div 2 is -3
        // and -7 mod 2 is -1.
        if (b == 0) throw classlib::EDivByZero(classlib::kDivByZeroText);
        // INT64_MIN div -1 wraps to itself; anything mod -1 is 0.
        if (b == -1) a = t.keyword == Keyword::Div ? wrap(0 - bits(a)) : 0;
        else a = t.keyword == Keyword::Div ? a / b : a % b;
        continue;
      }
      case Keyword::And:
        c.next();
        a &= intOperand(c);
        continue;
      case Keyword::Shl:
      case Keyword::Shr: {
        c.next();
        const std::int64_t count = intOperand(c);
        a = shift(a, count, t.keyword == Keyword::Shl);
        continue;
      }
      default: break;
    }
    // Reached only when no operator matched, since each operator branch continues the loop; the
    // break in the switch leaves just the switch.
    break;
  }
  return a;
}

std::int64_t ScriptRun::intOperand(Cursor& c) {
  const Token& t = c.cur();
  switch (c.atEnd() ? 0 : t.op) {
    case '(': {
      Nest nest(*this);
      c.next();
      // The parenthesis is typed anew by its own first token and converted to Integer, so «2 *
      // ('3')» is 6 and «2 * (2.7)» is 4.
      const std::int64_t v = intTyped(c);
      closeParen(c);
      return v;
    }
    case ')': misplacedParen(c);
    case '+': {
      Nest nest(*this);
      c.next();
      // A sign applies to the whole term after it, not to one operand: «-5 and 3» is -(5 and 3),
      // which is -1, and «8 div -2 * 2» is 8 div -4.
      return intTerm(c);
    }
    case '-': {
      Nest nest(*this);
      c.next();
      return wrap(0 - bits(intTerm(c)));
    }
    default: return intPrimary(c);
  }
}

std::int64_t ScriptRun::intPrimary(Cursor& c) {
  const Token& t = c.cur();
  if (t.kind == TPPATokenKind::ptInteger) {
    // The values of number tokens are kept in numbers_ under the token's position, so the position
    // must be read before the cursor moves.
    const std::int64_t value = numbers_[c.pos()].integer;
    c.next();
    return value;
  }
  if (t.kind != TPPATokenKind::ptIdentifier) throw Exception(errors::syntax(t.text));
  const Resolved& r = resolve(c);
  if (TPPAVariable* v = r.variable) {
    // No conversion happens inside an Integer expression. With a Real x, «x + 1» given to evalInt
    // is computed as Real and truncated, whereas «1 + x» fails here.
    if (v->ValueType != TPPAValueType::pvInteger) throw Exception(errors::variableType(t.text));
    c.next();
    return readInt(*v);
  }
  if (TPPARoutine* f = r.function) {
    // The type is checked before the call, so a function of the wrong type never runs. The cursor
    // is then moved past the name, where callRoutine expects it.
    if (f->ResultType != TPPAValueType::pvInteger) throw Exception(errors::functionType(t.text));
    c.next();
    return callRoutine(c, *f).i;
  }
  throw Exception(errors::undefinedName(t.text));
}

// ---- Real -------------------------------------------------------------------

double ScriptRun::realComparison(Cursor& c) {
  double a = realSum(c);
  for (Compare op = comparisonOf(c); op != Compare::None; op = comparisonOf(c)) {
    c.next();
    const double b = realSum(c);
    a = holds(op, a, b) ? -1.0 : 0.0;
  }
  return a;
}

double ScriptRun::realSum(Cursor& c) {
  double a = realTerm(c);
  // Real expressions know no OR, XOR, AND, DIV or MOD; such a word ends the expression.
  while (c.isOp('+') || c.isOp('-')) {
    const bool plus = c.isOp('+');
    c.next();
    const double b = realTerm(c);
    // Checked after each step, so an infinity or NaN cannot travel on into a later operation or a
    // comparison.
    a = checkedReal(plus ? a + b : a - b, false, 0);
  }
  return a;
}

double ScriptRun::realTerm(Cursor& c) {
  double a = realOperand(c);
  while (c.isOp('*') || c.isOp('/')) {
    const bool times = c.isOp('*');
    c.next();
    const double b = realOperand(c);
    a = times ? checkedReal(a * b, false, 0) : checkedReal(a / b, true, b);
  }
  return a;
}

double ScriptRun::realOperand(Cursor& c) {
  const Token& t = c.cur();
  switch (c.atEnd() ? 0 : t.op) {
    case '(': {
      Nest nest(*this);
      c.next();
      double v = 0;
      // A parenthesis is evaluated in its own type and then widened: «(7 div 2) * 1.5» is 3 * 1.5,
      // or 4.5. A string that is no number counts as 0.
      switch (exprTypeOfFirst(c)) {
        case ExprType::Integer: v = static_cast<double>(intComparison(c)); break;
        case ExprType::Real: v = realComparison(c); break;
        case ExprType::String: v = strToFloatDef(strComparison(c), 0.0); break;
      }
      closeParen(c);
      return v;
    }
    case ')': misplacedParen(c);
    case '+': {
      Nest nest(*this);
      c.next();
      return realTerm(c);
    }
    case '-': {
      Nest nest(*this);
      c.next();
      // As for Integer, the sign covers the whole following term.
      return -realTerm(c);
    }
    default: return realPrimary(c);
  }
}

double ScriptRun::realPrimary(Cursor& c) {
  const Token& t = c.cur();
  if (t.kind == TPPATokenKind::ptInteger || t.kind == TPPATokenKind::ptReal) {
    // Integer literals are read from the real field as well, so their entries in numbers_ must
    // have it filled.
    const double value = numbers_[c.pos()].real;
    c.next();
    return value;
  }
  if (t.kind != TPPATokenKind::ptIdentifier) throw Exception(errors::syntax(t.text));
  const Resolved& r = resolve(c);
  if (TPPAVariable* v = r.variable) {
    if (v->ValueType == TPPAValueType::pvString) throw Exception(errors::variableType(t.text));
    c.next();
    // Integer variables are accepted here and widened. A double holds integers exactly only up to
    // 2^53, so larger values may be rounded.
    return v->ValueType == TPPAValueType::pvInteger ? static_cast<double>(readInt(*v)) : readReal(*v);
  }
  if (TPPARoutine* f = r.function) {
    if (f->ResultType == TPPAValueType::pvString) throw Exception(errors::functionType(t.text));
    c.next();
    const Value result = callRoutine(c, *f);
    return f->ResultType == TPPAValueType::pvInteger ? static_cast<double>(result.i) : result.r;
  }
  throw Exception(errors::undefinedName(t.text));
}

// ---- String -----------------------------------------------------------------

std::string ScriptRun::strComparison(Cursor& c) {
  // The result of a comparison is text, "-1" or "0", and is what the next comparison in a chain
  // works on.
  std::string a = strConcat(c);
  for (Compare op = comparisonOf(c); op != Compare::None; op = comparisonOf(c)) {
    c.next();
    const std::string b = strConcat(c);
    // Byte by byte as unsigned values; a proper prefix is less.
    a = holds(op, std::string_view(a), std::string_view(b)) ? "-1" : "0";
  }
  return a;
}

// Only literals may follow without a "+"; a variable or function after another operand ends the
// expression.
std::string ScriptRun::strConcat(Cursor& c) {
  std::string a = strOperand(c);
  while (!c.atEnd()) {
    if (c.isOp('+')) {
      c.next();
      a += strOperand(c);
    } else if (c.cur().kind == TPPATokenKind::ptString) {
      // 'a' #13 #10 'b' is one string.
      a += decodeStringLiteral(c.cur().text);
      c.next();
    } else {
      break;
    }
    // Tested after each join, so the text exceeds the limit by at most the piece just added. A
    // single operand does not pass this test.
    if (a.size() > pp_.limits_.MaxStringLength) throw Exception(errors::stringTooLong());
  }
  return a;
}

std::string ScriptRun::strOperand(Cursor& c) {
  if (c.isOp('(')) {
    Nest nest(*this);
    c.next();
    std::string v = strComparison(c);
    closeParen(c);
    return v;
  }
  if (c.isOp(')')) misplacedParen(c);
  return strPrimary(c);
}

std::string ScriptRun::strPrimary(Cursor& c) {
  const Token& t = c.cur();
  if (t.kind == TPPATokenKind::ptString) {
    c.next();
    return decodeStringLiteral(t.text);
  }
  if (t.kind != TPPATokenKind::ptIdentifier) throw Exception(errors::syntax(t.text));
  const Resolved& r = resolve(c);
  if (TPPAVariable* v = r.variable) {
    if (v->ValueType != TPPAValueType::pvString) throw Exception(errors::variableType(t.text));
    c.next();
    return readStr(*v);
  }
  if (TPPARoutine* f = r.function) {
    if (f->ResultType != TPPAValueType::pvString) throw Exception(errors::functionType(t.text));
    c.next();
    return std::move(callRoutine(c, *f).s);
  }
  throw Exception(errors::undefinedName(t.text));
}

// ---- variables ----------------------------------------------------------------

std::int64_t ScriptRun::readInt(TPPAVariable& v) {
  // For a host object the event supplies the value, with 0 as its third argument for a read and 1
  // for a write. It receives the stored value to start from, so a host that leaves it alone
  // returns that. What it supplies is not stored back in the variable.
  if (!v.IsObject || !pp_.IntObjParam) return v.IntegerValue;
  int err = 0;
  std::int64_t value = v.IntegerValue;
  pp_.IntObjParam(v.Name, v.Index, 0, err, value);
  if (err != 0) raiseHostError(err);
  return value;
}

double ScriptRun::readReal(TPPAVariable& v) {
  if (!v.IsObject || !pp_.RealObjParam) return v.RealValue;
  int err = 0;
  double value = v.RealValue;
  pp_.RealObjParam(v.Name, v.Index, 0, err, value);
  if (err != 0) raiseHostError(err);
  return value;
}

std::string ScriptRun::readStr(TPPAVariable& v) {
  if (!v.IsObject || !pp_.StrObjParam) return v.StringValue;
  int err = 0;
  std::string value = v.StringValue;
  pp_.StrObjParam(v.Name, v.Index, 0, err, value);
  if (err != 0) raiseHostError(err);
  // Only text that comes from the event passes through hostString; the stored text is returned
  // directly above.
  return hostString(std::move(value));
}

// Tells the host the value already held by the variable. The event gets a copy, so changing it has
// no effect on the variable, and its error code is disregarded. IsObject is not tested here but
// left to the caller.
void ScriptRun::notifyWrite(TPPAVariable& v) {
  int ignored = 0;
  switch (v.ValueType) {
    case TPPAValueType::pvInteger:
      if (pp_.IntObjParam) {
        std::int64_t copy = v.IntegerValue;
        pp_.IntObjParam(v.Name, v.Index, 1, ignored, copy);
      }
      break;
    case TPPAValueType::pvReal:
      if (pp_.RealObjParam) {
        double copy = v.RealValue;
        pp_.RealObjParam(v.Name, v.Index, 1, ignored, copy);
      }
      break;
    case TPPAValueType::pvString:
      if (pp_.StrObjParam) {
        std::string copy = v.StringValue;
        pp_.StrObjParam(v.Name, v.Index, 1, ignored, copy);
      }
      break;
  }
}

}  // namespace parvane::script

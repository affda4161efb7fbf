// Statement lists and the compound statements. Every branch, body and
// condition is a range cut out of its statement by the cutting rules below and
// run from its first token each time it runs.
#include "platform/classlib/exception.h"
#include "script/run.h"

namespace parvane::script {

using classlib::Exception;

namespace {

constexpr std::uint16_t kAssign = op2(':', '=');

// BEGIN, REPEAT and CASE open a level; END and UNTIL close one.
int depthChange(const Token& t) {
  switch (t.keyword) {
    case Keyword::Begin:
    case Keyword::Repeat:
    case Keyword::Case: return 1;
    case Keyword::End:
    case Keyword::Until: return -1;
    default: return 0;
  }
}

// On BEGIN, ELSE (of a CASE) or REPEAT: skips the keyword and takes the tokens
// up to the stop keyword at depth 0, which is left as the current token. The
// block is empty when END or UNTIL follows the keyword at once.
Range cutBlock(Cursor& c, Keyword stop) {
  c.next();
  const std::uint32_t start = c.pos();
  if (c.isKeyword(Keyword::End) || c.isKeyword(Keyword::Until)) return {start, start};
  int depth = 0;
  while (!c.atEnd()) {
    const Token& t = c.cur();
    if (depth == 0 && t.keyword == stop) break;
    depth += depthChange(t);
    c.next();
  }
  return {start, c.pos()};
}

// One statement: up to the ";" at depth 0, or the ELSE at depth 0 while no IF
// has been taken (so an ELSE belongs to the innermost IF without one).
Range cutStatement(Cursor& c) {
  const std::uint32_t start = c.pos();
  int depth = 0;
  bool hasIf = false;
  while (!c.atEnd()) {
    const Token& t = c.cur();
    if (depth == 0 && (t.op == ';' || (t.keyword == Keyword::Else && !hasIf))) break;
    if (t.keyword == Keyword::If) hasIf = true;
    depth += depthChange(t);
    c.next();
  }
  return {start, c.pos()};
}

// The branch of an IF, the body of a WHILE or FOR, a CASE branch: a BEGIN block
// or one statement. A branch that starts with REPEAT or ELSE is one statement
// too, so «if c then repeat ... until d» runs the whole loop and «if c then
// else s» has an empty THEN branch.
Range cutBranch(Cursor& c) { return c.isKeyword(Keyword::Begin) ? cutBlock(c, Keyword::End) : cutStatement(c); }

// Always takes the current token, then the tokens up to a stop token (left
// current) or the end of the piece. False when the piece ended first.
template <typename Stop>
bool cutUntil(Cursor& c, Range& out, Stop isStop) {
  const std::uint32_t start = c.pos();
  c.next();
  while (!c.atEnd() && !isStop(c.cur())) c.next();
  out = {start, c.pos()};
  return !c.atEnd();
}

bool isKeyword(const Token& t, Keyword k) { return t.keyword == k; }

}  // namespace

const std::vector<Range>& ScriptRun::splitStatements(Range piece) {
  const std::uint64_t key = (std::uint64_t{piece.begin} << 32) | piece.end;
  auto [it, added] = statementCache_.try_emplace(key);
  if (!added) return it->second;
  std::vector<Range>& statements = it->second;
  int depth = 0;
  std::uint32_t start = piece.begin;
  for (std::uint32_t i = piece.begin; i < piece.end; ++i) {
    const Token& t = tokens_[i];
    if (depth == 0 && t.op == ';') {
      if (i > start) statements.push_back({start, i});
      start = i + 1;
      continue;
    }
    depth += depthChange(t);
  }
  if (piece.end > start) statements.push_back({start, piece.end});
  return statements;
}

bool ScriptRun::loopShouldStop() const { return exitRequested_ || breakRequested_; }

void ScriptRun::endLoop() {
  breakRequested_ = false;
  continueRequested_ = false;
}

bool ScriptRun::stepBoundReached() {
  if (pp_.limits_.MaxSteps == 0 || ++steps_ <= pp_.limits_.MaxSteps) return false;
  pp_.terminated_ = true;
  return true;
}

void ScriptRun::executeStatements(Range piece) {
  Nest nest(*this);
  if (stepBoundReached()) return;
  pp_.environment_->ProcessMessages();
  for (const Range& statement : splitStatements(piece)) {
    if (pp_.terminated_ || breakRequested_ || continueRequested_ || exitRequested_) return;
    if (stepBoundReached()) return;
    executeStatement(statement);
  }
}

void ScriptRun::executeStatement(Range statement) {
  Cursor c(tokens_, statement);
  const Token& first = c.cur();
  if (first.kind != TPPATokenKind::ptIdentifier) throw Exception(errors::syntax(first.text));
  const Resolved& r = resolve(c);
  if (TPPARoutine* routine = r.procedure ? r.procedure : r.function) {
    c.next();
    callRoutine(c, *routine);
    return;
  }
  if (r.variable) {
    assign(c, *r.variable);
    return;
  }
  switch (first.keyword) {
    case Keyword::Begin: runBegin(c); return;
    case Keyword::If: runIf(c); return;
    case Keyword::While: runWhile(c); return;
    case Keyword::Repeat: runRepeat(c); return;
    case Keyword::For: runFor(c); return;
    case Keyword::Case: runCase(c); return;
    case Keyword::Break: breakRequested_ = true; return;
    case Keyword::Continue: continueRequested_ = true; return;
    case Keyword::Exit: exitRequested_ = true; return;
    default: throw Exception(errors::syntax(first.text));
  }
}

void ScriptRun::assign(Cursor& c, TPPAVariable& variable) {
  if (variable.ReadOnly) throw Exception(errors::readOnly(c.cur().text));
  c.next();
  if (!c.isOp(kAssign)) throw Exception(errors::syntax(c.cur().text));
  c.next();
  const Range rest{c.pos(), c.end()};
  switch (variable.ValueType) {
    case TPPAValueType::pvInteger: variable.IntegerValue = evalInt(rest); break;
    case TPPAValueType::pvReal: variable.RealValue = evalReal(rest); break;
    case TPPAValueType::pvString: variable.StringValue = evalStr(rest); break;
  }
  if (variable.IsObject) notifyWrite(variable);
}

void ScriptRun::runBegin(Cursor& c) { executeStatements(cutBlock(c, Keyword::End)); }

void ScriptRun::runIf(Cursor& c) {
  c.next();
  Range condition;
  if (!cutUntil(c, condition, [](const Token& t) { return isKeyword(t, Keyword::Then); })) {
    throw Exception(errors::syntax("if"));
  }
  c.next();
  const Range thenBranch = cutBranch(c);
  if (c.isKeyword(Keyword::End)) c.next();
  const bool holds = evalInt(condition) != 0;
  if (holds) executeStatements(thenBranch);
  if (!c.isKeyword(Keyword::Else)) return;
  c.next();
  const Range elseBranch = cutBranch(c);
  if (!holds) executeStatements(elseBranch);
}

void ScriptRun::runWhile(Cursor& c) {
  c.next();
  Range condition;
  if (!cutUntil(c, condition, [](const Token& t) { return isKeyword(t, Keyword::Do); })) {
    throw Exception(errors::syntax("while"));
  }
  c.next();
  const Range body = cutBranch(c);
  while (!pp_.terminated_ && evalInt(condition) != 0) {
    continueRequested_ = false;
    executeStatements(body);
    if (loopShouldStop()) break;
  }
  endLoop();
}

void ScriptRun::runRepeat(Cursor& c) {
  const Range body = cutBlock(c, Keyword::Until);
  if (c.isKeyword(Keyword::Until)) c.next();
  Range condition;
  cutUntil(c, condition, [](const Token& t) { return t.op == ';'; });
  while (!pp_.terminated_) {
    continueRequested_ = false;
    executeStatements(body);
    if (loopShouldStop()) break;
    if (evalInt(condition) != 0) break;
  }
  endLoop();
}

void ScriptRun::runFor(Cursor& c) {
  c.next();
  TPPAVariable* v = c.cur().kind == TPPATokenKind::ptIdentifier ? resolve(c).variable : nullptr;
  if (!v || v->ReadOnly || v->ValueType != TPPAValueType::pvInteger) throw Exception(errors::syntax("for"));
  Range init;
  const bool hasDirection = cutUntil(
      c, init, [](const Token& t) { return t.keyword == Keyword::To || t.keyword == Keyword::Downto; });
  bool hasAssign = false;
  for (std::uint32_t i = init.begin; i < init.end; ++i) hasAssign = hasAssign || tokens_[i].op == kAssign;
  if (!hasDirection || !hasAssign) throw Exception(errors::syntax("for"));
  const bool down = c.isKeyword(Keyword::Downto);
  c.next();

  executeStatement(init);
  const auto start = static_cast<std::int32_t>(v->IntegerValue);
  Range endPiece;
  if (!cutUntil(c, endPiece, [](const Token& t) { return isKeyword(t, Keyword::Do); })) {
    throw Exception(errors::syntax("for"));
  }
  const auto last = static_cast<std::int32_t>(evalInt(endPiece));
  c.next();
  const Range body = cutBranch(c);

  const std::int64_t runs = down ? std::int64_t{start} - last + 1 : std::int64_t{last} - start + 1;
  std::int64_t counter = start;
  for (std::int64_t k = 0; k < runs && !pp_.terminated_; ++k) {
    v->IntegerValue = counter;
    continueRequested_ = false;
    executeStatements(body);
    if (loopShouldStop()) break;
    counter += down ? -1 : 1;
  }
  endLoop();
}

void ScriptRun::runCase(Cursor& c) {
  c.next();
  Range selectorPiece;
  if (!cutUntil(c, selectorPiece, [](const Token& t) { return isKeyword(t, Keyword::Of); })) {
    throw Exception(errors::missingOf("case"));
  }
  c.next();
  const std::int64_t selector = evalInt(selectorPiece);
  bool matched = false;
  while (!c.atEnd() && !c.isKeyword(Keyword::Else) && !c.isKeyword(Keyword::End)) {
    Range labels;
    if (!cutUntil(c, labels, [](const Token& t) { return t.op == ':'; })) {
      throw Exception(errors::badCaseLabel("case"));
    }
    c.next();
    const Range branch = cutBranch(c);
    // Every branch whose labels match runs, not only the first.
    if (caseLabelMatches(labels, selector)) {
      matched = true;
      executeStatements(branch);
    }
    if (c.isKeyword(Keyword::End)) c.next();
    if (c.isOp(';')) c.next();
  }
  if (c.isKeyword(Keyword::Else)) {
    const Range elseBranch = cutBlock(c, Keyword::End);
    if (!matched) executeStatements(elseBranch);
  }
  if (!c.isKeyword(Keyword::End)) throw Exception(errors::missingEnd("case"));
  c.next();
  if (c.isOp(';')) c.next();
}

bool ScriptRun::caseLabelMatches(Range labels, std::int64_t selector) {
  constexpr std::uint16_t kRange = op2('.', '.');
  std::uint32_t start = labels.begin;
  int parens = 0;
  for (std::uint32_t i = labels.begin; i <= labels.end; ++i) {
    if (i < labels.end) {
      const Token& t = tokens_[i];
      if (t.op == '(') ++parens;
      if (t.op == ')') --parens;
      if (t.op != ',' || parens != 0) continue;
    }
    const Range item{start, i};
    start = i + 1;
    std::uint32_t dots = item.begin;
    while (dots < item.end && tokens_[dots].op != kRange) ++dots;
    if (dots < item.end) {
      const std::int64_t low = evalInt({item.begin, dots});
      const std::int64_t high = evalInt({dots + 1, item.end});
      if (low <= selector && selector <= high) return true;
    } else if (evalInt(item) == selector) {
      return true;
    }
  }
  return false;
}

}  // namespace parvane::script

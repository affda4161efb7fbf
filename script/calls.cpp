// Calls of declared routines: arguments cut out and evaluated by their
// parameters' types, then a built-in or the host's event.
#include <array>

#include "platform/classlib/exception.h"
#include "script/run.h"

namespace parvane::script {

using classlib::Exception;

// On entry the cursor stands just past the routine's name, on return past the ")". A routine
// without parameters consumes nothing, so a "(" after its name is left to the caller.
Value ScriptRun::callRoutine(Cursor& c, TPPARoutine& routine) {
  const std::size_t count = routine.Cells.size();
  // Up to four arguments stay in the local array; only longer lists use the vector, and args views
  // whichever one is in use.
  std::array<Value, 4> fewArgs;
  std::vector<Value> manyArgs;
  std::span<Value> args(fewArgs.data(), std::min(count, fewArgs.size()));
  if (count > fewArgs.size()) {
    manyArgs.resize(count);
    args = manyArgs;
  }

  if (count > 0) {
    Nest nest(*this);
    if (!c.isOp('(')) throw Exception(errors::syntax(c.cur().text));
    c.next();
    // Every argument is evaluated before any parameter cell is filled, so an
    // argument that calls the same routine cannot overwrite the earlier ones.
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint32_t start = c.pos();
      // Counts the parentheses opened inside this argument, so that only a "," or ")" at its own
      // level ends it: in «F(G(1, 2), 3)» the first piece is «G(1, 2)».
      int parens = 0;
      while (!c.atEnd()) {
        const std::uint16_t op = c.cur().op;
        if (op == '(') {
          ++parens;
        } else if (op == ')') {
          if (parens == 0) break;
          --parens;
        } else if (op == ',' && parens == 0) {
          break;
        }
        c.next();
      }
      const Range piece{start, c.pos()};
      Value& arg = args[k];
      // The parameter decides which evaluator reads the piece, so «2» passed to a Real parameter
      // goes through evalReal.
      arg.type = routine.Cells[k]->ValueType;
      switch (arg.type) {
        case TPPAValueType::pvInteger: arg.i = evalInt(piece); break;
        case TPPAValueType::pvReal: arg.r = evalReal(piece); break;
        case TPPAValueType::pvString: arg.s = evalStr(piece); break;
      }
      if (k + 1 < count) c.next();  // the ","
    }
  }

  Value result = routine.BuiltIn ? callBuiltIn(routine, args, c.cur()) : callHost(routine, args);

  if (count > 0) {
    // With one argument too many the cursor still stands on the "," here, which makes it a syntax
    // error.
    if (!c.isOp(')')) throw Exception(errors::syntax(c.cur().text));
    c.next();
  }
  return result;
}

// The cells belong to the routine and serve all its calls; the host reads them through the objects
// attached to Parameters. Without an assigned event nothing is called and the result keeps its
// initial value.
Value ScriptRun::callHost(TPPARoutine& routine, std::span<Value> args) {
  for (std::size_t k = 0; k < args.size(); ++k) {
    TPPAValueCell& cell = *routine.Cells[k];
    switch (cell.ValueType) {
      case TPPAValueType::pvInteger: cell.IntegerValue = args[k].i; break;
      case TPPAValueType::pvReal: cell.RealValue = args[k].r; break;
      case TPPAValueType::pvString: cell.StringValue = std::move(args[k].s); break;
    }
  }
  Value result;
  result.type = routine.ResultType;
  int err = 0;
  if (!routine.IsFunction) {
    if (pp_.ProcParam) pp_.ProcParam(routine.Name, routine.Index, routine.Parameters, err);
  } else {
    switch (routine.ResultType) {
      case TPPAValueType::pvInteger:
        if (pp_.IntFuncParam) pp_.IntFuncParam(routine.Name, routine.Index, routine.Parameters, err, result.i);
        break;
      case TPPAValueType::pvReal:
        if (pp_.RealFuncParam) pp_.RealFuncParam(routine.Name, routine.Index, routine.Parameters, err, result.r);
        break;
      case TPPAValueType::pvString:
        if (pp_.StrFuncParam) pp_.StrFuncParam(routine.Name, routine.Index, routine.Parameters, err, result.s);
        break;
    }
  }
  // The argument strings live only for the call.
  for (const auto& cell : routine.Cells) {
    // Swapping gives up the buffer too, which clearing alone would normally keep.
    if (cell->ValueType == TPPAValueType::pvString) std::string().swap(cell->StringValue);
  }
  // Raised only after the strings are released, so a failing call leaves none behind.
  if (err != 0) raiseHostError(err);
  if (routine.ResultType == TPPAValueType::pvString) result.s = hostString(std::move(result.s));
  return result;
}

// Never returns normally. Without an ErrorProc the exception carries an empty message.
void ScriptRun::raiseHostError(int errorCode) {
  std::string message;
  if (pp_.ErrorProc) pp_.ErrorProc(errorCode, message);
  throw Exception(std::move(message));
}

}  // namespace parvane::script

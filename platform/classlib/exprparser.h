#pragma once
// The filter-expression parser of the data sets: turns a filter text such as
//   ADRS = 'abc'   DATE < '20240105'   "ADRS" >= 'ab' and upper(PATH) like 'X*'
// into a tree of nodes with a node kind and an operator code, which the data set
// evaluates record by record.
//
// Grammar, loosest first: or < and < not < comparisons (= <> < > <= >=, like,
// in (...), is [not] null) < + - < * / < unary minus < primaries (parentheses,
// function calls, field names bare / "quoted" / [bracketed], 'text' with '' for a
// quote, numbers, null). An identifier is a function only when "(" follows it.
//
// Rewrites made while parsing:
//  - a comparison with null becomes "is blank" (=) or "is not blank" (<>);
//  - a constant on the left of a field is mirrored to the right (5 < F -> F > 5);
//  - =, <> and like between a field and a text constant become a compare node when
//    the filter is case-insensitive or the text ends in "*" (a prefix comparison of
//    the text before the "*", unless partial compares are switched off).
// The filter text is CP932 bytes; field names may hold double-byte characters.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/exception.h"

namespace parvane::classlib {

PARVANE_DECLARE_EXCEPTION(EExprParserError, Exception);

enum class NodeKind { Unary, Binary, Compare, Field, Const, Func, ListElem };

// Operator codes; the numbers are fixed because error texts report them.
enum class CanOp : int {
  IsBlank = 1, NotBlank = 2, Eq = 3, Ne = 4, Gt = 5, Lt = 6, Ge = 7, Le = 8,
  Not = 9, And = 10, Or = 11, Field = 13, Const = 14, Minus = 15,
  Add = 16, Sub = 17, Mul = 18, Div = 19, Mod = 20, Rem = 21,
  Like = 30, In = 31, Upper = 33, Lower = 34, Func = 35, ListElem = 36,
};

// Type codes of constants, as the data sets number their field types.
enum class ConstType : int { Null = 0, String = 1, Integer = 3, Float = 6 };

struct FilterOptions {
  bool caseInsensitive = false;
  bool noPartialCompare = false;
};

struct ExprNode {
  NodeKind kind;
  CanOp op;
  // Field: the field name. Func: the name as written. Const (String): the text.
  std::string name;
  ConstType constType = ConstType::Null;
  std::string text;       // Const String
  int64_t integer = 0;    // Const Integer
  double real = 0;        // Const Float
  // Compare nodes: the flags the parser decided.
  bool caseInsensitive = false;
  int partialLength = -1;  // -1: whole texts; else compare only this many leading bytes
  // Operands: one for Unary, two for Binary/Compare (left, right), any number for
  // Func and ListElem.
  std::vector<std::unique_ptr<ExprNode>> args;
};

// Parses a filter text. A text that is empty after trimming gives nullptr.
// Syntax errors raise EExprParserError.
std::unique_ptr<ExprNode> parseFilter(std::string_view text, FilterOptions options);

}  // namespace parvane::classlib

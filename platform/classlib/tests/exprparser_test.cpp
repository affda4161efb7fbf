/*
 * Parses filter texts with parseFilter and checks the trees by turning them into short strings
 * with describe. The numbers in the expected strings are operator enum values cast to int, so
 * renumbering the operators breaks the table although the parser still works. Further tests look
 * at node fields directly for CP932 names and texts, and feed in broken or extremely nested input
 * that has to end in EExprParserError.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/classlib/exprparser.h"
#include "platform/text/cp932.h"

using namespace parvane::classlib;

namespace {

// A compact picture of a tree: (op args...), fields bare, texts quoted.
std::string describe(const ExprNode* n) {
  // A blank filter yields no tree, and this is the text the table expects for it.
  if (!n) return "<none>";
  switch (n->kind) {
    case NodeKind::Field:
      return n->name;
    case NodeKind::Const:
      switch (n->constType) {
        case ConstType::Null: return "null";
        case ConstType::String: return "'" + n->text + "'";
        case ConstType::Integer: return std::to_string(n->integer);
        case ConstType::Float: return std::to_string(n->real);
      }
      return "?";
    default:
      break;
  }
  std::string out = "(";
  switch (n->kind) {
    case NodeKind::Compare:
      out += "cmp" + std::to_string(static_cast<int>(n->op));
      if (n->caseInsensitive) out += "i";
      // A negative length means no partial match. ADRS = 'ab*' gives cmp3p2: operator 3, two
      // characters compared, the star removed from the text.
      if (n->partialLength >= 0) out += "p" + std::to_string(n->partialLength);
      break;
    case NodeKind::Func:
      out += "fn:" + n->name;
      break;
    default:
      out += std::to_string(static_cast<int>(n->op));
  }
  for (const auto& a : n->args) out += " " + describe(a.get());
  return out + ")";
}

}  // namespace

TEST(FilterParser, BuildsTheTreesTheProgramsUse) {
  // The first flag ignores case, the second turns off the meaning of a trailing star.
  FilterOptions plain, caseless{true, false}, noPartial{false, true};
  struct Case {
    const char* text;
    FilterOptions options;
    const char* tree;
  } cases[] = {
      {"ADRS = 'abc'", plain, "(3 ADRS 'abc')"},
      {"ID = 'it''s'", plain, "(3 ID 'it's')"},
      {"DATE < '20240105'", plain, "(6 DATE '20240105')"},
      {"ADRS = 'ab*'", plain, "(cmp3p2 ADRS 'ab')"},
      {"ADRS = 'ab*'", noPartial, "(3 ADRS 'ab*')"},
      {"ADRS <> 'ab'", caseless, "(cmp4i ADRS 'ab')"},
      {"ADRS like 'a?c*'", plain, "(30 ADRS 'a?c*')"},
      {"ADRS like 'a*'", caseless, "(cmp30i ADRS 'a*')"},
      {"\"ADRS\" >= 'ab' and \"ADRS\" <= 'ab\xFF'", caseless, "(10 (7 ADRS 'ab') (8 ADRS 'ab\xFF'))"},
      {"[MY FIELD] > 5", plain, "(5 MY FIELD 5)"},
      {"5 < X", plain, "(5 X 5)"},          // constant on the left is mirrored
      {"X = null", plain, "(1 X)"},
      {"null <> X", plain, "(2 X)"},
      {"X is not null or Y is null", plain, "(11 (2 X) (1 Y))"},
      {"not A = 1 and B = 2", plain, "(10 (9 (3 A 1)) (3 B 2))"},
      {"A + B * -C = 7.5", plain, "(3 (16 A (18 B (15 C))) 7.500000)"},
      {"(A - B) / 2 >= 1", plain, "(7 (19 (17 A B) 2) 1)"},
      {"UPPER(ADRS) = 'ABC'", plain, "(3 (33 ADRS) 'ABC')"},
      {"lower(ADRS) = 'abc'", plain, "(3 (34 ADRS) 'abc')"},
      {"SUBSTRING(A, 2, 3) = 'x'", plain, "(3 (fn:SUBSTRING A 2 3) 'x')"},
      {"NOSUCH(A) = 1", plain, "(3 (fn:NOSUCH A) 1)"},  // unknown names parse
      {"A in ('x', 'y', 3)", plain, "(31 A (36 'x' 'y' 3))"},
      {"  ", plain, "<none>"},
  };
  // In "(5 X 5)" the first 5 is the operator "greater" and the second the constant: 5 < X is
  // turned round to X > 5, so its operator changes from 6 to 5.
  for (const auto& c : cases) {
    EXPECT_EQ(describe(parseFilter(c.text, c.options).get()), c.tree) << c.text;
  }
}

TEST(FilterParser, JapaneseNamesAndTextsStayWhole) {
  // ソ (83 5C) ends in a backslash byte, ゾ (83 5D) in "]", which must not close a bracket.
  std::string name = parvane::text::cp932(u"ソ名");
  // The text also ends in a backslash byte, right before the closing quote, where a parser working
  // byte by byte could take the two for an escape.
  std::string value = parvane::text::cp932(u"表ソ");
  auto tree = parseFilter(name + " = '" + value + "'", {});
  // Stops the test here if there is no tree, since the next lines dereference it.
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->args[0]->name, name);
  EXPECT_EQ(tree->args[1]->text, value);
  auto bracketed = parseFilter("[" + parvane::text::cp932(u"ゾ") + "] = 1", {});
  EXPECT_EQ(bracketed->args[0]->name, parvane::text::cp932(u"ゾ"));
}

TEST(FilterParser, RejectsBrokenTexts) {
  const char* bad[] = {"A = ", "A = 'open", "(A = 1", "A = 1)", "A in 1", "A is", "A # 1",
                       "[A = 1", "= 1", "A = 1 2"};
  for (const char* text : bad) {
    EXPECT_THROW(parseFilter(text, {}), EExprParserError) << text;
  }
  // Depth without any operand: the parser has to give up at a limit of its own before recursion
  // uses up the stack. The chain of "not" below tests the same for prefix operators.
  std::string deep(100000, '(');
  EXPECT_THROW(parseFilter(deep, {}), EExprParserError);
  std::string nots;
  for (int i = 0; i < 100000; ++i) nots += "not ";
  EXPECT_THROW(parseFilter(nots + "A", {}), EExprParserError);
  // Operator chains nest one level per operator: a long one is refused, not
  // left to overflow the stack of whoever walks or frees the tree.
  std::string sum = "A = 0";
  // Even steps add an "or" with a comparison and odd steps an addition, so the chain grows through
  // two kinds of operator.
  for (int i = 0; i < 100000; ++i) sum += i % 2 ? " + 1" : " or A = 1";
  EXPECT_THROW(parseFilter(sum, {}), EExprParserError);
  std::string shorter = "A";
  for (int i = 0; i < 900; ++i) shorter += " + 1";
  // The other side of the limit: 900 chained additions must still parse.
  EXPECT_NE(parseFilter(shorter + " = 900", {}), nullptr);
}

/*
 * Checks the tokenizer at two levels. The raw parser is walked token by token, comments included,
 * and its kinds and exact texts are compared with tables. The tokenize function is then checked
 * for what it adds: dropped comments, upper-cased names, keywords and operator numbers.
 */
#include "script/tokenizer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace parvane::script {
namespace {

using K = TPPATokenKind;
using Tokens = std::vector<std::pair<K, std::string>>;

Tokens scan(std::string_view text) {
  Tokens out;
  TPPAParser p(text);
  // The constructor has already read the first token, so the loop starts from Kind() and advances
  // only afterwards.
  for (K k = p.Kind(); k != K::ptEnd; k = p.NextToken()) out.emplace_back(k, std::string(p.TokenText()));
  return out;
}

TEST(TokenizerTest, TokenRules) {
  struct Case {
    const char* text;
    Tokens tokens;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\r\n", {}},
      {"x:=1//note", {{K::ptIdentifier, "x"}, {K::ptOperator, ":="}, {K::ptInteger, "1"}, {K::ptComment, "//note"}}},
      {"// a\r\nb", {{K::ptComment, "// a"}, {K::ptIdentifier, "b"}}},
      {"'It''s' 'x", {{K::ptString, "'It''s'"}, {K::ptString, "'x"}}},
      {"'a//b'", {{K::ptString, "'a//b'"}}},
      {"$1F $ $g", {{K::ptInteger, "$1F"}, {K::ptInteger, "$"}, {K::ptInteger, "$"}, {K::ptIdentifier, "g"}}},
      {"#65#$4a# #$", {{K::ptString, "#65"}, {K::ptString, "#$4a"}, {K::ptString, "#"}, {K::ptString, "#$"}}},
      {"<=<>>=..<>=", {{K::ptOperator, "<="}, {K::ptOperator, "<>"}, {K::ptOperator, ">="}, {K::ptOperator, ".."},
                       {K::ptOperator, "<>"}, {K::ptSymbol, "="}}},
      {"1..5", {{K::ptReal, "1"}, {K::ptOperator, ".."}, {K::ptInteger, "5"}}},
      {"1.5e+3 2.E5 3e 4. 7", {{K::ptReal, "1.5e+3"}, {K::ptReal, "2.E5"}, {K::ptReal, "3e"}, {K::ptReal, "4"},
                               {K::ptSymbol, "."}, {K::ptInteger, "7"}}},
      {"12abc", {{K::ptInteger, "12"}, {K::ptIdentifier, "abc"}}},
      {"_a1 B_2", {{K::ptIdentifier, "_a1"}, {K::ptIdentifier, "B_2"}}},
      {"a\x82\xa0;", {{K::ptIdentifier, "a"}, {K::ptSymbol, "\x82"}, {K::ptSymbol, "\xa0"}, {K::ptSymbol, ";"}}},
      {"'\x82\x27'", {{K::ptString, "'\x82\x27'"}}},  // the scan is byte by byte
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.text), c.tokens) << c.text;
  // The explicit length 3 carries the NUL into the view; a plain literal would end before it.
  EXPECT_EQ(scan(std::string_view("a\0b", 3)), (Tokens{{K::ptIdentifier, "a"}}));
}

// A failed TokenIs must leave the token in place, or the second call would compare "x" with
// "begin".
TEST(TokenizerTest, TokenIsComparesIgnoringCaseAndAdvances) {
  TPPAParser p("Begin x");
  EXPECT_EQ(p.TokenStart(), 0u);
  EXPECT_EQ(p.TokenUpper(), "BEGIN");
  EXPECT_FALSE(p.TokenIs("END"));
  EXPECT_TRUE(p.TokenIs("begin"));
  EXPECT_EQ(p.TokenText(), "x");
  EXPECT_EQ(p.TokenStart(), 6u);
}

// X is upper-cased for lookups, and the comment takes no index: DO is token 4 and the x after the
// line break token 5.
TEST(TokenizerTest, TokenizeKeepsKeywordsAndOperatorsDecided) {
  const std::vector<Token> t = tokenize("while X<>1 do // c\r\n x:=x shl 2;");
  // Stops the test here on a wrong count, since the indexes below would run past the end.
  ASSERT_EQ(t.size(), 11u);
  EXPECT_EQ(t[0].keyword, Keyword::While);
  EXPECT_EQ(t[1].upper, "X");
  EXPECT_EQ(t[2].op, op2('<', '>'));
  EXPECT_EQ(t[4].keyword, Keyword::Do);
  EXPECT_EQ(t[6].op, op2(':', '='));
  EXPECT_EQ(t[8].keyword, Keyword::Shl);
  EXPECT_EQ(t[10].op, ';');
}

}  // namespace
}  // namespace parvane::script

// Scripts run end to end, their variable `result` read back. Each case's body
// runs inside «var result: T; i, x, y, n: integer; s, t: string; r: real;
// begin ... end.»; an expected value starting with "!" is the error message.
#include <gtest/gtest.h>

#include <string>

#include "platform/classlib/exception.h"
#include "platform/text/cp932.h"
#include "platform/classlib/numbers.h"
#include "script/poorpascal.h"

namespace parvane::script {
namespace {

// One row of a table. Bare pointers are enough because the rows point at string literals.
struct Case {
  char type;  // 'i' Integer, 'r' Real, 's' String result
  const char* body;
  // UTF-8 text. It ends at its first NUL, so a row cannot expect a NUL inside a result.
  const char* expected;
};

// Turns the result into text, so one string comparison serves all three types. Reals take the form
// FloatToStr gives them: 7 / 2 is "3.5", but 1.5 * 2 is "3" without a decimal point.
std::string render(const TPPAVariable& v) {
  switch (v.ValueType) {
    case TPPAValueType::pvInteger: return std::to_string(v.IntegerValue);
    case TPPAValueType::pvReal: return classlib::FloatToStr(v.RealValue);
    case TPPAValueType::pvString: return text::cp932ToUtf8(v.StringValue);
  }
  // Reached only for a value type without a case above.
  return {};
}

// Runs the body in a fresh interpreter, so nothing carries over between rows. Rows may count on
// variables starting at zero: after "while x do x := 1" the untouched result is 0.
std::string runCase(const Case& c) {
  const char* type = c.type == 'i' ? "integer" : c.type == 'r' ? "real" : "string";
  TPoorPascal pp;
  // The line break before "end." lets a body finish with a // comment, which would otherwise
  // swallow the end.
  pp.Source().SetText(text::utf8ToCp932(std::string("var result: ") + type +
                                        "; i, x, y, n: integer; s, t: string; r: real;\nbegin\n" + c.body +
                                        "\nend."));
  // Only classlib::Exception becomes a "!" text; another exception leaves runCase and ends the
  // table at that row.
  try {
    pp.Execute();
  } catch (const classlib::Exception& e) {
    return std::string("!") + e.what();
  }
  return render(*pp.FindVariable("result"));
}

void runTable(std::initializer_list<Case> cases) {
  // EXPECT_EQ lets later rows run after a mismatch. Failures all report this same line, so the
  // body is printed to tell the rows apart.
  for (const Case& c : cases) EXPECT_EQ(runCase(c), c.expected) << c.body;
}

// NOT binds tighter than AND: not 0 is -1, and -1 and 5 is 5. OR and XOR share a level and go left
// to right: 6 or 1 is 7, then 7 xor 3 is 4. Comparisons give -1 or 0. Sums wrap at 64 bits, while
// a decimal literal too large for them reads as 0. A second value without an operator is left
// unread, so "1 2" is 1.
TEST(ScriptCases, IntegerOperatorsAndPrecedence) {
  runTable({
      {'i', "result := 1 + 2 * 3", "7"},
      {'i', "result := (1 + 2) * 4", "12"},
      {'i', "result := -2 * 3 + 1", "-5"},
      {'i', "result := - 2 + 3", "1"},
      {'i', "result := not 0 and 5", "5"},
      {'i', "result := not 5", "-6"},
      {'i', "result := 6 or 1 xor 3", "4"},
      {'i', "result := 7 div 2 * 2 + 7 mod 2", "7"},
      {'i', "result := -7 div 2", "-3"},
      {'i', "result := -7 mod 2", "-1"},
      {'i', "result := 7 mod -2", "1"},
      {'i', "result := 1 < 2", "-1"},
      {'i', "result := 2 <= 1", "0"},
      {'i', "result := 1 <> 2", "-1"},
      {'i', "result := 3 > 2 > 1", "0"},  // (-1) > 1
      {'i', "result := 1 2", "1"},
      {'i', "result := $1F + $ff", "286"},
      {'i', "result := $", "0"},
      {'i', "result := 99999999999999999999", "0"},
      {'i', "result := 9223372036854775807 + 1", "-9223372036854775808"},
      {'i', "result := $8000000000000000 div -1", "-9223372036854775808"},
      {'i', "result := $8000000000000000 mod -1", "0"},
      {'i', "result := 1 shl 63", "-9223372036854775808"},
      {'i', "result := 1 shl 64", "0"},
      {'i', "result := 1 shl 127", "0"},
      {'i', "result := 1 shl 256", "1"},  // only the lowest byte of the count counts
      {'i', "result := (-1) shr 1", "9223372036854775807"},
      {'i', "result := -1 shr 1", "0"},  // unary minus takes a whole term: -(1 shr 1)
      {'i', "result := -1 shr 64", "0"},
      {'i', "result := -8 shr 200", "0"},
      {'i', "result := 1 div 0", "!Division by zero"},
      {'i', "result := 1 mod 0", "!Division by zero"},
      {'i', "result := a and not b", "!変数または関数は定義されていません[a]"},
      {'i', "i := 1; result := i and not 0", "!変数または関数は定義されていません[not]"},
  });
}

// A Real expression stops before DIV, so 7 div 2 is 7, but parentheses are typed anew by their
// first token and (7 div 2) + 0.25 is 3.25. For an Integer result, 2.5 * 2 + 0.5 is worked out as
// the Real 5.5 and cut to 5, whereas 1 + 2.5 fails because the 1 began an Integer expression. A
// String becomes its number, or -1 if it is none, which IF takes as true.
TEST(ScriptCases, TypingOfExpressions) {
  runTable({
      // The first token types the whole condition: «s = 'b' or s = 'a'» is
      // a String comparison that ends before OR.
      {'i', "s := 'a'; if s = 'b' or s = 'a' then result := 1 else result := 2", "2"},
      {'i', "s := 'a'; if (s = 'b') or (s = 'a') then result := 1 else result := 2", "1"},
      {'i', "s := 'abc'; if s = 'abc' then result := 1", "1"},
      {'i', "if 'abc' then result := 1", "1"},
      {'i', "result := 'abc'", "-1"},
      {'i', "result := '42' + 'x'", "-1"},
      {'i', "result := '42'", "42"},
      {'i', "result := 2.9", "2"},
      {'i', "result := -2.9", "!文法エラーです[2.9]"},  // the sign makes it an Integer expression
      {'i', "result := -(2.9)", "-2"},
      {'i', "result := 2.5 * 2 + 0.5", "5"},
      {'i', "result := 1e19", "!Invalid floating point operation"},
      {'i', "result := 1 + 2.5", "!文法エラーです[2.5]"},
      {'r', "result := 7 div 2", "7"},
      {'r', "result := 7 / 2", "3.5"},
      {'r', "result := (1 + 2) * 4", "12"},
      {'r', "result := (7 div 2) + 0.25", "3.25"},
      {'r', "result := ('1.5') * 2", "3"},
      {'r', "result := 1 < 2", "-1"},
      {'r', "i := 3; result := i / 2", "1.5"},
      {'r', "result := $1F", "0"},
      {'r', "result := 1 / 0", "!Floating point division by zero"},
      {'r', "result := 0 / 0", "!Invalid floating point operation"},
      {'r', "result := 1e308 * 10", "!Floating point overflow"},
      {'r', "s := 'x'; result := s", "!変数の型が違います[s]"},
      {'r', "result := IntToStr(1)", "!関数の戻り値の型が違います[IntToStr]"},
      {'s', "result := 1", "!文法エラーです[1]"},
      {'s', "i := 1; result := i", "!変数の型が違います[i]"},
      {'s', "result := Length('a')", "!関数の戻り値の型が違います[Length]"},
      {'s', "result := 'b' < 'ab'", "0"},
      {'s', "result := 'ab' < 'abc'", "-1"},
      {'s', "result := #$E0 > 'z'", "-1"},  // bytes compare unsigned
      {'s', "result := ('a' + 'b') + 'c'", "abc"},
      {'i', "result := UpperCase('a')", "-1"},
      {'i', "s := 'x'; result := Length(s) + s", "!変数の型が違います[s]"},
      {'i', "result := Copy('abc', 1, 1)", "-1"},
      {'i', "result := q", "!変数または関数は定義されていません[q]"},
      {'i', "result := ProcessMessages", "!変数または関数は定義されていません[ProcessMessages]"},
  });
}

// Neighbouring pieces join without a plus, so #65 'x' #$42 is AxB. A decimal code uses three
// digits at most: #1234 gives character 123, the "{". A # without digits fails in the number
// conversion. Length counts CP932 bytes, so two kanji make 4.
TEST(ScriptCases, StringLiterals) {
  runTable({
      {'s', "result := 'It''s'", "It's"},
      {'s', "result := #65#66", "AB"},
      {'s', "result := #65 'x' #$42", "AxB"},
      {'s', "result := #1234", "{"},
      {'s', "result := #$414", ""},
      {'s', "result := #$7e", "~"},
      {'s', "result := #0 + 'a'", "a"},
      {'s', "result := 'a' #13#10 'b'", "a\r\nb"},
      {'s', "result := 'a//b'", "a//b"},
      {'s', "result := 'x' // comment", "x"},
      {'s', "result := #", "!'' is not a valid integer value"},
      {'s', "result := #$", "!'$' is not a valid integer value"},
      {'s', "result := '日本'", "日本"},
      {'i', "result := Length('日本')", "4"},
  });
}

// FOR evaluates its limit once: with n at 3, raising n in the body still gives three passes and n
// ends at 6. The count is kept apart from the variable, so i := 10 in the body does not shorten
// the loop. Afterwards i holds the last value used, or the start value if no pass ran. Bounds keep
// their low 32 bits: 4294967297 to 4294967299 runs as 1 to 3. BREAK outside a loop ends the
// script.
TEST(ScriptCases, Loops) {
  runTable({
      {'i', "x := 0; for i := 1 to 3 do x := x + i; result := x * 100 + i", "603"},
      {'i', "for i := 3 to 1 do x := x + 1; result := x * 100 + i", "3"},
      {'i', "for i := 3 downto 1 do x := x * 10 + i; result := x * 10 + i", "3211"},
      {'i', "for i := 1 downto 3 do x := 1; result := x * 10 + i", "1"},
      {'i', "n := 3; for i := 1 to n do n := n + 1; result := n", "6"},
      {'i', "for i := 1 to 3 do begin x := x + 1; i := 10; end; result := x", "3"},
      {'i', "for i := 4294967297 to 4294967299 do x := x + i; result := x", "6"},
      {'i', "for s := 1 to 3 do x := 1", "!文法エラーです[for]"},
      {'i', "for True := 1 to 3 do x := 1", "!文法エラーです[for]"},
      {'i', "for q := 1 to 3 do x := 1", "!文法エラーです[for]"},
      {'i', "for i = 1 to 3 do x := 1", "!文法エラーです[for]"},
      {'i', "for i := 1 to 3 x := 1", "!文法エラーです[for]"},
      {'i', "for i := 1", "!文法エラーです[for]"},
      {'i', "while i < 5 do i := i + 1; result := i", "5"},
      {'i', "while True do begin i := i + 1; if i = 3 then break; end; result := i", "3"},
      {'i', "for i := 1 to 5 do begin if i mod 2 = 0 then continue; x := x + i; end; result := x", "9"},
      {'i', "while i < 6 do begin i := i + 1; if i < 3 then continue; x := x + 1 end; result := x", "4"},
      {'i', "repeat i := i + 1 until i >= 4; result := i", "4"},
      {'i', "repeat i := i + 1; if i = 2 then break; until False; result := i", "2"},
      {'i', "repeat until True; result := 7", "7"},
      {'i', "result := 1; break; result := 2", "1"},
      {'i', "result := 0; for i := 1 to 3 do begin result := i; if i = 2 then exit end; result := 99", "2"},
      {'i', "for i := 1 to 3 do for n := 1 to 2 do begin if n = 2 then break; x := x + 1 end; result := x", "3"},
      {'i', "while x do x := 1", "0"},
      {'i', "while x < 2 x := 1", "!文法エラーです[while]"},
      // A loop as the branch of an IF runs whole.
      {'i', "if True then repeat i := i + 1 until i = 3; result := i", "3"},
      {'i', "while i < 2 do repeat i := i + 1; x := x + 1 until True; result := x", "2"},
  });
}

// ELSE belongs to the nearest IF: when the outer condition is 1 and the inner one 0, the single
// ELSE runs and gives 2. A broken IF is reported by the word if, other syntax errors by the token
// where reading stopped. True and nil are found as names but refuse assignment.
TEST(ScriptCases, IfAndBlocks) {
  runTable({
      {'i', "if 1 then result := 1 else result := 2", "1"},
      {'i', "if 0 then result := 1 else result := 2", "2"},
      {'i', "if 0 then begin result := 1 end else begin result := 2; result := result * 3 end", "6"},
      {'i', "if 1 then begin result := 1; result := result + 1 end; result := result * 10", "20"},
      {'i', "if False then else result := 5", "5"},
      {'i', "if 1 then if 0 then result := 1 else result := 2", "2"},
      {'i', "begin begin result := 4 end end", "4"},
      {'i', "begin end; result := 3", "3"},
      {'i', "if 1 result := 1", "!文法エラーです[if]"},
      {'i', "if then result := 1", "!文法エラーです[if]"},
      {'i', "1 := 2", "!文法エラーです[1]"},
      {'i', "result 1", "!文法エラーです[1]"},
      {'i', "result", "!文法エラーです[]"},
      {'i', "foo := 1", "!文法エラーです[foo]"},
      {'i', "then", "!文法エラーです[then]"},
      {'i', "True := 1", "!読取専用オブジェクトには代入できません[True]"},
      {'i', "nil := ''", "!読取専用オブジェクトには代入できません[nil]"},
      {'i', "result := (1 + 2", "!右括弧がありません"},
      {'i', "result := 1 + ) 2", "!文法エラーです[2]"},
      {'s', "result := ('a'", "!右括弧がありません"},
      {'r', "result := (1", "!右括弧がありません"},
  });
}

// Matching does not stop at the first hit: for 2, both 1..3 and 2 match, so x becomes 1 + 10 = 11,
// and ELSE runs only when no label matched. Labels are expressions evaluated at run time: with i =
// 2 the selector is 4, so i + 1 misses and (i + i) * 1 hits. A labelled branch needs a semicolon
// before END; the ELSE block does not.
TEST(ScriptCases, Case) {
  runTable({
      {'i', "case 2 of 1..3, 7: result := 1; end", "1"},
      {'i', "case 7 of 1..3, 7: result := 1; end", "1"},
      {'i', "case 5 of 1..3, 7: result := 1; else result := 9; end", "9"},
      {'i', "case 5 of 1..3: result := 1; else begin result := 8; result := result + 1 end end", "9"},
      {'i', "case 2 of 1..3: x := x + 1; 2: x := x + 10; else x := 100; end; result := x", "11"},
      {'i', "i := 2; case i * 2 of i + 1: result := 1; (i + i) * 1: result := 2; end", "2"},
      {'i', "case 1 of 1: begin x := 1; y := 2 end; 2: x := 5; end; result := x + y", "3"},
      {'i', "case 1 of 1: x := 1 end", "!endがありません[case]"},
      {'i', "case 1 1: x := 1; end", "!ofがありません[case]"},
      {'i', "case 1 of 1 x := 1; end", "!式が不正です[case]"},
      {'i', "case 1 of 2: x := 1; end; result := 4", "4"},
  });
}

// Positions are CP932 bytes counted from 1. Copy treats start 0 as 1, Delete with start 0 changes
// nothing, and Insert moves its position to the nearer end. The second byte of ア equals "A", yet
// Pos answers 3 because it steps over whole characters. The CompareStr row adds up -100 + 10 + 0.
TEST(ScriptCases, StringBuiltIns) {
  runTable({
      {'s', "result := Copy('abcdef', 0, 3)", "abc"},
      {'s', "result := Copy('abcdef', 2, 3)", "bcd"},
      {'s', "result := Copy('abc', 4, 1)", ""},
      {'s', "result := Copy('abc', 2, -1)", ""},
      {'s', "result := Copy('abcdef', 2, 100)", "bcdef"},
      {'s', "result := Copy('abc', 1, 4294967297)", "a"},  // the low 32 bits
      {'s', "result := Delete('abcdef', 2, 10)", "a"},
      {'s', "result := Delete('abcdef', 2, 2)", "adef"},
      {'s', "result := Delete('abc', 0, 1)", "abc"},
      {'s', "result := Delete('abc', 4, 1)", "abc"},
      {'s', "result := Delete('abc', 1, 0)", "abc"},
      {'s', "result := Insert('X', 'abc', 99)", "abcX"},
      {'s', "result := Insert('X', 'abc', 0)", "Xabc"},
      {'s', "result := Insert('X', 'abc', 2)", "aXbc"},
      {'s', "result := IntToStr(-5) + IntToStr($7FFFFFFFFFFFFFFF)", "-59223372036854775807"},
      {'s', "result := '[' + Trim(#9' a b '#13) + ']'", "[a b]"},
      {'s', "result := '[' + TrimLeft('  a ') + ']'", "[a ]"},
      {'s', "result := '[' + TrimRight('  a ') + ']'", "[  a]"},
      {'s', "result := UpperCase('abcｚ日本')", "ABCＺ日本"},
      {'s', "result := LowerCase('ABCＺ')", "abcｚ"},
      {'s', "result := Copy(Copy('abcdef', 2, 4), 2, Length(Copy('xy', 1, 1)))", "c"},
      {'i', "result := Length('')", "0"},
      {'i', "result := Pos('c', 'abc')", "3"},
      {'i', "result := Pos('', 'abc')", "0"},
      {'i', "result := Pos('a', '')", "0"},
      {'i', "result := Pos('A', 'アA')", "3"},  // never inside a double-byte character
      {'i', "result := Pos('本', '日本')", "3"},
      {'i', "result := CompareStr('a', 'b') * 100 + CompareStr('b', 'a') * 10 + CompareStr('a', 'a')", "-90"},
      {'i', "result := CompareStr('a', 'A') <> 0", "-1"},
      {'i', "result := StrToInt('$1F')", "31"},
      {'i', "result := StrToInt('12a')", "0"},
      {'i', "result := StrToInt('-12')", "-12"},
      {'r', "result := StrToFloat('1.5E2')", "150"},
      {'r', "result := StrToFloat('x')", "0"},
  });
}

// Round takes a half to the even neighbour, while Trunc and Int cut toward zero. FloatToStr keeps
// 15 significant digits, which turns 0.1 + 0.2 into 0.3, and drops the sign of the negative zero
// from Int(-0.5). Hexadecimal text may fill all 64 bits, so sixteen F digits give -1; decimal
// 9223372036854775808 is one too large and gives 0.
TEST(ScriptCases, NumberBuiltIns) {
  runTable({
      {'i', "result := Round(2.5)", "2"},
      {'i', "result := Round(3.5)", "4"},
      {'i', "result := Round(-2.5)", "-2"},
      {'i', "result := Round(2.6)", "3"},
      {'i', "result := Trunc(-2.7)", "-2"},
      {'i', "result := Trunc(1e300)", "!Invalid floating point operation"},
      {'i', "result := Round(-1e19)", "!Invalid floating point operation"},
      {'r', "result := Frac(-2.75)", "-0.75"},
      {'r', "result := Int(-2.75)", "-2"},
      {'r', "result := Int(7)", "7"},
      {'s', "result := FloatToStr(7 / 2)", "3.5"},
      {'s', "result := FloatToStr(150)", "150"},
      {'s', "result := FloatToStr(-0.75)", "-0.75"},
      {'s', "result := FloatToStr(0.1 + 0.2)", "0.3"},
      {'s', "result := FloatToStr(1 / 3)", "0.333333333333333"},
      {'s', "result := FloatToStr(1E20)", "1E20"},
      {'s', "result := FloatToStr(-2.5E-7)", "-2.5E-7"},
      {'s', "result := FloatToStr(Int(-0.5))", "0"},
      {'r', "result := StrToFloat(' 2.5 ')", "2.5"},
      {'r', "result := StrToFloat('1e999')", "0"},
      {'i', "result := StrToInt(' 7')", "7"},
      {'i', "result := StrToInt('$FFFFFFFFFFFFFFFF')", "-1"},
      {'i', "result := StrToInt('9223372036854775808')", "0"},
  });
}

}  // namespace
}  // namespace parvane::script

/*
 * Builds the texts of the exceptions that the interpreter raises. The functions only return a
 * string, and the caller wraps it in an Exception and throws it. The wording is converted from
 * UTF-16 to CP932, and where a token or name is passed, it follows in square brackets.
 */
#include "platform/classlib/exception.h"
#include "platform/text/cp932.h"
#include "script/run.h"

namespace parvane::script::errors {

namespace {

// The token is appended byte for byte without conversion, so it must already be in CP932 like the
// rest. A ";" ends the message with "[;]", an empty token with "[]".
std::string withToken(std::u16string_view text, std::string_view token) {
  std::string out = text::cp932(text);
  out += '[';
  out += token;
  out += ']';
  return out;
}

}  // namespace

std::string syntax(std::string_view token) { return withToken(u"文法エラーです", token); }
std::string undefinedName(std::string_view token) { return withToken(u"変数または関数は定義されていません", token); }
std::string readOnly(std::string_view token) { return withToken(u"読取専用オブジェクトには代入できません", token); }
std::string variableType(std::string_view token) { return withToken(u"変数の型が違います", token); }
std::string functionType(std::string_view token) { return withToken(u"関数の戻り値の型が違います", token); }
std::string duplicateVariable(std::string_view name) { return withToken(u"変数/定数名の重複定義", name); }
std::string duplicateRoutine(std::string_view name) { return withToken(u"手続き/関数の重複宣言", name); }
std::string duplicateParameter(std::string_view name) { return withToken(u"仮引数名の重複定義", name); }
std::string missingEnd(std::string_view what) { return withToken(u"endがありません", what); }
std::string missingOf(std::string_view what) { return withToken(u"ofがありません", what); }
std::string badCaseLabel(std::string_view what) { return withToken(u"式が不正です", what); }
// Carries no token because DeclareRoutine also raises it for a line as a whole, such as one
// without its final ";".
std::string declaration() { return text::cp932(u"定義エラーです"); }
std::string missingParen() { return text::cp932(u"右括弧がありません"); }
std::string unknownBuiltInProcedure(std::string_view token) {
  return withToken(u"未宣言の組み込み手続きです", token);
}
std::string unknownBuiltInFunction(std::string_view token) { return withToken(u"未宣言の組み込み関数です", token); }
std::string alreadyRunning() { return text::cp932(u"スクリプトの実行中は再実行できません"); }
std::string tooDeep() { return text::cp932(u"文または式の入れ子が深すぎます"); }
std::string stringTooLong() { return text::cp932(u"文字列が長すぎます"); }

}  // namespace parvane::script::errors

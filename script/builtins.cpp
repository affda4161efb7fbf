/*
 * Implements the interpreter's built-in routines. A table of prototypes gives each routine its
 * name, parameters and index, and callBuiltIn switches on that index to compute the result from
 * the evaluated arguments. Text and number work is done here or in the class library, while
 * waiting, dialogs and starting programs go to the environment object. Only the index ties a
 * prototype to its case, so the two must be changed together.
 */
#include "script/builtins.h"

#include <array>
#include <cmath>

#include "platform/classlib/ansistr.h"
#include "platform/classlib/exception.h"
#include "platform/os/process.h"
#include "platform/text/cp932.h"
#include "platform/classlib/numbers.h"
#include "script/run.h"

namespace parvane::script {

using classlib::Exception;

namespace {

// The size is part of the type: an entry beyond 27 does not compile, and a missing one would leave
// an empty prototype at the end. The order of the parameters is the order in which callBuiltIn
// finds them in a.
constexpr std::array<std::string_view, 27> kPrototypes{
    "procedure ProcessMessages;Index $0001;",
    "procedure Sleep(Milliseconds:Integer);Index $0002;",
    "procedure Pause;Index $0003;",
    "function Copy(S:String;Start,Length:Integer):String;Index $1001;",
    "function Delete(S:String;Index,Count:Integer):String;Index $1002;",
    "function InputBox(ACaption,APrompt,ADefault:String):String;Index $1003;",
    "function Insert(Source:String;S:String;Index:Integer):String;Index $1004;",
    "function IntToStr(Value:Integer):String;Index $1005;",
    "function LowerCase(S:String):String;Index $1006;",
    "function Trim(S:String):String;Index $1007;",
    "function TrimLeft(S:String):String;Index $1008;",
    "function TrimRight(S:String):String;Index $1009;",
    "function UpperCase(S:String):String;Index $100A;",
    "function FloatToStr(Value:Real):String;Index $100B;",
    "function CompareStr(S1,S2:String):Integer;Index $2001;",
    "function Exec(Path,CmdLine:String;Wait:Integer):Integer;Index $2002;",
    "function Length(S:String):Integer;Index $2003;",
    "function MessageBox(Text,Caption:String;Flags:Integer):Integer;Index $2004;",
    "function Pos(Substr:String;S:String): Integer;Index $2005;",
    "function Shell(Path,CmdLine:String):Integer;Index $2006;",
    "function StrToInt(S: String):Integer;Index $2007;",
    "function IsDefine(S:String):Integer;Index $2008;",
    "function Trunc(X:Real):Integer;Index $2009;",
    "function Round(X:Real):Integer;Index $200A;",
    "function Frac(X:Real):Real;Index $3001;",
    "function Int(X:Real):Real;Index $3002;",
    "function StrToFloat(S:String):Real;Index $3003;",
};

// Where the platform call takes a 32-bit value, the low 32 bits are passed.
std::int64_t low32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// The cast is needed because CP932 lead bytes lie above 127 and would be negative in a signed
// char, thus counting as blank. Trail bytes start at 0x40, so trimming byte by byte does not cut a
// character in half.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string trimLeft(std::string s) {
  std::size_t i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  // If all is blank, i equals the size, and substr gives an empty string there.
  return s.substr(i);
}

std::string trimRight(std::string s) {
  while (!s.empty() && isBlank(s.back())) s.pop_back();
  return s;
}

// Positions count bytes from 1. A start below 1 is moved to 1 without shortening length. For
// "abcdef", start 5 and length 10, min(10, 6 - 5 + 1) is 2 and the result is "ef".
std::string copy(const std::string& s, std::int64_t start, std::int64_t length) {
  const auto size = static_cast<std::int64_t>(s.size());
  if (start < 1) start = 1;
  if (start > size || length < 0) return std::string();
  return s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(std::min(length, size - start + 1)));
}

// Unlike in copy, an index below 1 is not moved; the text comes back unchanged. For "abcdef",
// index 5 and count 10, two bytes are erased and "abcd" remains.
std::string remove(std::string s, std::int64_t index, std::int64_t count) {
  const auto size = static_cast<std::int64_t>(s.size());
  if (index < 1 || index > size || count <= 0) return s;
  s.erase(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(std::min(count, size - index + 1)));
  return s;
}

// An index out of range is moved to the nearest end: putting "X" into "abc" at 99 uses index 4 and
// gives "abcX", and at 0 it gives "Xabc".
std::string insert(const std::string& source, std::string s, std::int64_t index) {
  const auto size = static_cast<std::int64_t>(s.size());
  index = std::clamp<std::int64_t>(index, 1, size + 1);
  s.insert(static_cast<std::size_t>(index - 1), source);
  return s;
}

// The first match that starts on a character boundary of s.
std::int64_t pos(const std::string& sub, const std::string& s) {
  // An empty search text is not found, and 0 stands for that.
  if (sub.empty() || s.empty()) return 0;
  // Moving on by whole characters keeps a trail byte from being taken for the start of a match.
  // The result still counts bytes: an "A" after one two-byte character is at 3.
  for (std::size_t i = 0; i + sub.size() <= s.size(); i += classlib::cp932CharLength(s, i)) {
    if (s.compare(i, sub.size(), sub) == 0) return static_cast<std::int64_t>(i) + 1;
  }
  return 0;
}

// The process is made from the command line «"Path" CmdLine» alone, split
// the way programs split their command lines.
os::ProcessCommand commandOf(const std::string& path, const std::string& cmdLine) {
  // The quotes keep a path with spaces together as one word. The conversion comes first, as
  // program names are UTF-8 here while scripts hold CP932.
  const std::vector<std::string> words = os::splitCommandLine(text::cp932ToUtf8("\"" + path + "\" " + cmdLine));
  os::ProcessCommand command;
  // An empty program tells exec that there is nothing to start.
  if (words.empty()) return command;
  command.program = words.front();
  command.arguments.assign(words.begin() + 1, words.end());
  return command;
}

std::int64_t exec(TPPAEnvironment& environment, const std::string& path, const std::string& cmdLine,
                  std::int64_t wait) {
  const os::ProcessCommand command = commandOf(path, cmdLine);
  if (command.program.empty()) return 0;
  // Only -1 waits, and the result is then what RunAndWait returns, or 0 if it has no value. With
  // another value of wait the result is just -1 for started and 0 for not started.
  if (wait == -1) return environment.RunAndWait(command).value_or(0);
  return environment.StartDetached(command) ? -1 : 0;
}

bool isDefined(const classlib::TStrings& define, const std::string& s) {
  // Both sides are upper-cased, so "Debug" finds "DEBUG"; the wanted name is converted once,
  // before the loop.
  const std::string wanted = classlib::AnsiUpperCase(s);
  for (int i = 0; i < define.Count(); ++i) {
    if (classlib::AnsiUpperCase(define.Get(i)) == wanted) return true;
  }
  return false;
}

}  // namespace

// The table lives as long as the program, so the span stays valid for its callers.
std::span<const std::string_view> builtInPrototypes() { return kPrototypes; }

// The arguments are used without checking their number or type, so the caller must have matched
// them to the prototype. Some cases move the strings out of a, so it must not be relied on after
// the call.
Value ScriptRun::callBuiltIn(TPPARoutine& routine, std::span<Value> a, const Token& current) {
  TPPAEnvironment& env = *pp_.environment_;
  Value r;
  r.type = routine.ResultType;
  if (!routine.IsFunction) {
    switch (routine.Index) {
      case 0x0001: env.ProcessMessages(); return r;
      case 0x0002: env.Sleep(static_cast<std::uint32_t>(a[0].i)); return r;
      case 0x0003: pp_.pause(); return r;
      default: throw Exception(errors::unknownBuiltInProcedure(current.text));
    }
  }
  // The first digit of the index goes with the field that is filled: 1 for s, 2 for i, 3 for r.
  switch (routine.Index) {
    // The numbers are cut to 32 bits before copy checks them: 0x100000001 becomes 1 and 0xFFFFFFFF
    // becomes -1.
    case 0x1001: r.s = copy(a[0].s, low32(a[1].i), low32(a[2].i)); break;
    case 0x1002: r.s = remove(std::move(a[0].s), low32(a[1].i), low32(a[2].i)); break;
    case 0x1003: r.s = hostString(env.InputBox(a[0].s, a[1].s, a[2].s)); break;
    case 0x1004: r.s = hostString(insert(a[0].s, std::move(a[1].s), low32(a[2].i))); break;
    case 0x1005: r.s = classlib::IntToStr(a[0].i); break;
    case 0x1006: r.s = classlib::AnsiLowerCase(a[0].s); break;
    case 0x1007: r.s = trimLeft(trimRight(std::move(a[0].s))); break;
    case 0x1008: r.s = trimLeft(std::move(a[0].s)); break;
    case 0x1009: r.s = trimRight(std::move(a[0].s)); break;
    case 0x100A: r.s = classlib::AnsiUpperCase(a[0].s); break;
    case 0x100B: r.s = classlib::FloatToStr(a[0].r); break;
    case 0x2001: {
      const int order = classlib::AnsiCompareStr(a[0].s, a[1].s);
      // Reduced to the sign, so a script can compare the result with -1 and 1.
      r.i = order < 0 ? -1 : order > 0 ? 1 : 0;
      break;
    }
    case 0x2002: r.i = exec(env, a[0].s, a[1].s, a[2].i); break;
    // Counts bytes, as Copy and Pos do; a two-byte character adds 2.
    case 0x2003: r.i = static_cast<std::int64_t>(a[0].s.size()); break;
    case 0x2004: r.i = env.MessageBox(a[0].s, a[1].s, static_cast<std::uint32_t>(a[2].i)); break;
    case 0x2005: r.i = pos(a[0].s, a[1].s); break;
    case 0x2006: r.i = env.ShellOpen(a[0].s, a[1].s); break;
    case 0x2007: r.i = strToInt64Def(a[0].s, 0); break;
    // True is -1 for the script.
    case 0x2008: r.i = isDefined(pp_.define_, a[0].s) ? -1 : 0; break;
    case 0x2009: r.i = realToInt(a[0].r); break;
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    case 0x200A: r.i = realToInt(std::nearbyint(a[0].r)); break;  // ties to even
    // trunc cuts toward zero, so for -2.75 Frac gives -0.75 and Int gives -2.
    case 0x3001: r.r = a[0].r - std::trunc(a[0].r); break;
    case 0x3002: r.r = std::trunc(a[0].r); break;
    case 0x3003: r.r = strToFloatDef(a[0].s, 0.0); break;
    // A function that is in the table but has no case above ends here, and the error names the
    // current token.
    default: throw Exception(errors::unknownBuiltInFunction(current.text));
  }
  return r;
}

}  // namespace parvane::script

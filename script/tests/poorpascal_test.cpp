// The component and its host interface: declarations, runs, variables shared
// with the host, the event protocol, processes and pausing.
#include "script/poorpascal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/classlib/exception.h"
#include "platform/text/cp932.h"
#include "platform/ui/headless.h"

namespace parvane::script {
namespace {

using classlib::Exception;

// Hands back the text of a raised classlib exception so a test can compare it in one expression.
// Other exception types pass through and fail the test by themselves. The literal "(no error)"
// stands for a normal return, so expecting it asserts that nothing was raised.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}

// The component works on CP932 text, so literals written here as UTF-8 are converted before they
// become the source.
void setSource(TPoorPascal& pp, std::string_view utf8) { pp.Source().SetText(text::utf8ToCp932(utf8)); }

// Runs whole scripts with and without a var section, begin and the closing "end.", and compares
// either the final result or the error.
TEST(PoorPascalFrontEnd, ScriptShapes) {
  struct Shape {
    const char* source;
    const char* result;  // the host variable result after the run, or "!" + error
  };
  // The error rows name the offending token in brackets, spelled as in the script: "var a, A"
  // reports A, the second spelling. In the arithmetic row a is 2, b is 6 and c is 6 / 4, so a real
  // keeps the fraction and prints 1.5.
  const Shape shapes[] = {
      {"begin result := NotesAddress; end.", "a@b"},
      {"var s: string;\nbegin\n  s := NotesAddress;\n  result := s + '!';\nend.", "a@b!"},
      {"var s: string;\nbegin s := 'x'; result := s;", "!endがありません[Block]"},
      {"result := 'bare'; result := result + '2'", "bare2"},
      {"result:='x'//note", "x"},
      {"begin\n result := 'a\n'; end", "a\r\n"},  // an open literal runs on to the next quote
      {"var s: string; begin s := 'in'; end; result := 'after' end.", "after"},
      {"var a, b: integer; c: real; begin a := 2; b := a * 3; c := b / 4; result := FloatToStr(c) end.", "1.5"},
      {"var a: integer; a: string; begin end.", "!変数/定数名の重複定義[a]"},
      {"var a, A: integer; begin end.", "!変数/定数名の重複定義[A]"},
      {"var result: string; begin end.", "!変数/定数名の重複定義[result]"},
      {"var 1: integer; begin end.", "!文法エラーです[1]"},
      {"var a integer; begin end.", "!文法エラーです[integer]"},
      {"var a: text; begin end.", "!文法エラーです[text]"},
      {"var a: integer begin end.", "!文法エラーです[begin]"},
      {"var a: integer;", "!endがありません[Block]"},
  };
  // A new component for each row keeps variables declared by one script from clashing with those
  // of the next.
  for (const Shape& s : shapes) {
    TPoorPascal pp;
    // Both host variables must exist before Execute, because scripts without a var section use
    // them and the "var result" row expects a clash. The last argument makes NotesAddress
    // read-only and leaves result writable.
    pp.AddStrVariable("NotesAddress", "a@b", true);
    pp.AddStrVariable("result", "", false);
    setSource(pp, s.source);
    std::string got;
    try {
      pp.Execute();
      // Variable values come back as CP932, while the expected strings are UTF-8.
      got = text::cp932ToUtf8(pp.GetStrVariable("result"));
    } catch (const Exception& e) {
      // The exception's what() is already UTF-8 and needs no conversion, unlike the variable
      // above. The "!" keeps an error from being mistaken for a script result.
      got = std::string("!") + e.what();
    }
    EXPECT_EQ(got, s.result) << s.source;
  }
}

// Declares single prototype lines directly, without running a script, first for their errors and
// then for the fields of the stored routine.
TEST(PoorPascalFrontEnd, PrototypeLines) {
  struct Proto {
    const char* line;
    const char* error;  // nullptr: declared
  };
  // A line whose outline is wrong gives the general definition error. A fault inside a closed
  // parameter list gives a syntax error with the token. Names appear in upper case here, so a and
  // A count as the same parameter. Copy clashes even on a new component because it is built in.
  const Proto protos[] = {
      {"function Copy(S: string): string; Index 9;", "手続き/関数の重複宣言[COPY]"},
      {"procedure P(a, b, a: integer);", "仮引数名の重複定義[A]"},
      {"procedure P(a: integer; a: string);", "仮引数名の重複定義[A]"},
      {"function F(a: integer);", "定義エラーです"},
      {"function F: text;", "定義エラーです"},
      {"proc P;", "定義エラーです"},
      {"procedure P", "定義エラーです"},
      {"procedure 1P;", "定義エラーです"},
      {"procedure P(a: integer;", "定義エラーです"},
      {"procedure P(a integer);", "文法エラーです[INTEGER]"},
      {"procedure P(a: text);", "文法エラーです[TEXT]"},
      {"procedure P(1: integer);", "文法エラーです[1]"},
      {"procedure P(a: integer b);", "文法エラーです[B]"},
      {"  procedure P(a, b: integer; c: string);  ", nullptr},
  };
  for (const Proto& p : protos) {
    TPoorPascal pp;
    // A new component per line means a duplicate can come just from the line itself or from a
    // built-in routine.
    const std::string error = errorOf([&] { pp.DeclareRoutine(p.line, false); });
    EXPECT_EQ(error, p.error ? p.error : "(no error)") << p.line;
  }

  TPoorPascal pp;
  // Index accepts hexadecimal with "$", so $10 is stored as 16. Without an Index clause the
  // routine gets 0, and text after the clause is ignored, as the line for F shows.
  pp.DeclareRoutine("procedure P; Index $10;", false);
  pp.DeclareRoutine("procedure Q;", false);
  pp.DeclareRoutine("function F(a, b: integer; c: string): real; index 77; ignored;", false);
  EXPECT_EQ(pp.FindRoutine("p")->Index, 16);
  EXPECT_EQ(pp.FindRoutine("Q")->Index, 0);
  // This refers to the routine held by the component, so it is usable just while that declaration
  // exists. Lookup ignores case, though the stored name is upper case.
  const TPPARoutine& f = *pp.FindRoutine("f");
  EXPECT_EQ(f.Name, "F");
  EXPECT_EQ(f.Index, 77);
  EXPECT_TRUE(f.IsFunction);
  EXPECT_EQ(f.ResultType, TPPAValueType::pvReal);
  ASSERT_EQ(f.Parameters.Count(), 3);
  EXPECT_EQ(f.Parameters[2], "C");
  // The parameter list pairs each name with a value cell in Objects. The cell carries the declared
  // type here and the argument's value during a call.
  EXPECT_EQ(static_cast<TPPAValueCell*>(f.Parameters.Objects(2))->ValueType, TPPAValueType::pvString);
  EXPECT_EQ(pp.FindRoutine("Pos")->Index, 0x2005);
  EXPECT_EQ(pp.FindRoutine("StrToFloat")->ResultType, TPPAValueType::pvReal);
}

// Separates what lasts between runs (host variables and built-ins) from what each run declares
// anew (script variables and prototype routines).
TEST(PoorPascalFrontEnd, RunsReplaceTheirDeclarationsAndKeepHostVariables) {
  TPoorPascal pp;
  pp.AddIntVariable("Count", false, 5);
  pp.DeclarePrototype().Add("procedure Ping;");
  // A blank prototype line is skipped rather than reported as a definition error.
  pp.DeclarePrototype().Add("   ");
  setSource(pp, "var x: integer; begin x := count + 1; count := x; end.");
  pp.Execute();
  // Count starts at 5, so the first run leaves both x and Count at 6. The second run starts from
  // that kept 6 and ends at 7.
  EXPECT_EQ(pp.FindVariable("x")->IntegerValue, 6);
  pp.Execute();  // x and Ping are declared again without a duplicate error
  EXPECT_EQ(pp.FindVariable("COUNT")->IntegerValue, 7);
  EXPECT_TRUE(pp.FindRoutine("ping"));

  // Editing the prototype list takes effect at the next Execute, which drops Ping along with the x
  // of the earlier script.
  pp.DeclarePrototype().Clear();
  setSource(pp, "count := 0");
  pp.Execute();
  EXPECT_FALSE(pp.FindVariable("x"));
  EXPECT_FALSE(pp.FindRoutine("ping"));
  EXPECT_TRUE(pp.FindVariable("count"));
  EXPECT_TRUE(pp.FindVariable("true"));

  EXPECT_EQ(errorOf([&] { pp.AddStrVariable("result", "", false); }), "(no error)");
  EXPECT_EQ(errorOf([&] { pp.AddStrVariable("result", "", false); }), "変数/定数名の重複定義[result]");
  // Asking for the string of an integer variable gives an empty string, not "0" and not an error.
  EXPECT_EQ(pp.GetStrVariable("count"), "");
  pp.DeleteVariable("RESULT");
  // Deleting a name that does not exist is allowed and does nothing.
  pp.DeleteVariable("nothing");
  EXPECT_FALSE(pp.FindVariable("result"));
  pp.DeclarePrototype().Add("procedure Copy;");
  // Prototypes are declared when a run starts, so a clash with a built-in shows up at Execute and
  // not when the line is added.
  EXPECT_EQ(errorOf([&] { pp.Execute(); }), "手続き/関数の重複宣言[COPY]");
}

// A host as the forwarding engine's are: routines dispatched by index.
class HostTest : public ::testing::Test {
 protected:
  // Prototypes tie each routine to an index, and the handlers below choose by that index. Which
  // handler is called depends on the declared kind: integer, string or real function, or
  // procedure.
  void SetUp() override {
    pp.DeclarePrototype().Add("function Twice(Value: integer): integer; Index 1;");
    pp.DeclarePrototype().Add("function Join(A, B: string; N: integer): string; Index 2;");
    pp.DeclarePrototype().Add("function Half(X: real): real; Index 3;");
    pp.DeclarePrototype().Add("procedure Log(S: string); Index 4;");
    pp.DeclarePrototype().Add("function Fail: integer; Index 5;");
    pp.DeclarePrototype().Add("function Digits(A, B: integer): integer; Index 6;");
    pp.AddStrVariable("result", "", false);
    // Integer functions answer through value and report failure through a nonzero err. The call is
    // logged by name before the index is looked at, so failing calls are recorded too.
    pp.IntFuncParam = [this](const std::string& name, int index, const classlib::TStrings& args, int& err,
                             std::int64_t& value) {
      calls.push_back(name);
      auto cell = [&](int i) { return static_cast<TPPAValueCell*>(args.Objects(i)); };
      if (index == 1) value = cell(0)->IntegerValue * 2;
      if (index == 5) err = 42;
      // Weighting the first argument by ten exposes mixed-up cells. Digits(1, Digits(2, 3)) is 1 *
      // 10 + 23 = 33, but would be 43 if the inner call overwrote the outer first argument with 2.
      if (index == 6) value = cell(0)->IntegerValue * 10 + cell(1)->IntegerValue;
    };
    pp.StrFuncParam = [this](const std::string& name, int, const classlib::TStrings& args, int&,
                             std::string& value) {
      // Indexing args gives the parameter names, so this logs "JOIN:A,B,N" whatever is passed. The
      // values are in the cells read below.
      calls.push_back(name + ":" + args[0] + "," + args[1] + "," + args[2]);
      const auto* a = static_cast<TPPAValueCell*>(args.Objects(0));
      const auto* b = static_cast<TPPAValueCell*>(args.Objects(1));
      const auto* n = static_cast<TPPAValueCell*>(args.Objects(2));
      // Appending relies on value arriving empty. With N at 2, 'a' and 'b' give "abab", and with N
      // at 0 the answer stays empty.
      for (std::int64_t i = 0; i < n->IntegerValue; ++i) value += a->StringValue + b->StringValue;
    };
    // Real functions are not logged, which is why HALF is missing from the expected calls.
    pp.RealFuncParam = [](const std::string&, int, const classlib::TStrings& args, int&, double& value) {
      value = static_cast<TPPAValueCell*>(args.Objects(0))->RealValue / 2;
    };
    pp.ProcParam = [this](const std::string& name, int index, const classlib::TStrings& args, int&) {
      calls.push_back(name + "#" + std::to_string(index) + ":" +
                      static_cast<TPPAValueCell*>(args.Objects(0))->StringValue);
    };
  }

  // Returns the variable result after the run, or "!" and the error text. Since result belongs to
  // the host, it keeps its value into the next run unless a script assigns it. The value is
  // returned as raw CP932 bytes, so compare it with ASCII text.
  std::string run(std::string_view source) {
    setSource(pp, source);
    try {
      pp.Execute();
    } catch (const Exception& e) {
      return std::string("!") + e.what();
    }
    return pp.GetStrVariable("result");
  }

  TPoorPascal pp;
  // Collects across several runs within one test, so clear it before checking a later run.
  std::vector<std::string> calls;
};

TEST_F(HostTest, RoutinesReceiveTheirArgumentsInCells) {
  // The parts are 20 * 2 + 1 = 41, "ab" twice, and 3 / 2 = 1.5.
  EXPECT_EQ(run("result := IntToStr(twice(20) + 1) + Join('a', 'b', 2) + FloatToStr(Half(3))"), "41abab1.5");
  EXPECT_EQ(calls, (std::vector<std::string>{"TWICE", "JOIN:A,B,N"}));
  calls.clear();
  // None of these statements touches result, so the value of the run before is still there. Twice
  // is called as a statement and its answer is dropped.
  EXPECT_EQ(run("Log('x' + 'y'); Twice(1); Log('z')"), "41abab1.5");
  EXPECT_EQ(calls, (std::vector<std::string>{"LOG#4:xy", "TWICE", "LOG#4:z"}));
  // An argument that calls the same routine does not disturb the others.
  EXPECT_EQ(run("result := IntToStr(Digits(1, Digits(2, 3)))"), "33");
  // A routine with a parameter needs parentheses and exactly the declared number of arguments. The
  // error names the token found instead, or shows empty brackets as in the next cases.
  EXPECT_EQ(run("result := IntToStr(Twice 1)"), "!文法エラーです[1]");
  EXPECT_EQ(run("result := IntToStr(Twice(1, 2))"), "!文法エラーです[,]");
  EXPECT_EQ(run("result := IntToStr(Twice(1)"), "!文法エラーです[]");
  EXPECT_EQ(run("result := IntToStr(Twice())"), "!文法エラーです[]");
  EXPECT_EQ(run("result := IntToStr(Twice((1 + 2) * 2))"), "12");
}

// A nonzero err from a handler is passed to ErrorProc, which supplies the text of the exception
// that ends the run.
TEST_F(HostTest, HostErrorCodesRaiseTheErrorProcText) {
  int seen = 0;
  pp.ErrorProc = [&](int code, std::string& message) {
    seen = code;
    message = text::cp932(u"ホストのエラー");
  };
  EXPECT_EQ(run("result := 'before'; result := IntToStr(Fail); result := 'after'"), "!ホストのエラー");
  EXPECT_EQ(seen, 42);
  // The failure is raised while the expression is evaluated, so the second assignment does not
  // happen and the first value stays.
  EXPECT_EQ(pp.GetStrVariable("result"), "before");
  pp.ErrorProc = nullptr;
  // Without an ErrorProc the code still ends the run, just with an empty message.
  EXPECT_EQ(run("Fail"), "!");
}

TEST_F(HostTest, StringsFromTheHostEndAtTheirFirstNul) {
  pp.StrFuncParam = [](const std::string&, int, const classlib::TStrings&, int&, std::string& value) {
    // The explicit length of 5 is needed to put the NUL inside the string. Built from the literal
    // alone, it would end at "ab" and the test would prove nothing.
    value = std::string("ab\0cd", 5);
  };
  EXPECT_EQ(run("result := Join('', '', 0) + '!'"), "ab!");
}

TEST_F(HostTest, ErrorTextsAreCp932Bytes) {
  setSource(pp, "result := 1");
  try {
    pp.Execute();
    FAIL();
  } catch (const Exception& e) {
    // message() holds the CP932 bytes and what() the UTF-8 form used by the other tests, so the
    // bytes are compared directly here.
    EXPECT_EQ(e.message(), "\x95\xb6\x96\x40\x83\x47\x83\x89\x81\x5b\x82\xc5\x82\xb7[1]");
  }
}

// A missing handler is not an error: the integer function gives 0, the string function an empty
// string, and the procedure does nothing.
TEST_F(HostTest, UnhandledRoutinesAnswerZeroAndEmpty) {
  pp.IntFuncParam = nullptr;
  pp.StrFuncParam = nullptr;
  pp.ProcParam = nullptr;
  EXPECT_EQ(run("Log('x'); result := IntToStr(Twice(4)) + Join('a', 'b', 1) + '.'"), "0.");
}

TEST_F(HostTest, ObjectVariablesGoThroughTheirEvents) {
  // The last two arguments make this an object variable with index 7. Reading or assigning it in a
  // script then calls the object event.
  pp.AddIntVariable("Counter", false, 10, true, 7);
  pp.AddStrVariable("Subject", "stored", false, true, 8);
  std::vector<std::string> events;
  // Mode 0 is a read, where value arrives with the stored content and the handler may replace it.
  // Mode 1 is a write, where value is what the script assigns.
  pp.IntObjParam = [&](const std::string& name, int index, std::uint8_t mode, int& err, std::int64_t& value) {
    events.push_back(name + "/" + std::to_string(index) + "/" + std::to_string(mode) + "/" + std::to_string(value));
    if (mode == 0) value += 100;  // what the script reads
    err = mode == 1 ? 5 : 0;      // ignored on writes
    if (mode == 1) value = -1;    // ignored too
  };
  pp.StrObjParam = [&](const std::string& name, int, std::uint8_t mode, int&, std::string& value) {
    events.push_back(name + "/" + std::to_string(mode) + "/" + value);
    if (mode == 0) value = "from host";
  };
  EXPECT_EQ(run("result := IntToStr(counter); counter := 3; subject := subject + '!'"), "110");
  // The events carry the name as the host added it, although the script writes it in lower case.
  // The read of Counter brings 10 and yields 110, and the write brings 3.
  EXPECT_EQ(events, (std::vector<std::string>{"Counter/7/0/10", "Counter/7/1/3", "Subject/0/stored",
                                              "Subject/1/from host!"}));
  // The stored value is what the script assigned, despite the -1 and the error code set by the
  // handler during the write.
  EXPECT_EQ(pp.FindVariable("counter")->IntegerValue, 3);
  EXPECT_EQ(pp.GetStrVariable("subject"), "from host!");

  // On a read an error code does count: it goes through ErrorProc and ends the run.
  pp.IntObjParam = [](const std::string&, int, std::uint8_t, int& err, std::int64_t&) { err = 9; };
  pp.ErrorProc = [](int code, std::string& message) { message = "code " + std::to_string(code); };
  EXPECT_EQ(run("result := IntToStr(counter)"), "!code 9");
}

TEST_F(HostTest, ReadOnlyHostVariablesAndNamesIgnoringCase) {
  pp.AddStrVariable("NotesAddress", "taro@example.jp", true);
  EXPECT_EQ(run("result := notesaddress"), "taro@example.jp");
  // Assignment finds the variable regardless of case, and the error repeats the script's spelling
  // rather than the host's.
  EXPECT_EQ(run("NOTESADDRESS := 'x'"), "!読取専用オブジェクトには代入できません[NOTESADDRESS]");
}

TEST_F(HostTest, ExecuteInsideARunIsRefusedAndTheRunGoesOn) {
  std::string inner;
  pp.ProcParam = [&](const std::string&, int, const classlib::TStrings&, int&) {
    // The refusal is caught inside the handler, so it does not reach the outer script, which goes
    // on to append 'b'.
    inner = errorOf([&] { pp.Execute(); });
  };
  EXPECT_EQ(run("result := 'a'; Log('x'); result := result + 'b'"), "ab");
  EXPECT_EQ(inner, "スクリプトの実行中は再実行できません");
  EXPECT_FALSE(pp.Running());
}

// The loop counter is deleted while its loop is using it, and the loop still finishes. The later
// assignment to result looks its name up afresh and fails, since that name is gone by then.
TEST_F(HostTest, VariablesDeletedDuringARunStayUsableUntilItEnds) {
  pp.AddIntVariable("Temp", false, 1);
  pp.ProcParam = [&](const std::string&, int, const classlib::TStrings&, int&) {
    pp.DeleteVariable("Temp");
    pp.DeleteVariable("result");
  };
  EXPECT_EQ(errorOf([&] { setSource(pp, "for temp := 1 to 3 do Log('x'); result := 'y'"); pp.Execute(); }),
            "文法エラーです[result]");
  EXPECT_FALSE(pp.FindVariable("temp"));
}

TEST_F(HostTest, TerminateStopsLoops) {
  // Terminate ends the run without raising: the loop stops after one pass, the statement after it
  // is not executed, and Execute returns normally.
  pp.ProcParam = [&](const std::string&, int, const classlib::TStrings&, int&) { pp.Terminate(); };
  EXPECT_EQ(run("while True do begin result := result + 'x'; Log('') end; result := 'never'"), "x");
}

// Checks that nesting depth, string length and step count are bounded, so that extreme scripts end
// in an error or a stop.
TEST(PoorPascalLimits, DeepNestingAndLongStringsRaiseInsteadOfCrashing) {
  TPoorPascal pp;
  pp.AddIntVariable("i", false, 0);
  pp.AddStrVariable("s", "ab", false);
  setSource(pp, "i := " + std::string(5000, '(') + "1" + std::string(5000, ')'));
  // Parentheses, unary signs and nested begin blocks share one depth limit and one message, as the
  // next two scripts confirm.
  EXPECT_EQ(errorOf([&] { pp.Execute(); }), "文または式の入れ子が深すぎます");
  setSource(pp, "i := " + std::string(5000, '-') + "1");
  EXPECT_EQ(errorOf([&] { pp.Execute(); }), "文または式の入れ子が深すぎます");
  std::string nested;
  for (int k = 0; k < 3000; ++k) nested += "begin ";
  setSource(pp, nested + "i := 1");
  EXPECT_EQ(errorOf([&] { pp.Execute(); }), "文または式の入れ子が深すぎます");

  // The string doubles from 2 characters, so it reaches 512 within the limit and the next result
  // of 1024 is refused.
  pp.Limits().MaxStringLength = 1000;
  setSource(pp, "while True do s := s + s");
  EXPECT_EQ(errorOf([&] { pp.Execute(); }), "文字列が長すぎます");
  // Reaching the step bound differs from the other limits: Execute returns normally and Terminated
  // tells the host that the run was cut short.
  pp.Limits().MaxSteps = 100;
  setSource(pp, "while True do i := i + 1");
  pp.Execute();
  EXPECT_EQ(pp.FindVariable("i")->IntegerValue, 49);  // a list and a statement per iteration
  EXPECT_TRUE(pp.Terminated());
  // The bound of 100 is still set. An empty loop body must count towards it too, or this would go
  // round two billion times.
  setSource(pp, "for i := 1 to 2000000000 do ;");
  pp.Execute();
  EXPECT_TRUE(pp.Terminated());
}

// Processes, boxes and sleeping, recorded instead of done.
class RecordingEnvironment : public TPPAEnvironment {
 public:
  void Sleep(std::uint32_t ms) override { slept.push_back(ms); }
  int MessageBox(const std::string& text, const std::string& caption, std::uint32_t flags) override {
    boxes.push_back(text + "|" + caption + "|" + std::to_string(flags));
    return 7;
  }
  std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& def) override {
    boxes.push_back(caption + "|" + prompt + "|" + def);
    // Giving back the default for "cancel" imitates a dismissed box, and "typed" imitates an
    // entered answer.
    return def == "cancel" ? def : "typed";
  }
  int ShellOpen(const std::string& path, const std::string& cmdLine) override {
    boxes.push_back("shell " + path + " " + cmdLine);
    return 42;
  }
  void ProcessMessages() override {
    ++processed;
    // Counts down and resumes the target on the call that reaches zero. From then on the counter
    // stays at zero, so later calls do not resume again.
    if (resumeAfter > 0 && --resumeAfter == 0 && target) target->Resume();
  }
  // While this is false, Pause does not wait, which lets scripts run without anyone to resume
  // them.
  bool Interactive() const override { return interactive; }

  std::vector<std::uint32_t> slept;
  std::vector<std::string> boxes;
  int processed = 0;
  int resumeAfter = 0;
  bool interactive = false;
  TPoorPascal* target = nullptr;
};

TEST(PoorPascalBuiltIns, BoxesSleepShellAndDefinesGoThroughTheEnvironment) {
  TPoorPascal pp;
  RecordingEnvironment env;
  pp.SetEnvironment(&env);
  pp.AddStrVariable("result", "", false);
  // Defines are matched without regard to case but with their spaces: 'debug' finds DEBUG, while
  // 'trace' does not find "Trace ".
  pp.Define().Add("DEBUG");
  pp.Define().Add("Trace ");
  // Sleep times and box flags are cut to their low 32 bits: 4294967296 + 25 becomes 25, and
  // $100000003 becomes 3.
  setSource(pp,
            "Sleep(4294967296 + 25); ProcessMessages;"
            "result := IntToStr(MessageBox('t', 'c', $100000003)) + InputBox('a', 'b', 'c') + InputBox('a', 'b', "
            "'cancel') + IntToStr(Shell('prog', '-x')) + IntToStr(IsDefine('debug')) + IntToStr(IsDefine('trace'))");
  pp.Execute();
  // Read as 7, typed, cancel, 42, then -1 for the define that was found and 0 for the one that was
  // not.
  EXPECT_EQ(pp.GetStrVariable("result"), "7typedcancel42-10");
  EXPECT_EQ(env.slept, (std::vector<std::uint32_t>{25}));
  EXPECT_EQ(env.boxes, (std::vector<std::string>{"t|c|3", "a|b|c", "a|b|cancel", "shell prog -x"}));
  // The script asks for messages once itself, so at least one more call comes from the run. The
  // exact number is left open.
  EXPECT_GE(env.processed, 2);
}

TEST(PoorPascalBuiltIns, PauseWaitsForResumeAndReturnsAtOnceWithoutAUserInterface) {
  TPoorPascal pp;
  RecordingEnvironment env;
  pp.SetEnvironment(&env);
  int pauses = 0;
  pp.PauseProc = [&] { ++pauses; };
  setSource(pp, "Pause; Pause");
  pp.Execute();
  // PauseProc is told of each Pause even though neither of them waits.
  EXPECT_EQ(pauses, 2);
  EXPECT_FALSE(pp.Paused());

  env.interactive = true;
  env.target = &pp;
  env.resumeAfter = 3;  // resumed from a message, as a button of the host would
  setSource(pp, "Pause");
  pp.Execute();
  // A countdown at zero proves that Pause kept handling messages while it waited, since nothing
  // else would have resumed it.
  EXPECT_EQ(env.resumeAfter, 0);

  // Ended from another thread by Terminate.
  std::thread stopper([&] {
    while (!pp.Paused()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Waiting for Paused first makes sure that Terminate meets a script that is really waiting.
    // The countdown is used up, so Resume cannot end this pause instead.
    pp.Terminate();
  });
  setSource(pp, "Pause; ProcessMessages");
  pp.Execute();
  // The thread uses pp by reference and must be finished before pp goes away. Destroying an
  // unjoined std::thread would also end the program.
  stopper.join();
  EXPECT_TRUE(pp.Terminated());
}

// UI services that answer as a person would and record what they were asked.
class RecordingUi : public ui::UiServices {
 public:
  int MessageBox(std::string_view text, std::string_view caption, std::uint32_t flags) override {
    asked.push_back(std::string(text) + "|" + std::string(caption) + "|" + std::to_string(flags));
    return ui::IDNO;
  }
  bool InputQuery(std::string_view caption, std::string_view, std::string& value) override {
    asked.push_back(std::string(caption) + "|" + value);
    // Returning false means cancelled and leaves value alone, so the script receives the default
    // it passed in.
    if (value == "cancel") return false;
    value = "typed";
    return true;
  }
  void ProcessMessages() override {
    // Counts messages just while the script is paused, so those handled earlier in the run do not
    // bring the resume forward.
    if (pauseToEnd && pauseToEnd->Paused() && ++pausedMessages == 3) pauseToEnd->Resume();
  }
  bool StartDetached(const std::string&, const std::vector<std::string>&) override { return false; }
  bool OpenDocument(const std::string& path) override {
    asked.push_back("open " + path);
    return true;
  }
  std::unique_ptr<ui::TrayIcon> CreateTrayIcon() override { return nullptr; }

  std::vector<std::string> asked;
  TPoorPascal* pauseToEnd = nullptr;
  int pausedMessages = 0;
};

TEST(PoorPascalBuiltIns, BoxesShellAndPauseGoThroughTheUiServices) {
  const std::string document = ::testing::TempDir() + "script_shell_document.txt";
  // The temporary stream closes at the end of this statement, so the document exists before the
  // script opens it.
  std::ofstream(document) << "x";
  TPoorPascal pp;
  RecordingUi ui;
  ui.pauseToEnd = &pp;
  pp.SetUiServices(ui);
  pp.AddStrVariable("result", "", false);
  // Passing the path as a read-only variable avoids having to quote it inside the script text.
  pp.AddStrVariable("document", document, true);
  setSource(pp,
            "result := IntToStr(MessageBox('t', 'c', 4)) + InputBox('a', 'b', 'c') + InputBox('a', 'b', 'cancel');"
            "result := result + IntToStr(Shell(document, '')) + IntToStr(Shell('/nonexistent/x', ''));"
            "Pause; result := result + '.'");
  pp.Execute();
  EXPECT_EQ(pp.GetStrVariable("result"), "7typedcancel332.");
  // The missing path does not appear here, so Shell answered for it without asking the services to
  // open anything.
  EXPECT_EQ(ui.asked, (std::vector<std::string>{"t|c|4", "a|c", "a|cancel", "open " + document}));
  EXPECT_EQ(ui.pausedMessages, 3);  // resumed from the third message while paused
  std::remove(document.c_str());

  // Headless services answer at once: the box's default button, and no pause.
  std::ostringstream err;
  ui::HeadlessUiServices headless(err);
  pp.SetUiServices(headless);
  // $104 is the Yes/No box of 4 plus $100, which makes the second button the default. The headless
  // answers are 7 and 6, and 7 * 10 + 6 gives 76 in one value.
  setSource(pp, "Pause; result := IntToStr(MessageBox('t', 'c', $104) * 10 + MessageBox('t', 'c', 4))");
  pp.Execute();
  EXPECT_EQ(pp.GetStrVariable("result"), "76");  // No (second button), then Yes
  // The headless services write to the stream they were given, so the box text can be found there.
  EXPECT_NE(err.str().find("t"), std::string::npos);
}

TEST(PoorPascalBuiltIns, ExecWaitsForTheExitStatusOrStartsDetached) {
  TPoorPascal pp;
  // Each variable starts with a value other than the expected one, so a result that was not
  // assigned would show.
  pp.AddIntVariable("waited", false, 0);
  pp.AddIntVariable("missing", false, 1);
  pp.AddIntVariable("missingDetached", false, 1);
  pp.AddIntVariable("detached", false, 0);
  // The double quotes keep "exit 7" together as one argument for the shell. A true last argument
  // waits and gives the exit status, while False returns at once with -1 for a started program. A
  // program that cannot be started gives 0 either way.
  setSource(pp,
            "waited := Exec('/bin/sh', '-c \"exit 7\"', True);"
            "missing := Exec('/nonexistent/program', '', -1);"
            "missingDetached := Exec('/nonexistent/program', '', False);"
            "detached := Exec('/bin/sleep', '0.2', False)");
  pp.Execute();
  EXPECT_EQ(pp.FindVariable("waited")->IntegerValue, 7);
  EXPECT_EQ(pp.FindVariable("missing")->IntegerValue, 0);
  EXPECT_EQ(pp.FindVariable("missingDetached")->IntegerValue, 0);
  EXPECT_EQ(pp.FindVariable("detached")->IntegerValue, -1);
}

}  // namespace
}  // namespace parvane::script

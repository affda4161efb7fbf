#pragma once
// Runs arbitrary bytes as a script, as the fuzz target and its regression test
// do: no processes, no sleeping, no boxes, a bounded number of steps. Only the
// interpreter's own errors may come out; anything else escapes to the caller.
#include <cstdint>
#include <string_view>

#include "platform/classlib/exception.h"
#include "script/poorpascal.h"

namespace parvane::script::fuzzing {

class InertEnvironment : public TPPAEnvironment {
 public:
  std::optional<std::uint32_t> RunAndWait(const os::ProcessCommand&) override { return 3; }
  bool StartDetached(const os::ProcessCommand&) override { return true; }
  void Sleep(std::uint32_t) override {}
  int ShellOpen(const std::string&, const std::string&) override { return 33; }
  int MessageBox(const std::string&, const std::string&, std::uint32_t) override { return 1; }
  std::string InputBox(const std::string&, const std::string&, const std::string& defaultText) override {
    return defaultText;
  }
  void ProcessMessages() override {}
};

inline void runScriptBytes(std::string_view bytes) {
  static InertEnvironment environment;
  TPoorPascal pp;
  pp.SetEnvironment(&environment);
  pp.Limits().MaxSteps = 10000;
  pp.Limits().MaxStringLength = 1 << 14;
  pp.AddStrVariable("NotesAddress", "taro@example.jp", true);
  pp.AddStrVariable("result", "", false);
  pp.AddIntVariable("Counter", false, 1, true, 3);
  pp.DeclarePrototype().Add("function StringReplace(S, Old, New: string; All: integer): string; Index 1;");
  pp.DeclarePrototype().Add("procedure Note(Code: integer); Index 2;");
  pp.StrFuncParam = [](const std::string&, int, const classlib::TStrings& args, int&, std::string& value) {
    value = static_cast<TPPAValueCell*>(args.Objects(0))->StringValue;
  };
  pp.ProcParam = [](const std::string&, int, const classlib::TStrings& args, int& err) {
    err = static_cast<int>(static_cast<TPPAValueCell*>(args.Objects(0))->IntegerValue & 3);
  };
  pp.ErrorProc = [](int code, std::string& message) { message = "host error " + std::to_string(code); };
  pp.IntObjParam = [](const std::string&, int, std::uint8_t, int&, std::int64_t& value) { value += 1; };
  pp.Source().SetText(bytes);
  try {
    pp.Execute();
  } catch (const classlib::Exception&) {
    // the interpreter's own errors (and the class library's arithmetic ones)
  }
  (void)pp.GetStrVariable("result");
}

}  // namespace parvane::script::fuzzing

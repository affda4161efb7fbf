/*
 * Runs a user script on one address in an interpreter that the caller supplies. Run declares the
 * two host routines, adds the variables, executes under a step bound and reads the variable result
 * back; calls to the host routines come in through StrFuncParam and are passed to answer. The
 * variables are removed after each run, so one interpreter can serve many addresses in turn.
 */
#include "script/addressscript.h"

#include <vector>

#include "mailtext/ansistringtypes.h"
#include "platform/classlib/exception.h"
#include "platform/text/cp932.h"
#include "widestr/text.h"
#include "widestr/unistrings.h"

namespace parvane::script {

void ExecuteBounded(TPoorPascal& interpreter, std::uint64_t maxSteps) {
  // The bound must be in place before Execute. With 0 a terminated run is not reported as an error
  // by the check below.
  interpreter.Limits().MaxSteps = maxSteps;
  interpreter.Execute();
  // The interpreter stops a run at its bound as if terminated; to the host
  // that is a failure, never a result.
  if (maxSteps != 0 && interpreter.Terminated())
    throw classlib::Exception(text::cp932(u"スクリプトの実行ステップ数が上限(") + std::to_string(maxSteps) +
                              text::cp932(u")に達したため中断しました"));
}

std::string ScriptStringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                                std::string_view flags) {
  // The comparison is exact, so "rfreplaceall" or an empty string replaces only the first
  // occurrence.
  const unsigned replaceFlags = flags == "rfReplaceAll" ? widestr::rfReplaceAll : 0u;
  return text::utf16ToCp932(
      mailtext::WideReplaceByAnsi(text::cp932ToUtf16(s), oldPattern, newPattern, replaceFlags, false));
}

AddressScriptHost::AddressScriptHost(TPoorPascal& interpreter, EMailLookup lookup)
    : interpreter_(interpreter), lookup_(std::move(lookup)) {}

namespace {

const std::string& argument(const classlib::TStrings& arguments, int i) {
  // The cast is unchecked: each argument must come with a TPPAValueCell as its object, and i must
  // be a valid index.
  return static_cast<const TPPAValueCell*>(arguments.Objects(i))->StringValue;
}

// Removes the variables a run added, also when the run failed half-way.
class RunVariables {
 public:
  explicit RunVariables(TPoorPascal& interpreter) : interpreter_(interpreter) {}
  ~RunVariables() {
    for (const std::string& name : added_) interpreter_.DeleteVariable(name);
  }
  void add(std::string name, std::string_view value, bool readOnly) {
    interpreter_.AddStrVariable(name, value, readOnly);
    // The name is noted only after the variable was added, so one that failed to be added is not
    // deleted later.
    added_.push_back(std::move(name));
  }

 private:
  TPoorPascal& interpreter_;
  std::vector<std::string> added_;
};

}  // namespace

void AddressScriptHost::answer(int index, const classlib::TStrings& arguments, std::string& result) {
  // The numbers are the Index values in the prototypes. For another index, or without a look-up,
  // result stays as it was passed in.
  switch (index) {
    case 1:
      result = ScriptStringReplace(argument(arguments, 0), argument(arguments, 1), argument(arguments, 2),
                                   argument(arguments, 3));
      break;
    case 2:
      if (lookup_) result = lookup_(argument(arguments, 0));
      break;
    default:
      break;
  }
}

std::string AddressScriptHost::Run(std::string_view address, std::uint64_t maxSteps) {
  classlib::TStringList& prototypes = interpreter_.DeclarePrototype();
  // Clearing first keeps a second run from declaring the same routines again.
  prototypes.Clear();
  prototypes.Add(kStringReplacePrototype);
  prototypes.Add(kGetEMailAddressPrototype);
  interpreter_.StrFuncParam = [this](const std::string&, int index, const classlib::TStrings& arguments, int& errCd,
                                     std::string& result) {
    errCd = 0;
    answer(index, arguments, result);
  };

  RunVariables variables(interpreter_);
  // The script passes these variables as Flags: rfReplaceAll holds the text that
  // ScriptStringReplace compares with, rfNone holds something else.
  variables.add("rfReplaceAll", "rfReplaceAll", false);
  variables.add("rfNone", "", false);
  variables.add("NotesAddress", address, true);
  // result starts as the address, so a script that never assigns it returns the address unchanged.
  variables.add("result", address, false);
  ExecuteBounded(interpreter_, maxSteps);
  // The returned string is made before variables is destroyed and deletes result.
  return interpreter_.GetStrVariable("result");
}

void ReadScriptFile(std::string_view path, classlib::TStrings& lines) {
  widestr::TUniStringList file;
  // The file is loaded before lines is cleared, so a failed load leaves lines untouched.
  file.LoadFromFile(text::cp932ToUtf16(path));
  lines.Clear();
  for (int i = 0; i < file.Count(); ++i) lines.Add(text::utf16ToCp932(file.Get(i)));
}

}  // namespace parvane::script

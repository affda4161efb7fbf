#pragma once
// The address-conversion script as its hosts run it: the forwarding program on
// every name that no address book converted, and the settings window in its
// conversion test. Both declare the same two routines and four variables, so
// the declaration lives here once.
//
// Texts are CP932 bytes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/classlib/stringlist.h"
#include "script/poorpascal.h"

namespace parvane::script {

// Steps a user script may take before it is stopped: far beyond any real
// conversion, and reached within seconds by a script that never ends.
inline constexpr std::uint64_t kUserScriptStepBound = 10'000'000;

// Runs the interpreter's Source with the step bound. A run stopped at the
// bound raises "スクリプトの実行ステップ数が上限(%u)に達したため中断しました",
// so an endless script ends like any failing one instead of hanging the run.
void ExecuteBounded(TPoorPascal& interpreter, std::uint64_t maxSteps = kUserScriptStepBound);

// The host routines' prototypes, in this order.
inline constexpr std::string_view kStringReplacePrototype =
    "function StringReplace(S: string; OldPattern: string; NewPattern: string; Flags: string): string; Index 1;";
inline constexpr std::string_view kGetEMailAddressPrototype =
    "function GetEMailAddress(OriginalAddress: string): string; Index 2;";

class AddressScriptHost {
 public:
  // The public-address-book look-up behind GetEMailAddress (CP932 in and out).
  using EMailLookup = std::function<std::string(const std::string& originalAddress)>;

  // The interpreter outlives the host; the host answers its StrFuncParam.
  AddressScriptHost(TPoorPascal& interpreter, EMailLookup lookup);

  // Runs the script on one address and returns its variable result. The
  // variables rfReplaceAll, rfNone, NotesAddress (read-only) and result exist
  // only during the run; exceptions of the run (the step bound included)
  // reach the caller.
  std::string Run(std::string_view address, std::uint64_t maxSteps = kUserScriptStepBound);

  TPoorPascal& Interpreter() { return interpreter_; }

 private:
  void answer(int index, const classlib::TStrings& arguments, std::string& result);

  TPoorPascal& interpreter_;
  EMailLookup lookup_;
};

// StringReplace as the script sees it: every occurrence when Flags is exactly
// "rfReplaceAll", else the first; case counts.
std::string ScriptStringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                                std::string_view flags);

// A user script file as the hosts read it: any character set the wide string
// lists detect, returned as CP932 lines. Raises what the file layer raises.
void ReadScriptFile(std::string_view path, classlib::TStrings& lines);

}  // namespace parvane::script

#pragma once
// TPoorPascal: the interpreter of the small Pascal-like language of the user
// scripts. A host gives it the script (Source), the prototypes of its own
// routines (DeclarePrototype) and variables, calls Execute, and answers the
// script's calls through the events below. Text is CP932 bytes throughout.
//
// The interpreter keeps no syntax tree: a run tokenizes the normalised script
// once and then executes pieces of that token stream, cut out statement by
// statement each time they run (see run.h).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/classlib/stringlist.h"
#include "platform/os/process.h"
#include "platform/ui/uiservices.h"

namespace parvane::script {

enum class TPPAValueType : std::uint8_t { pvInteger = 0, pvReal = 1, pvString = 2 };

// The cell from which a host reads one argument (the i-th object of Argument).
class TPPAValueCell : public classlib::TObject {
 public:
  TPPAValueType ValueType = TPPAValueType::pvInteger;
  std::int64_t IntegerValue = 0;
  double RealValue = 0.0;
  std::string StringValue;  // valid during the call only
};

struct TPPAVariable {
  std::string Name;  // as registered; handed to the object events
  bool HostOwned = false;
  bool ReadOnly = false;
  bool IsObject = false;
  TPPAValueType ValueType = TPPAValueType::pvInteger;
  std::int64_t IntegerValue = 0;
  double RealValue = 0.0;
  std::string StringValue;
  std::int32_t Index = 0;
};

struct TPPARoutine {
  std::string Name;  // upper-cased
  bool BuiltIn = false;
  bool IsFunction = false;
  std::int32_t Index = 0;
  TPPAValueType ResultType = TPPAValueType::pvInteger;
  // Line i: parameter i's upper-cased name; object i: its TPPAValueCell.
  classlib::TStringList Parameters;
  std::vector<std::unique_ptr<TPPAValueCell>> Cells;
};

using TProcParam = std::function<void(const std::string& ProcName, int Index, const classlib::TStrings& Argument,
                                      int& Err_CD)>;
using TIntFuncParam = std::function<void(const std::string& FuncName, int Index,
                                         const classlib::TStrings& Argument, int& Err_CD, std::int64_t& ResultValue)>;
using TRealFuncParam = std::function<void(const std::string& FuncName, int Index,
                                          const classlib::TStrings& Argument, int& Err_CD, double& ResultValue)>;
using TStrFuncParam = std::function<void(const std::string& FuncName, int Index,
                                         const classlib::TStrings& Argument, int& Err_CD, std::string& ResultValue)>;
using TErrorProc = std::function<void(int Error_CD, std::string& Err_Message)>;
// GS_Mode: 0 read, 1 write.
using TIntObjParam = std::function<void(const std::string& ObjName, int Index, std::uint8_t GS_Mode, int& Err_CD,
                                        std::int64_t& Value)>;
using TRealObjParam = std::function<void(const std::string& ObjName, int Index, std::uint8_t GS_Mode, int& Err_CD,
                                         double& Value)>;
using TStrObjParam = std::function<void(const std::string& ObjName, int Index, std::uint8_t GS_Mode, int& Err_CD,
                                        std::string& Value)>;
using TPauseProc = std::function<void()>;

// What the built-ins reach outside the interpreter: processes and sleeping,
// and through the program's UI services the boxes and message processing.
// Tests and fuzzing give their own.
class TPPAEnvironment {
 public:
  // Headless UI services: boxes are answered at once, a Pause returns at once.
  TPPAEnvironment();
  explicit TPPAEnvironment(ui::UiServices& ui);
  virtual ~TPPAEnvironment() = default;

  virtual std::optional<std::uint32_t> RunAndWait(const os::ProcessCommand& command);
  virtual bool StartDetached(const os::ProcessCommand& command);
  virtual void Sleep(std::uint32_t milliseconds);
  // Opens Path (CP932) as the desktop would: a program is started with
  // CmdLine's arguments, anything else goes to its opener. Above 32 on success.
  virtual int ShellOpen(const std::string& path, const std::string& cmdLine);
  // Texts are CP932. The IDxxx code of the button chosen.
  virtual int MessageBox(const std::string& text, const std::string& caption, std::uint32_t flags);
  // The edited text, or defaultText when cancelled.
  virtual std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultText);
  virtual void ProcessMessages();
  // False when nobody could ever answer a pause (headless UI services).
  virtual bool Interactive() const;

 private:
  ui::UiServices* ui_;
};

// Safety bounds that tests and fuzzing may lower.
struct TPPALimits {
  // Nesting of statements and parenthesised expressions; deeper raises.
  int MaxNesting = 200;
  // Longest string a script may build; longer raises.
  std::size_t MaxStringLength = std::size_t{1} << 28;
  // Steps (statements and statement lists run) before the run is
  // terminated as by Terminate (0: no bound).
  std::uint64_t MaxSteps = 0;
};

class ScriptRun;

class TPoorPascal {
 public:
  TPoorPascal();
  ~TPoorPascal();
  TPoorPascal(const TPoorPascal&) = delete;
  TPoorPascal& operator=(const TPoorPascal&) = delete;

  // Writing a list copies the given lines.
  classlib::TStringList& Define() { return define_; }
  classlib::TStringList& Source() { return source_; }
  classlib::TStringList& DeclarePrototype() { return declarePrototype_; }
  void SetDefine(const classlib::TStrings& lines) { define_.Assign(lines); }
  void SetSource(const classlib::TStrings& lines) { source_.Assign(lines); }
  void SetDeclarePrototype(const classlib::TStrings& lines) { declarePrototype_.Assign(lines); }

  TProcParam ProcParam;
  TIntFuncParam IntFuncParam;
  TRealFuncParam RealFuncParam;
  TStrFuncParam StrFuncParam;
  TErrorProc ErrorProc;
  TIntObjParam IntObjParam;
  TRealObjParam RealObjParam;
  TStrObjParam StrObjParam;
  TPauseProc PauseProc;

  void AddIntVariable(std::string_view name, bool readOnly, std::int64_t value, bool isObject = false,
                      std::int32_t index = 0);
  void AddStrVariable(std::string_view name, std::string_view value, bool readOnly, bool isObject = false,
                      std::int32_t index = 0);
  // The empty text when there is no such variable or it is not a String.
  std::string GetStrVariable(std::string_view name) const;
  // Nothing when there is none. Safe from inside an event of a running script.
  void DeleteVariable(std::string_view name);
  // Any variable, for hosts and tests that read a run's results.
  const TPPAVariable* FindVariable(std::string_view name) const;

  // Parses one prototype line ("procedure P(a: integer); Index 5;").
  void DeclareRoutine(std::string_view line, bool builtIn);
  const TPPARoutine* FindRoutine(std::string_view name) const;

  // Runs Source. Raises when a run of this component is already in progress.
  void Execute();
  bool Running() const { return running_; }

  // Stop a running script at its next check, and end a Pause. Either may be
  // called from an event or from another thread.
  void Terminate();
  bool Terminated() const { return terminated_; }
  void Resume();
  bool Paused() const { return paused_; }

  // Boxes, message processing and pauses through the program's UI services.
  void SetUiServices(ui::UiServices& ui);
  // Or everything the built-ins reach, as tests do; nullptr: headless.
  void SetEnvironment(TPPAEnvironment* environment);
  TPPAEnvironment& Environment() { return *environment_; }
  TPPALimits& Limits() { return limits_; }

 private:
  friend class ScriptRun;

  using RoutineTable = std::unordered_map<std::string, std::unique_ptr<TPPARoutine>>;
  using VariableTable = std::unordered_map<std::string, std::unique_ptr<TPPAVariable>>;

  TPPAVariable& addVariable(std::string_view name, TPPAValueType type, bool hostOwned, bool readOnly);
  void removeRunDeclarations();
  // Waits until Resume or Terminate; called by the built-in Pause.
  void pause();

  classlib::TStringList define_;
  classlib::TStringList source_;
  classlib::TStringList declarePrototype_;
  RoutineTable procedures_;
  RoutineTable functions_;
  VariableTable variables_;
  // Variables deleted during a run, freed when it ends (statements may still
  // refer to them).
  std::vector<std::unique_ptr<TPPAVariable>> retired_;
  // Changes whenever a name is added or removed; lets a run cache look-ups.
  std::uint64_t generation_ = 1;

  bool running_ = false;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> paused_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseWake_;

  std::unique_ptr<TPPAEnvironment> uiEnvironment_;
  TPPAEnvironment* environment_;
  TPPALimits limits_;
};

// The key under which a name is looked up: ASCII letters upper-cased, the
// bytes of double-byte characters kept.
std::string nameKey(std::string_view name);

}  // namespace parvane::script

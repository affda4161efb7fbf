/*
 * Keeps the tables of variables and routines that scripts use, parses routine prototypes, and
 * starts, pauses and ends runs. Both tables are keyed by nameKey, so names match without regard to
 * ASCII case, and each change to them here raises generation_. Execute drops what an earlier run
 * declared, declares the host's prototypes again and hands the normalised source to a ScriptRun.
 * Terminate and Resume set flags that pause watches. Dialogs, processes and sleeping go through an
 * environment object, which is headless unless the host sets another.
 */
#include "script/poorpascal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/classlib/exception.h"
#include "platform/text/cp932.h"
#include "platform/ui/headless.h"
#include "script/builtins.h"
#include "platform/classlib/numbers.h"
#include "script/run.h"

namespace parvane::script {

using classlib::Exception;

namespace {

// The cast matters: where char is signed, CP932 bytes from 128 up would be negative and count as
// blanks.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Every line tokenized by itself; each token but comments written with one
// blank after it; the line right-trimmed; empty lines dropped; CR LF after each.
std::string normaliseSource(const classlib::TStrings& source) {
  std::string out;
  for (int i = 0; i < source.Count(); ++i) {
    const std::string line = source.Get(i);
    TPPAParser parser(line);
    std::string normal;
    for (TPPATokenKind k = parser.Kind(); k != TPPATokenKind::ptEnd; k = parser.NextToken()) {
      if (k == TPPATokenKind::ptComment) continue;
      // The blank makes spacing uniform, so «x+1» and «x  + 1» both become «x + 1».
      normal += parser.TokenText();
      normal += ' ';
    }
    while (!normal.empty() && isBlank(normal.back())) normal.pop_back();
    if (normal.empty()) continue;
    out += normal;
    out += "\r\n";
  }
  return out;
}

// Expects upper case, which DeclareRoutine ensures by converting the whole line first.
std::optional<TPPAValueType> typeNamed(std::string_view upper) {
  if (upper == "INTEGER") return TPPAValueType::pvInteger;
  if (upper == "REAL") return TPPAValueType::pvReal;
  if (upper == "STRING") return TPPAValueType::pvString;
  return std::nullopt;
}

// The environment of a host that gave none: headless.
TPPAEnvironment& fallbackEnvironment() {
  // Built on first use and shared by every TPoorPascal that has no environment of its own.
  static TPPAEnvironment environment;
  return environment;
}

}  // namespace

std::string nameKey(std::string_view name) {
  std::string key(name);
  for (std::size_t i = 0; i < key.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(key[i]);
    // A lead byte at the very end has no trail byte to skip; it falls through and stays as it is,
    // being no letter.
    if (text::isCp932LeadByte(b) && i + 1 < key.size()) {
      ++i;  // a trail byte may look like a letter
    } else if (b >= 'a' && b <= 'z') {
      key[i] = static_cast<char>(b - 'a' + 'A');
    }
  }
  return key;
}

// ---- environment ----------------------------------------------------------

namespace {

ui::UiServices& headlessUi() {
  static ui::HeadlessUiServices services;
  return services;
}

// The platform's ShellExecute results: above 32 for success.
constexpr int kShellStarted = 33;
constexpr int kShellFileNotFound = 2;
constexpr int kShellNoAssociation = 31;

}  // namespace

TPPAEnvironment::TPPAEnvironment() : ui_(&headlessUi()) {}

TPPAEnvironment::TPPAEnvironment(ui::UiServices& ui) : ui_(&ui) {}

std::optional<std::uint32_t> TPPAEnvironment::RunAndWait(const os::ProcessCommand& command) {
  return os::runAndWait(command);
}

bool TPPAEnvironment::StartDetached(const os::ProcessCommand& command) {
  return os::startDetached(command).has_value();
}

void TPPAEnvironment::Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Answers with a result code in the manner of ShellExecute. Path and arguments arrive in CP932 and
// are converted to UTF-8 for the system. An existing folder or non-executable file goes to
// OpenDocument, where cmdLine plays no part.
int TPPAEnvironment::ShellOpen(const std::string& path, const std::string& cmdLine) {
  const std::string file = text::cp932ToUtf8(path);
  struct stat info {};
  const bool exists = ::stat(file.c_str(), &info) == 0;
  // An existing executable file is started; a name without a folder that is
  // no file here is looked for as a program in PATH; other files are opened.
  const bool program =
      exists ? S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0 : file.find('/') == std::string::npos;
  if (program) {
    const os::ProcessCommand command{file, os::splitCommandLine(text::cp932ToUtf8(cmdLine))};
    return StartDetached(command) ? kShellStarted : kShellFileNotFound;
  }
  // Only a path with a folder gets here without existing, as a bare name was already tried as a
  // program above.
  if (!exists) return kShellFileNotFound;
  return ui_->OpenDocument(file) ? kShellStarted : kShellNoAssociation;
}

int TPPAEnvironment::MessageBox(const std::string& text, const std::string& caption, std::uint32_t flags) {
  return ui_->MessageBox(text, caption, flags);
}

std::string TPPAEnvironment::InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& defaultText) {
  return ui_->InputBox(caption, prompt, defaultText);
}

void TPPAEnvironment::ProcessMessages() { ui_->ProcessMessages(); }

// Any user interface other than the headless one counts as interactive; pause relies on this to
// decide whether waiting makes sense.
bool TPPAEnvironment::Interactive() const { return dynamic_cast<const ui::HeadlessUiServices*>(ui_) == nullptr; }

// ---- component ------------------------------------------------------------

TPoorPascal::TPoorPascal() : environment_(&fallbackEnvironment()) {
  // True is -1, the value comparisons yield, so «not True» is 0. The three constants are marked as
  // host-owned, which keeps them when a new run clears the script's declarations.
  addVariable("True", TPPAValueType::pvInteger, true, true).IntegerValue = -1;
  addVariable("False", TPPAValueType::pvInteger, true, true);
  addVariable("Nil", TPPAValueType::pvString, true, true);
  for (const std::string_view prototype : builtInPrototypes()) DeclareRoutine(prototype, true);
}

TPoorPascal::~TPoorPascal() = default;

void TPoorPascal::SetUiServices(ui::UiServices& ui) {
  // The assignment destroys the previous environment, which environment_ may still point to, so
  // the pointer must be set again right after it.
  uiEnvironment_ = std::make_unique<TPPAEnvironment>(ui);
  environment_ = uiEnvironment_.get();
}

void TPoorPascal::SetEnvironment(TPPAEnvironment* environment) {
  // The caller keeps ownership of the environment passed in, which must outlive its use here. Null
  // goes back to the shared headless one.
  uiEnvironment_.reset();
  environment_ = environment ? environment : &fallbackEnvironment();
}

TPPAVariable& TPoorPascal::addVariable(std::string_view name, TPPAValueType type, bool hostOwned, bool readOnly) {
  // A duplicate leaves the existing entry untouched. Variables are held by pointer, so a reference
  // to one stays valid while others are added or removed.
  auto [it, added] = variables_.try_emplace(nameKey(name));
  if (!added) throw Exception(errors::duplicateVariable(name));
  it->second = std::make_unique<TPPAVariable>();
  TPPAVariable& v = *it->second;
  v.Name = std::string(name);
  v.ValueType = type;
  v.HostOwned = hostOwned;
  v.ReadOnly = readOnly;
  ++generation_;
  return v;
}

void TPoorPascal::AddIntVariable(std::string_view name, bool readOnly, std::int64_t value, bool isObject,
                                 std::int32_t index) {
  TPPAVariable& v = addVariable(name, TPPAValueType::pvInteger, true, readOnly);
  v.IntegerValue = value;
  v.RealValue = static_cast<double>(value);
  v.IsObject = isObject;
  v.Index = index;
}

void TPoorPascal::AddStrVariable(std::string_view name, std::string_view value, bool readOnly, bool isObject,
                                 std::int32_t index) {
  TPPAVariable& v = addVariable(name, TPPAValueType::pvString, true, readOnly);
  // The text is cut at the first NUL, as script strings hold none; without one, find returns npos
  // and the whole text is kept.
  v.StringValue = std::string(value.substr(0, value.find('\0')));
  v.IsObject = isObject;
  v.Index = index;
}

const TPPAVariable* TPoorPascal::FindVariable(std::string_view name) const {
  const auto it = variables_.find(nameKey(name));
  return it == variables_.end() ? nullptr : it->second.get();
}

// An unknown name or a variable of another type gives an empty string. The stored text is returned
// without asking the host's event, even for an object.
std::string TPoorPascal::GetStrVariable(std::string_view name) const {
  const TPPAVariable* v = FindVariable(name);
  return v && v->ValueType == TPPAValueType::pvString ? v->StringValue : std::string();
}

void TPoorPascal::DeleteVariable(std::string_view name) {
  const auto it = variables_.find(nameKey(name));
  if (it == variables_.end()) return;
  // During a run the interpreter may still hold a pointer to the variable, so the object is set
  // aside and destroyed only when the run ends.
  if (running_) retired_.push_back(std::move(it->second));
  variables_.erase(it);
  ++generation_;
}

// The order of the two tables does not matter, since DeclareRoutine refuses a name that is in
// either.
const TPPARoutine* TPoorPascal::FindRoutine(std::string_view name) const {
  const std::string key = nameKey(name);
  if (const auto it = procedures_.find(key); it != procedures_.end()) return it->second.get();
  if (const auto it = functions_.find(key); it != functions_.end()) return it->second.get();
  return nullptr;
}

void TPoorPascal::DeclareRoutine(std::string_view line, bool builtIn) {
  // The whole line is converted, so the routine's Name is also its table key, and the host
  // receives routine and parameter names in upper case.
  std::string s = nameKey(trimmed(line));
  bool isFunction = false;
  if (s.starts_with("PROCEDURE ")) {
    s.erase(0, 10);
  } else if (s.starts_with("FUNCTION ")) {
    s.erase(0, 9);
    isFunction = true;
  } else {
    throw Exception(errors::declaration());
  }
  // The final ";" is required and removed here, so a ";" the parser meets later stands inside the
  // line.
  if (s.empty() || s.back() != ';') throw Exception(errors::declaration());
  s.pop_back();
  s = std::string(trimmed(s));

  TPPAParser p(s);
  if (p.Kind() != TPPATokenKind::ptIdentifier) throw Exception(errors::declaration());
  auto routine = std::make_unique<TPPARoutine>();
  routine->Name = std::string(p.TokenText());
  routine->BuiltIn = builtIn;
  routine->IsFunction = isFunction;
  if (procedures_.contains(routine->Name) || functions_.contains(routine->Name)) {
    throw Exception(errors::duplicateRoutine(routine->Name));
  }
  p.NextToken();

  if (p.TokenText() == "(") {
    // Without this test a missing ")" would surface further on as a syntax error instead of a
    // declaration error.
    if (s.find(')') == std::string::npos) throw Exception(errors::declaration());
    p.NextToken();
    while (true) {
      std::vector<std::string> group;
      while (true) {
        if (p.Kind() != TPPATokenKind::ptIdentifier) throw Exception(errors::syntax(p.TokenText()));
        const std::string name(p.TokenText());
        // Names of the current group are not in Parameters yet, so both places are searched: «A,
        // A: INTEGER» is caught by the group, «A: INTEGER; A: REAL» by Parameters.
        if (routine->Parameters.IndexOf(name) >= 0 || std::find(group.begin(), group.end(), name) != group.end()) {
          throw Exception(errors::duplicateParameter(name));
        }
        group.push_back(name);
        p.NextToken();
        if (p.TokenText() != ",") break;
        p.NextToken();
      }
      if (p.TokenText() != ":") throw Exception(errors::syntax(p.TokenText()));
      p.NextToken();
      const std::optional<TPPAValueType> type = typeNamed(p.TokenText());
      if (!type) throw Exception(errors::syntax(p.TokenText()));
      p.NextToken();
      // The type follows its names, so cells can be made only once the group is complete: «A, B:
      // REAL» gives two Real cells.
      for (const std::string& name : group) {
        if (routine->Cells.size() >= 255) throw Exception(errors::declaration());
        auto cell = std::make_unique<TPPAValueCell>();
        cell->ValueType = *type;
        // Parameters holds a plain pointer while Cells owns the cell. Moving the owner does not
        // move the cell, so the pointer stays valid.
        routine->Parameters.AddObject(name, cell.get());
        routine->Cells.push_back(std::move(cell));
      }
      if (p.TokenText() == ";") {
        p.NextToken();
        continue;
      }
      if (p.TokenText() != ")") throw Exception(errors::syntax(p.TokenText()));
      p.NextToken();
      break;
    }
  }

  if (isFunction) {
    if (p.TokenText() != ":") throw Exception(errors::declaration());
    p.NextToken();
    const std::optional<TPPAValueType> type = typeNamed(p.TokenText());
    if (!type) throw Exception(errors::declaration());
    routine->ResultType = *type;
    p.NextToken();
  }

  if (p.TokenText() == ";") {
    p.NextToken();
    if (p.TokenIs("INDEX")) {
      int index = 0;
      routine->Index = classlib::TryStrToInt(p.TokenText(), index) ? index : 0;
    }
  }

  RoutineTable& table = isFunction ? functions_ : procedures_;
  // Copied first, because the routine is moved away in the same call that needs its name. Entering
  // the table comes last, so a faulty line leaves the tables unchanged.
  const std::string key = routine->Name;
  table.emplace(key, std::move(routine));
  ++generation_;
}

// Keeps the host's variables and the built-in routines. Execute calls it before declaring the
// prototypes, which would otherwise count as duplicates from the second run on.
void TPoorPascal::removeRunDeclarations() {
  std::erase_if(variables_, [](const auto& entry) { return !entry.second->HostOwned; });
  std::erase_if(procedures_, [](const auto& entry) { return !entry.second->BuiltIn; });
  std::erase_if(functions_, [](const auto& entry) { return !entry.second->BuiltIn; });
  ++generation_;
}

void TPoorPascal::Execute() {
  // A host event or a message handled during a pause could call this again. The test comes before
  // RunEnd exists, so a refused call does not end the run in progress.
  if (running_) throw Exception(errors::alreadyRunning());
  running_ = true;
  // Its destructor also runs when a declaration or the script throws. As it is created before the
  // ScriptRun, it is destroyed after it, so retired variables outlive the interpreter that may
  // point to them.
  struct RunEnd {
    TPoorPascal& pp;
    ~RunEnd() {
      pp.running_ = false;
      pp.retired_.clear();
    }
  } runEnd{*this};

  terminated_ = false;
  paused_ = false;
  removeRunDeclarations();
  // An invalid prototype throws here, before any statement of the script has run.
  for (int i = 0; i < declarePrototype_.Count(); ++i) {
    const std::string line = declarePrototype_.Get(i);
    if (!trimmed(line).empty()) DeclareRoutine(line, false);
  }
  ScriptRun run(*this, normaliseSource(source_));
  run.run();
}

void TPoorPascal::Terminate() {
  {
    // Setting the flag under the mutex keeps pause from testing it, missing the notification and
    // then waiting. The lock is released before notifying, so the woken thread can take it at
    // once.
    std::lock_guard lock(pauseMutex_);
    terminated_ = true;
  }
  pauseWake_.notify_all();
}

void TPoorPascal::Resume() {
  {
    std::lock_guard lock(pauseMutex_);
    paused_ = false;
  }
  pauseWake_.notify_all();
}

void TPoorPascal::pause() {
  // Set before PauseProc is called, so a handler that calls Resume right away ends the pause
  // before any waiting.
  paused_ = true;
  if (PauseProc) PauseProc();
  if (!environment_->Interactive()) {
    // Nobody could resume it: a script never stalls a run without a user interface.
    paused_ = false;
    return;
  }
  std::unique_lock lock(pauseMutex_);
  while (paused_ && !terminated_) {
    // Handlers run by ProcessMessages may call Resume or Terminate, which take the same mutex;
    // holding it here would block them forever.
    lock.unlock();
    environment_->ProcessMessages();
    lock.lock();
    // Woken at once by Resume or Terminate from another thread; between
    // messages of this thread it looks again every few milliseconds.
    pauseWake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return !paused_ || terminated_; });
  }
  // A pause ended by Terminate still has the flag set, so it is cleared here for both ways out.
  paused_ = false;
}

}  // namespace parvane::script

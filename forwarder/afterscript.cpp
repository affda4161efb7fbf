/*
 * Runs a user's script against one open Notes document and answers the routines the script calls
 * on it. LoadScriptFile fills the interpreter's Source beforehand; RunAfterScript then declares
 * the prototypes, hooks StrFuncParam and executes, and the script's calls come back through
 * answer, which picks the action by index. The current document and the names of changed items are
 * shared by these actions and last for a single run, so answer works only while RunAfterScript is
 * executing.
 */
#include "forwarder/afterscript.h"

#include <exception>
#include <memory>

#include "forwarder/exceptiontext.h"
#include "mailtext/qelcommon.h"
#include "notes/database.h"
#include "notes/item.h"
#include "notes/note.h"
#include "platform/classlib/exception.h"
#include "platform/os/paths.h"
#include "platform/text/cp932.h"
#include "script/addressscript.h"

namespace parvane::forwarder {

// The Index in each line is the number answer switches on, so a routine added or renumbered here
// needs the matching case there.
const char* const kAfterScriptPrototypes[6] = {
    "function GetItem(ItemName: string): string; Index 1;",
    "function SetItem(ItemName: string; Value: string): string; Index 2;",
    "function DeleteDoc: string; Index 3;",
    "function CopyDoc(Server: string; Filename: string): string; Index 4;",
    "function MoveDoc(Server: string; Filename: string): string; Index 5;",
    "function PutLog(Msg1: string; msg2: string): string; Index 6;",
};

namespace {

constexpr const char* kOk = "OK";

// Relies on the interpreter keeping each argument as a TPPAValueCell in its Objects slot. i counts
// from 0, so SetItem's Value is argument 1.
const std::string& argument(const classlib::TStrings& arguments, int i) {
  return static_cast<const script::TPPAValueCell*>(arguments.Objects(i))->StringValue;
}

}  // namespace

AfterScriptHost::AfterScriptHost(script::TPoorPascal& interpreter, RunLog& log) : interpreter_(interpreter), log_(log) {}

void AfterScriptHost::LoadScriptFile(std::string_view fileName) {
  const std::string path = mailtext::QelCommonInstance().ExpandAppPath(fileName);
  // An empty Source makes RunAfterScript return at once, so a missing file turns the
  // after-processing off.
  if (path.empty() || !os::fileExists(os::resolveAnsiPath(path))) {
    interpreter_.Source().Clear();
    return;
  }
  // Read into a local list first: when reading fails, the Source keeps what it held.
  classlib::TStringList lines;
  try {
    script::ReadScriptFile(path, lines);
  } catch (const std::exception&) {
    throw classlib::Exception(text::cp932(u"PPA後処理ルーチンファイル(") + path +
                              text::cp932(u")の読み込みに失敗しました"));
  }
  interpreter_.SetSource(lines);
}

void AfterScriptHost::RunAfterScript(notes::TNotesDocument& document) {
  if (interpreter_.Source().Count() == 0) return;
  classlib::TStringList& prototypes = interpreter_.DeclarePrototype();
  prototypes.Clear();
  for (const char* line : kAfterScriptPrototypes) prototypes.Add(line);
  interpreter_.StrFuncParam = [this](const std::string&, int index, const classlib::TStrings& arguments, int& errCd,
                                     std::string& result) {
    // The error code stays 0 even when a copy or delete fails; the script learns of that from a
    // result other than "OK".
    errCd = 0;
    result = answer(index, arguments);
  };
  // The destructor also runs when the script throws, so the next document does not inherit this
  // one's changed names.
  struct CurrentDocument {
    AfterScriptHost& host;
    ~CurrentDocument() {
      host.document_ = nullptr;
      host.changedItems_.clear();
    }
  } current{*this};
  document_ = &document;
  script::ExecuteBounded(interpreter_, stepBound_);
}

std::string AfterScriptHost::answer(int index, const classlib::TStrings& arguments) {
  switch (index) {
    case 1:  // GetItem: its exceptions reach the script's run
      return text::utf16ToCp932(document_->GetItem(argument(arguments, 0)).GetText());
    case 2: {  // SetItem
      const std::string& name = argument(arguments, 0);
      notes::TNotesItem& item = document_->GetItem(name);
      item.SetText(text::cp932ToUtf16(argument(arguments, 1)));
      // Noted only after SetText succeeded, so copyTo carries over no item whose change failed.
      changedItems_.insert(name);
      // Read back from the item, so the script gets the text as stored, not its own argument.
      return text::utf16ToCp932(document_->GetItem(name).GetText());
    }
    case 3:
      return deleteDocument();
    case 4:
      return copyTo(argument(arguments, 0), argument(arguments, 1));
    case 5: {
      // The note goes only once its copy exists: a failed copy must not lose it.
      std::string copied = copyTo(argument(arguments, 0), argument(arguments, 1));
      if (copied != kOk) return copied;
      return deleteDocument();
    }
    case 6:
      log_.Log(argument(arguments, 0), argument(arguments, 1));
      return kOk;
    default:
      return {};
  }
}

std::string AfterScriptHost::deleteDocument() {
  try {
    document_->Database()->DeleteNote(document_->NoteID());
    return kOk;
  } catch (const std::exception& e) {
    return ExceptionText(e);  // the text a failed DeleteDoc, CopyDoc or MoveDoc hands to the script
  }
}

std::string AfterScriptHost::copyTo(const std::string& server, const std::string& file) {
  try {
    notes::TNotesDatabase target;
    target.Open(server, file);
    std::unique_ptr<notes::TNotesDocument> copy = document_->CopyToDatabase(target);
    // The copy is made from the stored note; what SetItem changed in this
    // run exists only in the open document, so it is carried over.
    if (!changedItems_.empty()) {
      for (const std::string& name : changedItems_) copy->CopyItemFrom(*document_, name);
      copy->Update();
    }
    // The copied note is released before its database closes. On an exception, the declaration
    // order gives the same sequence.
    copy.reset();
    target.Close();
    return kOk;
  } catch (const std::exception& e) {
    return ExceptionText(e);  // the text a failed DeleteDoc, CopyDoc or MoveDoc hands to the script
  }
}

}  // namespace parvane::forwarder

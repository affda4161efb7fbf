#pragma once
// The after-processing script: run once per forwarded document, it may read
// and change the document's items, delete, copy or move the document, and
// write to the trace log. Its routines act on the document being forwarded.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "forwarder/runlog.h"
#include "platform/classlib/stringlist.h"
#include "script/addressscript.h"
#include "script/poorpascal.h"

namespace parvane::notes {
class TNotesDocument;
}

namespace parvane::forwarder {

// The routines the script may call, in their index order (1 to 6).
extern const char* const kAfterScriptPrototypes[6];

class AfterScriptHost {
 public:
  // The interpreter and the log outlive the host; the host answers the
  // interpreter's StrFuncParam.
  AfterScriptHost(script::TPoorPascal& interpreter, RunLog& log);

  // Start-up: the after-processing script file (the settings' file name
  // against the program folder) becomes the Source; a missing file clears it.
  // An unreadable one raises "PPA後処理ルーチンファイル(%s)の読み込みに失敗しました".
  void LoadScriptFile(std::string_view fileName);

  // RunAfterScript: runs the script for `document`; nothing when the Source
  // is empty. Exceptions of the run (the step bound included) reach the caller.
  void RunAfterScript(notes::TNotesDocument& document);

  // The steps a run may take (tests lower it).
  void SetStepBound(std::uint64_t steps) { stepBound_ = steps; }

 private:
  std::string answer(int index, const classlib::TStrings& arguments);
  std::string copyTo(const std::string& server, const std::string& file);
  std::string deleteDocument();

  script::TPoorPascal& interpreter_;
  RunLog& log_;
  notes::TNotesDocument* document_ = nullptr;
  // Items SetItem changed in this run: the stored note lacks them, so a copy
  // gets them written over.
  std::set<std::string> changedItems_;
  std::uint64_t stepBound_ = script::kUserScriptStepBound;
};

}  // namespace parvane::forwarder

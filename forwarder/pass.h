#pragma once
// The forwarding pass: one walk over the user's unread table. Each readable,
// not yet forwarded document becomes one mail, written through the outputs,
// and is then committed in a fixed order: the mail ends and is stored for
// good, the return receipt goes out, the document is remembered (journal),
// marked read, and the after-processing script runs. Whatever ends the pass
// early, nothing after the failing document is marked or remembered.
#include <exception>
#include <set>
#include <string>

#include "forwarder/forwardedids.h"
#include "forwarder/runparts.h"
#include "notes/database.h"

namespace parvane::forwarder {

struct PassEnvironment {
  RunContext* run = nullptr;
  notes::TNotesDatabase* mailDb = nullptr;
  RunParts* parts = nullptr;
  PassOutputs* outputs = nullptr;
  AbendReporter* reporter = nullptr;
  RunScripts* scripts = nullptr;
  ForwardedIds* forwardedIds = nullptr;  // nullptr: remembering is off
};

struct PassResult {
  int documents = 0;           // in the unread table
  int forwarded = 0;           // mails committed
  int failedDocuments = 0;     // mails abandoned while their text was built
  bool endedByError = false;   // the pass stopped at a failure
};

class ForwardingPass {
 public:
  explicit ForwardingPass(PassEnvironment environment);
  // Runs the pass; every failure is handled (logged and reported) inside.
  PassResult Run();

 private:
  void SetUp();
  void ForwardAll();
  void ForwardDocument(int index);
  void ReportDocumentFailure(NOTEID id, std::exception_ptr error);
  void ReportPassFailure(std::exception_ptr error);
  void MarkAllRead();
  void Log(std::string_view detail);

  PassEnvironment env_;
  std::unique_ptr<DocumentMailText> mailText_;
  std::unique_ptr<notes::TNotesDocumentCollection> unread_;
  std::set<NOTEID> leftUnread_;  // not readable, or its mail failed
  PassResult result_;
};

// The message of a caught exception (CP932 for the system's own).
std::string ExceptionMessage(std::exception_ptr error);

}  // namespace parvane::forwarder

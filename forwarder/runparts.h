#pragma once
// The rooms a forwarding run calls, each behind a small interface: the
// outputs (storage and SMTP), the mail text, the abnormal-end report and the
// two script hosts. main wires the real ones; a test runs a whole run
// in-process with fakes, a fixed clock and a recording UI.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forwarder/mailsink.h"
#include "forwarder/mailtext.h"
#include "forwarder/personnotice.h"
#include "forwarder/runlog.h"
#include "forwarder/stepcode.h"
#include "memtable/memtable.h"
#include "settings/inigt.h"
#include "settings/settingkeys.h"

namespace parvane::notes {
class TNotesDatabase;
class TNotesDocument;
}  // namespace parvane::notes

namespace parvane::forwarder {

// The outputs as the pass drives them around each mail.
class PassOutputs : public MailOutput {
 public:
  virtual bool StorageOn() const = 0;
  virtual bool SmtpOn() const = 0;
  // Finishes what an interrupted run left in the storage folder.
  virtual void RecoverLeftovers() = 0;
  // After EndMail: the mail is stored for good (raises on any failed step).
  virtual void CommitMail() = 0;
  // After the last document, or when the pass ends early: the pass file, cut
  // to its last committed mail, gets its stored name.
  virtual void FinishPass() = 0;
};

// The mail text of each document (header lines, body, title-only notice).
class DocumentMailText {
 public:
  virtual ~DocumentMailText() = default;
  virtual std::vector<std::string> BuildHeaderLines(const MailOfDocument& mail) = 0;
  // The body and its closing EndOfData.
  virtual void WriteBody(const MailOfDocument& mail, MailOutput& output) = 0;
  virtual void SendTitleOnlyNotice(const MailOfDocument& mail, MailOutput& output) = 0;
  virtual std::string MboxFromLine(const MailOfDocument& mail) = 0;
};

class AbendReporter {
 public:
  virtual ~AbendReporter() = default;
  // Reports an abnormal end, or, when the same step was reported today,
  // only sets the step to "9999". Raises when no output got the report.
  virtual void SendAbendMail(std::string_view subject, std::string_view message) = 0;
};

class RunScripts {
 public:
  virtual ~RunScripts() = default;
  // Start-up: the after-processing script file of the settings becomes the
  // script (a missing file: none). An unreadable file raises.
  virtual void LoadAfterScript() = 0;
  // Pass set-up: the address-book server and the address-conversion script
  // file (a missing file keeps the sample script). An unreadable file raises.
  virtual void PrepareAddressConversion(const std::string& addressServer) = 0;
  // Runs the after-processing script on the document (nothing when empty).
  virtual void RunAfterScript(notes::TNotesDocument& document) = 0;
};

// The modes the command line (without the program) selects: exactly one
// argument whose extension is not ".ini" (any case) is a mail file to send
// into Notes; a non-empty second argument asks to show a document.
bool IsSendMode(const std::vector<std::string>& arguments);
bool IsOpenDocumentMode(const std::vector<std::string>& arguments);

// What the run owns and lends to its rooms; it outlives all of them.
struct RunContext {
  std::string programFolder;            // Linux path
  std::string programPath;              // for the start entry of the log
  std::vector<std::string> arguments;   // the command line after the program
  settings::TIniGT store;               // PARVANE.ini
  settings::ParvaneSettings settings;
  RunLog* log = nullptr;
  NoticeWriter notice;                  // failures told to the person (stderr)
  StepCode step;
  memtable::TjexMemTable adrsNames;     // JEX_ADRSNAME (.da1)
  memtable::TjexMemTable adrs;          // MT_ADRS (.da2)
  memtable::TjexMemTable rcvdIds;       // MT_RCVD_ID (.da3)

  void Tell(std::string_view line) const {
    if (notice) notice(line);
  }
  bool SendMode() const { return IsSendMode(arguments); }
  bool OpenDocumentMode() const { return IsOpenDocumentMode(arguments); }
};

class RunParts {
 public:
  virtual ~RunParts() = default;
  // Raises a configuration error for values that cannot go into commands.
  virtual std::unique_ptr<PassOutputs> MakeOutputs(RunContext& run) = 0;
  virtual std::unique_ptr<AbendReporter> MakeAbendReporter(RunContext& run, PassOutputs& outputs) = 0;
  virtual std::unique_ptr<RunScripts> MakeScripts(RunContext& run) = 0;
  // At the pass set-up, with the mail database open.
  virtual std::unique_ptr<DocumentMailText> MakeMailText(RunContext& run, notes::TNotesDatabase& mailDb,
                                                         RunScripts& scripts) = 0;
  // The send mode: the mail file into Notes, at the pass set-up ("0410").
  virtual void SendMailFileIntoNotes(RunContext& run, notes::TNotesDatabase& mailDb,
                                     const std::string& mailFile) = 0;
};

}  // namespace parvane::forwarder

#include "forwarder/realparts.h"

#include "forwarder/abendreport.h"
#include "forwarder/addresses.h"
#include "forwarder/afterscript.h"
#include "forwarder/mailtext.h"
#include "forwarder/output.h"
#include "forwarder/richhtml.h"
#include "forwarder/sendmode.h"
#include "platform/classlib/exception.h"
#include "platform/text/cp932.h"
#include "platform/ui/headless.h"
#include "script/poorpascal.h"

namespace parvane::forwarder {

namespace {

class RealScripts : public RunScripts {
 public:
  explicit RealScripts(RunContext& run)
      : run_(run),
        addresses_(run.settings, *run.log, run.adrs, run.adrsNames, run.settings.AddrServer, addressInterpreter_),
        after_(afterInterpreter_, *run.log) {}

  void LoadAfterScript() override { after_.LoadScriptFile(run_.settings.PpaAfter); }
  void PrepareAddressConversion(const std::string& addressServer) override {
    addresses_.SetAddressServer(addressServer);
    addresses_.LoadScriptFile();
  }
  void RunAfterScript(notes::TNotesDocument& document) override { after_.RunAfterScript(document); }
  AddressConverter& Addresses() { return addresses_; }

 private:
  RunContext& run_;
  script::TPoorPascal addressInterpreter_;
  script::TPoorPascal afterInterpreter_;
  AddressConverter addresses_;
  AfterScriptHost after_;
};

class RealMailText : public DocumentMailText {
 public:
  RealMailText(RunContext& run, notes::TNotesDatabase& mailDb, AddressConverter& addresses)
      : text_(MailTextEnvironment{&run.settings, run.log, &run.step, &addresses, &mailDb, &renderer_,
                                  run.programFolder}) {}
  std::vector<std::string> BuildHeaderLines(const MailOfDocument& mail) override {
    return text_.BuildHeaderLines(mail);
  }
  void WriteBody(const MailOfDocument& mail, MailOutput& output) override { text_.WriteBody(mail, output); }
  void SendTitleOnlyNotice(const MailOfDocument& mail, MailOutput& output) override {
    text_.SendTitleOnlyNotice(mail, output);
  }
  std::string MboxFromLine(const MailOfDocument& mail) override { return text_.MboxFromLine(mail); }

 private:
  RichHtmlRenderer renderer_;
  MailText text_;
};

class OutputsAdapter : public PassOutputs {
 public:
  explicit OutputsAdapter(RunContext& run) : output_(run.settings, *run.log) {}
  ForwardingOutput& Output() { return output_; }

  bool StorageOn() const override { return output_.StorageOn(); }
  bool SmtpOn() const override { return output_.SmtpOn(); }
  void RecoverLeftovers() override { output_.RecoverLeftovers(); }
  void BeginMail(const std::vector<std::string>& recipients, bool stored) override {
    output_.BeginMail(recipients, stored);
  }
  void PutMailLine(std::string_view text) override { output_.PutMailLine(text); }
  void PutBase64Lines(std::string_view lines) override { output_.PutBase64Lines(lines); }
  void PutStorageLine(std::string_view line) override { output_.PutStorageLine(line); }
  void EndOfData() override { output_.EndOfData(); }
  void EndMail() override { output_.EndMail(); }
  void AbandonMail() override { output_.AbandonMail(); }
  void CommitMail() override { output_.CommitMail(); }
  void FinishPass() override { output_.FinishPass(); }

 private:
  ForwardingOutput output_;
};

class Reporter : public AbendReporter {
 public:
  Reporter(RunContext& run, ForwardingOutput& output)
      : report_(run.settings, run.store, run.step, output, run.arguments) {}
  void SendAbendMail(std::string_view subject, std::string_view message) override {
    report_.SendAbendMail(subject, message);
  }

 private:
  AbendReport report_;
};

class RealRunParts : public RunParts {
 public:
  std::unique_ptr<PassOutputs> MakeOutputs(RunContext& run) override {
    return std::make_unique<OutputsAdapter>(run);
  }
  std::unique_ptr<AbendReporter> MakeAbendReporter(RunContext& run, PassOutputs& outputs) override {
    return std::make_unique<Reporter>(run, static_cast<OutputsAdapter&>(outputs).Output());
  }
  std::unique_ptr<RunScripts> MakeScripts(RunContext& run) override { return std::make_unique<RealScripts>(run); }
  std::unique_ptr<DocumentMailText> MakeMailText(RunContext& run, notes::TNotesDatabase& mailDb,
                                                 RunScripts& scripts) override {
    return std::make_unique<RealMailText>(run, mailDb, static_cast<RealScripts&>(scripts).Addresses());
  }
  void SendMailFileIntoNotes(RunContext& run, notes::TNotesDatabase& mailDb, const std::string& mailFile) override {
    // Only a part without a name would ask for one, and such a part is never
    // saved; a run from cron must not wait for an answer anyway.
    ui::HeadlessUiServices ui;
    SendMode mode(SendModeEnvironment{&run.settings, run.log, &run.adrs, &mailDb, &ui, run.programFolder});
    mode.L_SendMail(mailFile);
  }
};

}  // namespace

std::unique_ptr<RunParts> MakeRealRunParts() { return std::make_unique<RealRunParts>(); }

}  // namespace parvane::forwarder

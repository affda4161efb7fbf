#include "forwarder/pass.h"

#include <exception>

#include "forwarder/exceptiontext.h"
#include "forwarder/workfolder.h"
#include "notes/note.h"
#include "platform/classlib/datetime.h"
#include "platform/text/cp932.h"

namespace parvane::forwarder {

namespace {

const std::string kAbendSubject = text::cp932(u"Parvane 処理異常終了");

// Output calls made while the mail text writes: a failure of the output
// (transport, storage) is told apart from a failure of the mail text itself.
class WatchedOutput : public MailOutput {
 public:
  explicit WatchedOutput(MailOutput& inner) : inner_(inner) {}
  bool Failed() const { return failed_; }

  void BeginMail(const std::vector<std::string>& recipients, bool stored) override {
    Watch([&] { inner_.BeginMail(recipients, stored); });
  }
  void PutMailLine(std::string_view text) override { Watch([&] { inner_.PutMailLine(text); }); }
  void PutBase64Lines(std::string_view lines) override { Watch([&] { inner_.PutBase64Lines(lines); }); }
  void PutStorageLine(std::string_view line) override { Watch([&] { inner_.PutStorageLine(line); }); }
  void EndOfData() override { Watch([&] { inner_.EndOfData(); }); }
  void EndMail() override { Watch([&] { inner_.EndMail(); }); }
  void AbandonMail() override { inner_.AbandonMail(); }

 private:
  template <typename Call>
  void Watch(Call call) {
    try {
      call();
    } catch (...) {
      failed_ = true;
      throw;
    }
  }
  MailOutput& inner_;
  bool failed_ = false;
};

// Whether a step code belongs to building a mail's text (title-only notice,
// header lines, body): a failure there abandons only that document's mail.
bool IsMailTextStep(std::string_view step) {
  if (step.size() < 4) return false;
  const std::string_view code = step.substr(0, 4);
  return (code >= "0440" && code <= "0457") || (code >= "0460" && code <= "0480");
}

}  // namespace

std::string ExceptionMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return ExceptionText(e);
  } catch (...) {
    return "unknown exception";
  }
}


ForwardingPass::ForwardingPass(PassEnvironment environment) : env_(environment) {}

void ForwardingPass::Log(std::string_view detail) { env_.run->log->Log("Notes", detail); }

PassResult ForwardingPass::Run() {
  try {
    SetUp();
    ForwardAll();
  } catch (const EOutputError& e) {
    // A mail that cannot be put into the storage folder fails at "0490",
    // whichever write found the folder unusable, so that its daily report is
    // not taken for a refusal of the SMTP server.
    if (e.Trouble() == OutputTrouble::StorageFolder) env_.run->step.Set("0490");
    ReportPassFailure(std::current_exception());
  } catch (...) {
    ReportPassFailure(std::current_exception());
  }
  return result_;
}

void ForwardingPass::SetUp() {
  RunContext& run = *env_.run;
  run.step.Set("0410");
  if (run.settings.AddrServer.empty()) run.settings.AddrServer = env_.mailDb->Server();
  env_.scripts->PrepareAddressConversion(run.settings.AddrServer);
  if (run.SendMode()) env_.parts->SendMailFileIntoNotes(run, *env_.mailDb, run.arguments[0]);
  mailText_ = env_.parts->MakeMailText(run, *env_.mailDb, *env_.scripts);

  run.step.Set("0420");
  Log(text::cp932(u"Mail未読文書検索"));
  unread_ = env_.mailDb->UnreadDocuments();
  result_.documents = unread_->Count();
  Log(text::cp932(u"Mail未読文書件数=") + std::to_string(result_.documents));
}

void ForwardingPass::ForwardAll() {
  for (int i = 0; i < unread_->Count(); ++i) {
    ForwardDocument(i);
    env_.run->step.Set("04E0");
  }
  env_.outputs->FinishPass();
  MarkAllRead();
}

void ForwardingPass::ForwardDocument(int index) {
  RunContext& run = *env_.run;
  const settings::ParvaneSettings& s = run.settings;
  run.step.Set("0420");
  std::unique_ptr<notes::TNotesDocument> document = unread_->GetDocument(index);
  const NOTEID id = document->NoteID();
  const std::string idText = std::to_string(id);
  Log(text::cp932(u"Mail文書ID=") + idText);
  if (id == 0) {
    Log("(Skip)");
    return;
  }
  if (document->NotReadable()) {
    // Sealed for another ID: nothing to forward, and it stays unread so the
    // person it is meant for still sees it.
    Log(text::cp932(u"読めない文書のためスキップ, ") + document->NotReadableText());
    leftUnread_.insert(id);
    return;
  }
  document->UnicodeItems = true;
  Log("Form, Subject=" + idText + ", " + text::cp932(document->GetMailItem(MAIL_FORM_ITEM_NUM)) + ", " +
      text::cp932(document->GetMailItem(MAIL_SUBJECT_ITEM_NUM)));
  if (env_.forwardedIds && env_.forwardedIds->Contains(idText)) {
    Log(text::cp932(u"取得済みのためスキップ"));
    return;
  }

  run.step.Set("0430");
  WorkFolder work(run.programFolder);
  MailOfDocument mail;
  mail.document = document.get();
  mail.workFolder = work.Path();
  mail.mimeBody = RepairQuotedPrintable(document->RawMimeBody());

  WatchedOutput output(*env_.outputs);
  try {
    if (!s.RcptTo2.empty()) mailText_->SendTitleOnlyNotice(mail, output);
    const std::vector<std::string> headerLines = mailText_->BuildHeaderLines(mail);
    run.step.Set("0458");
    output.BeginMail(s.RcptTo, true);
    if (env_.outputs->StorageOn() && s.Format == 1) output.PutStorageLine(mailText_->MboxFromLine(mail));
    run.step.Set("0459");
    output.PutHeaderLines(headerLines);
    output.PutMailLine("");
    mailText_->WriteBody(mail, output);
  } catch (...) {
    if (output.Failed() || !IsMailTextStep(run.step.Get())) throw;
    // The mail text of this one document failed (an attachment that cannot
    // be read included): drop its mail, leave the document for a later run
    // and go on with the next one.
    env_.outputs->AbandonMail();
    leftUnread_.insert(id);
    ++result_.failedDocuments;
    ReportDocumentFailure(id, std::current_exception());
    return;
  }

  run.step.Set("0490");
  env_.outputs->EndMail();
  if (env_.outputs->StorageOn()) env_.run->log->Log("File", text::cp932(u"保管先に移動"));
  env_.outputs->CommitMail();
  ++result_.forwarded;

  run.step.Set("04A0");
  if (s.RcptReport) {
    // Sends only for a delivered document that asks for a receipt.
    try {
      env_.mailDb->SendReturnReceipt(*document);
    } catch (const std::exception& e) {
      // The mail is out; a receipt that cannot be sent must not hold back the
      // documents after this one.
      run.log->Log(text::cp932(u"エラー"), "STEP=04A0, NoteID=" + idText + ", " + ExceptionText(e));
    }
  }
  run.step.Set("04B0");
  if (env_.forwardedIds) {
    env_.forwardedIds->Remember(idText, classlib::FormatDateTime("yyyymmdd", classlib::Date()));
  }
  run.step.Set("04C0");
  if (s.MarkAllRead) document->SetRead(true);
  run.step.Set("04D0");
  env_.scripts->RunAfterScript(*document);
}

void ForwardingPass::ReportDocumentFailure(NOTEID id, std::exception_ptr error) {
  RunContext& run = *env_.run;
  // The note ID tells the reader of the log and of the report which
  // document is still waiting.
  const std::string described = "NoteID=" + std::to_string(id) + ", " + ExceptionMessage(error);
  run.log->ForceLog(text::cp932(u"エラー"), "STEP=" + run.step.Get() + ", " + described);
  run.Tell(DocumentLeftLine(id, run.step.Get(), DescribeFailure(error, run.settings)));
  try {
    env_.reporter->SendAbendMail(kAbendSubject, described);
  } catch (...) {
    run.log->ForceLog(text::cp932(u"エラー"), described);
  }
}

void ForwardingPass::ReportPassFailure(std::exception_ptr error) {
  RunContext& run = *env_.run;
  result_.endedByError = true;
  const std::string message = ExceptionMessage(error);
  run.log->ForceLog(text::cp932(u"エラー"), "STEP=" + run.step.Get() + ", " + message);
  run.Tell(RunStoppedLine(run.step.Get(), DescribeFailure(error, run.settings)));
  // A connection left in DATA is closed without "." and the pass file is cut
  // back to its last complete mail and stored before the report goes out.
  env_.outputs->AbandonMail();
  try {
    env_.outputs->FinishPass();
  } catch (const std::exception& e) {
    run.log->Log(text::cp932(u"エラー"), ExceptionText(e));
  }
  try {
    env_.reporter->SendAbendMail(kAbendSubject, message);
  } catch (...) {
    run.log->ForceLog(text::cp932(u"エラー"), message);
  }
}

void ForwardingPass::MarkAllRead() {
  RunContext& run = *env_.run;
  run.step.Set("04F0");
  if (!run.settings.MarkAllRead) return;
  Log(text::cp932(u"Mail未読文書を既読に設定"));
  if (leftUnread_.empty()) {
    unread_->SetRead(true);
    return;
  }
  notes::TNotesDocumentCollection marked(env_.mailDb);
  for (int i = 0; i < unread_->Count(); ++i) {
    const NOTEID id = unread_->GetNoteID(i);
    if (!leftUnread_.count(id)) marked.AddNoteID(id);
  }
  env_.mailDb->SetNotesRead(marked, true);
}

}  // namespace parvane::forwarder

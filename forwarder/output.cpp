/*
 * Sends each mail to up to two outputs, a storage folder and an SMTP connection, either of which
 * may be absent. A mail runs through BeginMail, the Put calls, EndOfData, EndMail and CommitMail,
 * and FinishPass closes the storage pass afterwards. The storing flag, set by BeginMail, decides
 * whether the steps in between reach the folder. DeliverToEach runs the whole sequence itself,
 * treating the two outputs independently so that one can succeed where the other fails.
 */
#include "forwarder/output.h"

#include <exception>

#include "forwarder/encoders.h"
#include "forwarder/exceptiontext.h"
#include "forwarder/smtpoutput.h"
#include "forwarder/storage.h"
#include "platform/os/paths.h"
#include "platform/text/cp932.h"

namespace parvane::forwarder {

namespace {

constexpr std::string_view kFileEvent = "File";

// A step of the storage folder; its failure reaches the run as the folder's
// trouble, with the message unchanged.
template <typename Step>
void Storing(Step step) {
  // Only class library exceptions are turned into EOutputError; others pass through with their own
  // type.
  try {
    step();
  } catch (const classlib::Exception& e) {
    throw EOutputError(OutputTrouble::StorageFolder, e.message());
  }
}

}  // namespace

// A null storage, pop or smtp means that output or login is off, and the methods test these
// pointers, not the settings. The settings and log are held by reference and must outlive the
// object.
struct ForwardingOutput::Impl {
  const settings::ParvaneSettings& settings;
  RunLog& log;
  std::unique_ptr<MailStorage> storage;
  std::unique_ptr<PopBeforeSmtp> pop;
  std::unique_ptr<SmtpOutput> smtp;
  bool storing = false;  // the open mail goes into the storage folder
  // Stays empty; gives LastStoredFile something to return a reference to when there is no storage.
  std::string noFile;

  Impl(const settings::ParvaneSettings& s, RunLog& l) : settings(s), log(l) {}

  void PutStorageText(std::string_view text) {
    // Split the way the SMTP data writer splits, so the file and the wire agree.
    for (std::string_view line : SplitTextLines(text)) storage->PutMailLine(line);
  }
};

ForwardingOutput::ForwardingOutput(const settings::ParvaneSettings& settings, RunLog& log)
    : ForwardingOutput(settings, log, net::NetTimeouts::FromEnvironment()) {}

ForwardingOutput::ForwardingOutput(const settings::ParvaneSettings& settings, RunLog& log,
                                   net::NetTimeouts timeouts)
    : impl_(std::make_unique<Impl>(settings, log)) {
  if (StorageOn()) {
    if (settings.Extension.find_first_of("/\\") != std::string::npos) {
      throw EConfigurationError(text::cp932(u"保存時拡張子(") + settings.Extension +
                                text::cp932(u")にフォルダの区切りは使えません"));
    }
    impl_->storage = std::make_unique<MailStorage>(os::resolveAnsiPath(settings.MailBoxPath),
                                                   static_cast<StorageFormat>(settings.Format),
                                                   settings.Extension, settings.CustomSep);
  }
  if (SmtpOn()) {
    // Addresses are checked here, so a bad one raises at construction, before a mail has been
    // opened on either output.
    CheckEnvelopeAddress("MAILFROM", settings.MailFrom);
    for (const std::string& recipient : settings.RcptTo) CheckEnvelopeAddress("RCPTTOS", recipient);
    SmtpAccount account{settings.SmtpHost, PortSetting(settings.SmtpPort, 25, u"SMTPポート番号"), settings.MailFrom,
                        settings.Auth, settings.AuthUser, settings.AuthPass};
    // The POP3 login exists only beside an SMTP output; without it, pop stays null and mails begin
    // without a login.
    if (settings.Pop3) {
      Pop3Account pop{settings.Pop3Host, PortSetting(settings.Pop3Port, 110, u"POP3ポート番号"), settings.Pop3User,
                      settings.Pop3Pass};
      impl_->pop = std::make_unique<PopBeforeSmtp>(std::move(pop), log, timeouts);
    }
    impl_->smtp = std::make_unique<SmtpOutput>(std::move(account), log, timeouts);
  }
}

// A mail still open at destruction is dropped, not completed.
ForwardingOutput::~ForwardingOutput() { AbandonMail(); }

bool ForwardingOutput::StorageOn() const {
  return impl_->settings.MailBox && !impl_->settings.MailBoxPath.empty();
}

bool ForwardingOutput::SmtpOn() const { return impl_->settings.Smtp && !impl_->settings.SmtpHost.empty(); }

void ForwardingOutput::RecoverLeftovers() {
  if (!impl_->storage) return;
  for (const std::string& stored : impl_->storage->RecoverLeftovers()) {
    impl_->log.Log(kFileEvent, text::cp932(u"前回の保管用ファイルを保管先に移動=") + text::utf8ToCp932(stored));
  }
}

// Drops a mail left open before starting the new one. With stored false the mail skips the folder
// but still goes out by SMTP.
void ForwardingOutput::BeginMail(const std::vector<std::string>& recipients, bool stored) {
  AbandonMail();
  impl_->storing = impl_->storage && stored;
  try {
    if (impl_->storing) {
      impl_->log.Log(kFileEvent, text::cp932(u"保管用ファイルOpen"));
      Storing([&] { impl_->storage->BeginMail(); });
    }
    if (impl_->smtp) {
      // The login has to precede the SMTP mail, since a POP-before-SMTP server accepts mail only
      // after it.
      if (impl_->pop) impl_->pop->LogInOnce();
      impl_->smtp->BeginMail(recipients);
    }
  } catch (...) {
    // When the login or SMTP fails, the storage file opened above must be dropped too; the
    // original exception then goes on to the caller.
    AbandonMail();
    throw;
  }
}

void ForwardingOutput::PutMailLine(std::string_view text) {
  if (impl_->storing) Storing([&] { impl_->PutStorageText(text); });
  if (impl_->smtp) impl_->smtp->PutText(text);
}

void ForwardingOutput::PutBase64Lines(std::string_view lines) {
  if (impl_->storing) Storing([&] { impl_->storage->PutBase64Lines(lines); });
  if (impl_->smtp) impl_->smtp->PutText(lines);
}

// For lines that belong in the stored file only; SMTP never sees them.
void ForwardingOutput::PutStorageLine(std::string_view line) {
  if (impl_->storing) Storing([&] { impl_->storage->PutRawLine(line); });
}

void ForwardingOutput::EndOfData() {
  if (impl_->storing) Storing([&] { impl_->storage->EndOfData(); });
  if (impl_->smtp) impl_->smtp->EndOfData();
}

// The stored mail still awaits CommitMail after this, so when SMTP fails here the caller can still
// abandon it.
void ForwardingOutput::EndMail() {
  // The file first: a mail that cannot be stored is not completed on the wire either.
  if (impl_->storing) Storing([&] { impl_->storage->EndMail(); });
  if (impl_->smtp) impl_->smtp->EndMail();
}

// Also called with no mail open, by BeginMail, DeliverToEach and the destructor. Storage is told
// whatever the storing flag says.
void ForwardingOutput::AbandonMail() {
  if (impl_->smtp) impl_->smtp->AbandonMail();
  if (impl_->storage) impl_->storage->AbandonMail();
}

void ForwardingOutput::CommitMail() {
  if (!impl_->storing || !impl_->storage->MailOpen()) return;
  if (impl_->storage->Format() == StorageFormat::Eml) impl_->log.Log(kFileEvent, text::cp932(u"保管先に移動"));
  Storing([&] { impl_->storage->CommitMail(); });
  // Cleared only once the commit succeeded; from then on, Put calls and a second CommitMail leave
  // the folder alone until the next BeginMail.
  impl_->storing = false;
}

void ForwardingOutput::FinishPass() {
  if (!impl_->storage || !impl_->storage->PassOpen()) return;
  impl_->log.Log(kFileEvent, text::cp932(u"保管先に移動"));
  Storing([&] { impl_->storage->FinishPass(); });
}

const std::string& ForwardingOutput::LastStoredFile() const {
  return impl_->storage ? impl_->storage->LastStoredFile() : impl_->noFile;
}

// One successful output is enough. If storage fails and SMTP accepts the mail, the failure is
// logged and the call returns normally; if both fail, both are logged and the earliest failure is
// raised.
void ForwardingOutput::DeliverToEach(const std::vector<std::string>& recipients, std::string_view storageFirstLine,
                                     const std::vector<std::string>& lines) {
  AbandonMail();
  std::exception_ptr firstFailure;
  bool delivered = false;
  auto failed = [&](std::exception_ptr failure) {
    if (!firstFailure) firstFailure = failure;
    try {
      // Rethrown only to learn its type, so that each kind of exception has its message read in
      // the right way for the log.
      std::rethrow_exception(failure);
    } catch (const classlib::Exception& e) {
      impl_->log.Log(text::cp932(u"エラー"), e.message());
    } catch (const std::exception& e) {
      impl_->log.Log(text::cp932(u"エラー"), ExceptionText(e));
    }
  };

  if (impl_->storage) {
    MailStorage& storage = *impl_->storage;
    try {
      // Closes a pass that is still open, so this mail gets a pass of its own. A failure here is
      // logged but does not stop the delivery below.
      FinishPass();
    } catch (...) {
      failed(std::current_exception());  // the next run finishes that pass file
    }
    try {
      impl_->log.Log(kFileEvent, text::cp932(u"保管用ファイルOpen"));
      // Calls the storage directly instead of through Storing, so failures keep their own type and
      // the storing flag is not involved.
      storage.BeginMail();
      // Only an mbox file takes the first line; SMTP gets just the lines.
      if (storage.Format() == StorageFormat::Mbox) storage.PutRawLine(storageFirstLine);
      for (const std::string& text : lines) impl_->PutStorageText(text);
      storage.EndOfData();
      storage.EndMail();
      impl_->log.Log(kFileEvent, text::cp932(u"保管先に移動"));
      storage.CommitMail();
      storage.FinishPass();
      // Set only after the pass is finished too; a failure in any earlier step leaves storage
      // counted as not delivered.
      delivered = true;
    } catch (...) {
      storage.AbandonMail();
      failed(std::current_exception());
    }
  }
  if (impl_->smtp) {
    SmtpOutput& smtp = *impl_->smtp;
    try {
      if (impl_->pop) impl_->pop->LogInOnce();
      smtp.BeginMail(recipients);
      for (const std::string& text : lines) smtp.PutText(text);
      smtp.EndOfData();
      smtp.EndMail();
      delivered = true;
    } catch (...) {
      smtp.AbandonMail();
      failed(std::current_exception());
    }
  }
  if (delivered) return;
  if (firstFailure) std::rethrow_exception(firstFailure);
  // Reached only when neither output exists, because a configured one has either delivered or
  // recorded a failure.
  throw classlib::Exception(u"メールの出力先が設定されていません");
}

}  // namespace parvane::forwarder

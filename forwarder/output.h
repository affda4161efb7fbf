#pragma once
// The outputs of the forwarding engine behind the MailOutput seam: the storage
// files (eml, mbox, custom separator) and the SMTP transaction of each mail
// (POP before SMTP once a run, AUTH LOGIN, the engine's own RSET / MAIL FROM /
// RCPT TO / DATA dialogue). One object serves a whole run.
//
// Storage is crash-safe: a mail is written into a "PV~" temporary file in the
// storage folder; an eml mail is committed by fsync and a link to a fresh
// "m$~" name with the configured extension (never over an existing file); an
// mbox or custom pass file is fsynced after each complete mail and its length
// recorded, cut back to that length on abandon or at the next run, and stored
// under its "m$~" name when the pass ends.
//
// A run: RecoverLeftovers once under the run lock; for each mail BeginMail,
// PutStorageLine (mbox "From " line), PutMailLine..., EndOfData, EndMail and,
// once the mail counts as forwarded, CommitMail; on any failure AbandonMail;
// after the last document (or an exception) FinishPass.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forwarder/mailsink.h"
#include "forwarder/runlog.h"
#include "platform/classlib/exception.h"
#include "platform/net/timeouts.h"
#include "settings/settingkeys.h"

namespace parvane::forwarder {

// A setting that cannot be put into a command or a file name: a port outside
// 1-65535, an extension holding a path separator.
using classlib::Exception;
PARVANE_DECLARE_EXCEPTION(EConfigurationError, Exception);

class ForwardingOutput : public MailOutput {
 public:
  // `settings` outlives the object. Checks what goes into commands and file
  // names (ports, extension) and raises EConfigurationError for bad values.
  // Network waits come from NetTimeouts::FromEnvironment().
  ForwardingOutput(const settings::ParvaneSettings& settings, RunLog& log);
  ForwardingOutput(const settings::ParvaneSettings& settings, RunLog& log, net::NetTimeouts timeouts);
  ~ForwardingOutput() override;

  bool StorageOn() const;  // MAILBOX on and a storage folder set
  bool SmtpOn() const;     // SMTP on and a host set

  // Before the first mail of a run (under the run lock): finishes the
  // leftovers of an interrupted run (pass files cut to their last complete
  // mail and stored; stray temporaries removed).
  void RecoverLeftovers();

  // MailOutput
  void BeginMail(const std::vector<std::string>& recipients, bool stored) override;
  void PutMailLine(std::string_view text) override;
  void PutBase64Lines(std::string_view lines) override;
  void PutStorageLine(std::string_view line) override;
  void EndOfData() override;
  void EndMail() override;
  void AbandonMail() override;

  // After EndMail of a forwarded mail: eml is moved to its stored name, an
  // mbox or custom pass file is made durable up to this mail. Raises on any
  // failed step; nothing is then marked or remembered.
  void CommitMail();
  // After the pass's last document (or when it ends by an exception): the
  // mbox or custom pass file, cut to its last committed mail, gets its stored
  // name. Nothing happens for eml or when no mail was stored.
  void FinishPass();

  // The stored name of the last committed eml mail (for the log and tests).
  const std::string& LastStoredFile() const;

  // One complete mail handed to each output on its own (the abnormal-end
  // report): it is stored even when SMTP fails, and sent even when storing
  // fails. `storageFirstLine` precedes the text in an mbox file. A pass file
  // still open is finished first, so the mail gets a stored file of its own.
  // A failing output is logged; raises the first failure only when no output
  // took the mail (or none is on).
  void DeliverToEach(const std::vector<std::string>& recipients, std::string_view storageFirstLine,
                     const std::vector<std::string>& lines);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace parvane::forwarder

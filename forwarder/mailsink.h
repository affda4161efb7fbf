#pragma once
// The seam between the mail text and the outputs. The mail text produces lines
// of bytes (CP932 or 7-bit ASCII) and never knows which outputs are on; the
// output alone splits texts into lines, stuffs dots on the SMTP wire (storage
// gets the unstuffed text) and ends every line with CR LF.
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/exception.h"

namespace parvane::forwarder {

// What a person has to look at when an output fails: the run tells them so.
enum class OutputTrouble {
  StorageFolder,  // the storage folder is missing, not a folder, not writable, full
  Pop3Server,     // the POP3 server does not resolve, refuses or breaks the dialogue
  Pop3LogIn,      // the POP3 server refused the user or the password
  SmtpServer,     // the SMTP server does not resolve, refuses, times out or hangs up
  SmtpLogIn,      // the SMTP server refused AUTH LOGIN
  SmtpRefused,    // the SMTP server refused the sender, a recipient or the mail
};

// A failure of an output, with its original message (CP932) kept whole so
// the log and the report read as before.
class EOutputError : public classlib::Exception {
 public:
  EOutputError(OutputTrouble trouble, std::string message) : Exception(std::move(message)), trouble_(trouble) {}
  OutputTrouble Trouble() const { return trouble_; }

 private:
  OutputTrouble trouble_;
};

class MailSink {
 public:
  virtual ~MailSink() = default;
  // Writes text to every open output. The text may hold several lines,
  // separated by CR LF, CR or LF; no line end is needed after the last. An
  // empty text writes one empty line.
  virtual void PutMailLine(std::string_view text) = 0;
  // Writes lines of the Base64 alphabet joined by CR LF, as PutMailLine
  // would. Such lines never need escaping or dot-stuffing, so an output may
  // take the run in bulk; it still ends each line as it ends all its lines
  // and reports a failure as it reports any other write's.
  virtual void PutBase64Lines(std::string_view lines) { PutMailLine(lines); }
  // Ends the text of the mail: "." alone on the SMTP connection, the
  // format's closing in storage (mbox: an empty line; custom: the separator).
  virtual void EndOfData() = 0;
};

// The outputs as the mail text and the pass drive them: one mail at a time.
class MailOutput : public MailSink {
 public:
  // Opens the outputs of one mail: the storage file when `stored` and storage
  // is on; the SMTP transaction (POP3 log-in first when on, once a run) when
  // SMTP is on, with RCPT TO for each non-empty trimmed recipient line.
  // Raises on a connection failure or an unexpected reply.
  virtual void BeginMail(const std::vector<std::string>& recipients, bool stored) = 0;
  // A line for the storage file only (the mbox "From " line), never escaped.
  virtual void PutStorageLine(std::string_view line) = 0;
  void PutHeaderLines(const std::vector<std::string>& lines) {
    for (const auto& line : lines) PutMailLine(line);
  }
  // After EndOfData: reads the reply to ".", QUIT and disconnect; closes the
  // storage file. A failing QUIT after "." got 250 is logged, not raised.
  virtual void EndMail() = 0;
  // Drops the mail being written: SMTP closed without "."; storage cut back to
  // the last complete mail. Never raises.
  virtual void AbandonMail() = 0;
};

}  // namespace parvane::forwarder

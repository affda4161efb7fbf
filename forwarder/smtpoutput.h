#pragma once
// The SMTP side of the outputs: one connection a mail, opened by the network
// layer's client (greeting, EHLO/HELO, AUTH LOGIN) and then the engine's own
// dialogue: RSET, MAIL FROM, RCPT TO for each recipient line, DATA; the mail
// text; "." and QUIT. Each command's whole reply is read and its first line
// logged as "(result)="; a reply with another code than expected ends the
// transaction with QUIT and raises "SMTPシーケンスエラー(<first line>)".
//
// Also the POP3 log-in that opens "POP before SMTP", once a run. The POP3
// dialogue and the client's own SMTP steps are logged as traced: ">> " + a
// line sent, "<< " + a line received, credentials masked.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forwarder/runlog.h"
#include "platform/net/smtpclient.h"
#include "platform/net/timeouts.h"

namespace parvane::forwarder {

struct SmtpAccount {
  std::string host;
  int port = 25;
  std::string mailFrom;   // already in angle brackets
  bool auth = false;
  std::string authUser;
  std::string authPassword;
};

struct Pop3Account {
  std::string host;
  int port = 110;
  std::string user;
  std::string password;
};

// A port as the settings give it: text that is not a number takes `fallback`
// (the protocol's port); a number outside 1-65535 raises EConfigurationError
// naming `what`.
int PortSetting(std::string_view text, int fallback, std::u16string_view what);

// An address of the envelope (MAIL FROM, RCPT TO) as the settings give it.
// The bytes go onto the wire as they stand, so a value that is no CP932 text
// (a lead byte swallows the "@" after it) raises EConfigurationError naming
// the settings key `key`.
void CheckEnvelopeAddress(std::string_view key, std::string_view value);

class PopBeforeSmtp {
 public:
  PopBeforeSmtp(Pop3Account account, RunLog& log, net::NetTimeouts timeouts);
  // Logs in and out once; after the first success it does nothing. Raises the
  // network layer's error when the log-in fails (and tries again next time).
  void LogInOnce();
  bool LoggedIn() const { return done_; }

 private:
  Pop3Account account_;
  RunLog& log_;
  net::NetTimeouts timeouts_;
  bool done_ = false;
};

class SmtpOutput {
 public:
  SmtpOutput(SmtpAccount account, RunLog& log, net::NetTimeouts timeouts);
  ~SmtpOutput();

  // Connects and runs the dialogue up to DATA's 354. Recipient lines are
  // trimmed and blank ones skipped.
  void BeginMail(const std::vector<std::string>& recipients);
  bool InMail() const { return inMail_; }
  // Mail text; the client splits lines and stuffs dots on the wire.
  void PutText(std::string_view text);
  // Notes that the text is complete; "." goes out with EndMail.
  void EndOfData();
  // Sends "." and reads its reply, then QUIT. A reply other than 250 raises;
  // once the mail got its 250 a failing QUIT is only logged.
  void EndMail();
  // Closes the connection without "." so the server drops the mail.
  void AbandonMail() noexcept;

 private:
  void Log(std::string_view detail);
  // The client's own steps are logged as the lines traced (">> " sent, "<< "
  // received, secrets masked by the client); the engine's own commands by the
  // entries above, with the lines a multi-line reply adds.
  void Trace(net::TraceDirection direction, std::string_view line);
  void LogReply(const net::Reply& reply);
  net::Reply Exchange(const std::string& command, int expected, net::TimeoutKind timeout = net::TimeoutKind::Command);
  [[noreturn]] void SequenceError(const net::Reply& reply);
  void QuitAndDisconnect() noexcept;

  SmtpAccount account_;
  RunLog& log_;
  net::NetTimeouts timeouts_;
  bool tracing_ = false;  // the client's own steps (greeting, EHLO, AUTH, farewell) are traced
  std::vector<std::string> replyLines_;  // the received lines of the reply being read
  std::unique_ptr<net::SmtpClient> client_;
  bool inMail_ = false;
  bool dataEnded_ = false;
};

}  // namespace parvane::forwarder

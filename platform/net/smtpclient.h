#pragma once
// An SMTP client as the forwarding engine uses it: the client opens the
// session (greeting, EHLO with the HELO fallback, AUTH LOGIN) and the engine
// then writes its own commands through Command, the mail text through the
// data writer, and ends with EndData and Quit.
//
// The data writer owns the wire form of the text: it splits at CR LF, CR or
// LF, sends every line with CR LF and doubles a leading ".", so no text can end
// the data early or pass a bare line end to the server. Lines are collected
// and sent in large blocks; EndData flushes them with the closing ".".
#include <string>
#include <string_view>

#include "platform/net/lineconnection.h"
#include "platform/net/reply.h"
#include "platform/net/secretmask.h"
#include "platform/net/timeouts.h"
#include "platform/net/tracer.h"

namespace parvane::net {

class SmtpClient {
 public:
  SmtpClient(NetTimeouts timeouts, Tracer tracer);
  ~SmtpClient();
  SmtpClient(const SmtpClient&) = delete;
  SmtpClient& operator=(const SmtpClient&) = delete;

  // Connects, reads the greeting (220), sends "ehlo " + name and, when that is
  // not answered 250, "Helo " + name. An empty ehloName takes DefaultEhloName.
  // On a failing reply the session is closed and EReplyError raised with it.
  void Connect(const std::string& host, int port, const std::string& ehloName = {});

  // "auth LOGIN" (334), the user in Base64 (334), the password in Base64
  // (235). The prompt texts are not looked at. Both credential lines are
  // traced as secret. On a failing reply the session is closed and
  // EReplyError raised; neither the password nor its Base64 is in the message.
  void AuthLogin(std::string_view user, std::string_view password);

  // Sends one command and reads its whole reply, whatever its code.
  Reply Command(std::string_view line, TimeoutKind timeout = TimeoutKind::Command);

  // Writes text as lines of the mail (see above). The text may hold several
  // lines; its last line needs no line end, and an empty text is one empty line.
  void WriteData(std::string_view text);
  // Sends "." alone (after any buffered lines) and reads its reply.
  Reply EndData();

  // Sends "QUIT" and reads its reply. The connection stays open for Disconnect.
  Reply Quit();

  // Sends "Quit" when connected, outside the mail data and no QUIT was sent,
  // reads its reply, then closes. Never raises. Inside the mail data it only
  // closes, so the server drops the unfinished mail.
  void Disconnect() noexcept;

  bool Connected() const { return connection_.Connected(); }
  // The reply that accepted EHLO or HELO.
  const Reply& HelloReply() const { return helloReply_; }
  const LineConnection& Connection() const { return connection_; }

 private:
  void Send(std::string_view line, std::chrono::milliseconds timeout, std::string_view traced = {});
  Reply ReadReply(std::chrono::milliseconds timeout);
  std::chrono::milliseconds TimeoutOf(TimeoutKind kind) const;
  void FlushData();
  [[noreturn]] void Fail(std::string_view what, const Reply& reply);

  NetTimeouts timeouts_;
  Tracer tracer_;
  LineConnection connection_;
  SecretMask mask_;
  Reply helloReply_;
  std::string data_;  // stuffed lines waiting to be sent
  bool inData_ = false;
  bool quitSent_ = false;
};

}  // namespace parvane::net

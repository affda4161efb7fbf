#pragma once
// Real mail servers for the forwarder's tests, each started by the test on
// 127.0.0.1 with a free port and its own configuration in a scratch folder,
// bounded in time, and stopped by its process id:
// - AiosmtpdServer: an independent SMTP server (aiosmtpd on Debian's
//   /usr/bin/python3, script aiosmtpd_peer.py beside this file), optionally
//   requiring AUTH LOGIN, and optionally refusing MAIL until a POP3 log-in of
//   the given user shows in a dovecot log (POP before SMTP);
// - DovecotPop3: dovecot serving POP3 for one user with a plain password.
// Available() tells whether the machine has them; tests skip otherwise.
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/filesupport.h"

namespace parvane::forwarder::testing {

class DovecotPop3 {
 public:
  DovecotPop3(std::string user, std::string password);
  ~DovecotPop3();
  DovecotPop3(const DovecotPop3&) = delete;
  DovecotPop3& operator=(const DovecotPop3&) = delete;

  static bool Available();
  int Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  // dovecot's log file, where each log-in shows as "Login: user=<name>".
  const std::string& LogPath() const { return logPath_; }
  // The number of successful POP3 log-ins of the user so far.
  int Logins() const;
  void Stop();

 private:
  ScratchFolder folder_{"pvdovecot"};
  std::string user_;
  std::string logPath_;
  int port_ = 0;
  pid_t pid_ = -1;
};

struct AiosmtpdOptions {
  std::string user, password;         // empty user: no AUTH required
  std::string popLog, popUser;        // set: MAIL refused until the POP3 log-in
  int lifetimeSeconds = 120;          // the server stops by itself after this
};

class AiosmtpdServer {
 public:
  explicit AiosmtpdServer(AiosmtpdOptions options = {});
  ~AiosmtpdServer();
  AiosmtpdServer(const AiosmtpdServer&) = delete;
  AiosmtpdServer& operator=(const AiosmtpdServer&) = delete;

  static bool Available();
  int Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  // The mails accepted so far, in order, as aiosmtpd received them.
  std::vector<std::string> Messages() const;
  // Their envelopes: "from|rcpt,rcpt|authenticated".
  std::vector<std::string> Envelopes() const;
  void Stop();

 private:
  ScratchFolder folder_{"pvaiosmtpd"};
  int port_ = 0;
  pid_t pid_ = -1;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

}  // namespace parvane::forwarder::testing

#pragma once
// A scripted SMTP server for the forwarder's tests. It listens on 127.0.0.1
// with a free port and serves any number of sessions, one after the other, as
// a healthy server would (multi-line EHLO reply with AUTH LOGIN, 250 to RSET,
// MAIL and RCPT, 354 to DATA, 250 to ".", 221 to QUIT), except at the steps
// where a test injects a fault: another reply, a dropped connection, or
// silence until the client gives up. Received lines are split at LF only, as
// the laxest servers do, so a test sees every line such a server would act on.
// Every wait is bounded; the destructor stops and joins.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace parvane::forwarder::testing {

enum class SmtpStep { Greeting, Ehlo, Helo, Auth, User, Password, Rset, Mail, Rcpt, Data, Dot, Quit };

const char* SmtpStepName(SmtpStep step);

// The kinds of fault the fault tables inject at a step.
enum class Fault { Temporary, PermanentMultiLine, Drop, Hang, MultiLineOk };

const char* FaultName(Fault fault);
// The code a healthy server answers the step with.
int OkCode(SmtpStep step);
// The first line of the reply that carries the fault (empty for a drop or a
// hang): what the client's failure message quotes.
std::string FaultFirstLine(SmtpStep step, Fault fault);

struct SmtpFault {
  enum class Action { Reply, Drop, Hang };
  SmtpStep step;
  Action action = Action::Reply;
  std::string reply;  // sent as it is (line ends included)
  int session = -1;   // only in this session (0 = the first); -1: in every session

  static SmtpFault Say(SmtpStep step, std::string reply, int session = -1) {
    return {step, Action::Reply, std::move(reply), session};
  }
  static SmtpFault Drop(SmtpStep step, int session = -1) { return {step, Action::Drop, {}, session}; }
  static SmtpFault Hang(SmtpStep step, int session = -1) { return {step, Action::Hang, {}, session}; }
};

// The server's side of a fault-table case: the fault at the step, in the
// session given (-1: every session).
SmtpFault InjectFault(SmtpStep step, Fault fault, int session = -1);

struct SmtpSession {
  std::vector<std::string> commands;  // every line outside mail data, CR removed
  std::vector<std::string> messages;  // accepted mails: data unstuffed, lines ended by CR LF
  std::vector<std::string> rejected;  // mails whose "." got a fault reply
  std::string user, password;         // decoded AUTH LOGIN credentials
  bool quit = false;
};

class SmtpTestPeer {
 public:
  explicit SmtpTestPeer(std::vector<SmtpFault> faults = {});
  ~SmtpTestPeer();
  SmtpTestPeer(const SmtpTestPeer&) = delete;
  SmtpTestPeer& operator=(const SmtpTestPeer&) = delete;

  std::string Host() const { return "127.0.0.1"; }
  int Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }

  // Refuses MAIL FROM with this reply until Allow() is called (POP before SMTP).
  void RefuseMailUntilAllowed(std::string reply);
  void Allow();

  // Waits until the sessions started so far have ended (bounded), then stops.
  void Stop();
  // Copies, safe while the peer runs.
  std::vector<SmtpSession> Sessions() const;
  // Every accepted mail of every session, in order.
  std::vector<std::string> Messages() const;

 private:
  void Run();
  void Serve(int fd, int index);
  const SmtpFault* FaultAt(SmtpStep step, int session) const;

  std::vector<SmtpFault> faults_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> busy_{false};
  mutable std::mutex mutex_;
  std::vector<SmtpSession> sessions_;
  std::string refuseMail_;
  std::thread thread_;
};

}  // namespace parvane::forwarder::testing

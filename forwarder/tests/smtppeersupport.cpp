/*
 * Runs a scripted SMTP server on a background thread, so that a test can drive a real client
 * against it and then look at what arrived. The constructor opens the socket and starts Run(),
 * which accepts one connection at a time and hands it to Serve(). Serve() reads commands line by
 * line and, at each step, asks FaultAt() whether to send the normal reply or play a fault.
 * Commands, credentials and mails go into sessions_, which the test copies out; mutex_ guards that
 * list and the MAIL refusal text. The free functions at the top build the fault replies and the
 * first lines a test compares with.
 */
#include "tests/smtppeersupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "mailtext/base64.h"

namespace parvane::forwarder::testing {

namespace {

using Clock = std::chrono::steady_clock;
// No session of a test lasts longer; a hanging step waits at most this long.
constexpr auto kSessionBound = std::chrono::seconds(20);

// A timeout and a poll error both come back as false. A closed connection counts as readable, so
// the recv() that follows sees the end.
bool WaitReadable(int fd, int milliseconds) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, milliseconds) > 0;
}

void SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send() may take just part of the bytes, so the loop goes on from `done`. MSG_NOSIGNAL turns
    // a write to a closed connection into an error return; SIGPIPE would end the whole test
    // process.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string Upper(std::string text) {
  // The unsigned char parameter matters: toupper() is undefined for the negative values a plain
  // char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Lines of one connection, split at LF; a CR before the LF is dropped.
class LineReader {
 public:
  LineReader(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
  bool Read(std::string& line) {
    while (true) {
      // Buffered lines are served before the deadline is checked, so several commands sent in one
      // packet come out one by one. Bytes after the last LF wait in pending_ and are not returned
      // if the connection ends there.
      const std::size_t lf = pending_.find('\n');
      if (lf != std::string::npos) {
        line = pending_.substr(0, lf);
        pending_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      // The deadline belongs to the whole session, so each wait gets what is left of it, not a
      // fresh 20 seconds.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0 || !WaitReadable(fd_, static_cast<int>(left))) return false;
      char chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Silent until the client closes (or the session's bound passes).
  void Hang() {
    std::string ignored;
    while (Read(ignored)) {
    }
  }

 private:
  int fd_;
  Clock::time_point deadline_;
  std::string pending_;
};

}  // namespace

const char* SmtpStepName(SmtpStep step) {
  // Indexed by the enum's value, so the names must stay in the order of SmtpStep; Dot, for
  // example, is 10.
  static const char* const kNames[] = {"Greeting", "Ehlo", "Helo", "Auth", "User", "Password",
                                       "Rset",     "Mail", "Rcpt", "Data", "Dot",  "Quit"};
  return kNames[static_cast<int>(step)];
}

const char* FaultName(Fault fault) {
  static const char* const kNames[] = {"Temporary", "PermanentMultiLine", "Drop", "Hang", "MultiLineOk"};
  return kNames[static_cast<int>(fault)];
}

int OkCode(SmtpStep step) {
  switch (step) {
    case SmtpStep::Greeting: return 220;
    case SmtpStep::Auth:
    // Both AUTH LOGIN prompts use 334, since the client still owes a line after each.
    case SmtpStep::User: return 334;
    case SmtpStep::Password: return 235;
    case SmtpStep::Data: return 354;
    case SmtpStep::Quit: return 221;
    default: return 250;
  }
}

std::string FaultFirstLine(SmtpStep step, Fault fault) {
  const std::string name = SmtpStepName(step);
  switch (fault) {
    case Fault::Temporary: return "451 4.3.0 " + name + " deferred";
    case Fault::PermanentMultiLine: return "554-5.7.1 " + name + " refused";
    case Fault::MultiLineOk: return std::to_string(OkCode(step)) + "-" + name + " fine";
    default: return {};
  }
}

SmtpFault InjectFault(SmtpStep step, Fault fault, int session) {
  const std::string first = FaultFirstLine(step, fault);
  switch (fault) {
    case Fault::Drop: return SmtpFault::Drop(step, session);
    case Fault::Hang: return SmtpFault::Hang(step, session);
    case Fault::PermanentMultiLine: return SmtpFault::Say(step, first + "\r\n554 5.7.1 see above\r\n", session);
    case Fault::MultiLineOk:
      // At Mail this sends "250-Mail fine" and then "250 really": the space after the code marks
      // the last line of the reply.
      return SmtpFault::Say(step, first + "\r\n" + std::to_string(OkCode(step)) + " really\r\n", session);
    case Fault::Temporary: break;
  }
  return SmtpFault::Say(step, first + "\r\n", session);
}

SmtpTestPeer::SmtpTestPeer(std::vector<SmtpFault> faults) : faults_(std::move(faults)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the zeroed address is 0, so the kernel picks a free one. The destructor does not
  // run when a constructor throws, hence the close by hand.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) < 0 || ::listen(listener_, 16) < 0) {
    ::close(listener_);
    throw std::runtime_error("bind/listen");
  }
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because Run() uses listener_ at once. The socket already listens, so a client
  // may connect as soon as the constructor returns.
  thread_ = std::thread([this] { Run(); });
}

SmtpTestPeer::~SmtpTestPeer() {
  // The thread must be gone before the listener is closed, since Run() still polls that
  // descriptor.
  Stop();
  if (listener_ >= 0) ::close(listener_);
}

void SmtpTestPeer::Stop() {
  stop_ = true;
  // The joinable() check lets a test call Stop() itself and the destructor call it again.
  if (thread_.joinable()) thread_.join();
}

void SmtpTestPeer::RefuseMailUntilAllowed(std::string reply) {
  std::lock_guard lock(mutex_);
  // The text is also the switch: an empty string means MAIL is allowed. It is sent as it is, so it
  // needs its own CR LF.
  refuseMail_ = std::move(reply);
}

void SmtpTestPeer::Allow() {
  std::lock_guard lock(mutex_);
  refuseMail_.clear();
}

std::vector<SmtpSession> SmtpTestPeer::Sessions() const {
  std::lock_guard lock(mutex_);
  return sessions_;
}

std::vector<std::string> SmtpTestPeer::Messages() const {
  std::vector<std::string> all;
  for (const SmtpSession& session : Sessions()) all.insert(all.end(), session.messages.begin(), session.messages.end());
  return all;
}

const SmtpFault* SmtpTestPeer::FaultAt(SmtpStep step, int session) const {
  for (const SmtpFault& fault : faults_) {
    // The first match wins, so a fault for one session must stand before one for every session
    // (-1) at the same step.
    if (fault.step == step && (fault.session < 0 || fault.session == session)) return &fault;
  }
  return nullptr;
}

void SmtpTestPeer::Run() {
  int index = 0;
  // Stop() waits for a connection already accepted to be served to its end.
  while (!stop_) {
    // The short wait lets the loop notice stop_ within about 50 ms when no client connects.
    if (!WaitReadable(listener_, 50)) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      // The entry must exist before Serve() runs, as it writes to sessions_[index]; index moves on
      // once per accepted connection, so both stay in step.
      sessions_.emplace_back();
    }
    Serve(fd, index++);
    ::close(fd);
  }
}

void SmtpTestPeer::Serve(int fd, int index) {
  LineReader reader(fd, Clock::now() + kSessionBound);
  auto record = [&](auto change) {
    std::lock_guard lock(mutex_);
    change(sessions_[static_cast<std::size_t>(index)]);
  };
  // Answers one step: false when the session ends here (drop or hang).
  auto answer = [&](SmtpStep step, const std::string& normal) {
    const SmtpFault* fault = FaultAt(step, index);
    if (!fault) {
      SendAll(fd, normal);
      return true;
    }
    switch (fault->action) {
      case SmtpFault::Action::Reply: SendAll(fd, fault->reply); return true;
      case SmtpFault::Action::Drop: return false;
      case SmtpFault::Action::Hang: reader.Hang(); return false;
    }
    return false;
  };

  if (!answer(SmtpStep::Greeting, "220 peer.test ESMTP ready\r\n")) return;
  std::string line;
  while (reader.Read(line)) {
    record([&](SmtpSession& s) { s.commands.push_back(line); });
    // Without a blank, find() gives npos and the whole line is the verb. "mail FROM:<a>" becomes
    // "MAIL".
    const std::string verb = Upper(line.substr(0, line.find(' ')));
    bool open = true;
    if (verb == "EHLO") {
      open = answer(SmtpStep::Ehlo, "250-peer.test greets you\r\n250-8BITMIME\r\n250 AUTH LOGIN\r\n");
    } else if (verb == "HELO") {
      open = answer(SmtpStep::Helo, "250 peer.test\r\n");
    } else if (Upper(line) == "AUTH LOGIN") {
      open = answer(SmtpStep::Auth, "334 VXNlcm5hbWU6\r\n");
      if (open && reader.Read(line)) {
        // The two credential lines are read here and not by the outer loop, so they do not appear
        // in `commands`.
        record([&](SmtpSession& s) { s.user = mailtext::DecodeBase64Text(line); });
        open = answer(SmtpStep::User, "334 UGFzc3dvcmQ6\r\n");
        if (open && reader.Read(line)) {
          record([&](SmtpSession& s) { s.password = mailtext::DecodeBase64Text(line); });
          open = answer(SmtpStep::Password, "235 2.7.0 Authentication successful\r\n");
        }
      }
    } else if (verb == "RSET") {
      open = answer(SmtpStep::Rset, "250 2.0.0 Ok\r\n");
    } else if (verb == "MAIL") {
      std::string refusal;
      {
        std::lock_guard lock(mutex_);
        // Copied under the lock and sent after it is released, so a slow client cannot block
        // Allow(). While a refusal is set, a fault injected at Mail is not looked at.
        refusal = refuseMail_;
      }
      if (!refusal.empty()) {
        SendAll(fd, refusal);
      } else {
        open = answer(SmtpStep::Mail, "250 2.1.0 Ok\r\n");
      }
    } else if (verb == "RCPT") {
      open = answer(SmtpStep::Rcpt, "250 2.1.5 Ok\r\n");
    } else if (verb == "DATA") {
      const SmtpFault* fault = FaultAt(SmtpStep::Data, index);
      open = answer(SmtpStep::Data, "354 End data with <CR><LF>.<CR><LF>\r\n");
      // A fault reply may still accept the data: MultiLineOk starts with "354-". After any other
      // reply the next line is read as a command again.
      const bool accepted = open && (!fault || fault->reply.starts_with("354"));
      if (accepted) {
        std::string message;
        bool ended = false;
        while (reader.Read(line)) {
          if (line == ".") {
            ended = true;
            break;
          }
          // Undoes the client's dot stuffing: "..y" is kept as ".y".
          message += (line.starts_with('.') ? line.substr(1) : line) + "\r\n";
        }
        // The connection ended before the closing dot, so the partial mail is recorded neither as
        // accepted nor as rejected.
        if (!ended) return;
        const SmtpFault* dot = FaultAt(SmtpStep::Dot, index);
        open = answer(SmtpStep::Dot, "250 2.0.0 Ok: queued\r\n");
        const bool queued = !dot || (dot->action == SmtpFault::Action::Reply && dot->reply.starts_with("250"));
        // The mail is filed after the reply went out, so a client can see its 250 before
        // Messages() lists the mail. Calling Stop() first closes that gap. A dropped or hanging
        // dot step files it under `rejected`.
        record([&](SmtpSession& s) { (queued ? s.messages : s.rejected).push_back(message); });
      }
    } else if (verb == "QUIT") {
      record([](SmtpSession& s) { s.quit = true; });
      answer(SmtpStep::Quit, "221 2.0.0 Bye\r\n");
      return;
    } else {
      SendAll(fd, "500 5.5.2 Error: command not recognized\r\n");
    }
    if (!open) return;
  }
}

}  // namespace parvane::forwarder::testing

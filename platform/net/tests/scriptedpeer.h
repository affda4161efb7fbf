#pragma once
// A scripted TCP peer for the client tests: it listens on a loopback address
// with a free port, accepts one connection and plays its steps: a greeting,
// then for every line received one action (answer, hang, drop). It splits what
// it receives at LF only, as the laxest servers do, so a test sees exactly the
// lines such a server would act on. Every wait is bounded; the destructor
// closes and joins.
#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace parvane::net::testing {

struct PeerStep {
  enum class Action { Reply, Hang, Drop };
  std::string reply;           // bytes sent as they are (line ends included); Drop sends them first
  Action action = Action::Reply;
  bool untilDot = false;       // read mail data up to a line "." before acting

  static PeerStep Say(std::string reply) { return {std::move(reply)}; }
  static PeerStep Data(std::string reply) { return {std::move(reply), Action::Reply, true}; }
  static PeerStep HangUp() { return {{}, Action::Hang}; }
  static PeerStep DropIt() { return {{}, Action::Drop}; }
  static PeerStep SayAndDrop(std::string reply) { return {std::move(reply), Action::Drop}; }
};

class ScriptedPeer {
 public:
  // steps[0] is sent at once (the greeting); each later step answers one line.
  // After the last step every further line is answered with `tail`.
  explicit ScriptedPeer(std::vector<PeerStep> steps, int family = AF_INET,
                        std::string tail = "221 bye\r\n");
  ~ScriptedPeer();

  int Port() const { return port_; }
  std::string Host() const { return family_ == AF_INET6 ? "::1" : "127.0.0.1"; }

  // Waits for the session to end (the client closed, or 10 s passed).
  void Join();
  // After Join: the lines received, split at LF, with their bytes as received
  // except the LF (a CR before it stays, so line ends can be checked).
  const std::vector<std::string>& Lines() const { return lines_; }
  const std::string& Received() const { return received_; }
  // The lines with a trailing CR removed.
  std::vector<std::string> Commands() const;

 private:
  void Run();
  bool ReadLine(int fd, std::string& line, std::chrono::steady_clock::time_point deadline);

  std::vector<PeerStep> steps_;
  std::string tail_;
  int family_;
  int listener_ = -1;
  int port_ = 0;
  std::string pending_;
  std::string received_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
int ClosedPort(int family = AF_INET);

}  // namespace parvane::net::testing

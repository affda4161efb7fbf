/*
 * Plays the server side of one connection on loopback, in a thread that follows a list of steps.
 * The constructor opens the listener and starts Run, which accepts one client, sends the first
 * step unasked and reads a line before each later one. After the last step each further line is
 * answered with the tail, until the client closes or the time is up. The recorded lines and bytes
 * are shared with the test without a lock, so call Join before reading them.
 */
#include "scriptedpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace parvane::net::testing {

namespace {

using Clock = std::chrono::steady_clock;
// Counts for the whole session, not for each read, so Join returns even if a client never connects
// or never closes.
constexpr auto kSessionBound = std::chrono::seconds(10);

// Binds to port 0, so the kernel chooses a free port, and returns that port through the reference.
// The caller owns the descriptor.
int Listen(int family, int& port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_storage storage{};
  socklen_t length;
  if (family == AF_INET6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(storage);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    length = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(storage);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) < 0 || ::listen(fd, 4) < 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen");
  }
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                                  : reinterpret_cast<sockaddr_in&>(storage).sin_port);
  return fd;
}

// Also true when the other side has closed or failed. The recv that follows then returns 0 or
// less, which the callers take as the end.
bool WaitReadable(int fd, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(left)) > 0;
}

void SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the whole test program.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<PeerStep> steps, int family, std::string tail)
    : steps_(std::move(steps)), tail_(std::move(tail)), family_(family) {
  // Listening starts before the thread and before the constructor returns, so a client can connect
  // at once and waits in the queue until Run accepts it.
  listener_ = Listen(family, port_);
  thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
  // The thread uses listener_, so it must end before the descriptor is closed.
  Join();
  if (listener_ >= 0) ::close(listener_);
}

void ScriptedPeer::Join() {
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> ScriptedPeer::Commands() const {
  std::vector<std::string> out;
  for (std::string line : lines_) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

bool ScriptedPeer::ReadLine(int fd, std::string& line, Clock::time_point deadline) {
  while (true) {
    const std::size_t lf = pending_.find('\n');
    if (lf != std::string::npos) {
      line = pending_.substr(0, lf);
      pending_.erase(0, lf + 1);
      // Recorded with its CR, which Commands() removes; the caller's copy loses it on the next
      // line.
      lines_.push_back(line);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    if (!WaitReadable(fd, deadline)) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    // One recv may bring several lines or part of one, so the rest waits in pending_ for the next
    // call. received_ keeps the bytes unchanged.
    pending_.append(chunk, static_cast<std::size_t>(n));
    received_.append(chunk, static_cast<std::size_t>(n));
  }
}

void ScriptedPeer::Run() {
  const auto deadline = Clock::now() + kSessionBound;
  if (!WaitReadable(listener_, deadline)) return;
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string line;
  bool open = true;
  for (std::size_t i = 0; open && i < steps_.size(); ++i) {
    const PeerStep& step = steps_[i];
    if (i > 0 && !ReadLine(fd, line, deadline)) {
      open = false;
      break;
    }
    // In any step but the first, one line has been read already, so the search for the lone dot
    // starts with the line after it.
    if (step.untilDot) {
      do {
        if (!ReadLine(fd, line, deadline)) open = false;
      } while (open && line != ".");
      if (!open) break;
    }
    switch (step.action) {
      case PeerStep::Action::Reply: SendAll(fd, step.reply); break;
      case PeerStep::Action::Drop:
        SendAll(fd, step.reply);
        open = false;
        break;
      case PeerStep::Action::Hang:
        // Silent until the client gives up and closes.
        while (WaitReadable(fd, deadline)) {
          char chunk[4096];
          const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
          if (n <= 0) break;
          received_.append(chunk, static_cast<std::size_t>(n));
        }
        open = false;
        break;
    }
  }
  while (open && ReadLine(fd, line, deadline)) SendAll(fd, tail_);
  ::close(fd);
}

// The port was free a moment ago and nothing listens on it now, so connecting is refused unless
// another socket takes it meanwhile.
int ClosedPort(int family) {
  int port = 0;
  ::close(Listen(family, port));
  return port;
}

}  // namespace parvane::net::testing

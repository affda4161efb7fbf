/*
 * Turns a host name into socket addresses, connects to the first that accepts, and then moves
 * bytes over one non-blocking socket. Send and recv are tried first; WaitFor polls when they
 * report that they would block, against a deadline fixed at the start of the call. Received bytes
 * go into received_, from which ReadLine takes lines, so bytes beyond one line stay there for the
 * next call. While fd_ is -1 there is no connection, and sending or reading raises until a Connect
 * succeeds.
 */
#include "platform/net/lineconnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net/errors.h"

namespace parvane::net {

namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(int error) { return std::strerror(error); }

// Rounds down to whole milliseconds and stops at 0, because poll takes a negative timeout as a
// wait without end. With 1.9 ms left it gives 1; past the deadline it gives 0, which makes poll a
// single check.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

std::string HostText(const sockaddr_storage& storage) {
  char text[INET6_ADDRSTRLEN] = "";
  if (storage.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(storage).sin_addr, text, sizeof text);
  } else if (storage.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr, text, sizeof text);
  }
  return text;
}

int PortOf(const sockaddr_storage& storage) {
  if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(storage).sin_port);
  if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(storage).sin6_port);
  return 0;
}

// One non-blocking connect bounded by the timeout; the connected socket, or -1
// with the reason in `error`.
int ConnectOne(const SocketAddress& address, std::chrono::milliseconds timeout, std::string& error) {
  // The socket stays non-blocking after the connect: SendBytes and ReadLine rely on getting EAGAIN
  // instead of hanging in the call.
  const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = ErrnoText(errno);
    return -1;
  }
  int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length);
  if (result < 0 && errno == EINPROGRESS) {
    const auto deadline = Clock::now() + timeout;
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, RemainingMs(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      ::close(fd);
      error = "connection timed out";
      return -1;
    }
    // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded. The
    // outcome goes back into errno so that an immediate and a delayed failure share the branch
    // below.
    int soError = 0;
    socklen_t length = sizeof soError;
    if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) < 0) soError = errno;
    result = soError == 0 ? 0 : -1;
    errno = soError;
  }
  if (result < 0) {
    // Read before the close, which may change errno.
    error = ErrnoText(errno);
    ::close(fd);
    return -1;
  }
  // Whole lines and data blocks are built before they are sent, so Nagle's
  // delay would only hold back the last segment of a command.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

std::string SocketAddress::Text() const {
  const std::string host = HostText(storage);
  const std::string port = std::to_string(PortOf(storage));
  return storage.ss_family == AF_INET6 ? "[" + host + "]:" + port : host + ":" + port;
}

std::vector<SocketAddress> ResolveAddresses(const std::string& host, int port) {
  if (port < 1 || port > 65535) throw EConnectError("Port out of range: " + std::to_string(port));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver could list one address several times, once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (result != 0) {
    throw EConnectError("Host not found: " + host + " (" + ::gai_strerror(result) + ")");
  }
  std::vector<SocketAddress> addresses;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    // Copied by value, so the addresses stay valid after the resolver's list is freed.
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  if (addresses.empty()) throw EConnectError("Host not found: " + host);
  return addresses;
}

LineConnection::~LineConnection() { Close(); }

void LineConnection::Connect(const std::string& host, int port, std::chrono::milliseconds timeout) {
  Connect(ResolveAddresses(host, port), timeout);
}

void LineConnection::Connect(const std::vector<SocketAddress>& addresses,
                             std::chrono::milliseconds timeout) {
  Close();
  std::string failures;
  for (const SocketAddress& address : addresses) {
    std::string error;
    const int fd = ConnectOne(address, timeout, error);
    if (fd >= 0) {
      fd_ = fd;
      // Bytes left over from an earlier connection must not be read as the new server's first
      // line.
      received_ = LineBuffer();
      return;
    }
    failures += (failures.empty() ? "" : "; ") + address.Text() + ": " + error;
  }
  throw EConnectError("Could not connect: " + (failures.empty() ? std::string("no address") : failures));
}

void LineConnection::SendLine(std::string_view text, std::chrono::milliseconds timeout) {
  // The length 3 is given because a view made from the bare literal would stop at the NUL and not
  // search for it.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    throw ERefusedCommand("Command refused: it holds a line break or NUL");
  }
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  SendBytes(line, timeout);
}

// The timeout covers the whole block, not each send: a partial send shortens the view and the loop
// goes on with the rest under the same deadline.
void LineConnection::SendBytes(std::string_view bytes, std::chrono::milliseconds timeout) {
  if (fd_ < 0) throw EClosedError("Not connected");
  const auto deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would by
    // default end the process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitFor(POLLOUT, deadline, "Timed out sending to the server");
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else {
      const int error = errno;
      Close();
      throw EClosedError("Connection lost while sending: " + ErrnoText(error));
    }
  }
}

std::string LineConnection::ReadLine(std::chrono::milliseconds timeout) {
  if (fd_ < 0) throw EClosedError("Not connected");
  const auto deadline = Clock::now() + timeout;
  char chunk[16384];
  while (true) {
    try {
      // Asked before the socket, since one recv may bring several lines; a line already buffered
      // is returned without waiting.
      if (auto line = received_.TakeLine()) return std::move(*line);
    } catch (const ENetError&) {
      Close();
      throw;
    }
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got > 0) {
      received_.Append(std::string_view(chunk, static_cast<std::size_t>(got)));
    } else if (got == 0) {
      // TakeLine has just found no LF, so whatever is pending is the start of an unfinished line.
      const bool partial = received_.Pending() > 0;
      Close();
      throw EClosedError(partial ? "Connection closed by the server inside a line"
                                 : "Connection closed by the server");
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitFor(POLLIN, deadline, "Timed out waiting for the server");
    } else if (errno != EINTR) {
      const int error = errno;
      Close();
      throw EClosedError("Connection lost while receiving: " + ErrnoText(error));
    }
  }
}

// An interrupted poll is repeated with only the time that is left, so signals cannot stretch the
// wait.
void LineConnection::WaitFor(short events, Clock::time_point deadline, const char* what) {
  pollfd p{fd_, events, 0};
  while (true) {
    const int ready = ::poll(&p, 1, RemainingMs(deadline));
    if (ready > 0) return;  // readable, writable or in error: the next call tells which
    if (ready == 0) {
      Close();
      throw ETimeoutError(what);
    }
    if (errno != EINTR) {
      const int error = errno;
      Close();
      throw EClosedError(std::string("Connection lost: ") + ErrnoText(error));
    }
  }
}

// May be called repeatedly: fd_ becomes -1, so a descriptor number is not closed again after the
// system has reused it.
void LineConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string LineConnection::AddressLiteral() const {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) < 0) return {};
  if (local.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(local);
    // An IPv4 connection on an IPv6 socket shows as ::ffff:a.b.c.d; its last four bytes, from
    // index 12, are printed as a plain IPv4 literal.
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      char text[INET_ADDRSTRLEN] = "";
      inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
      return "[" + std::string(text) + "]";
    }
    return "[IPv6:" + HostText(local) + "]";
  }
  return "[" + HostText(local) + "]";
}

}  // namespace parvane::net

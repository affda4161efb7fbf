#pragma once
// A TCP connection that speaks in lines, as SMTP and POP3 do.
//
// Every wait is bounded by the timeout the caller passes. Commands are checked
// before anything leaves: a text holding CR, LF or NUL could end a command early
// at a server that splits lines at LF and smuggle a second one behind it, so it
// is refused and nothing is sent. Any failure of the connection itself (time
// out, peer gone, over-long line) closes it before raising, so a caller never
// writes into a stream whose state it no longer knows.
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/linebuffer.h"

namespace parvane::net {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  // "127.0.0.1:25" / "[::1]:25", for messages.
  std::string Text() const;
};

// Every address of host (IPv4 and IPv6) in the resolver's order. Raises
// EConnectError when the name does not resolve or the port is outside 1-65535.
std::vector<SocketAddress> ResolveAddresses(const std::string& host, int port);

class LineConnection {
 public:
  LineConnection() = default;
  ~LineConnection();
  LineConnection(const LineConnection&) = delete;
  LineConnection& operator=(const LineConnection&) = delete;

  // Tries every address of host in turn, each with the whole timeout, and keeps
  // the first that accepts. Raises EConnectError naming the last failure.
  void Connect(const std::string& host, int port, std::chrono::milliseconds timeout);
  void Connect(const std::vector<SocketAddress>& addresses, std::chrono::milliseconds timeout);

  // Sends text and CR LF. Raises ERefusedCommand, sending nothing, when text
  // holds CR, LF or NUL.
  void SendLine(std::string_view text, std::chrono::milliseconds timeout);
  // Sends bytes as they are; for callers that built whole lines themselves.
  void SendBytes(std::string_view bytes, std::chrono::milliseconds timeout);

  // The next line without its line end. Raises ETimeoutError, EClosedError
  // (also for end of stream before LF) or EBadReply (a line over 4 KiB).
  std::string ReadLine(std::chrono::milliseconds timeout);

  void Close();
  bool Connected() const { return fd_ >= 0; }

  // The local end as an address literal: "[127.0.0.1]" or "[IPv6:::1]".
  std::string AddressLiteral() const;

 private:
  void WaitFor(short events, std::chrono::steady_clock::time_point deadline, const char* what);

  int fd_ = -1;
  LineBuffer received_;
};

}  // namespace parvane::net

#pragma once
// The network layer's exceptions. All are ENetError (a class-library exception
// with a CP932 message, so the engine logs and reports them like any other);
// the kind tells a caller what went wrong without parsing the text.
#include <string>
#include <utility>

#include "platform/classlib/exception.h"
#include "platform/net/reply.h"

namespace parvane::net {

enum class NetErrorKind {
  Connect,          // no address of the host accepted the connection
  Timeout,          // the peer did not answer (or take data) in time
  Closed,           // the peer closed the connection, or a send failed
  BadReply,         // bytes that are not a reply: malformed, too long, too many lines
  RefusedCommand,   // a command holding CR, LF or NUL; nothing was sent
  UnexpectedReply,  // a well-formed reply with the wrong code (EReplyError)
};

class ENetError : public classlib::Exception {
 public:
  ENetError(NetErrorKind kind, std::string message);
  NetErrorKind Kind() const { return kind_; }

 private:
  NetErrorKind kind_;
};

#define PARVANE_NET_ERROR(Name, KindValue)                                            \
  class Name : public ENetError {                                                     \
   public:                                                                            \
    explicit Name(std::string message) : ENetError(KindValue, std::move(message)) {} \
  }

PARVANE_NET_ERROR(EConnectError, NetErrorKind::Connect);
PARVANE_NET_ERROR(ETimeoutError, NetErrorKind::Timeout);
PARVANE_NET_ERROR(EClosedError, NetErrorKind::Closed);
PARVANE_NET_ERROR(EBadReply, NetErrorKind::BadReply);
PARVANE_NET_ERROR(ERefusedCommand, NetErrorKind::RefusedCommand);

#undef PARVANE_NET_ERROR

// A reply that did not have the expected code. For POP3, the reply holds the
// "-ERR" line with code 0.
class EReplyError : public ENetError {
 public:
  EReplyError(std::string message, Reply reply);
  const Reply& GetReply() const { return reply_; }

 private:
  Reply reply_;
};

}  // namespace parvane::net

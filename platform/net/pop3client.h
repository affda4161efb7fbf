#pragma once
// The POP3 log-in that opens "POP before SMTP": greeting, USER and PASS, each
// answered "+OK", then Quit. A "-ERR" raises with the server's own text, never
// with the password; the PASS line is traced as "PASS ****".
#include <string>
#include <string_view>

#include "platform/net/lineconnection.h"
#include "platform/net/reply.h"
#include "platform/net/secretmask.h"
#include "platform/net/timeouts.h"
#include "platform/net/tracer.h"

namespace parvane::net {

class Pop3Client {
 public:
  Pop3Client(NetTimeouts timeouts, Tracer tracer);
  ~Pop3Client();
  Pop3Client(const Pop3Client&) = delete;
  Pop3Client& operator=(const Pop3Client&) = delete;

  // On "-ERR" the session is closed and EReplyError raised (its reply: code 0,
  // the "-ERR" line as First()).
  void Connect(const std::string& host, int port, std::string_view user, std::string_view password);
  // Sends "Quit" when connected, reads its status, closes. Never raises.
  void Disconnect() noexcept;
  bool Connected() const { return connection_.Connected(); }

 private:
  Pop3Status Exchange(std::string_view line, std::string_view traced = {});
  Pop3Status ReadStatus();
  void Expect(const Pop3Status& status, std::string_view what);

  NetTimeouts timeouts_;
  Tracer tracer_;
  LineConnection connection_;
  SecretMask mask_;
};

}  // namespace parvane::net

#pragma once
// Keeps credentials out of everything the network layer hands upwards. While
// a log-in is under way its secrets (the password, and the Base64 forms that
// travel on the wire) are registered here; any server text that is traced or
// quoted in an error passes through Mask first, so a server that echoes what
// it was sent cannot carry a password into the log.
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/reply.h"

namespace parvane::net {

class SecretMask {
 public:
  void Add(std::string_view secret);  // empty secrets are ignored
  void Clear();
  std::string Mask(std::string_view text) const;
  Reply Mask(const Reply& reply) const;

 private:
  std::vector<std::string> secrets_;
};

}  // namespace parvane::net

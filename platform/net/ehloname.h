#pragma once
// The name a client gives in EHLO/HELO. A server may check it, and a bare
// host name ("vm") is not a domain it can
// check, so only a dotted host name is sent; otherwise the address literal of
// our end of the connection, which always is a valid argument.
#include <string>
#include <string_view>

#include "platform/net/lineconnection.h"

namespace parvane::net {

std::string DefaultEhloName(const LineConnection& connection);

// The rule itself, for a given host name: it when it is a dotted domain name
// (letters, digits, "-" and inner dots only), else the address literal.
std::string ChooseEhloName(std::string_view hostName, std::string_view addressLiteral);

}  // namespace parvane::net

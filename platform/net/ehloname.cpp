/*
 * Picks the name to give in EHLO: the machine's host name if it looks like a full domain, else the
 * connection's address literal.
 */
#include "platform/net/ehloname.h"

#include <unistd.h>

#include <climits>

namespace parvane::net {

namespace {

// Wants at least one inner dot, so "localhost" is refused.
bool IsDottedDomain(std::string_view name) {
  if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.') return false;
  if (name.find('.') == std::string_view::npos || name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '-' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

std::string ChooseEhloName(std::string_view hostName, std::string_view addressLiteral) {
  return IsDottedDomain(hostName) ? std::string(hostName) : std::string(addressLiteral);
}

std::string DefaultEhloName(const LineConnection& connection) {
  char host[HOST_NAME_MAX + 1] = "";
  // On failure the empty name makes ChooseEhloName() take the address literal.
  if (::gethostname(host, sizeof host) != 0) host[0] = '\0';
  // A truncated name may come back without its null.
  host[HOST_NAME_MAX] = '\0';
  return ChooseEhloName(host, connection.AddressLiteral());
}

}  // namespace parvane::net

#include "platform/net/timeouts.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace parvane::net {

NetTimeouts NetTimeouts::FromEnvironment() {
  NetTimeouts timeouts;
  const char* text = std::getenv("PARVANE_NET_TIMEOUT");
  if (text == nullptr) return timeouts;
  long long seconds = 0;
  const char* end = text + std::strlen(text);
  auto [rest, error] = std::from_chars(text, end, seconds);
  // A day is far beyond any sane wait; larger values would overflow poll().
  if (error != std::errc() || rest != end || seconds <= 0 || seconds > 86400) return timeouts;
  const std::chrono::milliseconds all = std::chrono::seconds(seconds);
  timeouts.connect = timeouts.command = timeouts.data = timeouts.dataEnd = all;
  return timeouts;
}

}  // namespace parvane::net

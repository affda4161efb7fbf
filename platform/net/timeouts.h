#pragma once
// How long the network layer waits for each kind of step. The defaults are
// those a mail client is expected to allow a slow server; tests and impatient
// users shorten all of them at once with PARVANE_NET_TIMEOUT (seconds).
#include <chrono>

namespace parvane::net {

struct NetTimeouts {
  std::chrono::milliseconds connect{std::chrono::seconds(60)};
  std::chrono::milliseconds command{std::chrono::minutes(5)};   // greeting and every command's reply
  std::chrono::milliseconds data{std::chrono::minutes(2)};      // the reply to DATA and each data write
  std::chrono::milliseconds dataEnd{std::chrono::minutes(10)};  // the reply to the closing "."

  // The defaults, all four replaced by PARVANE_NET_TIMEOUT when it holds a
  // positive whole number of seconds; any other value is ignored.
  static NetTimeouts FromEnvironment();
};

// Which of the timeouts a command's reply is waited for with.
enum class TimeoutKind { Command, Data, DataEnd };

}  // namespace parvane::net

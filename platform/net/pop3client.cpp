/*
 * Runs a POP3 log-in as a fixed series of exchanges, each a line sent and one status line read
 * back. Connect drives the series and passes every status to Expect, which ends the session and
 * raises on a refusal. The password is registered in mask_ before the first byte is read, so
 * received lines are masked for the tracer and for errors.
 */
#include "platform/net/pop3client.h"

#include <utility>

#include "platform/net/errors.h"

namespace parvane::net {

Pop3Client::Pop3Client(NetTimeouts timeouts, Tracer tracer)
    : timeouts_(timeouts), tracer_(std::move(tracer)) {}

Pop3Client::~Pop3Client() { Disconnect(); }

void Pop3Client::Connect(const std::string& host, int port, std::string_view user,
                         std::string_view password) {
  Disconnect();
  mask_.Clear();
  mask_.Add(password);
  connection_.Connect(host, port, timeouts_.connect);
  try {
    Expect(ReadStatus(), "POP3 greeting refused");
    Expect(Exchange("USER " + std::string(user)), "POP3 user refused");
    Expect(Exchange("PASS " + std::string(password), "PASS ****"), "POP3 log-in failed");
  } catch (...) {
    Disconnect();  // a half-opened session is never left behind
    throw;
  }
}

void Pop3Client::Disconnect() noexcept {
  try {
    // After a failed read or send the connection is already closed, so no farewell is tried on it.
    if (connection_.Connected()) Exchange("Quit");
  } catch (...) {
    // Leaving anyway: a server that does not answer a farewell changes nothing.
  }
  connection_.Close();
}

// A non-empty traced text replaces the line in the trace and also marks it as secret. Sending and
// reading each get the full command timeout.
Pop3Status Pop3Client::Exchange(std::string_view line, std::string_view traced) {
  connection_.SendLine(line, timeouts_.command);
  if (tracer_) tracer_(TraceDirection::Sent, traced.empty() ? line : traced, !traced.empty());
  return ReadStatus();
}

Pop3Status Pop3Client::ReadStatus() {
  const std::string line = connection_.ReadLine(timeouts_.command);
  if (tracer_) tracer_(TraceDirection::Received, mask_.Mask(line), false);
  try {
    return Pop3Status::Parse(line);
  } catch (const EBadReply& e) {
    connection_.Close();
    throw EBadReply(mask_.Mask(e.message()));
  }
}

void Pop3Client::Expect(const Pop3Status& status, std::string_view what) {
  if (status.ok) return;
  const std::string shown = mask_.Mask(status.line);
  Disconnect();
  const std::string text = mask_.Mask(status.text);
  // "-ERR bad login" is reported by its text, "bad login"; a bare "-ERR" has none, so the whole
  // line is shown.
  throw EReplyError(std::string(what) + ": " + (text.empty() ? shown : text), Reply(0, {text}, shown));
}

}  // namespace parvane::net

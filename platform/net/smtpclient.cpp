/*
 * Drives an SMTP session over one line connection: Connect greets, AuthLogin logs in, and Command
 * sends a line and gathers the whole reply. Mail text takes another path: WriteData collects
 * finished lines in data_, FlushData sends them as a block, and EndData closes the text and reads
 * the verdict. Two flags steer the farewell in Disconnect: inData_ while the server expects mail
 * text, and quitSent_ once a QUIT has been tried. Received lines pass through mask_ before they
 * are traced or quoted.
 */
#include "platform/net/smtpclient.h"

#include <cstring>
#include <utility>

#include "platform/net/base64.h"
#include "platform/net/ehloname.h"
#include "platform/net/errors.h"

namespace parvane::net {

namespace {

// Data is sent in blocks of about this size: large enough that a mail of
// ordinary size goes out in a few system calls, small enough to stay cheap.
constexpr std::size_t kDataBlock = 64 * 1024;

}  // namespace

SmtpClient::SmtpClient(NetTimeouts timeouts, Tracer tracer)
    : timeouts_(timeouts), tracer_(std::move(tracer)) {}

SmtpClient::~SmtpClient() { Disconnect(); }

void SmtpClient::Connect(const std::string& host, int port, const std::string& ehloName) {
  Disconnect();
  // Cleared only after Disconnect, so the old session's farewell reply is still masked with its
  // own secrets.
  mask_.Clear();
  data_.clear();
  inData_ = false;
  quitSent_ = false;
  connection_.Connect(host, port, timeouts_.connect);
  try {
    const Reply greeting = ReadReply(timeouts_.command);
    if (!greeting.Is(220)) Fail("SMTP greeting refused", greeting);
    // The default name can be chosen only now, since it may need the local address of the open
    // connection.
    const std::string name = ehloName.empty() ? DefaultEhloName(connection_) : ehloName;
    Reply hello = Command("ehlo " + name);
    if (!hello.Is(250)) {
      hello = Command("Helo " + name);
      if (!hello.Is(250)) Fail("SMTP HELO refused", hello);
    }
    helloReply_ = std::move(hello);
  } catch (...) {
    Disconnect();  // a half-opened session is never left behind
    throw;
  }
}

void SmtpClient::AuthLogin(std::string_view user, std::string_view password) {
  const std::string encodedPassword = Base64Encode(password);
  // Both forms are registered before the first command, so an echo of either is masked in the
  // trace and in errors.
  mask_.Add(password);
  mask_.Add(encodedPassword);

  Reply reply = Command("auth LOGIN");
  if (!reply.Is(334)) Fail("SMTP AUTH LOGIN refused", reply);
  Send(Base64Encode(user), timeouts_.command, kSecretMask);
  reply = ReadReply(timeouts_.command);
  if (!reply.Is(334)) Fail("SMTP authentication failed at the user", reply);
  Send(encodedPassword, timeouts_.command, kSecretMask);
  reply = ReadReply(timeouts_.command);
  if (!reply.Is(235)) Fail("SMTP authentication failed", reply);
}

Reply SmtpClient::Command(std::string_view line, TimeoutKind timeout) {
  Send(line, timeouts_.command);
  Reply reply = ReadReply(TimeoutOf(timeout));
  // After 354 the server reads mail text, so a "Quit" from Disconnect would become a line of the
  // mail.
  if (reply.Is(354)) inData_ = true;
  return reply;
}

void SmtpClient::WriteData(std::string_view text) {
  inData_ = true;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    const std::size_t start = data_.size();
    // ".x" goes out as "..x"; the server removes the extra dot, and a lone "." in the text cannot
    // end the mail.
    if (end > pos && text[pos] == '.') data_ += '.';
    data_.append(text.data() + pos, end - pos);
    data_ += "\r\n";
    // The line is whole in the buffer before the tracer runs, so a tracer that
    // raises cannot leave half a line behind.
    if (tracer_) tracer_(TraceDirection::Sent, std::string_view(data_).substr(start, data_.size() - start - 2), false);
    if (end == text.size()) break;
    pos = end + 1;
    // CR LF counts as one line end: "a\r\nb" gives two lines, but "a\n\nb" gives three, the middle
    // one empty.
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  // Checked once the whole text is stored, so one long text can grow the buffer well beyond the
  // block size.
  if (data_.size() >= kDataBlock) FlushData();
}

Reply SmtpClient::EndData() {
  data_ += ".\r\n";
  if (tracer_) tracer_(TraceDirection::Sent, ".", false);
  FlushData();
  // The server is back to reading commands after the closing dot, so a later Disconnect may say
  // "Quit" again.
  inData_ = false;
  return ReadReply(timeouts_.dataEnd);
}

Reply SmtpClient::Quit() {
  // Set before sending, so Disconnect does not repeat a QUIT that failed or was refused.
  quitSent_ = true;
  return Command("QUIT");
}

void SmtpClient::Disconnect() noexcept {
  try {
    if (connection_.Connected() && !inData_ && !quitSent_) {
      quitSent_ = true;
      Command("Quit");
    }
  } catch (...) {
    // Leaving anyway: a server that does not answer a farewell changes nothing.
  }
  connection_.Close();
  data_.clear();
  inData_ = false;
}

void SmtpClient::Send(std::string_view line, std::chrono::milliseconds timeout, std::string_view traced) {
  connection_.SendLine(line, timeout);
  if (tracer_) tracer_(TraceDirection::Sent, traced.empty() ? line : traced, !traced.empty());
}

// The timeout applies to each line, so a reply of several lines may take a multiple of it.
Reply SmtpClient::ReadReply(std::chrono::milliseconds timeout) {
  ReplyReader reader;
  while (true) {
    const std::string line = connection_.ReadLine(timeout);
    if (tracer_) tracer_(TraceDirection::Received, mask_.Mask(line), false);
    try {
      if (reader.Add(line)) return reader.Take();
    } catch (const EBadReply& e) {
      connection_.Close();
      throw EBadReply(mask_.Mask(e.message()));
    }
  }
}

std::chrono::milliseconds SmtpClient::TimeoutOf(TimeoutKind kind) const {
  switch (kind) {
    case TimeoutKind::Data: return timeouts_.data;
    case TimeoutKind::DataEnd: return timeouts_.dataEnd;
    case TimeoutKind::Command: break;
  }
  return timeouts_.command;
}

void SmtpClient::FlushData() {
  connection_.SendBytes(data_, timeouts_.data);
  data_.clear();  // keeps its capacity for the next block
}

void SmtpClient::Fail(std::string_view what, const Reply& reply) {
  // The exception carries this masked copy, so a caller that reads its reply does not see the
  // secrets either.
  const Reply shown = mask_.Mask(reply);
  Disconnect();
  throw EReplyError(std::string(what) + ": " + shown.First(), shown);
}

}  // namespace parvane::net

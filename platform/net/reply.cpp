/*
 * Parses server lines without touching a socket. For SMTP, a ReplyReader gathers lines through Add
 * until one ends the reply, and Take then moves the result out and resets the reader. A POP3
 * status is a single line, so Parse handles it in one call. Malformed input raises EBadReply.
 */
#include "platform/net/reply.h"

#include <utility>

#include "platform/net/errors.h"

namespace parvane::net {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Server text quoted in an error is cut, so a hostile server cannot make the
// log entry arbitrarily long.
std::string Quoted(std::string_view line) {
  constexpr std::size_t kShown = 200;
  if (line.size() <= kShown) return std::string(line);
  return std::string(line.substr(0, kShown)) + "...";
}

}  // namespace

Reply::Reply(int code, std::vector<std::string> lines, std::string first)
    : code_(code), lines_(std::move(lines)), first_(std::move(first)) {}

bool ReplyReader::Add(std::string_view line) {
  if (complete_) throw EBadReply("Reply read past its end");
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
      (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
    throw EBadReply("Malformed reply line: " + Quoted(line));
  }
  const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  // The code starts at -1, not 0, because "000" passes the digit check and gives 0.
  if (code_ < 0) {
    code_ = code;
    first_ = std::string(line);
  } else if (code != code_) {
    throw EBadReply("Reply line with another code: " + Quoted(line));
  }
  // The hundredth line is still accepted; the next one raises, even if it would end the reply.
  if (lines_.size() == kMaxReplyLines) throw EBadReply("Reply longer than 100 lines");
  // "250-SIZE" gives "SIZE", while "250" and "250 " give an empty text; substr(4) on a three-byte
  // line would throw.
  lines_.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
  complete_ = line.size() == 3 || line[3] == ' ';
  return complete_;
}

Reply ReplyReader::Take() {
  if (!complete_) throw EBadReply("Reply not complete");
  Reply reply(code_, std::move(lines_), std::move(first_));
  *this = ReplyReader();
  return reply;
}

Pop3Status Pop3Status::Parse(std::string_view line) {
  Pop3Status status;
  std::string_view rest;
  if (line.starts_with("+OK")) {
    status.ok = true;
    rest = line.substr(3);
  } else if (line.starts_with("-ERR")) {
    rest = line.substr(4);
  } else {
    throw EBadReply("Malformed POP3 status line: " + Quoted(line));
  }
  if (!rest.empty()) {
    // This refuses run-on words such as "+OKAY", which pass the prefix test above.
    if (rest.front() != ' ') throw EBadReply("Malformed POP3 status line: " + Quoted(line));
    status.text = std::string(rest.substr(1));
  }
  status.line = std::string(line);
  return status;
}

}  // namespace parvane::net

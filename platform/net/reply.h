#pragma once
// Server replies, parsed in one place.
//
// An SMTP reply is one or more lines "xyz-text" ended by a line "xyz text" or
// "xyz" alone, all with the same three-digit code. ReplyReader is fed lines one
// by one (so the socket, the tests and the fuzzer drive the same code) and
// refuses anything else: a line that is not three digits followed by " ", "-"
// or its end, a continuation line with another code, or a reply of more than
// kMaxReplyLines lines. A POP3 status line is "+OK" or "-ERR", alone or
// followed by a blank and a text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace parvane::net {

class Reply {
 public:
  Reply() = default;
  Reply(int code, std::vector<std::string> lines, std::string first);

  int Code() const { return code_; }
  // The texts after the code and its separator, one per line.
  const std::vector<std::string>& Lines() const { return lines_; }
  // The whole first line as received, e.g. "250 OK": what messages quote.
  const std::string& First() const { return first_; }
  // The code's class: 2 for 2xx, 4 for a temporary failure, ...
  int Class() const { return code_ / 100; }
  bool Is(int code) const { return code_ == code; }

 private:
  int code_ = 0;
  std::vector<std::string> lines_;
  std::string first_;
};

inline constexpr std::size_t kMaxReplyLines = 100;

class ReplyReader {
 public:
  // Adds one received line (without its line end). True when the reply is
  // complete; Take() then hands it out and the reader starts afresh.
  // Raises EBadReply for a malformed line or a reply that grows too long.
  bool Add(std::string_view line);
  Reply Take();

 private:
  int code_ = -1;
  std::vector<std::string> lines_;
  std::string first_;
  bool complete_ = false;
};

struct Pop3Status {
  bool ok = false;
  std::string text;  // after "+OK " / "-ERR "; empty when the status stands alone
  std::string line;  // the whole line as received

  // Raises EBadReply for a line that is neither status.
  static Pop3Status Parse(std::string_view line);
};

}  // namespace parvane::net

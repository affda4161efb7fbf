// Server bytes are outside input: whatever a server sends is framed into lines
// and read as SMTP replies and POP3 status lines, exactly as the clients do.
// Only the network layer's EBadReply may escape the readers, and whatever is
// read keeps the bounds the clients rely on (lines of at most 4 KiB, replies
// of 1..100 lines with one three-digit code, no registered secret shown).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/net/errors.h"
#include "platform/net/linebuffer.h"
#include "platform/net/reply.h"
#include "platform/net/secretmask.h"

using namespace parvane::net;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void CheckReply(const Reply& reply) {
  Check(reply.Code() >= 0 && reply.Code() <= 999);
  Check(!reply.Lines().empty() && reply.Lines().size() <= kMaxReplyLines);
  const std::string& first = reply.First();
  Check(first.size() >= 3 && IsDigit(first[0]) && IsDigit(first[1]) && IsDigit(first[2]));
  Check((first[0] - '0') * 100 + (first[1] - '0') * 10 + (first[2] - '0') == reply.Code());
  Check(first.size() <= 3 || first.substr(4) == reply.Lines().front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the size of the reads, so lines split across
  // receives are framed too.
  const std::size_t step = data[0] % 97 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  SecretMask mask;
  mask.Add("s3cret");
  LineBuffer buffer;
  ReplyReader reader;
  try {
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      buffer.Append(bytes.substr(at, step));
      while (auto line = buffer.TakeLine()) {
        Check(line->size() <= kMaxLineLength);
        Check(mask.Mask(*line).find("s3cret") == std::string::npos);
        try {
          const Pop3Status status = Pop3Status::Parse(*line);
          Check(status.line == *line);
        } catch (const EBadReply&) {
        }
        try {
          if (reader.Add(*line)) CheckReply(reader.Take());
        } catch (const EBadReply&) {
          reader = ReplyReader();  // a client drops the connection here
        }
      }
    }
  } catch (const EBadReply&) {
    // An over-long line: the connection would be closed.
  }
  return 0;
}

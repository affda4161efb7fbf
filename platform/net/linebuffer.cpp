#include "platform/net/linebuffer.h"

#include <cstring>

#include "platform/net/errors.h"

namespace parvane::net {

void LineBuffer::Append(std::string_view bytes) {
  // Drop what was handed out before growing, so the buffer stays one line long.
  if (start_ > 0 && (start_ == data_.size() || start_ >= 8192)) {
    data_.erase(0, start_);
    start_ = 0;
  }
  data_.append(bytes);
}

std::optional<std::string> LineBuffer::TakeLine() {
  const char* begin = data_.data() + start_;
  const std::size_t available = data_.size() - start_;
  const void* lf = std::memchr(begin + scanned_, '\n', available - scanned_);
  if (lf == nullptr) {
    scanned_ = available;
    // A CR may still be waiting for its LF, hence the one extra byte.
    if (available > kMaxLineLength + 1) throw EBadReply("Line longer than 4096 bytes received");
    return std::nullopt;
  }
  std::size_t end = static_cast<const char*>(lf) - begin;
  const std::size_t next = start_ + end + 1;
  if (end > 0 && begin[end - 1] == '\r') --end;
  if (end > kMaxLineLength) throw EBadReply("Line longer than 4096 bytes received");
  std::string line(begin, end);
  start_ = next;
  scanned_ = 0;
  return line;
}

}  // namespace parvane::net

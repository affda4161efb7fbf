#pragma once
// Splits received bytes into lines. A line ends at LF; one CR before the LF is
// part of the line end. A line longer than kMaxLineLength bytes (without its
// line end) raises as soon as that is certain, so a server cannot make us
// buffer without bound. Bare CR inside a line is kept as a byte of the line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace parvane::net {

inline constexpr std::size_t kMaxLineLength = 4096;

class LineBuffer {
 public:
  void Append(std::string_view bytes);
  // The next complete line without its line end, or nullopt when no LF has
  // arrived yet. Raises EBadReply for an over-long line.
  std::optional<std::string> TakeLine();
  // Bytes received after the last complete line.
  std::size_t Pending() const { return data_.size() - start_; }

 private:
  std::string data_;
  std::size_t start_ = 0;    // first byte not yet handed out
  std::size_t scanned_ = 0;  // bytes from start_ already known to hold no LF
};

}  // namespace parvane::net

/*
 * Keeps the stream in a vector with one position shared by reading and writing, held within
 * 0..size so that a write never leaves a gap.
 */
#include "pictures/memstream.h"

#include <algorithm>
#include <cstring>

#include "pictures/errors.h"

namespace parvane::pictures {

TMemStream::TMemStream() {
  CanRead = true;
  CanWrite = true;
}

int TMemStream::Write(const void* buffer, int count) {
  if (count <= 0) return 0;
  const std::size_t end = static_cast<std::size_t>(position_) + count;
  if (end > bytes_.size()) {
    // At least doubling spares small writes a reallocation each: with capacity 100, an end of 101
    // reserves 200, an end of 350 reserves 350.
    if (end > bytes_.capacity()) bytes_.reserve(std::max(end, bytes_.capacity() * 2));
    bytes_.resize(end);
  }
  std::memcpy(bytes_.data() + position_, buffer, count);
  position_ = static_cast<std::int64_t>(end);
  return count;
}

int TMemStream::Read(void* buffer, int count) {
  const std::int64_t available = Available();
  const int n = static_cast<int>(count < available ? count : available);
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += std::max(n, 0);
  // The bytes that were there are already copied and passed: 16 requested with 10 left delivers
  // 10, then raises or returns 10.
  if (n < count && ExactTransfer) throw EInOutError(std::string("Error reading from stream - TMemStream"));
  return std::max(n, 0);
}

void TMemStream::Seek(std::int64_t position) {
  if (position < 0 || position > GetSize()) throw EInOutError(std::string("Error moving stream pointer"));
  position_ = position;
}

void TMemStream::Clear() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  position_ = 0;
}

}  // namespace parvane::pictures

/*
 * Translates calls between two stream interfaces, one counting in int and one in std::size_t. The
 * adapters keep no position of their own, so moving the wrapped stream from outside moves the
 * adapter too. In one direction a short write is reported by its count; in the other it raises an
 * exception. The wrapped stream must outlive its adapter.
 */
#include "pictures/veltstream.h"

#include <algorithm>
#include <climits>

#include "pictures/errors.h"

namespace parvane::pictures {

using classlib::EStreamError;

TVeltStream::TVeltStream(TBaseStream& stream) : stream_(stream) {
  stream_.SetExactTransfer(false);
}

// The library's streams count in int; larger requests go in pieces.
std::size_t TVeltStream::Read(void* buffer, std::size_t count) {
  // A request for 3,000,000,000 bytes becomes one call for 2,147,483,647 and one for 852,516,353.
  // A piece that comes back short ends the loop, and the sum so far is returned.
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const int piece = static_cast<int>(std::min<std::size_t>(count - done, INT_MAX));
    const int got = stream_.Read(out + done, piece);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
    if (got < piece) break;
  }
  return done;
}

std::size_t TVeltStream::Write(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const int piece = static_cast<int>(std::min<std::size_t>(count - done, INT_MAX));
    const int put = stream_.Write(in + done, piece);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
    if (put < piece) break;
  }
  return done;
}

std::int64_t TVeltStream::Seek(std::int64_t, classlib::TSeekOrigin) {
  throw EStreamError(std::string("Seeking not supported"));
}

std::int64_t TSeekableVeltStream::Seek(std::int64_t offset, classlib::TSeekOrigin origin) {
  std::int64_t position;
  switch (origin) {
    case classlib::soBeginning: position = offset; break;
    case classlib::soCurrent: position = seekable_.GetPosition() + offset; break;
    case classlib::soEnd: position = seekable_.GetSize() + offset; break;
    default: throw EStreamError(std::string("Unknown seek origin"));
  }
  seekable_.Seek(position);
  return position;
}

void TSeekableVeltStream::SetSize(std::int64_t newSize) {
  if (newSize < seekable_.GetSize()) {
    // Truncate works from the current position, so the stream must first be moved to the new end.
    // With newSize 50 a position of 20 is restored, while one of 80 is left at 50.
    const std::int64_t position = seekable_.GetPosition();
    seekable_.Seek(newSize);
    seekable_.Truncate();
    if (position < newSize) seekable_.Seek(position);
  } else {
    const std::int64_t position = seekable_.GetPosition();
    seekable_.Seek(std::min(newSize, seekable_.GetSize()));
    seekable_.Seek(position);
  }
}

TVeltFilterStream::TVeltFilterStream(classlib::TStream& stream) : stream_(stream) {
  CanRead = true;
  CanWrite = true;
}

int TVeltFilterStream::Write(const void* buffer, int count) {
  // A negative count would turn into a huge std::size_t in the cast below, so it ends here as
  // nothing written.
  if (count <= 0) return 0;
  const std::size_t put = stream_.Write(buffer, static_cast<std::size_t>(count));
  if (put < static_cast<std::size_t>(count)) throw EInOutError(std::string("Wrote less than expected"));
  return count;
}

int TVeltFilterStream::Read(void* buffer, int count) {
  if (count <= 0) return 0;
  return static_cast<int>(stream_.Read(buffer, static_cast<std::size_t>(count)));
}

void TVeltFilterStream::Seek(std::int64_t position) {
  if (stream_.Seek(position, classlib::soBeginning) != position)
    throw EInOutError(std::string("Error moving stream pointer"));
}

}  // namespace parvane::pictures

/*
 * Moves bytes through file descriptors or growable memory behind one stream interface. The base
 * class builds sizing, copying and exact-count transfers on Read, Write and Seek; those report
 * trouble as short counts or -1, and ReadBuffer and WriteBuffer turn a short count into an
 * exception. A file stream adds opening and closing of the descriptor to the handle stream. The
 * memory stream tracks size, capacity and position separately, and loads and saves through the
 * same buffer methods.
 */
#include "platform/classlib/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/text/cp932.h"

namespace parvane::classlib {

// ---- TStream ----

std::int64_t TStream::Size() {
  // The size is found by seeking to the end, so the old position is remembered first and restored
  // afterwards.
  const std::int64_t position = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::SetSize(std::int64_t) { throw EStreamError(std::string("Stream size cannot be changed")); }

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(std::string(SReadError));
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(std::string(SWriteError));
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  // A count of 0 means the whole source from its start; any other count copies from the source's
  // current position. Size() puts the position back to 0 before the loop reads.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr std::size_t kChunk = 64 * 1024;
  // The buffer is never larger than the copy needs: 150000 bytes go through 64 KiB in steps of
  // 65536, 65536 and 18928.
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(count, 1), kChunk)));
  for (std::int64_t left = count; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= static_cast<std::int64_t>(n);
  }
  return count;
}

// ---- THandleStream ----

std::size_t THandleStream::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(handle_, out + done, count - done);
    // A signal can interrupt the call before any byte is moved, so it is repeated. End of file or
    // another error ends the loop, and the bytes read so far are still counted.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t THandleStream::Write(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(handle_, in + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::int64_t THandleStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  int whence = SEEK_SET;
  switch (origin) {
    case soBeginning: whence = SEEK_SET; break;
    case soCurrent: whence = SEEK_CUR; break;
    case soEnd: whence = SEEK_END; break;
    default: return -1;
  }
  return ::lseek(handle_, static_cast<off_t>(offset), whence);
}

void THandleStream::SetSize(std::int64_t newSize) {
  // A negative size never reaches ftruncate, so errno would be stale and EINVAL is reported
  // instead. The code is saved before the message is built, as later calls may change errno.
  if (newSize < 0 || ::ftruncate(handle_, static_cast<off_t>(newSize)) != 0) {
    const int error = newSize < 0 ? EINVAL : errno;
    throw EOSError(text::utf8ToCp932(std::string("System error. Code: ") + std::to_string(error) + ".\r\n" +
                                     std::strerror(error)));
  }
  // The position ends up at the new end, after growing as well as after shrinking.
  Seek(newSize, soBeginning);
}

// ---- TFileStream ----

namespace {

std::string fullPathForMessage(const std::string& path) {
  std::error_code ec;
  // The error_code overload keeps a failure here from replacing the open error being reported; the
  // path is then shown as given. Normalising works on the text alone, so the file need not exist.
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // File names are UTF-8 on Linux; messages are CP932.
  return text::utf8ToCp932(ec ? path : absolute.lexically_normal().string());
}

std::string formatPathMessage(std::u16string_view before, const std::string& path, std::u16string_view after) {
  return text::utf16ToCp932(before) + fullPathForMessage(path) + text::utf16ToCp932(after);
}

}  // namespace

int openFileHandle(const std::string& path, std::uint16_t mode) {
  // Compared as a whole value before the low two bits are looked at, since those bits choose the
  // access for existing files only.
  if (mode == fmCreate) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw EFCreateError(formatPathMessage(u"ファイル ", path, u" を作成できません"));
    return fd;
  }
  int flags = O_RDONLY;
  switch (mode & 3) {
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default: flags = O_RDONLY; break;
  }
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) throw EFOpenError(formatPathMessage(u"ファイル ", path, u" は開けません"));
  return fd;
}

TFileStream::TFileStream(const std::string& path, std::uint16_t mode)
    : THandleStream(openFileHandle(path, mode)), fileName_(path) {}

TFileStream::~TFileStream() {
  // The file stream owns the descriptor it opened. If opening throws, no stream object exists and
  // this does not run.
  if (handle_ >= 0) ::close(handle_);
}

// ---- TMemoryStream ----

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  // Seek may leave the position past the end; returning here keeps the subtraction below from
  // wrapping around.
  if (position_ >= static_cast<std::int64_t>(size_)) return 0;
  const std::size_t n = std::min(count, size_ - static_cast<std::size_t>(position_));
  std::memcpy(buffer, data_.get() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  const auto start = static_cast<std::size_t>(position_);
  if (count > SIZE_MAX - start) return 0;
  const std::size_t end = start + count;
  // Writing past the end grows the stream, and a gap left by Seek is filled with zeros because
  // reserved memory is uninitialised. With size 10 and position 20, writing 5 bytes clears bytes
  // 10 to 19 and makes the size 25.
  if (end > size_) {
    reserve(end);
    if (start > size_) std::memset(data_.get() + size_, 0, start - size_);
    size_ = end;
  }
  std::memcpy(data_.get() + start, buffer, count);
  position_ = static_cast<std::int64_t>(end);
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = position_; break;
    case soEnd: base = static_cast<std::int64_t>(size_); break;
    default: return -1;
  }
  std::int64_t target = 0;
  // An overflowing or negative target returns -1 and leaves the position alone. A target past the
  // end is accepted and allocates nothing until a write.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
  if (newSize < 0) throw EStreamError(std::string("Invalid stream size"));
  const auto size = static_cast<std::size_t>(newSize);
  if (size > size_) {
    reserve(size);
    std::memset(data_.get() + size_, 0, size - size_);
  }
  size_ = size;
  // Shrinking pulls the position back to the new end, while growing leaves it in place. The
  // capacity is kept, unlike in Clear().
  position_ = std::min(position_, newSize);
}

void TMemoryStream::Clear() {
  data_.reset();
  size_ = capacity_ = 0;
  position_ = 0;
}

// Growth doubles the capacity (at least 256 bytes), so n appends cost O(n)
// copying in all.
void TMemoryStream::reserve(std::size_t needed) {
  if (needed <= capacity_) return;
  // From an empty stream, a need of 1000 goes 256, 512, 1024. When doubling would overflow, the
  // exact need is taken.
  std::size_t capacity = std::max<std::size_t>(capacity_, 256);
  while (capacity < needed) capacity = capacity > SIZE_MAX / 2 ? needed : capacity * 2;
  // The old block is released after the new one is allocated and filled, so a failed allocation
  // leaves the contents intact.
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

// Writes the whole contents whatever the position is, and does not move it.
void TMemoryStream::SaveToStream(TStream& stream) { stream.WriteBuffer(data_.get(), size_); }

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const std::int64_t size = stream.Size();
  // The size must be set before reading so that the buffer can hold the data. If the read then
  // fails, the previous contents are already partly or wholly lost.
  SetSize(size);
  position_ = 0;
  stream.ReadBuffer(data_.get(), static_cast<std::size_t>(size));
}

void TMemoryStream::SaveToFile(const std::string& path) {
  TFileStream file(path, fmCreate);
  SaveToStream(file);
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  TFileStream file(path, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

}  // namespace parvane::classlib

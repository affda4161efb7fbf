/*
 * Byte streams that can be stacked: block copies between any two streams, filters that hand their
 * calls to the stream below, and a file stream over a POSIX descriptor. Data moves through Read
 * and Write, which in the file stream repeat the system call until the whole count has moved or no
 * more comes. ExactTransfer then decides whether a short transfer raises EInOutError or just
 * returns the smaller count. OpenBufferedFile puts a TBufferedStream on top of a file, and
 * FreeChain releases such a stack from the top down.
 */
#include "pictures/streams.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pictures/bufferedstream.h"
#include "pictures/errors.h"

namespace parvane::pictures {

namespace {
constexpr int kCopyPiece = 4096;

std::string lastError() { return std::strerror(errno); }
}  // namespace

void raiseCompressedDataError() { throw Exception(std::string("Error in compressed data")); }

void TBaseStream::CopyFrom(TBaseStream& source) {
  // The last piece is usually short, which an exact source would report as an error: 5000 bytes
  // arrive as 4096 and then 904.
  const bool wasExact = source.ExactTransfer;
  if (wasExact) source.SetExactTransfer(false);
  try {
    char piece[kCopyPiece];
    while (!source.Eof()) {
      const int got = source.Read(piece, kCopyPiece);
      if (got <= 0) break;
      Write(piece, got);
    }
  } catch (...) {
    if (wasExact) source.SetExactTransfer(true);
    throw;
  }
  if (wasExact) source.SetExactTransfer(true);
}

void TBaseStream::CopyTo(TBaseStream* target, std::int64_t count) {
  char piece[kCopyPiece];
  while (count > 0 && !Eof()) {
    // The minimum is taken in 64 bits before narrowing, so a count beyond the int range still
    // gives a valid piece size.
    const int got = Read(piece, static_cast<int>(std::min<std::int64_t>(count, kCopyPiece)));
    if (got <= 0) break;
    if (target) target->Write(piece, got);
    count -= got;
  }
}

void TFilterStream::SetExactTransfer(bool value) {
  ExactTransfer = value;
  // The flag travels down the whole chain, so CopyFrom can relax a file that lies beneath several
  // filters.
  Next->SetExactTransfer(value);
}

void TFilterStream::FreeChain(TBaseStream* stream) {
  while (stream) {
    auto* filter = dynamic_cast<TFilterStream*>(stream);
    // Next must be read before the delete. A stream that is not a filter ends the chain, and null
    // does nothing.
    TBaseStream* next = filter ? filter->Next : nullptr;
    delete stream;
    stream = next;
  }
}

TSeekableFileStream::TSeekableFileStream(const std::string& fileName, int flags) : fileName_(fileName) {
  const bool read = flags & fsRead, write = flags & fsWrite;
  if (!read && !write)
    throw EInOutError(std::string("Either read, write or full access must be specified in call to CreateFile"));
  int mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  if (flags & fsCreate) mode |= O_CREAT | O_TRUNC;
  handle_ = ::open(fileName.c_str(), mode | O_CLOEXEC, 0644);
  if (handle_ < 0) throw EInOutError("Error opening \"" + fileName + "\" - " + lastError());
  CanRead = read;
  CanWrite = write;
}

std::unique_ptr<TSeekableFileStream> TSeekableFileStream::CreateFromHandle(int handle) {
  // F_GETFD only probes whether the descriptor is open. A negative handle skips the call, so errno
  // is set by hand to give the same kind of message.
  if (handle < 0 || ::fcntl(handle, F_GETFD) < 0) {
    if (handle < 0) errno = EBADF;
    throw classlib::EOSError("System Error.  Code: " + std::to_string(errno) + ".\n" + lastError());
  }
  std::unique_ptr<TSeekableFileStream> stream(new TSeekableFileStream());
  stream->handle_ = handle;
  stream->CanRead = stream->CanWrite = true;
  return stream;
}

TSeekableFileStream::~TSeekableFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

int TSeekableFileStream::Write(const void* buffer, int count) {
  const char* bytes = static_cast<const char*>(buffer);
  int done = 0;
  while (done < count) {
    const ssize_t n = ::write(handle_, bytes + done, count - done);
    // A signal interrupted the call before any byte moved, so the same piece is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EInOutError("Error writing to stream - " + lastError());
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  if (done < count && ExactTransfer) throw EInOutError(std::string("Wrote less than expected"));
  return done;
}

int TSeekableFileStream::Read(void* buffer, int count) {
  char* bytes = static_cast<char*>(buffer);
  int done = 0;
  while (done < count) {
    const ssize_t n = ::read(handle_, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EInOutError("Error reading from stream - " + lastError());
    // Zero means end of file; the bytes gathered so far still count.
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  if (done < count && ExactTransfer) throw EInOutError(std::string("Read less than expected"));
  return done;
}

void TSeekableFileStream::Flush() { ::fsync(handle_); }

std::int64_t TSeekableFileStream::GetPosition() {
  const off_t at = ::lseek(handle_, 0, SEEK_CUR);
  if (at < 0) throw EInOutError("IO-error: " + lastError());
  return at;
}

std::int64_t TSeekableFileStream::GetSize() {
  struct stat info;
  if (::fstat(handle_, &info) != 0) throw EInOutError("IO-error: " + lastError());
  return info.st_size;
}

void TSeekableFileStream::Seek(std::int64_t position) {
  if (::lseek(handle_, position, SEEK_SET) < 0) throw EInOutError("Error moving file pointer - " + lastError());
}

void TSeekableFileStream::Truncate() {
  if (::ftruncate(handle_, GetPosition()) != 0)
    throw EInOutError("Error truncating file \"" + fileName_ + "\" - " + lastError());
}

void TSeekableFileStream::CloseAndDelete() {
  const int handle = handle_;
  // Cleared before closing, so that the destructor cannot close the same number again, even when
  // an error is thrown below.
  handle_ = -1;
  if (handle >= 0 && ::close(handle) != 0) throw EInOutError("Error closing \"" + fileName_ + "\" - " + lastError());
  if (::unlink(fileName_.c_str()) != 0) throw EInOutError("Error deleting \"" + fileName_ + "\" - " + lastError());
}

TBaseStream* OpenBufferedFile(const std::string& fileName, bool forWriting) {
  auto* file = forWriting ? new TSeekableFileStream(fileName, fsRead | fsWrite | fsCreate | fsShareRead)
                          : new TSeekableFileStream(fileName, fsRead | fsShareRead);
  try {
    // The first number sizes the read buffer and the last the write buffer: -1 gives the 64 KiB
    // one, 0 none.
    return forWriting ? new TBufferedStream(0, file, -1) : new TBufferedStream(-1, file, 0);
  } catch (...) {
    delete file;
    throw;
  }
}

}  // namespace parvane::pictures

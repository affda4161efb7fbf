/*
 * Gathers small writes and serves small reads from memory, so that the stream below sees fewer and
 * larger transfers. Read drains what it holds and then refills; Write fills its buffer and passes
 * it on once new bytes no longer fit. The two directions share no state. Written bytes wait in
 * memory until then, until Flush or until destruction, so the stream below has to outlive this
 * object.
 */
#include "pictures/bufferedstream.h"

#include <algorithm>
#include <cstring>

#include "pictures/errors.h"

namespace parvane::pictures {

namespace {
int checkedSize(int size) {
  if (size == -1) return TBufferedStream::kDefaultSize;
  if (size != 0 && size < 2) throw EStreamCreate(std::string("Invalid buffer size"));
  return size;
}
}  // namespace

TBufferedStream::TBufferedStream(int readBufferSize, TBaseStream* stream, int writeBufferSize)
    : TFilterStream(stream) {
  CanRead = stream->CanRead;
  CanWrite = stream->CanWrite;
  ExactTransfer = stream->ExactTransfer;
  if (CanRead) readSize_ = checkedSize(readBufferSize);
  if (CanWrite) writeSize_ = checkedSize(writeBufferSize);
  if (readSize_) readBuffer_ = std::make_unique<char[]>(readSize_);
  if (writeSize_) writeBuffer_ = std::make_unique<char[]>(writeSize_);
  // Read-ahead may meet the end of the data below, which is no error here.
  if (readSize_ && stream->ExactTransfer) {
    // The flag was copied above before it is switched off here, so Read can still raise on a short
    // result.
    stream->SetExactTransfer(false);
    switchedNextExactOff_ = true;
  }
}

TBufferedStream::~TBufferedStream() {
  try {
    Flush();
  } catch (...) {
  }
  if (switchedNextExactOff_) Next->SetExactTransfer(true);
}

int TBufferedStream::Read(void* buffer, int count) {
  if (!readSize_) return Next->Read(buffer, count);
  char* out = static_cast<char*>(buffer);
  int done = 0;
  while (done < count) {
    const int held = readFill_ - readPosition_;
    if (held > 0) {
      const int n = std::min(held, count - done);
      std::memcpy(out + done, readBuffer_.get() + readPosition_, n);
      readPosition_ += n;
      done += n;
      continue;
    }
    const int rest = count - done;
    // A rest of at least one buffer goes straight to the caller in a single read, whose result
    // ends the loop even when short.
    if (rest >= readSize_) {
      const int got = Next->Read(out + done, rest);
      done += std::max(got, 0);
      break;
    }
    readPosition_ = 0;
    readFill_ = std::max(Next->Read(readBuffer_.get(), readSize_), 0);
    if (readFill_ == 0) break;
  }
  if (done < count && ExactTransfer) throw EInOutError(std::string("Read less than expected"));
  return done;
}

int TBufferedStream::Write(const void* buffer, int count) {
  if (!writeSize_) return Next->Write(buffer, count);
  const char* in = static_cast<const char*>(buffer);
  int done = 0;
  while (done < count) {
    const int room = writeSize_ - writeFill_;
    const int rest = count - done;
    if (rest <= room) {
      std::memcpy(writeBuffer_.get() + writeFill_, in + done, rest);
      writeFill_ += rest;
      return count;
    }
    // Topping up the buffer first keeps the bytes in order. With 10 bytes of room in a 16-byte
    // buffer, 30 bytes split into 10 buffered and 20 written directly.
    std::memcpy(writeBuffer_.get() + writeFill_, in + done, room);
    done += room;
    writeFill_ = writeSize_;
    const int written = Next->Write(writeBuffer_.get(), writeSize_);
    if (written < writeSize_) {
      if (ExactTransfer) throw EInOutError(std::string("Wrote less than expected"));
      return -writeSize_ - (count - done);
    }
    writeFill_ = 0;
    if (count - done >= writeSize_) {
      const int direct = Next->Write(in + done, count - done);
      if (direct < count - done && ExactTransfer) throw EInOutError(std::string("Wrote less than expected"));
      return done + direct;
    }
  }
  return done;
}

void TBufferedStream::Flush() {
  if (writeFill_ == 0) return;
  const int fill = writeFill_;
  // Emptied before the write, so that bytes whose write failed are not sent again by a later Flush
  // or the destructor.
  writeFill_ = 0;
  const int written = Next->Write(writeBuffer_.get(), fill);
  if (written < fill) throw EInOutError(std::string("Wrote less than expected"));
}

}  // namespace parvane::pictures

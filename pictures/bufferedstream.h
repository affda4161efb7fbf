#pragma once
// A read and write buffer in front of another stream, so that the byte-wise
// work of the compressor and the PNG chunks reaches a file in large pieces.
#include <memory>

#include "pictures/streams.h"

namespace parvane::pictures {

class TBufferedStream : public TFilterStream {
 public:
  static constexpr int kDefaultSize = 65536;

  // Sizes of -1 mean 64 KiB, 0 disables that buffer. A read buffer is set up
  // only when stream can read, a write buffer only when it can write.
  TBufferedStream(int readBufferSize, TBaseStream* stream, int writeBufferSize);
  // Writes out the write buffer; errors are lost here, so call Flush first
  // when they matter.
  ~TBufferedStream() override;

  int Write(const void* buffer, int count) override;
  int Read(void* buffer, int count) override;
  std::int64_t Available() override { return Next->Available() + (readFill_ - readPosition_); }
  void Flush() override;

 private:
  bool switchedNextExactOff_ = false;
  std::unique_ptr<char[]> readBuffer_;
  int readPosition_ = 0, readFill_ = 0, readSize_ = 0;
  std::unique_ptr<char[]> writeBuffer_;
  int writeFill_ = 0, writeSize_ = 0;
};

}  // namespace parvane::pictures

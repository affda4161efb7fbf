#pragma once
// The picture library's own byte streams. They are independent of the class
// library's TStream (see veltstream.h for the adapters between the two).
//
// Counts are 32-bit signed as in the rest of the library; positions and sizes
// are 64-bit.
#include <cstdint>
#include <memory>
#include <string>

namespace parvane::pictures {

class TBaseStream {
 public:
  TBaseStream() = default;
  TBaseStream(const TBaseStream&) = delete;
  TBaseStream& operator=(const TBaseStream&) = delete;
  virtual ~TBaseStream() = default;

  bool CanWrite = false;
  bool CanRead = false;
  // When on, a Read or Write that moves fewer bytes than asked is an error in
  // the stream classes that check it.
  bool ExactTransfer = true;

  virtual void SetExactTransfer(bool value) { ExactTransfer = value; }
  virtual int Write(const void* buffer, int count) = 0;
  virtual int Read(void* buffer, int count) = 0;
  virtual bool Eof() { return Available() == 0; }
  virtual std::int64_t Available() = 0;
  virtual void Flush() {}

  // Reads Source to its end in 4096-byte pieces and writes what arrived.
  // Source's ExactTransfer is off meanwhile and restored afterwards.
  void CopyFrom(TBaseStream& source);
  // Moves up to count bytes to target (dropped when target is null) in
  // 4096-byte pieces, stopping early at the end of this stream.
  void CopyTo(TBaseStream* target, std::int64_t count);
};

// A stream that passes its data to the stream below it, Next, which it does
// not own.
class TFilterStream : public TBaseStream {
 public:
  explicit TFilterStream(TBaseStream* next) : Next(next) {}

  TBaseStream* Next;

  void SetExactTransfer(bool value) override;
  int Write(const void* buffer, int count) override { return Next->Write(buffer, count); }
  int Read(void* buffer, int count) override { return Next->Read(buffer, count); }
  std::int64_t Available() override { return Next->Available(); }

  // Deletes stream and then, following Next, every stream below it.
  static void FreeChain(TBaseStream* stream);
};

class TSeekableStream : public TBaseStream {
 public:
  virtual std::int64_t GetPosition() = 0;
  virtual std::int64_t GetSize() = 0;
  // Moves to an absolute position.
  virtual void Seek(std::int64_t position) = 0;
  // Cuts the stream at the position.
  virtual void Truncate() = 0;
};

// Flags of TSeekableFileStream.
enum : int {
  fsRead = 1,
  fsWrite = 2,
  fsCreate = 4,  // always a new, empty file; without it the file must exist
  fsShareRead = 8,
  fsShareWrite = 16,
};

// A file opened by its Linux path. Sharing flags are accepted and not enforced
// (POSIX has no mandatory sharing).
class TSeekableFileStream : public TSeekableStream {
 public:
  TSeekableFileStream(const std::string& fileName, int flags);
  // Takes over an open file descriptor (closed with the stream), readable and
  // writable; a descriptor that is not open raises EOSError.
  static std::unique_ptr<TSeekableFileStream> CreateFromHandle(int handle);
  ~TSeekableFileStream() override;

  const std::string& FileName() const { return fileName_; }

  int Write(const void* buffer, int count) override;
  int Read(void* buffer, int count) override;
  std::int64_t Available() override { return GetSize() - GetPosition(); }
  void Flush() override;
  std::int64_t GetPosition() override;
  std::int64_t GetSize() override;
  void Seek(std::int64_t position) override;
  void Truncate() override;
  // Closes and deletes the file; the object stays to be destroyed by its owner.
  void CloseAndDelete();

 private:
  TSeekableFileStream() = default;

  std::string fileName_;
  int handle_ = -1;
};

// Opens a file behind a 64 KiB buffer: for writing (created new, write buffer
// only) or for reading (read buffer only). Free the pair with FreeChain.
TBaseStream* OpenBufferedFile(const std::string& fileName, bool forWriting);

}  // namespace parvane::pictures

#pragma once
// Byte streams of the class library: the abstract TStream, the POSIX
// descriptor stream THandleStream, the file stream TFileStream and the
// growable in-memory TMemoryStream.
//
// Positions and sizes are 64-bit. Read and Write may transfer fewer bytes than
// asked (at the end of the data, or on an error); ReadBuffer and WriteBuffer are
// the exact-transfer forms that raise EReadError / EWriteError instead.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/classlib/exception.h"

namespace parvane::classlib {

// Seek origins. The soFrom... names are the older spellings of the same values.
enum TSeekOrigin : int {
  soBeginning = 0,
  soCurrent = 1,
  soEnd = 2,
  soFromBeginning = soBeginning,
  soFromCurrent = soCurrent,
  soFromEnd = soEnd,
};

// The class library's stream error texts.
inline constexpr std::string_view SReadError = "Stream read error";
inline constexpr std::string_view SWriteError = "Stream write error";

class TStream {
 public:
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Transfers up to count bytes at the position and advances it; returns the
  // number transferred (0 at the end of the data).
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  // Moves the position and returns the new one, or -1 when the position would
  // be invalid (the position is then unchanged).
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
  // The default measures by seeking to the end and back.
  virtual std::int64_t Size();
  // Streams that cannot change their size raise EStreamError.
  virtual void SetSize(std::int64_t newSize);

  // Exact transfers: anything short of count raises EReadError / EWriteError.
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
  void WriteBuffer(std::string_view bytes) { WriteBuffer(bytes.data(), bytes.size()); }

  // Copies count bytes from source's position (raising on a short transfer);
  // count 0 copies the whole of source from its start. Returns the bytes copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);

 protected:
  TStream() = default;
};

// A stream over an open POSIX file descriptor, which it does not close.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int handle) : handle_(handle) {}

  int Handle() const { return handle_; }

  // Read and Write retry interrupted and partial transfers, so they come back
  // short only at the end of the file or on an error.
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  // Truncates or extends the file and leaves the position at newSize; a
  // failure raises EOSError.
  void SetSize(std::int64_t newSize) override;

 protected:
  int handle_;
};

// File modes: fmCreate, or one access mode combined with one sharing mode.
inline constexpr std::uint16_t fmCreate = 0xFFFF;
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareCompat = 0x0000;
inline constexpr std::uint16_t fmShareExclusive = 0x0010;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyRead = 0x0030;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;

// Opens a file for a handle stream: fmCreate creates it read-write (an existing
// file is truncated), any other mode opens an existing file with the access in
// bits 0-1. POSIX has no mandatory sharing, so the sharing bits are accepted and
// not enforced. Failures raise EFCreateError "ファイル %s を作成できません" or
// EFOpenError "ファイル %s は開けません" with the file's full path. The
// descriptor is close-on-exec.
int openFileHandle(const std::string& path, std::uint16_t mode);

// A handle stream on a file opened by its Linux path; closes it when destroyed.
class TFileStream : public THandleStream {
 public:
  TFileStream(const std::string& path, std::uint16_t mode);
  ~TFileStream() override;

  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};

// A stream in memory. Its capacity grows geometrically, so writing a stream
// byte by byte costs amortised constant time per byte. Seeking past the end is
// allowed; writing there fills the gap with zero bytes.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(size_); }
  // Keeps the position unless it lies beyond the new size.
  void SetSize(std::int64_t newSize) override;

  const char* Memory() const { return data_.get(); }
  char* Memory() { return data_.get(); }
  std::size_t Capacity() const { return capacity_; }
  std::string_view View() const { return {data_.get(), size_}; }
  void Clear();

  // Whole-stream transfers, independent of the position.
  void SaveToStream(TStream& stream);
  void LoadFromStream(TStream& stream);
  void SaveToFile(const std::string& path);
  void LoadFromFile(const std::string& path);

 private:
  void reserve(std::size_t needed);

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::int64_t position_ = 0;
};

}  // namespace parvane::classlib

#pragma once
// Adapters between the picture library's streams and the class library's
// TStream, neither of which owns the stream it wraps.
#include <cstddef>
#include <cstdint>

#include "platform/classlib/stream.h"
#include "pictures/streams.h"

namespace parvane::pictures {

// A TBaseStream seen as a TStream. Its ExactTransfer is switched off, since
// class-library readers expect short reads at the end of the data.
class TVeltStream : public classlib::TStream {
 public:
  explicit TVeltStream(TBaseStream& stream);

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  // Raises EStreamError "Seeking not supported".
  std::int64_t Seek(std::int64_t offset, classlib::TSeekOrigin origin) override;

 protected:
  TBaseStream& stream_;
};

// A TSeekableStream seen as a TStream that can seek.
class TSeekableVeltStream : public TVeltStream {
 public:
  explicit TSeekableVeltStream(TSeekableStream& stream) : TVeltStream(stream), seekable_(stream) {}

  // Origins other than beginning, current and end raise EStreamError
  // "Unknown seek origin".
  std::int64_t Seek(std::int64_t offset, classlib::TSeekOrigin origin) override;
  std::int64_t Size() override { return seekable_.GetSize(); }
  // Cuts the stream; it never grows it. The position stays unless it lay
  // beyond the new end.
  void SetSize(std::int64_t newSize) override;

 private:
  TSeekableStream& seekable_;
};

// A TStream seen as a TSeekableStream. A write that the TStream takes only in
// part raises EInOutError, so a full disk is never mistaken for success.
class TVeltFilterStream : public TSeekableStream {
 public:
  explicit TVeltFilterStream(classlib::TStream& stream);

  int Write(const void* buffer, int count) override;
  int Read(void* buffer, int count) override;
  std::int64_t Available() override { return GetSize() - GetPosition(); }
  std::int64_t GetPosition() override { return stream_.Position(); }
  std::int64_t GetSize() override { return stream_.Size(); }
  void Seek(std::int64_t position) override;
  void Truncate() override { stream_.SetSize(stream_.Position()); }

 private:
  classlib::TStream& stream_;
};

}  // namespace parvane::pictures

#pragma once
// A growable in-memory stream of the picture library.
#include <string_view>
#include <vector>

#include "pictures/streams.h"

namespace parvane::pictures {

class TMemStream : public TSeekableStream {
 public:
  TMemStream();

  // Overwrites at the position and extends the stream when writing past its end.
  int Write(const void* buffer, int count) override;
  // A request that cannot be met in full raises while ExactTransfer is on.
  int Read(void* buffer, int count) override;
  std::int64_t Available() override { return GetSize() - position_; }
  std::int64_t GetPosition() override { return position_; }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(bytes_.size()); }
  // Positions outside 0..size raise EInOutError "Error moving stream pointer".
  void Seek(std::int64_t position) override;
  void Truncate() override { bytes_.resize(position_); }
  void Clear();

  std::string_view View() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

 private:
  std::vector<unsigned char> bytes_;
  std::int64_t position_ = 0;
};

}  // namespace parvane::pictures

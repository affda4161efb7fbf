/*
 * Saves and loads objects through buffered stream chains, and keeps fixed-size records in one
 * zero-filled block. File methods wrap the virtual stream methods, so a descendant overrides only
 * those two to gain both. In the list, growth, loading and copying go through SetCount, and
 * SetCapacity alone replaces the block, which keeps the owner's pointer in step with it.
 */
#include "pictures/dynamiclist.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "pictures/memutils.h"
#include "platform/os/tempfiles.h"

namespace parvane::pictures {

void TStreamClass::SaveToStream(TBaseStream&) { throw Exception(ClassName() + ".SaveToStream not implemented"); }

void TStreamClass::LoadFromStream(TBaseStream&) { throw Exception(ClassName() + ".LoadFromStream not implemented"); }

void TStreamClass::SaveToFile(const std::string& fileName) {
  const std::filesystem::path target(fileName);
  // A bare name such as a.dat has no parent path and uses the current folder; staying in one
  // folder keeps the rename within one file system.
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  const std::string temporary = os::createTempFile(folder, "PV~");
  try {
    TBaseStream* chain = OpenBufferedFile(temporary, true);
    try {
      SaveToStream(*chain);
      // Flushed before the rename, so a write error raised here still leaves the target untouched.
      chain->Flush();
    } catch (...) {
      TFilterStream::FreeChain(chain);
      throw;
    }
    TFilterStream::FreeChain(chain);
    std::filesystem::rename(temporary, target);
  } catch (...) {
    // Also reached when the rename itself fails.
    std::remove(temporary.c_str());
    throw;
  }
}

void TStreamClass::LoadFromFile(const std::string& fileName) {
  TBaseStream* chain = OpenBufferedFile(fileName, false);
  try {
    LoadFromStream(*chain);
  } catch (...) {
    TFilterStream::FreeChain(chain);
    throw;
  }
  TFilterStream::FreeChain(chain);
}

// The owner's variable may be null, but otherwise must outlive the list, because the destructor
// writes to it.
TDynamicList::TDynamicList(int itemSize, void** arrayVariable) : itemSize_(itemSize), arrayVariable_(arrayVariable) {
  check(itemSize > 0);
  if (arrayVariable_) *arrayVariable_ = nullptr;
}

TDynamicList::~TDynamicList() {
  block_.reset();
  if (arrayVariable_) *arrayVariable_ = nullptr;
}

void TDynamicList::check(bool condition) const {
  if (!condition) throw classlib::EAssertionFailed(std::string("Assertion failed (TDynamicList)"));
}

void TDynamicList::SetCapacity(int n) {
  check(capacity_ >= count_);
  // The product is taken in 64 bits; with 8-byte records the largest n is 268435455. This bound
  // lets SaveToStream compute its byte count as an int.
  check(n >= 0 && std::int64_t{n} * itemSize_ <= INT_MAX);
  if (n == capacity_) return;
  std::unique_ptr<std::uint8_t[]> block;
  if (n > 0) {
    // Allocated before the old block is released, so a failed allocation leaves the list
    // unchanged.
    block.reset(new std::uint8_t[static_cast<std::size_t>(n) * itemSize_]());
    if (block_) std::memcpy(block.get(), block_.get(), static_cast<std::size_t>(std::min(n, capacity_)) * itemSize_);
  }
  block_ = std::move(block);
  capacity_ = n;
  count_ = std::min(count_, n);
  if (arrayVariable_) *arrayVariable_ = block_.get();
}

void TDynamicList::SetCount(int n) {
  check(n >= 0);
  // Grows to exactly n, without slack, so adding records one at a time reallocates each time and
  // moves the records.
  if (n > capacity_) SetCapacity(n);
  // Records between the old and the new count may hold what an earlier,
  // longer count left there.
  if (n > count_)
    ZeroMem(block_.get() + static_cast<std::size_t>(count_) * itemSize_, static_cast<std::size_t>(n - count_) * itemSize_);
  count_ = n;
}

void TDynamicList::SaveToStream(TBaseStream& stream) {
  const std::uint8_t header[4] = {static_cast<std::uint8_t>(count_), static_cast<std::uint8_t>(count_ >> 8),
                                  static_cast<std::uint8_t>(count_ >> 16), static_cast<std::uint8_t>(count_ >> 24)};
  stream.Write(header, 4);
  if (count_ > 0) stream.Write(block_.get(), count_ * itemSize_);
}

void TDynamicList::LoadFromStream(TBaseStream& stream) {
  Clear();
  // A stream that ends before a whole count holds an empty list.
  std::uint8_t header[4];
  if (stream.Available() < 4) return;
  stream.Read(header, 4);
  const std::uint32_t count = header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t{header[3]} << 24);
  // In 32 bits, 536870912 records of 8 bytes would wrap to 0 and pass the checks below.
  const std::int64_t bytes = std::int64_t{count} * itemSize_;
  if (count > INT_MAX || bytes > INT_MAX || bytes > stream.Available())
    throw classlib::EReadError("Invalid record count: " + std::to_string(count));
  SetCount(static_cast<int>(count));
  if (bytes > 0 && stream.Read(block_.get(), static_cast<int>(bytes)) < bytes) {
    Clear();
    throw classlib::EReadError(std::string("Stream read error"));
  }
}

void TDynamicList::Assign(const classlib::TObject& source) {
  const auto* list = dynamic_cast<const TDynamicList*>(&source);
  if (!list) {
    TStreamClass::Assign(source);
    return;
  }
  if (list == this) return;
  // Checked before any change, so a size mismatch keeps the old records.
  check(list->itemSize_ == itemSize_);
  // Capacity stays if large enough: copying 3 records into a capacity of 10 leaves it at 10.
  SetCount(0);
  SetCount(list->count_);
  if (list->count_ > 0) std::memcpy(block_.get(), list->block_.get(), static_cast<std::size_t>(list->count_) * itemSize_);
}

}  // namespace parvane::pictures

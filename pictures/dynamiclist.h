#pragma once
// Objects that save themselves to the library's streams and files
// (TStreamClass), and a growable array of fixed-size records that keeps its
// owner's pointer to the records up to date (TDynamicList).
#include <cstdint>
#include <memory>
#include <string>

#include "pictures/linearbitmap.h"
#include "pictures/streams.h"

namespace parvane::pictures {

class TStreamClass : public TAssignObject {
 public:
  std::string ClassName() const override { return "TStreamClass"; }
  // Raise Exception "<class name>.SaveToStream not implemented" (and
  // ".LoadFromStream") unless a descendant saves itself.
  virtual void SaveToStream(TBaseStream& stream);
  virtual void LoadFromStream(TBaseStream& stream);
  // Through a 64 KiB buffer. Saving writes a temporary file in the same
  // folder and renames it over the file, so a failure leaves the old file.
  virtual void SaveToFile(const std::string& fileName);
  virtual void LoadFromFile(const std::string& fileName);
};

// Records of ItemSize bytes, Count of them in use in a block of Capacity.
// After every reallocation the block's address (null for an empty block) is
// written into the owner's variable, so the owner indexes records directly.
// A broken internal check raises the class library's EAssertionFailed.
class TDynamicList : public TStreamClass {
 public:
  TDynamicList(int itemSize, void** arrayVariable);
  ~TDynamicList() override;
  TDynamicList(const TDynamicList&) = delete;
  TDynamicList& operator=(const TDynamicList&) = delete;

  std::string ClassName() const override { return "TDynamicList"; }

  int Capacity() const { return capacity_; }
  int Count() const { return count_; }
  int ItemSize() const { return itemSize_; }
  const std::uint8_t* Items() const { return block_.get(); }

  // Reallocates to n records (n >= 0), keeping the first min(n, Count); Count
  // is cut to n.
  void SetCapacity(int n);
  // Grows the capacity when needed; records added to the count are zero.
  void SetCount(int n);
  virtual void Clear() { SetCapacity(0); }
  virtual void Pack() { SetCapacity(count_); }

  // Count as 4 bytes, low byte first, then the records.
  void SaveToStream(TBaseStream& stream) override;
  // Clears, then reads a count and that many records. A count that the
  // stream cannot hold (negative, beyond what is available, or too large to
  // address) and a short read raise EReadError and leave the list empty.
  void LoadFromStream(TBaseStream& stream) override;
  // From another TDynamicList of the same ItemSize: a copy of its records.
  void Assign(const classlib::TObject& source) override;

 private:
  void check(bool condition) const;

  const int itemSize_;
  void** const arrayVariable_;
  int capacity_ = 0;
  int count_ = 0;
  std::unique_ptr<std::uint8_t[]> block_;
};

}  // namespace parvane::pictures

#pragma once
// Memory for the record images and var-length values of a store. A table of 10^5 rows is 10^5
// images of one size: each from the general heap would be a separate
// allocation, and the heap hands freed memory back to the system, so the next
// table faults in every page again. The arena carves images from large blocks
// and keeps freed images for the next one of the same size; when the store
// goes, its blocks wait in a shared cache for the next table.
#include <cstddef>

namespace parvane::memtable {

class RecordArena {
 public:
  RecordArena();
  ~RecordArena();
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;

  // size bytes, aligned to 8; the contents are undefined.
  void* Allocate(std::size_t size);
  // The same from arena, or from the heap when it is nullptr.
  static void* Allocate(RecordArena* arena, std::size_t size);
  // Takes back memory from Allocate of any arena (also of an arena that has
  // ended: its blocks are kept until its last image is freed).
  static void Free(void* image) noexcept;

 private:
  struct State;
  State* state_;
};

// Hands the blocks kept in the shared cache back to the system, so that the
// next table starts on fresh memory (for measurements of that case).
void ReleaseKeptRecordBlocks();

}  // namespace parvane::memtable

#include "pictures/matchtable.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace parvane::pictures {

namespace {
std::mutex spareLock;
TMatchTable* spare = nullptr;
}  // namespace

TMatchTable* TMatchTable::allocate() {
  // calloc hands out fresh zero pages, so only touched pages cost anything;
  // generation 0 never is a current generation.
  void* memory = std::calloc(1, sizeof(TMatchTable));
  if (!memory) throw std::bad_alloc();
  auto* table = static_cast<TMatchTable*>(memory);
  table->generation_ = 0;
  return table;
}

void TMatchTable::startGeneration() {
  if (++generation_ == 0) {
    std::memset(buckets_, 0, sizeof buckets_);
    generation_ = 1;
  }
}

TMatchTable::Lease TMatchTable::Acquire() {
  TMatchTable* table = nullptr;
  {
    std::lock_guard lock(spareLock);
    std::swap(table, spare);
  }
  if (!table) table = allocate();
  table->startGeneration();
  return Lease(table);
}

void TMatchTable::Releaser::operator()(TMatchTable* table) const {
  {
    std::lock_guard lock(spareLock);
    if (!spare) {
      spare = table;
      return;
    }
  }
  std::free(table);
}

}  // namespace parvane::pictures

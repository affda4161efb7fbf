#include "memtable/recordarena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace parvane::memtable {
namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
// Larger images (tables of very wide rows) come from the heap one by one.
constexpr std::size_t kLargestSlot = kBlockSize / 16;
// Under AddressSanitizer every image comes from the heap, so that a use after
// free is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif
// Blocks the shared cache keeps at most; more go back to the system.
constexpr std::size_t kCachedBlocksLimit = 256;

// Before every image one word: the arena state it came from in the low 48
// bits (0: the heap), its slot size / 8 in the high 16. Eight bytes, not
// sixteen: a row of short texts is three small pieces, and the prefixes are
// pages to fault in too.
using Prefix = std::uint64_t;
constexpr unsigned kSlotShift = 48;
constexpr std::uint64_t kOwnerMask = (std::uint64_t{1} << kSlotShift) - 1;
static_assert(kLargestSlot / 8 < (std::size_t{1} << (64 - kSlotShift)));

std::size_t slotSize(std::size_t size) { return ((size + 7) & ~std::size_t{7}) + sizeof(Prefix); }

// Images are made and freed once for every row posted; the lock is never
// contended (a store is used from one thread at a time), so a spin lock costs
// one atomic exchange.
class SpinLock {
 public:
  void lock() {
    while (flag_.test_and_set(std::memory_order_acquire)) {
    }
  }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

class BlockCache {
 public:
  // A new block is mapped with its pages in place when `populate` (an arena
  // that already filled a block will fill this one too): one call makes
  // them all, where touching them one by one takes a page fault each.
  void* Take(bool populate) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (!blocks_.empty()) {
        void* block = blocks_.back();
        blocks_.pop_back();
        return block;
      }
    }
    void* block = ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
  }
  void Give(const std::vector<void*>& blocks) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (void* block : blocks) {
      if (blocks_.size() < kCachedBlocksLimit) {
        blocks_.push_back(block);
      } else {
        ::munmap(block, kBlockSize);
      }
    }
  }
  void ReleaseAll() {
    std::lock_guard<std::mutex> hold(mutex_);
    for (void* block : blocks_) ::munmap(block, kBlockSize);
    blocks_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<void*> blocks_;
};

// Never destroyed: tables that live until the end of the program free their
// images after static objects are gone.
BlockCache& Cache() {
  static BlockCache* cache = new BlockCache;
  return *cache;
}

}  // namespace

struct RecordArena::State {
  SpinLock lock;
  std::vector<void*> blocks;
  char* next = nullptr;
  char* end = nullptr;
  // The free slots of each size, by size / 8; each free slot holds the next
  // one in its first bytes. Grown to the largest size given out, so that
  // freeing never needs memory.
  std::vector<void*> free;
  std::size_t live = 0;
  bool ended = false;  // the arena is gone; the state waits for its last image

  void* Allocate(std::size_t slot) {
    std::lock_guard<SpinLock> hold(lock);
    const std::size_t index = slot / 8;
    if (index >= free.size()) free.resize(index + 1, nullptr);
    void* p = free[index];
    if (p) {
      free[index] = *static_cast<void**>(p);
    } else {
      if (static_cast<std::size_t>(end - next) < slot) {
        blocks.reserve(blocks.size() + 1);
        char* block = static_cast<char*>(Cache().Take(!blocks.empty()));
        blocks.push_back(block);
        next = block;
        end = block + kBlockSize;
      }
      p = next;
      next += slot;
    }
    ++live;
    return p;
  }

  // True when the state is to be deleted (its arena ended and this was the
  // last image).
  bool Free(void* p, std::size_t slot) noexcept {
    std::lock_guard<SpinLock> hold(lock);
    void*& head = free[slot / 8];
    *static_cast<void**>(p) = head;
    head = p;
    --live;
    return ended && live == 0;
  }

  void GiveBlocksBack() {
    Cache().Give(blocks);
    blocks.clear();
  }
};

RecordArena::RecordArena() : state_(new State) {}

RecordArena::~RecordArena() {
  bool last;
  {
    std::lock_guard<SpinLock> hold(state_->lock);
    state_->ended = true;
    last = state_->live == 0;
  }
  if (last) {
    state_->GiveBlocksBack();
    delete state_;
  }
}

void* RecordArena::Allocate(std::size_t size) { return Allocate(this, size); }

void* RecordArena::Allocate(RecordArena* arena, std::size_t size) {
  const std::size_t slot = slotSize(size);
  Prefix* prefix;
  const auto owner = arena ? reinterpret_cast<std::uintptr_t>(arena->state_) : 0;
  if (kHeapOnly || !arena || slot > kLargestSlot || (owner & ~kOwnerMask) != 0) {
    prefix = static_cast<Prefix*>(::operator new(slot));
    *prefix = 0;
  } else {
    prefix = static_cast<Prefix*>(arena->state_->Allocate(slot));
    *prefix = owner | std::uint64_t{slot / 8} << kSlotShift;
  }
  return prefix + 1;
}

void RecordArena::Free(void* image) noexcept {
  if (!image) return;
  Prefix* prefix = static_cast<Prefix*>(image) - 1;
  auto* owner = reinterpret_cast<State*>(static_cast<std::uintptr_t>(*prefix & kOwnerMask));
  if (!owner) {
    ::operator delete(prefix);
    return;
  }
  if (owner->Free(prefix, static_cast<std::size_t>(*prefix >> kSlotShift) * 8)) {
    owner->GiveBlocksBack();
    delete owner;
  }
}

void ReleaseKeptRecordBlocks() { Cache().ReleaseAll(); }

}  // namespace parvane::memtable

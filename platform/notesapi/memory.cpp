// Memory handles: growable byte blocks that callers reach through
// OSLockObject. A block keeps its address while it is locked; growing a locked
// block is refused, so a pointer handed out stays valid until the unlock.
#include "platform/notesapi/memory.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/notesapi/handles.h"
#include "platform/notesapi/notesapi.h"

namespace parvane::notesapi {
namespace {

// The table below owns each block and callers hold only its handle. `locks` counts outstanding
// OSLockObject and OSLockBlock calls together; while it is above zero OSMemRealloc refuses the
// block, which keeps `bytes` from moving.
struct Block {
  WORD type = 0;
  std::vector<std::uint8_t> bytes;
  int locks = 0;
};

HandleTable<Block>& blocks() {
  static HandleTable<Block> table;
  return table;
}

constexpr DWORD kMaxBlock = 0x7FFFFFFF;

}  // namespace

// Atomic, so concurrent callers get different numbers; when the counter reaches NULLHANDLE the
// loop takes the next one.
DHANDLE nextHandle() {
  static std::atomic<DHANDLE> counter{0};
  DHANDLE h;
  do {
    h = ++counter;
  } while (h == NULLHANDLE);
  return h;
}

DHANDLE allocBlock(std::string_view bytes) {
  auto block = std::make_unique<Block>();
  block->bytes.assign(bytes.begin(), bytes.end());
  // An empty vector may have no storage. Reserving a byte gives data() an address, so locking an
  // empty block does not look like the null of a failed lock.
  block->bytes.reserve(1);
  return blocks().add(std::move(block));
}

std::optional<std::string_view> blockBytes(DHANDLE h) {
  Block* b = blocks().find(h);
  if (b == nullptr) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(b->bytes.data()), b->bytes.size());
}

size_t liveBlocks() { return blocks().size(); }

}  // namespace parvane::notesapi

using namespace parvane::notesapi;

extern "C" {

STATUS OSMemAlloc(WORD blockType, DWORD size, DHANDLE* retHandle) {
  if (retHandle == nullptr) return ERR_INVALID_PARAMETER;
  *retHandle = NULLHANDLE;
  if (size > kMaxBlock) return ERR_NO_MEMORY;
  auto block = std::make_unique<Block>();
  block->type = blockType;
  try {
    block->bytes.assign(size, 0);
    block->bytes.reserve(1);
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  *retHandle = blocks().add(std::move(block));
  return NOERROR;
}

STATUS OSMemRealloc(DHANDLE handle, DWORD newSize) {
  Block* b = blocks().find(handle);
  if (b == nullptr) return ERR_INVALID_HANDLE;
  if (b->locks > 0) return ERR_HANDLE_LOCKED;
  if (newSize > kMaxBlock) return ERR_NO_MEMORY;
  try {
    // Old bytes are kept and growth is filled with zeros: 4 bytes resized to 6 gain two zeros. If
    // memory runs out, the vector stays as it was.
    b->bytes.resize(newSize, 0);
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  return NOERROR;
}

STATUS OSMemGetSize(DHANDLE handle, DWORD* retSize) {
  Block* b = blocks().find(handle);
  if (b == nullptr) return ERR_INVALID_HANDLE;
  if (retSize != nullptr) *retSize = static_cast<DWORD>(b->bytes.size());
  return NOERROR;
}

void* OSLockObject(DHANDLE handle) {
  Block* b = blocks().find(handle);
  if (b == nullptr) return nullptr;
  ++b->locks;
  return b->bytes.data();
}

BOOL OSUnlockObject(DHANDLE handle) {
  Block* b = blocks().find(handle);
  // An unmatched unlock returns 0 instead of taking the count below zero.
  if (b == nullptr || b->locks == 0) return 0;
  --b->locks;
  return 1;
}

STATUS OSMemFree(DHANDLE handle) {
  return blocks().remove(handle) ? NOERROR : STATUS{ERR_INVALID_HANDLE};
}

void* OSLockBlock(BLOCKID id) {
  Block* b = blocks().find(id.pool);
  // An offset equal to the size passes and gives the address just past the last byte, which must
  // not be read.
  if (b == nullptr || id.block > b->bytes.size()) return nullptr;
  ++b->locks;
  return b->bytes.data() + id.block;
}

void OSUnlockBlock(BLOCKID id) { OSUnlockObject(id.pool); }

}  // extern "C"

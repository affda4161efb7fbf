#pragma once
// Handle tables: each kind of object the API hands out (memory blocks,
// databases, notes, ID tables, ...) lives in its own table, keyed by a 32-bit
// handle. One process-wide counter numbers the handles of all tables, so a
// handle is never valid in two tables and a handle of the wrong kind is
// refused with ERR_INVALID_HANDLE instead of being misread.
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/notesapi/types.h"

namespace parvane::notesapi {

DHANDLE nextHandle();

template <typename T>
class HandleTable {
 public:
  DHANDLE add(std::unique_ptr<T> object) {
    std::lock_guard lock(mutex_);
    DHANDLE h = nextHandle();
    objects_.emplace(h, std::move(object));
    return h;
  }

  // The object, or nullptr for 0 and unknown handles. The pointer stays valid
  // until the handle is removed; the API is used from one thread at a time per
  // object, as the callers do.
  T* find(DHANDLE h) const {
    if (h == NULLHANDLE) return nullptr;
    std::lock_guard lock(mutex_);
    auto it = objects_.find(h);
    return it == objects_.end() ? nullptr : it->second.get();
  }

  std::unique_ptr<T> remove(DHANDLE h) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(h);
    if (it == objects_.end()) return nullptr;
    std::unique_ptr<T> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return objects_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<DHANDLE, std::unique_ptr<T>> objects_;
};

}  // namespace parvane::notesapi

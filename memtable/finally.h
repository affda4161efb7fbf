#pragma once
// Runs an action when a scope ends, on success and on failure alike.
#include <utility>

namespace parvane::memtable {

template <class F>
class Finally {
 public:
  explicit Finally(F f) : f_(std::move(f)) {}
  ~Finally() { f_(); }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  F f_;
};

}  // namespace parvane::memtable

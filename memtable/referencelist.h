#pragma once
// The entries of one index, in the index's order. They are kept in chunks of
// at most kMaxChunk: an entry put in or taken out moves only the entries of
// its own chunk and the start positions of the chunks after it, where a
// single array would move half of a large index at every post.
#include <algorithm>
#include <vector>

#include "memtable/asciicollation.h"
#include "memtable/recordstore.h"

namespace parvane::memtable {

// A record of an index and, where the index orders by a text, the prefix of
// its key (kNoPrefix where it has none).
struct IndexEntry {
  static constexpr AsciiKeyPrefix kNoPrefix{~std::uint64_t{0}, 0};
  RecordImage record = nullptr;
  AsciiKeyPrefix prefix = kNoPrefix;
};

class ReferenceList {
 public:
  static constexpr int kMaxChunk = 512;

  int Count() const { return count_; }
  bool Empty() const { return count_ == 0; }
  RecordImage At(int position) const {
    const int c = ChunkOf(position);
    return chunks_[c][position - starts_[c]].record;
  }
  // position: 0..Count().
  void Insert(int position, const IndexEntry& entry);
  // position: 0..Count()-1.
  void Erase(int position);
  void Clear();
  // Replaces the entries with entries, in their order.
  void Assign(const std::vector<IndexEntry>& entries);

  // The first position whose entry before() rejects, where before() holds
  // for a leading run of the entries and for none after it (Count() when it
  // holds for all). Halves the chunks by their first entries, then the chunk.
  template <class Before>
  int PartitionPoint(Before before) const {
    const auto firstAfter = std::partition_point(chunks_.begin(), chunks_.end(),
                                                 [&](const std::vector<IndexEntry>& chunk) { return before(chunk.front()); });
    if (firstAfter == chunks_.begin()) return 0;
    const auto c = static_cast<std::size_t>(firstAfter - chunks_.begin() - 1);
    const std::vector<IndexEntry>& chunk = chunks_[c];
    // The chunk's first entry is known to come before.
    const auto in = std::partition_point(chunk.begin() + 1, chunk.end(), before);
    return starts_[c] + static_cast<int>(in - chunk.begin());
  }

  // The first position from start on for which found(record, position) holds;
  // -1 when none does.
  template <class Found>
  int FindFrom(int start, Found found) const {
    if (start < 0 || start >= count_) return -1;
    for (std::size_t c = static_cast<std::size_t>(ChunkOf(start)); c < chunks_.size(); ++c) {
      const std::vector<IndexEntry>& chunk = chunks_[c];
      for (int k = std::max(start - starts_[c], 0); k < static_cast<int>(chunk.size()); ++k) {
        if (found(chunk[static_cast<std::size_t>(k)].record, starts_[c] + k)) return starts_[c] + k;
      }
    }
    return -1;
  }

 private:
  // The chunk holding position (0..Count()-1).
  int ChunkOf(int position) const {
    return static_cast<int>(std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin()) - 1;
  }
  void ShiftStarts(std::size_t after, int by);

  // Never an empty chunk: an emptied one is taken out.
  std::vector<std::vector<IndexEntry>> chunks_;
  std::vector<int> starts_;  // the position of each chunk's first entry
  int count_ = 0;
};

}  // namespace parvane::memtable

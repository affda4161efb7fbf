/*
 * Each change here keeps the chunks, their start positions and the total count in step. An insert
 * or erase finds its chunk by position, changes it, then shifts the starts behind it. Overfull
 * chunks are split and emptied ones removed, but neighbours are not merged.
 */
#include "memtable/referencelist.h"

namespace parvane::memtable {

namespace {

// Chunks are filled to half their room when made from a whole list, so that
// the posts after a load split few of them.
constexpr int kFillChunk = ReferenceList::kMaxChunk / 2;

}  // namespace

void ReferenceList::ShiftStarts(std::size_t after, int by) {
  for (std::size_t c = after + 1; c < starts_.size(); ++c) starts_[c] += by;
}

void ReferenceList::Insert(int position, const IndexEntry& entry) {
  // Without a chunk, the size minus one below would wrap round.
  if (chunks_.empty()) {
    chunks_.push_back({entry});
    starts_.push_back(0);
    count_ = 1;
    return;
  }
  // The end of the list belongs to the last chunk.
  const std::size_t c = position == count_ ? chunks_.size() - 1 : static_cast<std::size_t>(ChunkOf(position));
  std::vector<IndexEntry>& chunk = chunks_[c];
  chunk.insert(chunk.begin() + (position - starts_[c]), entry);
  ++count_;
  ShiftStarts(c, 1);
  // 513 entries split into 256 and 257. Later starts are already shifted, so only the upper half
  // needs one. Inserting into chunks_ can invalidate chunk, so it is not used afterwards.
  if (static_cast<int>(chunk.size()) > kMaxChunk) {
    const int half = static_cast<int>(chunk.size()) / 2;
    std::vector<IndexEntry> upper(chunk.begin() + half, chunk.end());
    chunk.resize(static_cast<std::size_t>(half));
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(upper));
    starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(c) + 1, starts_[c] + half);
  }
}

void ReferenceList::Erase(int position) {
  const auto c = static_cast<std::size_t>(ChunkOf(position));
  std::vector<IndexEntry>& chunk = chunks_[c];
  chunk.erase(chunk.begin() + (position - starts_[c]));
  --count_;
  ShiftStarts(c, -1);
  // PartitionPoint reads the front of chunks, which an empty one lacks.
  if (chunk.empty()) {
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
    starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(c));
  }
}

void ReferenceList::Clear() {
  chunks_.clear();
  starts_.clear();
  count_ = 0;
}

void ReferenceList::Assign(const std::vector<IndexEntry>& entries) {
  Clear();
  // 600 entries give chunks of 256, 256 and 88, starting at 0, 256 and 512.
  for (std::size_t from = 0; from < entries.size(); from += kFillChunk) {
    const std::size_t to = std::min(entries.size(), from + kFillChunk);
    chunks_.emplace_back(entries.begin() + static_cast<std::ptrdiff_t>(from),
                         entries.begin() + static_cast<std::ptrdiff_t>(to));
    starts_.push_back(static_cast<int>(from));
  }
  count_ = static_cast<int>(entries.size());
}

}  // namespace parvane::memtable

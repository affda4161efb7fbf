#pragma once
// The compressor's match table: instead of a hash, one bucket for every pair
// of byte values, each a ring of the last 64 stream positions where the pair
// occurred (the position of the pair's second byte). Looking up a pair is a
// direct index, and the candidates come out newest first.
//
// The table is 17 MB. It is kept for the next stream when a stream is done,
// and emptied in constant time by a generation stamp: a bucket whose stamp is
// not the table's current generation counts as empty and is reset when it is
// next touched. So a small picture pays only for the buckets it uses.
#include <cstdint>
#include <memory>

namespace parvane::pictures {

class TMatchTable {
 public:
  static constexpr int kSlots = 64;

  struct Bucket {
    std::uint32_t generation;
    std::uint32_t count;  // entries ever added in this generation
    std::uint32_t positions[kSlots];
  };

  struct Releaser {
    void operator()(TMatchTable* table) const;
  };
  using Lease = std::unique_ptr<TMatchTable, Releaser>;

  // An empty table, reused from an earlier stream when one is spare.
  static Lease Acquire();

  Bucket& BucketOf(std::uint8_t first, std::uint8_t second) {
    Bucket& bucket = buckets_[first | (second << 8)];
    if (bucket.generation != generation_) {
      bucket.generation = generation_;
      bucket.count = 0;
    }
    return bucket;
  }
  void Add(std::uint8_t first, std::uint8_t second, std::uint32_t position) {
    Bucket& bucket = BucketOf(first, second);
    bucket.positions[bucket.count++ % kSlots] = position;
  }

 private:
  static TMatchTable* allocate();
  void startGeneration();

  std::uint32_t generation_;
  Bucket buckets_[65536];
};

}  // namespace parvane::pictures

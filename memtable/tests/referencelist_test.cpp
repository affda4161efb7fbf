// The chunked entry list of an index against a plain array doing the same
// inserts and erases: enough of them that chunks split, empty out and go.
#include "memtable/referencelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace parvane::memtable {
namespace {

// Distinct fake record addresses; the list never reads through them except
// where a test's predicate does, and these tests read only SlotId.
class Records {
 public:
  explicit Records(int n) : headers_(static_cast<std::size_t>(n)) {
    for (int i = 0; i < n; ++i) headers_[static_cast<std::size_t>(i)].SlotId = i;
  }
  RecordImage operator[](int i) { return &headers_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<StoreRecordHeader> headers_;
};

void ExpectSame(const ReferenceList& list, const std::vector<RecordImage>& model) {
  ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
  for (int i = 0; i < list.Count(); ++i) ASSERT_EQ(list.At(i), model[static_cast<std::size_t>(i)]) << "at " << i;
}

TEST(ReferenceListTest, RandomInsertsAndErasesKeepTheOrderOfAPlainArray) {
  constexpr int kRecords = 6000;
  Records records(kRecords);
  ReferenceList list;
  std::vector<RecordImage> model;
  std::mt19937 random(11);
  // Grow past several splits, shrink to nothing, grow again.
  for (int phase = 0; phase < 3; ++phase) {
    const bool growing = phase != 1;
    for (int step = 0; step < kRecords && (growing || !model.empty()); ++step) {
      if (growing) {
        const int at = static_cast<int>(random() % (model.size() + 1));
        list.Insert(at, {records[step]});
        model.insert(model.begin() + at, records[step]);
      } else {
        const int at = static_cast<int>(random() % model.size());
        list.Erase(at);
        model.erase(model.begin() + at);
      }
      if (step % 997 == 0) ExpectSame(list, model);
    }
    ExpectSame(list, model);
  }
}

TEST(ReferenceListTest, AppendsAtTheEndAndAssignReplaceEverything) {
  Records records(2000);
  ReferenceList list;
  std::vector<RecordImage> model;
  for (int i = 0; i < 1500; ++i) {
    list.Insert(list.Count(), {records[i]});
    model.push_back(records[i]);
  }
  ExpectSame(list, model);
  model.assign({records[1999], records[5], records[7]});
  list.Assign({{records[1999]}, {records[5]}, {records[7]}});
  ExpectSame(list, model);
  list.Clear();
  EXPECT_TRUE(list.Empty());
  list.Assign({});
  EXPECT_EQ(list.Count(), 0);
}

TEST(ReferenceListTest, PartitionPointAndFindFromAgreeWithTheArray) {
  constexpr int kRecords = 3000;
  Records records(kRecords);
  std::vector<RecordImage> sorted;
  for (int i = 0; i < kRecords; ++i) sorted.push_back(records[i]);
  ReferenceList list;
  std::vector<IndexEntry> entries;
  for (RecordImage record : sorted) entries.push_back({record});
  list.Assign(entries);
  // Erase some so the chunks are of uneven sizes.
  std::mt19937 random(5);
  for (int i = 0; i < 700; ++i) {
    const int at = static_cast<int>(random() % sorted.size());
    list.Erase(at);
    sorted.erase(sorted.begin() + at);
  }
  for (int slot : {-1, 0, 1, 255, 256, 257, 511, 512, 1500, kRecords - 1, kRecords}) {
    const auto expected =
        std::partition_point(sorted.begin(), sorted.end(), [slot](RecordImage r) { return r->SlotId < slot; }) -
        sorted.begin();
    EXPECT_EQ(list.PartitionPoint([slot](const IndexEntry& e) { return e.record->SlotId < slot; }), expected)
        << "slot " << slot;
  }
  auto multipleOfSeven = [](RecordImage r, int) { return r->SlotId % 7 == 0; };
  for (int start : {0, 300, 1000, list.Count() - 1, list.Count()}) {
    int want = -1;
    for (int i = start; i < list.Count(); ++i) {
      if (sorted[static_cast<std::size_t>(i)]->SlotId % 7 == 0) {
        want = i;
        break;
      }
    }
    EXPECT_EQ(list.FindFrom(start, multipleOfSeven), want) << "from " << start;
  }
  // The position handed to the predicate is the entry's own.
  list.FindFrom(0, [&](RecordImage r, int position) {
    EXPECT_EQ(r, sorted[static_cast<std::size_t>(position)]);
    return false;
  });
}

}  // namespace
}  // namespace parvane::memtable

/*
 * Keeps the orderings of an in-memory table: lists of references to stored records that are
 * searched, rebuilt and updated as records change. A search halves the list when its order suits
 * the key and scans it otherwise; text prefixes kept beside the references settle comparisons
 * without reading the records where they can. Unique keys are checked before a change is applied,
 * and the posting table then learns where the record landed in its current index. An index that
 * missed a change loses its ordered_ mark, which rules out halving until RebuildIndex collects and
 * sorts the records again.
 */
#include "memtable/memindex.h"

#include <algorithm>
#include <cstring>

#include "memtable/memtable.h"

namespace parvane::memtable {

using Kind = TjexCommon::ChangeKindOfPost;

namespace {

// True when a search with list may use the order of an index sorted by
// indexList: the same fields, compared with the same ordering options.
bool sameOrdering(const TjexFieldList& list, const TjexFieldList& indexList) {
  if (!list.SameFields(indexList)) return false;
  for (int i = 0; i < list.Count(); ++i) {
    if ((list.Options(i) & kOrderingOptions) != (indexList.Options(i) & kOrderingOptions)) return false;
  }
  return true;
}

// The records that a partial text key matches lie together in an index only
// when texts order by character codes: the locale collation may put "Ab"
// between "ab" and "abc".
bool partialMatchesAreContiguous(const TjexFieldList& list) {
  for (int i = 0; i < list.Count(); ++i) {
    const int o = list.Options(i);
    if ((o & mtcoPartialKey) && !(o & mtcoIgnoreLocale)) return false;
  }
  return true;
}

// An index must hold more entries than this to be halved: 20 are scanned, 21 are halved.
constexpr int kBinarySearchThreshold = 20;

}  // namespace

// ---------------------------------------------------------------- TjexIndex

TjexIndex::TjexIndex(TjexCustomMemTable& table, std::string name, std::string fieldNames,
                     classlib::TIndexOptions options, bool sortedKind, bool rowOrder)
    : table_(table),
      name_(std::move(name)),
      fieldNames_(std::move(fieldNames)),
      options_(options),
      sortedKind_(sortedKind),
      rowOrder_(rowOrder) {
  // The row-order index has no key, so it parses no field list; that also lets it be built while
  // the table itself is still being constructed.
  if (!rowOrder_) {
    table_.MakeFieldList(fieldList_, fieldNames_);
    for (int i = 0; i < fieldList_.Count(); ++i) {
      int o = fieldList_.Options(i);
      if (options_ & classlib::ixDescending) o |= mtcoDescending;
      if (options_ & classlib::ixCaseInsensitive) o |= mtcoCaseInsensitive;
      fieldList_.SetOptions(i, o);
    }
    // This looks at the options as the loop above left them. Once prefixed_ is set, field 0 exists
    // and has a positive FieldNo(), which PrefixesHold relies on without testing again.
    if (fieldList_.Count() > 0) {
      const TField* first = fieldList_.Field(0);
      const bool text = first->DataType() == classlib::TFieldType::ftString || first->DataType() == classlib::TFieldType::ftFixedChar;
      prefixed_ = text && first->FieldNo() > 0 && first->FieldKind() == classlib::TFieldKind::fkData &&
                  !(fieldList_.Options(0) & (mtcoIgnoreLocale | mtcoPartialKey | mtcoIgnoreNullKey));
    }
  }
  // Over an empty store an index is ordered as it stands. Over a filled one it still lacks the
  // records, so it starts unordered and RefreshIndexes rebuilds it.
  ordered_ = table_.Store().RecordCount() == 0;
}

// Gives kNoPrefix when the field yields no value or AsciiPrimaryPrefix has no prefix for the text;
// PrefixOrder then leaves the decision to a full comparison. strnlen stops at the ending zero or
// at the end of the value, whichever comes first.
AsciiKeyPrefix TjexIndex::PrefixOf(const StoreRecordHeader* record) const {
  std::span<const std::byte> value;
  if (!prefixed_ || !table_.Store().FieldValue(record, fieldList_.Field(0), value)) return IndexEntry::kNoPrefix;
  const char* text = reinterpret_cast<const char*>(value.data());
  return AsciiPrimaryPrefix({text, ::strnlen(text, value.size())}).value_or(IndexEntry::kNoPrefix);
}

// Asked anew for each search and sort, because a comparison handler can be assigned after the
// entries were made. The entries carry their prefixes either way; only the use of them depends on
// this.
bool TjexIndex::PrefixesHold() const {
  if (!prefixed_ || table_.OnCompareFields) return false;
  const TjexCommon& store = table_.Store();
  return !(store.FieldFlags(fieldList_.Field(0)->FieldNo()) & ffCompressed) &&
         IsJapaneseOrDefaultLocale(store.LocaleID());
}

// Equal prefixes settle nothing, as the texts may differ further on, and neither does an entry
// without a prefix: both give 0. Otherwise the smaller prefix gives -1, turned into 1 when the
// first field is descending.
int TjexIndex::PrefixOrder(const AsciiKeyPrefix& a, const AsciiKeyPrefix& b) const {
  if (a.high == IndexEntry::kNoPrefix.high || b.high == IndexEntry::kNoPrefix.high || a == b) return 0;
  const int order = a < b ? -1 : 1;
  return (fieldList_.Options(0) & mtcoDescending) ? -order : order;
}

std::vector<IndexEntry> TjexIndex::EntriesOf(const std::vector<RecordImage>& records) const {
  std::vector<IndexEntry> entries;
  entries.reserve(records.size());
  for (RecordImage record : records) entries.push_back({record, PrefixOf(record)});
  return entries;
}

int TjexIndex::CompareKeys(const TjexFieldList* list, const StoreRecordHeader* key, const StoreRecordHeader* record,
                           bool tieBreak, bool partial) const {
  const TjexFieldList& fields = list ? *list : fieldList_;
  int result = table_.Store().CompareRecordFields(fields, 0, key, record, false, partial);
  if (result == 0 && tieBreak) {
    // Equal keys keep slot order, so a sort is stable and repeatable.
    result = key->SlotId < record->SlotId ? -1 : (key->SlotId > record->SlotId ? 1 : 0);
    // Of two equal keys in slots 4 and 9, slot 4 comes first in an ascending index and slot 9 in a
    // descending one.
    if (fields.Count() > 0 && (fields.Options(0) & mtcoDescending)) result = -result;
  }
  return result;
}

int TjexIndex::KeySearch(const TjexFieldList* list, const StoreRecordHeader* key, int& position, bool respectFilter,
                         bool nearest) {
  TjexCommon::Guard guard(table_.Store());
  table_.Progress(mtpcSearch, 0);
  // An empty index returns 0, the value of a match, with position -1, so a caller has to test
  // position as well as the result.
  int result = 0;
  position = -1;
  if (!references_.Empty()) {
    const bool binary = BinarySearchable(list ? *list : fieldList_);
    result = binary ? BinaryKeySearch(list, key, position, respectFilter, nearest)
                    : LinearKeySearch(list, key, position, respectFilter, nearest, 0);
  }
  table_.Progress(mtpcSearch, 100);
  return result;
}

bool TjexIndex::BinarySearchable(const TjexFieldList& list) const {
  return ordered_ && !rowOrder_ && Count() > kBinarySearchThreshold && sameOrdering(list, fieldList_) &&
         partialMatchesAreContiguous(list);
}

int TjexIndex::InsertPosition(const StoreRecordHeader* key) {
  TjexCommon::Guard guard(table_.Store());
  const int count = Count();
  const int hint = lastSearchEnd_;
  // The remembered place holds only if the key belongs between its neighbours: greater than the
  // entry before it and not greater than the entry at it. Between 10 and 20 the key 15 passes,
  // while 25 fails and is searched for afresh. The test also covers entries added or removed since
  // that search.
  if (hint >= 0 && hint <= count && BinarySearchable(fieldList_) &&
      (hint == 0 || CompareKeys(nullptr, key, references_.At(hint - 1), false, false) > 0) &&
      (hint == count || CompareKeys(nullptr, key, references_.At(hint), false, false) <= 0)) {
    // The same progress a search reports.
    table_.Progress(mtpcSearch, 0);
    table_.Progress(mtpcSearch, 100);
    return hint;
  }
  int found = -1;
  KeySearch(nullptr, key, found, false, true);
  // A scan that meets no equal or greater entry leaves -1, a halving search leaves Count(); both
  // mean the end of the index.
  return found >= 0 && found < count ? found : count;
}

// The result is that of the last comparison, so after a nearest search it tells a match from a
// greater entry. Among 10, 20 and 30, key 25 stops at position 2 with a negative result.
int TjexIndex::LinearKeySearch(const TjexFieldList* list, const StoreRecordHeader* key, int& position,
                               bool respectFilter, bool nearest, int start) {
  int result = 0;
  const int count = Count();
  position = references_.FindFrom(start, [&](RecordImage entry, int i) {
    // With 250 entries this reports 0, 40 and 80 percent.
    if (i % 100 == 0) table_.Progress(mtpcSearch, count > 0 ? i * 100 / count : 0);
    if (table_.RecalcOnIndex()) table_.RecalcRecord(entry);
    result = CompareKeys(list, key, entry, false, false);
    return (result == 0 && (!respectFilter || table_.RecordAccepted(entry, false))) || (nearest && result < 0);
  });
  return result;
}

int TjexIndex::BinaryKeySearch(const TjexFieldList* list, const StoreRecordHeader* key, int& position,
                               bool respectFilter, bool nearest) {
  const int count = Count();
  // A search by halving follows the index's own order (the same fields,
  // compared alike, and no partial text key in the locale order), so the
  // prefixes decide every comparison they can; a record is read only where
  // they are equal.
  const bool byPrefix = PrefixesHold();
  const AsciiKeyPrefix keyPrefix = byPrefix ? PrefixOf(key) : IndexEntry::kNoPrefix;
  // The first entry not less than the key: with equal keys, the first of them.
  position = references_.PartitionPoint([&](const IndexEntry& entry) {
    // True means that the entry sorts before the key, so the place lies further right.
    if (const int order = PrefixOrder(keyPrefix, entry.prefix)) return order > 0;
    return CompareKeys(list, key, entry.record, false, false) > 0;
  });
  // For key 20 among 10, 20, 20, 30 the position is 1 and the result 0; for key 25 the position is
  // 3 and the result negative; for key 40 the position is the count and the result 1.
  int result = position < count ? CompareKeys(list, key, references_.At(position), false, false) : 1;
  // Noted before the filter can move position on, since InsertPosition wants the place among all
  // entries, shown or not.
  if (!list || list == &fieldList_) lastSearchEnd_ = position;
  // Skip entries that the record filter rejects.
  if (respectFilter && table_.NeedsFiltering() && position < count &&
      !table_.RecordAccepted(references_.At(position), false)) {
    bool passedKey = false;
    const int accepted = references_.FindFrom(position + 1, [&](RecordImage entry, int) {
      result = CompareKeys(list, key, entry, false, false);
      if (result > 0) return false;
      if (result < 0 && !nearest) return passedKey = true;
      return table_.RecordAccepted(entry, false);
    });
    position = accepted < 0 || passedKey ? count : accepted;
  }
  if (!nearest && result != 0) position = -1;
  return result;
}

// Halving assumes ascending slots, which a record inserted in the middle of the row order breaks.
// The slot is compared at the end, so the worst outcome is a miss, after which both callers scan.
bool TjexIndex::BinarySlotSearch(int slotId, int& position) const {
  const int found =
      references_.PartitionPoint([&](const IndexEntry& entry) { return entry.record->SlotId < slotId; });
  if (found == Count() || references_.At(found)->SlotId != slotId) return false;
  position = found;
  return true;
}

bool TjexIndex::LinearSlotSearch(int slotId, int start, int& position) {
  const int count = Count();
  position = references_.FindFrom(start, [&](RecordImage entry, int i) {
    if (i % 100 == 0) table_.Progress(mtpcSearch, i * 100 / count);
    return entry->SlotId == slotId;
  });
  return position >= 0;
}

bool TjexIndex::FindRecordIdPosition(int slotId, int& position) {
  if (rowOrder_ && ordered_ && BinarySlotSearch(slotId, position)) return true;
  return LinearSlotSearch(slotId, 0, position);
}

// Several records may share a key, so the key search gives only a starting place and the slot
// decides from there on. If no entry matches, the scan begins again at 0, which costs a full pass
// but does not depend on the order.
bool TjexIndex::FindRecordPosition(const StoreRecordHeader* record, int& position) {
  int start = 0;
  if (ordered_ && Count() > kBinarySearchThreshold) {
    if (rowOrder_) {
      if (BinarySlotSearch(record->SlotId, position)) return true;
    } else {
      int first = -1;
      if (BinaryKeySearch(nullptr, record, first, false, false) == 0 && first >= 0) start = first;
    }
  }
  return LinearSlotSearch(record->SlotId, start, position) ||
         (start > 0 && LinearSlotSearch(record->SlotId, 0, position));
}

// The handler reads fields through the table, so the table is pointed at record during the call
// and back again afterwards, on an exception too. Without a handler the index accepts the record.
bool TjexIndex::AcceptsRecord(RecordImage record) {
  if (!table_.OnFilterIndex) return true;
  bool accept = true;
  RecordImage saved = table_.RecordUnderTest();
  table_.SetRecordUnderTest(record);
  try {
    table_.OnFilterIndex(&table_, this, accept);
  } catch (...) {
    table_.SetRecordUnderTest(saved);
    throw;
  }
  table_.SetRecordUnderTest(saved);
  return accept;
}

std::vector<RecordImage> TjexIndex::AcceptedRecords() {
  TjexCommon& store = table_.Store();
  TjexCommon::Guard guard(store);
  std::vector<RecordImage> records;
  records.reserve(static_cast<std::size_t>(store.RecordCount()));
  for (int slot = 0; slot < store.RecordCount(); ++slot) {
    RecordImage record = store.RecordAt(slot);
    // A slot may be empty, and with versioning a deleted record stays in the store; neither
    // belongs in an index.
    if (record && record->Change != ChangeKind::Deleted && AcceptsRecord(record)) records.push_back(record);
  }
  return records;
}

// The entries are sorted apart from the index and then taken in one piece.
// A duplicate in a unique index raises after that, with the index sorted.
void TjexIndex::SortAndCheck(std::vector<IndexEntry>& entries) {
  TjexCommon::Guard guard(table_.Store());
  table_.Progress(mtpcSort, 0);
  const int last = static_cast<int>(entries.size()) - 1;
  const bool byPrefix = PrefixesHold();
  QuickSortRange(entries, 0, last, byPrefix);
  InsertionSortRange(entries, 0, last, byPrefix);
  references_.Assign(entries);
  ordered_ = true;
  if (Unique()) {
    // Equal keys are neighbours after the sort, so one pass over adjacent pairs finds a duplicate:
    // A, B, B raises at the third entry.
    for (std::size_t i = 1; i < entries.size(); ++i) {
      // Keys whose prefixes differ differ.
      if (byPrefix && PrefixOrder(entries[i - 1].prefix, entries[i].prefix) != 0) continue;
      if (CompareKeys(nullptr, entries[i - 1].record, entries[i].record, false, false) == 0) {
        throw EMemTableError(kDuplicateIndexValue);
      }
    }
  }
  table_.Progress(mtpcSort, 100);
}

void TjexIndex::RebuildIndex() {
  if (table_.Active()) {
    // The references and the ordered mark go first, so a filter handler that raises during the
    // collection leaves the index empty and unordered instead of out of step with the store.
    ClearReferences();
    ordered_ = false;
    std::vector<IndexEntry> entries = EntriesOf(AcceptedRecords());
    if (sortedKind_ && !entries.empty()) {
      SortAndCheck(entries);
    } else {
      references_.Assign(entries);
      // Taken in slot order: the row-order index can search slots by halving.
      ordered_ = rowOrder_ || entries.empty();
    }
  } else {
    ordered_ = true;
  }
  // A rebuild can leave fewer entries than before: a cursor at 9 over 6 remaining entries becomes
  // 5, and over none it becomes -1.
  if (table_.CurrentIndex() == this && table_.CurrentPos() > Count() - 1) table_.SetCurrentPos(Count() - 1);
}

// Quicksort with a median-of-three pivot down to runs of five entries or
// fewer, then one insertion sort over the whole range finishes the short runs.
void TjexIndex::QuickSortRange(std::vector<IndexEntry>& v, int l, int r, bool byPrefix) {
  while (r - l > 4) {
    const int m = l + (r - l) / 2;
    if (Less(v[m], v[l], byPrefix)) std::swap(v[l], v[m]);
    if (Less(v[r], v[l], byPrefix)) std::swap(v[l], v[r]);
    if (Less(v[r], v[m], byPrefix)) std::swap(v[m], v[r]);
    // After the three swaps v[l] is not greater than the pivot, so v[l] stops j and the pivot,
    // parked at r - 1, stops i. That is why the inner loops need no bound checks.
    std::swap(v[m], v[r - 1]);
    const IndexEntry pivot = v[r - 1];
    int i = l, j = r - 1;
    for (;;) {
      while (Less(v[++i], pivot, byPrefix)) {}
      while (Less(pivot, v[--j], byPrefix)) {}
      if (j < i) break;
      std::swap(v[i], v[j]);
    }
    // i stands on the first entry not less than the pivot, so this swap puts the pivot in its
    // final place and neither part has to include it.
    std::swap(v[i], v[r - 1]);
    // Recurse into the smaller part and loop on the larger, so the stack stays shallow.
    if (j - l < r - (i + 1)) {
      QuickSortRange(v, l, j, byPrefix);
      l = i + 1;
    } else {
      QuickSortRange(v, i + 1, r, byPrefix);
      r = j;
    }
  }
}

// The quicksort leaves unsorted runs of at most five entries, so an entry moves at most four
// places here and the pass stays close to linear.
void TjexIndex::InsertionSortRange(std::vector<IndexEntry>& v, int l, int r, bool byPrefix) {
  for (int k = l + 1; k <= r; ++k) {
    const IndexEntry entry = v[k];
    int gap = k;
    while (gap > l && Less(entry, v[gap - 1], byPrefix)) {
      v[gap] = v[gap - 1];
      --gap;
    }
    v[gap] = entry;
  }
}

// ---------------------------------------------------------------- TjexIndexes

TjexIndexes::TjexIndexes(TjexCustomMemTable& table) : table_(table) {
  // Registered first so that it becomes indexes_[0], which RemoveUserIndexes relies on.
  auto rowOrder = std::make_unique<TjexIndex>(table, kRowOrderName, "", 0, false, true);
  rowOrder_ = rowOrder.get();
  RegisterIndex(std::move(rowOrder));
}

TjexIndexes::~TjexIndexes() = default;

void TjexIndexes::RegisterIndex(std::unique_ptr<TjexIndex> index) {
  index->SetPosition(IndexCount());
  indexes_.push_back(std::move(index));
}

TjexIndex& TjexIndexes::AddIndexFromDef(const classlib::TIndexDef& def) {
  auto index = std::make_unique<TjexIndex>(table_, def.Name(), def.Fields(), def.Options(), true, false);
  // The reference stays good after the move, because the list owns the index through a pointer and
  // the object itself stays where it is.
  TjexIndex& added = *index;
  RegisterIndex(std::move(index));
  return added;
}

void TjexIndexes::RemoveIndex(TjexIndex* index) {
  if (!index || index == rowOrder_) return;
  // The table is told before the erase; otherwise it would keep a pointer to a destroyed index.
  if (table_.CurrentIndex() == index) table_.IndexRemoved();
  auto it = std::find_if(indexes_.begin(), indexes_.end(), [&](const auto& p) { return p.get() == index; });
  if (it == indexes_.end()) return;
  indexes_.erase(it);
  for (int i = 0; i < IndexCount(); ++i) indexes_[i]->SetPosition(i);
}

void TjexIndexes::RemoveUserIndexes() {
  ClearAllIndexes();
  // Only the row-order index stays. The table is not told about the freed ones, so it must have
  // left them before: DropIndexes makes row order current first.
  indexes_.resize(1);
}

TjexIndex* TjexIndexes::IndexByName(std::string_view text) const {
  for (const auto& index : indexes_) {
    if (classlib::SameFieldName(index->Name(), text)) return index.get();
  }
  return nullptr;
}

// The whole text is compared, so the order of the fields counts: "B;A" does not find an index on
// "A;B".
TjexIndex* TjexIndexes::IndexByFields(std::string_view text) const {
  for (const auto& index : indexes_) {
    if (!index->RowOrder() && classlib::SameFieldName(index->FieldNames(), text)) return index.get();
  }
  return nullptr;
}

void TjexIndexes::ClearAllIndexes() {
  for (auto& index : indexes_) index->ClearReferences();
}

void TjexIndexes::RebuildAllIndexes() {
  for (auto& index : indexes_) index->RebuildIndex();
}

// Moves no entry. The cleared mark keeps searches from halving the index and makes RefreshIndexes
// rebuild it.
void TjexIndexes::DirtyAllIndexes() {
  for (auto& index : indexes_) index->SetOrdered(false);
}

int TjexIndexes::SearchCurrentIndex(const TjexFieldList& list, const StoreRecordHeader* key, int& position,
                                    bool respectFilter, bool nearest) {
  return table_.CurrentIndex()->KeySearch(&list, key, position, respectFilter, nearest);
}

// The search ignores the record filter, because a record that is not shown still holds its key.
// Non-maintained and disabled indexes are skipped, as their entries may not match the records.
void TjexIndexes::CheckUniqueKeys(const StoreRecordHeader* buffer, const StoreRecordHeader* stored) {
  if (!table_.EnableIndexes()) return;
  for (auto& index : indexes_) {
    if (!index->Enabled() || !index->Unique() || index->NonMaintained()) continue;
    int position = -1;
    if (index->KeySearch(nullptr, buffer, position, false, false) != 0 || position < 0) continue;
    // The first equal entry may be the record being edited; a second one would still clash.
    if (index->At(position) == stored) ++position;
    // When stored is the only holder of key 7, the following entry has another key and the edit
    // passes; a second 7 raises.
    if (position < index->Count() && index->At(position) != stored &&
        index->CompareKeys(nullptr, buffer, index->At(position), false, false) == 0) {
      throw EMemTableError(kDuplicateIndexValue);
    }
  }
}

// keySource supplies the key to sort by, while stored is the record the index refers to. During an
// edit they differ: stored still has its old values at this point.
void TjexIndexes::InsertInto(TjexIndex& index, RecordImage stored, const StoreRecordHeader* keySource,
                             int rowPosition, bool current) {
  int position = index.Count();
  if (index.RowOrder()) {
    // rowPosition counts from 1: 3 puts the record at entry 2, before the third row. Without a
    // position, or when row order is not the poster's current index, the record goes to the end.
    if (current && rowPosition >= 0) position = std::clamp(rowPosition - 1, 0, index.Count());
  } else {
    position = index.InsertPosition(keySource);
  }
  index.InsertAt(position, stored, keySource);
  if (current) {
    // DoAfterPost moves the cursor to this place when repositioning is on.
    table_.SetReposPos(position);
    stored->IndexPos = position;
  }
}

// Every change reaches every index of the table. An edit first finds the old
// entry of every index whose key changes, and only then moves them, so a
// missing entry raises before any index was touched.
void TjexIndexes::ApplyChangeToIndexes(Kind kind, RecordImage record, int position, RecordImage other,
                                       bool poster) {
  TjexIndex* current = poster ? table_.CurrentIndex() : nullptr;
  auto maintained = [&](const TjexIndex& index) {
    return !index.NonMaintained() && index.Enabled() && (kind == Kind::Delete || table_.EnableIndexes());
  };
  switch (kind) {
    case Kind::Insert:
      for (auto& index : indexes_) {
        if (!maintained(*index)) {
          // This index now lacks the record; being unordered, it is due for a rebuild by
          // RefreshIndexes.
          index->SetOrdered(false);
        } else if (index->AcceptsRecord(record)) {
          InsertInto(*index, record, record, position, index.get() == current);
        }
      }
      break;
    case Kind::Edit: {
      struct Move {
        TjexIndex* index;
        int oldPosition;
      };
      std::vector<Move> moves;
      for (auto& index : indexes_) {
        if (index->RowOrder()) continue;
        if (!maintained(*index)) {
          index->SetOrdered(false);
          continue;
        }
        // An unchanged key keeps its place, so the entry is left alone and only the cursor's
        // target is noted.
        if (index->CompareKeys(nullptr, record, other, false, false) == 0) {
          if (index.get() == current) table_.SetReposPos(record->IndexPos);
          continue;
        }
        int oldPosition = -1;
        // The cursor's own position saves a search, but counts only if the entry there is the
        // stored record.
        if (index.get() == current && position >= 0 && position < index->Count() && index->At(position) == other) {
          oldPosition = position;
        } else if (!index->FindRecordPosition(other, oldPosition) && index->AcceptsRecord(other)) {
          // A missing entry is no error when the index filter rejects the old record: then nothing
          // is removed, and the new values may still bring the record in.
          throw EMemTableError(kKeyFieldsChanged);
        }
        moves.push_back({index.get(), oldPosition});
      }
      for (const Move& move : moves) {
        // Out before in: the entry refers to a record with the old key, which would mislead the
        // search for the new place. Changing 10 to 25 among 10, 20, 30 removes entry 0 and inserts
        // at 1, giving 20, 25, 30.
        if (move.oldPosition >= 0) move.index->RemoveAt(move.oldPosition);
        if (move.index->AcceptsRecord(record)) {
          InsertInto(*move.index, other, record, -1, move.index == current);
          // InsertInto noted the place in the stored record; the edit buffer needs it too, because
          // GetRecNo reads it there.
          if (move.index == current) record->IndexPos = other->IndexPos;
        }
      }
      break;
    }
    case Kind::Delete:
      // Every index drops the record, maintained or not: none may keep a
      // reference to a record that is freed.
      for (auto& index : indexes_) {
        if (index->Count() == 0) continue;
        int found = -1;
        const bool has = index->RowOrder() ? index->FindRecordIdPosition(record->SlotId, found)
                                           : index->FindRecordPosition(record, found);
        if (!has) continue;
        index->RemoveAt(found);
        if (index.get() == current) table_.SetReposPos(found);
      }
      break;
  }
}

}  // namespace parvane::memtable

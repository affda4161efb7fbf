#pragma once
// The indexes of an in-memory table: each one an ordering of references to
// stored records. The row-order index keeps insertion order; the others are
// made from index definitions and kept sorted by their key fields.
#include <memory>
#include <string>
#include <vector>

#include "memtable/recordstore.h"
#include "memtable/referencelist.h"

namespace parvane::memtable {

class TjexIndexes;

class TjexIndex {
 public:
  // Builds the field list from fieldNames and applies ixDescending and
  // ixCaseInsensitive to every field of it.
  TjexIndex(TjexCustomMemTable& table, std::string name, std::string fieldNames, classlib::TIndexOptions options,
            bool sortedKind, bool rowOrder);

  const std::string& Name() const { return name_; }
  const std::string& FieldNames() const { return fieldNames_; }
  const TjexFieldList& FieldList() const { return fieldList_; }
  classlib::TIndexOptions Options() const { return options_; }
  bool Unique() const { return options_ & classlib::ixUnique; }
  bool NonMaintained() const { return options_ & classlib::ixNonMaintained; }
  bool Ordered() const { return ordered_; }
  void SetOrdered(bool value) { ordered_ = value; }
  bool SortedKind() const { return sortedKind_; }
  bool RowOrder() const { return rowOrder_; }
  // Internal indexes (row order, the table's sort index) are not shown as
  // IndexName or IndexFieldNames and need no index definition.
  bool Internal() const { return rowOrder_ || internal_; }
  void SetInternal(bool value) { internal_ = value; }
  bool Enabled() const { return enabled_; }
  int Position() const { return position_; }
  void SetPosition(int value) { position_ = value; }

  int Count() const { return references_.Count(); }
  RecordImage At(int i) const { return references_.At(i); }
  // keySource holds the key that record will have (an edit buffer's).
  void InsertAt(int position, RecordImage record, const StoreRecordHeader* keySource) {
    references_.Insert(position, {record, PrefixOf(keySource)});
  }
  void RemoveAt(int position) { references_.Erase(position); }

  // Searches for key (nullptr list = the index's own). Returns the last
  // comparison result; position is the entry found, or -1 (with nearest: the
  // first entry not less than the key, possibly Count()).
  int KeySearch(const TjexFieldList* list, const StoreRecordHeader* key, int& position, bool respectFilter,
                bool nearest);
  // Where a record with key goes: the first entry not less than it (Count()
  // when none). The unique check searches for the same key just before, so
  // the place that search ended is tried first: two comparisons confirm it
  // where a second search would take one per halving.
  int InsertPosition(const StoreRecordHeader* key);
  bool FindRecordIdPosition(int slotId, int& position);
  bool FindRecordPosition(const StoreRecordHeader* record, int& position);
  // CompareRecordFields over the list; equal keys order by slot when tieBreak
  // is set (reversed when the first field is descending).
  int CompareKeys(const TjexFieldList* list, const StoreRecordHeader* key, const StoreRecordHeader* record,
                  bool tieBreak, bool partial) const;

  void ClearReferences() { references_.Clear(); }
  void RebuildIndex();
  bool AcceptsRecord(RecordImage record);

 private:
  int LinearKeySearch(const TjexFieldList* list, const StoreRecordHeader* key, int& position, bool respectFilter,
                      bool nearest, int start);
  int BinaryKeySearch(const TjexFieldList* list, const StoreRecordHeader* key, int& position, bool respectFilter,
                      bool nearest);
  // True when a search with list may halve the index.
  bool BinarySearchable(const TjexFieldList& list) const;
  bool BinarySlotSearch(int slotId, int& position) const;
  bool LinearSlotSearch(int slotId, int start, int& position);
  // The records the index takes, in slot order.
  std::vector<RecordImage> AcceptedRecords();
  void SortAndCheck(std::vector<IndexEntry>& entries);
  // byPrefix: the entries' prefixes may decide (PrefixesHold()).
  void QuickSortRange(std::vector<IndexEntry>& v, int l, int r, bool byPrefix);
  void InsertionSortRange(std::vector<IndexEntry>& v, int l, int r, bool byPrefix);
  bool Less(const IndexEntry& a, const IndexEntry& b, bool byPrefix) const {
    if (const int order = byPrefix ? PrefixOrder(a.prefix, b.prefix) : 0) return order < 0;
    return CompareKeys(nullptr, a.record, b.record, true, false) < 0;
  }
  // Negative or positive as two keys with these prefixes order in the index;
  // 0 where the prefixes cannot tell.
  int PrefixOrder(const AsciiKeyPrefix& a, const AsciiKeyPrefix& b) const;
  // The prefix of the first key field of record, where the index keeps one.
  AsciiKeyPrefix PrefixOf(const StoreRecordHeader* record) const;
  // True when the entries' prefixes order as the index compares keys now:
  // no comparison handler or decompression stands between, and the locale
  // is one whose order the prefixes follow.
  bool PrefixesHold() const;
  std::vector<IndexEntry> EntriesOf(const std::vector<RecordImage>& records) const;

  TjexCustomMemTable& table_;
  std::string name_;
  std::string fieldNames_;
  TjexFieldList fieldList_;
  classlib::TIndexOptions options_;
  ReferenceList references_;
  bool ordered_ = true;
  bool sortedKind_;
  bool rowOrder_;
  bool enabled_ = true;
  bool internal_ = false;
  // The first key field is a stored text in the locale order, compared
  // whole: the entries carry prefixes of it.
  bool prefixed_ = false;
  int position_ = 0;
  // The first entry not less than the key of the last halving search.
  int lastSearchEnd_ = -1;
};

class TjexIndexes {
 public:
  static constexpr const char* kRowOrderName = "__MT__ROWORDER";

  explicit TjexIndexes(TjexCustomMemTable& table);
  ~TjexIndexes();

  TjexIndex& RowOrderIndex() { return *rowOrder_; }
  void RegisterIndex(std::unique_ptr<TjexIndex> index);
  TjexIndex& AddIndexFromDef(const classlib::TIndexDef& def);
  // Takes an index out; the table switches to row order when it was current.
  void RemoveIndex(TjexIndex* index);
  // Empties every index and frees all but the row-order one; the table
  // makes row order current (keeping its IndexName and IndexFieldNames).
  void RemoveUserIndexes();
  // ASCII case-insensitive match of the index name / field-names text.
  TjexIndex* IndexByName(std::string_view text) const;
  TjexIndex* IndexByFields(std::string_view text) const;
  int IndexCount() const { return static_cast<int>(indexes_.size()); }
  TjexIndex& Index(int i) const { return *indexes_[i]; }

  void ClearAllIndexes();
  void RebuildAllIndexes();
  void DirtyAllIndexes();

  int SearchCurrentIndex(const TjexFieldList& list, const StoreRecordHeader* key, int& position,
                         bool respectFilter, bool nearest);
  // Raises "Duplicate index value. ..." when a unique index already holds the
  // buffer's key in a record other than stored (nullptr for an insert).
  void CheckUniqueKeys(const StoreRecordHeader* buffer, const StoreRecordHeader* stored);
  // kind Insert: record is the new stored record, position the 1-based record
  // number to insert before (row order) or -1. Edit: record is the buffer with
  // the new values, other the stored record. Delete: record is the stored record.
  // poster: this table made the change. Only its cursor goes to the changed
  // record, and only its current index notes the record's place: the other
  // tables of a shared store keep their own.
  void ApplyChangeToIndexes(TjexCommon::ChangeKindOfPost kind, RecordImage record, int position, RecordImage other,
                            bool poster);

 private:
  // current: the index is the poster's current one.
  void InsertInto(TjexIndex& index, RecordImage stored, const StoreRecordHeader* keySource, int rowPosition,
                  bool current);

  TjexCustomMemTable& table_;
  std::vector<std::unique_ptr<TjexIndex>> indexes_;  // creation order; [0] is the row-order index
  TjexIndex* rowOrder_;
};

}  // namespace parvane::memtable

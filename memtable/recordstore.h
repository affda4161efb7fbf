#pragma once
// The record store of the in-memory tables: record images and their layout,
// slots and serial numbers, var-length values, the lock, and the comparison of
// field values and records that the indexes and searches stand on.
//
// A record image is one heap block: a StoreRecordHeader followed by the record
// data. The data holds, in order:
//   fixed area       per inline data field: null flag byte (0 NULL, 1 value) + value
//   calculated area  the data set's calculated fields, addressed by TField::Offset
//   bookmark area    per table sharing the store: slot (int32), serial (int32), flag byte
//   var-length area  per var-length field: null flag byte + pointer to a var-length buffer
// Values sit at any byte offset, so they are always read and written with memcpy.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "memtable/memerror.h"
#include "memtable/recordarena.h"
#include "platform/classlib/field.h"

namespace parvane::memtable {

using classlib::TField;
using classlib::TFieldDefs;
using classlib::TFieldType;

class TjexCustomMemTable;

// ---------------------------------------------------------------- var-length buffers

// A heap block: a 32-bit little-endian byte count, then that many bytes.
// Made in a store's arena, or on the heap when none is given; freed by
// VarLengthFree either way.
using VarLengthBuffer = std::byte*;
VarLengthBuffer VarLengthAlloc(std::size_t size, RecordArena* arena = nullptr);  // zero-filled
VarLengthBuffer VarLengthFromBytes(const void* bytes, std::size_t size, RecordArena* arena = nullptr);
VarLengthBuffer VarLengthCopy(VarLengthBuffer buffer, RecordArena* arena = nullptr);  // nullptr gives nullptr
void VarLengthFree(VarLengthBuffer buffer);  // nullptr allowed
inline uint32_t VarLengthSize(VarLengthBuffer buffer) {
  uint8_t le[4];
  std::memcpy(le, buffer, 4);
  return le[0] | (le[1] << 8) | (le[2] << 16) | (static_cast<uint32_t>(le[3]) << 24);
}
inline std::byte* VarLengthBytes(VarLengthBuffer buffer) { return buffer + 4; }

// ---------------------------------------------------------------- record images

enum class ChangeKind : uint8_t { Unmodified = 0, Modified = 1, Inserted = 2, Deleted = 3 };

struct StoreRecordHeader {
  int32_t IndexPos = -1;  // position in the table's current index when fetched or inserted
  int32_t SlotId = -1;    // slot in the store's record list; -1 for a buffer of a new record
  int32_t Serial = -1;    // given when stored; never reused
  uint8_t StoredFlag = 0;  // 1 once the image belongs to the store
  int32_t TxLevel = -1;
  ChangeKind Change = ChangeKind::Unmodified;
  StoreRecordHeader* OlderVersion = nullptr;

  std::byte* Data();
  const std::byte* Data() const;
};
using RecordImage = StoreRecordHeader*;
inline constexpr std::size_t kRecordHeaderSize = (sizeof(StoreRecordHeader) + 15) & ~std::size_t{15};
inline std::byte* StoreRecordHeader::Data() { return reinterpret_cast<std::byte*>(this) + kRecordHeaderSize; }
inline const std::byte* StoreRecordHeader::Data() const {
  return reinterpret_cast<const std::byte*>(this) + kRecordHeaderSize;
}

// One table's entry in a record's bookmark area: which stored record the image
// shows. A bookmark is the (slot, serial) pair, so a bookmark to a record that
// was deleted (its slot empty or reused under a new serial) is recognised.
struct BookmarkEntry {
  int32_t slot = -1;
  int32_t serial = -1;
  uint8_t flag = 0;  // classlib::TBookmarkFlag
};
inline constexpr int kBookmarkEntrySize = 9;
inline constexpr int kVarLengthEntrySize = 1 + static_cast<int>(sizeof(void*));

// ---------------------------------------------------------------- field lists and options

enum : int {
  mtcoDescending = 1, mtcoCaseInsensitive = 2, mtcoPartialKey = 4, mtcoIgnoreNullKey = 8,
  mtcoIgnoreLocale = 16,
};
using TjexMemTableCompareOptions = int;
// The options that decide an index's order (a search may use the index's
// order only when it compares with the same ones).
inline constexpr int kOrderingOptions = mtcoDescending | mtcoCaseInsensitive | mtcoIgnoreLocale;

// Fields with their compare options, in key order.
class TjexFieldList {
 public:
  void Add(TField* field, TjexMemTableCompareOptions options) {
    fields_.push_back(field);
    options_.push_back(options);
  }
  TField* Field(int i) const { return fields_[i]; }
  TjexMemTableCompareOptions Options(int i) const { return options_[i]; }
  void SetOptions(int i, TjexMemTableCompareOptions options) { options_[i] = options; }
  int Count() const { return static_cast<int>(fields_.size()); }
  void Clear() {
    fields_.clear();
    options_.clear();
  }
  int IndexOf(const TField* field) const;
  // Same fields in the same order.
  bool SameFields(const TjexFieldList& other) const { return fields_ == other.fields_; }

 private:
  std::vector<TField*> fields_;
  std::vector<TjexMemTableCompareOptions> options_;
};

enum class TjexPerformance { mtpfFast = 0, mtpfBalanced = 1, mtpfSmall = 2 };
// Which older versions an edit keeps: only the one from before the first
// change since the last check point, or one per posted edit (which
// transactions need to step back level by level).
enum class TjexVersioningMode { mtvm1SinceCheckPoint = 0, mtvmAllSinceCheckPoint = 1 };

enum FieldFlag : uint8_t { ffVarLength = 1, ffCompressed = 2, ffModified = 4 };

// True when a data field of this type and size lives in a var-length buffer.
bool FieldIsVarLength(TFieldType type, int size, TjexPerformance performance);
// Bytes of a field's value in the record data (0 for types without an inline value).
inline int FieldDataSize(TFieldType type, int size) {
  using enum TFieldType;
  switch (type) {
    case ftString: case ftFixedChar: return size + 1;
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftAutoInc: return 4;
    case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime: case ftLargeint: return 8;
    case ftBCD: return 34;
    case ftBytes: return size;
    case ftVarBytes: return size + 2;
    default: return 0;
  }
}
bool IsSupportedFieldType(TFieldType type);

// Compares two raw values of one field type; negative when key < value.
// fullCompare becomes false when a partial-key comparison cut the value short.
// Text is CP932, ended by a zero byte or by the end of the span.
int CompareFieldValues(std::span<const std::byte> key, std::span<const std::byte> value, TFieldType type,
                       TjexMemTableCompareOptions options, int localeId, bool& fullCompare);
// The locales whose order of texts a table knows (others raise "Invalid
// locale." at the first comparison of texts): Japanese and the default.
bool IsJapaneseOrDefaultLocale(int localeId);

// ---------------------------------------------------------------- the store

class TjexCommon {
 public:
  explicit TjexCommon(TjexCustomMemTable* owner);
  ~TjexCommon();
  TjexCommon(const TjexCommon&) = delete;
  TjexCommon& operator=(const TjexCommon&) = delete;

  // --- the lock (re-entrant; nothing when Standalone)
  void LockStore();
  void UnlockStore();
  class Guard {
   public:
    explicit Guard(TjexCommon& store) : store_(store) { store_.LockStore(); }
    ~Guard() { store_.UnlockStore(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    TjexCommon& store_;
  };
  bool Standalone() const { return standalone_; }
  void SetStandalone(bool value);

  // --- layout
  // OnSetupField may change a field's flags (var-length, compressed) before it is laid out.
  using SetupFieldHook = std::function<void(TField* field, uint8_t& flags)>;
  void LayoutRecord(const TFieldDefs& defs, int calcFieldsSize,
                    const std::function<TField*(int fieldNo)>& fieldOfNumber, const SetupFieldHook& onSetupField);
  std::size_t AllocationSize() const { return kRecordHeaderSize + dataSize_; }
  std::size_t DataSize() const { return dataSize_; }
  int CalcAreaStart() const { return calcStart_; }
  int FieldOffset(int fieldNo) const { return fieldOffsets_.at(fieldNo); }
  uint8_t FieldFlags(int fieldNo) const { return fieldFlags_.at(fieldNo); }
  bool IsVarLength(const TField* field) const;
  void MarkModified(const TField* field);
  void ResetModifiedFlags();
  bool DataModified() const { return dataModified_; }
  void SetDataModified(bool value) { dataModified_ = value; }

  // --- record images
  RecordImage NewRecordImage() const;
  void InitRecordImage(RecordImage image) const;
  void CopyRecordImage(const StoreRecordHeader* source, RecordImage target) const;
  RecordImage CloneRecord(const StoreRecordHeader* source, bool withVarData) const;
  void ReleaseVarLengthData(RecordImage image) const;
  // Moves every var-length value of source into target (which holds none);
  // source is left as ReleaseVarLengthData leaves it.
  void TakeVarLengthData(RecordImage source, RecordImage target) const;
  void MoveVarLengthData(RecordImage buffer, RecordImage stored) const;
  void DisposeRecord(RecordImage image, bool freeVarData, bool freeVersions) const;
  // Address of the field's null flag (the value follows); nullptr for a nullptr image.
  std::byte* FieldDataPointer(RecordImage image, const TField* field) const;
  const std::byte* FieldDataPointer(const StoreRecordHeader* image, const TField* field) const;
  // The var-length buffer slot of a var-length field in an image.
  VarLengthBuffer VarBuffer(const StoreRecordHeader* image, const TField* field) const;
  void SetVarBuffer(RecordImage image, const TField* field, VarLengthBuffer buffer) const;
  // The field's value bytes: inline, from the image's var-length buffer, or
  // (when the image has none) from the stored record of its slot. Empty when
  // NULL. Raises "Invalid record " when a var-length value is needed from an
  // image without a stored record.
  bool FieldValue(const StoreRecordHeader* image, const TField* field, std::span<const std::byte>& value) const;
  BookmarkEntry GetBookmarkEntry(const StoreRecordHeader* image, int attachIndex) const;
  void SetBookmarkEntry(RecordImage image, int attachIndex, const BookmarkEntry& entry) const;

  // --- the records
  // Gives the record a slot (freed slots first, last freed first) and a new
  // serial. Raises "Bookmark counter is out of range. ..." before storing
  // anything when the serials are used up.
  void StoreRecord(RecordImage image);
  // StoreRecord for a record read from a file: it keeps the ChangeKind and
  // older versions it was read with (a deletion is counted); the versions
  // take the record's TxLevel, as a file does not carry levels.
  void StoreLoadedRecord(RecordImage image);
  void RemoveRecord(RecordImage image);
  void DropAllRecords();
  // Number of slots, freed ones included.
  int RecordCount() const { return static_cast<int>(records_.size()); }
  RecordImage RecordAt(int slot) const {
    return slot >= 0 && slot < RecordCount() ? records_[slot] : nullptr;
  }
  // The stored record a bookmark names, or nullptr when it is gone.
  RecordImage RecordOf(int slot, int serial) const;
  // The first serial the next stored record gets.
  int32_t NextSerial() const { return nextSerial_; }
  // Continues the numbering at value (for a store filled from elsewhere, and tests).
  void SetNextSerial(int32_t value) { nextSerial_ = value; }
  static constexpr int32_t kSerialLimit = 2147483600;

  // --- settings
  int LocaleID() const { return (sortId_ << 16) | (subLanguageId_ << 10) | languageId_; }
  void SetLocaleID(int value);
  int LanguageID() const { return languageId_; }
  void SetLanguageID(int value) { languageId_ = value & 0x3FF; }
  int SubLanguageID() const { return subLanguageId_; }
  void SetSubLanguageID(int value) { subLanguageId_ = value & 0x3F; }
  int SortID() const { return sortId_; }
  void SetSortID(int value) { sortId_ = value & 0xF; }
  TjexPerformance Performance() const { return performance_; }
  void SetPerformance(TjexPerformance value) { performance_ = value; }
  int AutoIncMinValue() const { return autoIncMinValue_; }
  void SetAutoIncMinValue(int value);
  int64_t LastAutoIncValue() const { return lastAutoInc_; }
  void SetLastAutoIncValue(int64_t value) { lastAutoInc_ = value; }
  bool EnableVersioning() const { return enableVersioning_; }
  void SetEnableVersioning(bool value) { enableVersioning_ = value; }
  TjexVersioningMode VersioningMode() const { return versioningMode_; }
  void SetVersioningMode(TjexVersioningMode value) { versioningMode_ = value; }

  // --- versions and transactions. A stored record's OlderVersion chain runs
  // newest first; every version carries its own ChangeKind and TxLevel.
  int TransactionLevel() const { return txLevel_; }
  // Stored records whose newest version is a deletion.
  int DeletedCount() const { return deletedCount_; }
  // Before an edit is posted over stored: keeps stored's values as the
  // buffer's older version when the versioning mode asks for one, and marks
  // the buffer modified.
  void KeepVersionForEdit(RecordImage buffer, const StoreRecordHeader* stored);
  // Keeps a deleted record in its slot as a deletion over a copy of itself.
  void MarkDeleted(RecordImage stored);
  void EnterTransaction() { ++txLevel_; }
  // Undoes every change of the current level, slot by slot; the level drops by one.
  void RollbackLevel();
  // Folds the current level into the one below; the level drops by one.
  void CommitLevel();

  // --- the tables sharing the store: slot i of AttachedTables is the
  // table whose AttachIndex is i (nullptr: free); slot 0 is the owner's.
  TjexCustomMemTable* Owner() const { return owner_; }
  // Where the store's images and var-length values are made.
  RecordArena* Arena() const { return &arena_; }
  const std::vector<TjexCustomMemTable*>& AttachedTables() const { return attached_; }
  int AttachMaxCount() const { return static_cast<int>(attached_.size()); }
  // Raises "Invalid argument." for 0 or less, "Table must be closed for this
  // operation." while a table of the store is open, and refuses to drop a
  // slot that a table holds.
  void SetAttachMaxCount(int value);
  // The first free slot for the table, or a new one (only while every table
  // of the store is closed: the bookmark area has one entry per slot).
  int AttachTableSlot(TjexCustomMemTable* table);
  void ReleaseTableSlot(const TjexCustomMemTable* table);
  bool AnyTableActive() const;
  void CloseOtherTables(const TjexCustomMemTable* except);
  // Refreshes every other open table that is browsing.
  void RefreshOtherTables(const TjexCustomMemTable* except);
  // Every open table rebuilds all its indexes and shows the rows again.
  void RebuildSharedIndexes();
  // Every open table clears its buffers and indexes, then every record goes.
  void EmptyAllTables();
  enum class ChangeKindOfPost { Insert = 0, Edit = 1, Delete = 2 };
  // CheckUniqueKeys of every open table sharing the store: a key one table's
  // unique index holds may not come in through another table.
  void CheckSharedUniqueKeys(const StoreRecordHeader* buffer, const StoreRecordHeader* stored);
  // Reflects a change in the indexes of every open table sharing the store;
  // the position is passed only to the table that made the change.
  void PropagateChange(TjexCustomMemTable* table, ChangeKindOfPost kind, int position, RecordImage record,
                       RecordImage other);

  // --- comparison
  // Compares two record images field by field over the list (at most
  // maxFields fields when it is positive).
  int CompareRecordFields(const TjexFieldList& list, int maxFields, const StoreRecordHeader* key,
                          const StoreRecordHeader* record, bool ignoreNull, bool partial) const;

 private:
  // Where a field lives in every image: the offset of its null flag, whether
  // its value is var-length, and the size of a fixed-size value.
  struct FieldPlace {
    std::size_t offset;
    bool varLength;
    std::size_t fixedSize;
  };
  std::size_t FieldOffset(const TField* field) const;
  FieldPlace PlaceOf(const TField* field) const;
  // FieldValue at a place already worked out (image not nullptr).
  bool ValueAt(const StoreRecordHeader* image, const TField* field, const FieldPlace& place,
               std::span<const std::byte>& value) const;
  // FieldValue for a var-length value the image does not hold itself.
  bool StoredVarValue(const StoreRecordHeader* image, const TField* field, std::span<const std::byte>& value) const;

  TjexCustomMemTable* owner_;
  mutable RecordArena arena_;  // every image of the store, stored or buffer
  std::recursive_mutex mutex_;
  bool standalone_ = false;
  std::vector<RecordImage> records_;
  std::vector<int> freeSlots_;
  int32_t nextSerial_ = 0;
  // layout
  int fixedSize_ = 0, calcStart_ = 0, bookmarkStart_ = 0, varStart_ = 0, varCount_ = 0;
  std::size_t dataSize_ = 0;
  std::vector<int> fieldOffsets_;     // by field number; [0] unused
  std::vector<uint8_t> fieldFlags_;   // by field number
  bool dataModified_ = false;
  // settings
  int languageId_ = 0, subLanguageId_ = 1, sortId_ = 0;
  TjexPerformance performance_ = TjexPerformance::mtpfFast;
  bool enableVersioning_ = false;
  TjexVersioningMode versioningMode_ = TjexVersioningMode::mtvm1SinceCheckPoint;
  int txLevel_ = 0;
  int deletedCount_ = 0;
  int autoIncMinValue_ = 0;
  int64_t lastAutoInc_ = -1;
  std::vector<TjexCustomMemTable*> attached_;
};

// The accessors below run for every key comparison of a search, so they are
// visible to the callers for inlining.

inline bool TjexCommon::IsVarLength(const TField* field) const {
  const int no = field->FieldNo();
  return no > 0 && no < static_cast<int>(fieldFlags_.size()) && (fieldFlags_[no] & ffVarLength);
}

inline std::size_t TjexCommon::FieldOffset(const TField* field) const {
  const int no = field->FieldNo();
  return static_cast<std::size_t>(no <= 0 ? calcStart_ + field->Offset() : fieldOffsets_.at(no));
}

inline TjexCommon::FieldPlace TjexCommon::PlaceOf(const TField* field) const {
  return {FieldOffset(field), IsVarLength(field),
          static_cast<std::size_t>(FieldDataSize(field->DataType(), field->Size()))};
}

inline std::byte* TjexCommon::FieldDataPointer(RecordImage image, const TField* field) const {
  return image ? image->Data() + FieldOffset(field) : nullptr;
}

inline const std::byte* TjexCommon::FieldDataPointer(const StoreRecordHeader* image, const TField* field) const {
  return FieldDataPointer(const_cast<RecordImage>(image), field);
}

inline VarLengthBuffer TjexCommon::VarBuffer(const StoreRecordHeader* image, const TField* field) const {
  VarLengthBuffer buffer;
  std::memcpy(&buffer, FieldDataPointer(image, field) + 1, sizeof buffer);
  return buffer;
}

inline bool TjexCommon::ValueAt(const StoreRecordHeader* image, const TField* field, const FieldPlace& place,
                                std::span<const std::byte>& value) const {
  const std::byte* p = image->Data() + place.offset;
  if (p[0] == std::byte{0}) {
    value = {};
    return false;
  }
  if (!place.varLength) {
    value = {p + 1, place.fixedSize};
    return true;
  }
  VarLengthBuffer buffer;
  std::memcpy(&buffer, p + 1, sizeof buffer);
  if (!buffer) return StoredVarValue(image, field, value);
  value = {VarLengthBytes(buffer), VarLengthSize(buffer)};
  return true;
}

inline bool TjexCommon::FieldValue(const StoreRecordHeader* image, const TField* field,
                                   std::span<const std::byte>& value) const {
  if (!image) {
    value = {};
    return false;
  }
  return ValueAt(image, field, PlaceOf(field), value);
}

}  // namespace parvane::memtable

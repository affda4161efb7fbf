/*
 * Implements an in-memory table as a dataset over a record store that several attached tables may
 * share. currentPos_ walks the entries of current_, and a record that passes the filter, range and
 * master tests is copied into a buffer with its bookmark and place. Field reads and writes go to
 * the image that CurrentRecordImage picks, so filters, lookups and edits use the same field code.
 * Posting checks unique keys before it touches the store or an index. Opening lays the store out
 * before key images and indexes are made, and closing frees those images before the records go.
 */
#include "memtable/memtable.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "memtable/filterexpr.h"
#include "memtable/masterlink.h"
#include "platform/classlib/ansistr.h"
#include "platform/classlib/apperror.h"

namespace parvane::memtable {

using classlib::TBookmarkFlag;
using classlib::TField;
using classlib::TFieldKind;
using classlib::TFieldType;
using classlib::TGetMode;
using classlib::TGetResult;
using Kind = TjexCommon::ChangeKindOfPost;

namespace {

// Drops blanks and control characters at both ends. The casts matter where char is signed: bytes
// of 0x80 and above, as in double-byte text, would otherwise be negative and count as blanks.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Splits "A;B:CD;C" into its items, skipping empty ones.
std::vector<std::string_view> fieldItems(std::string_view text) {
  // The items are views into text, so the caller has to keep that text alive and unchanged while
  // it uses them.
  std::vector<std::string_view> items;
  while (!text.empty()) {
    const std::size_t semicolon = text.find(';');
    const std::string_view item = trimmed(text.substr(0, semicolon));
    if (!item.empty()) items.push_back(item);
    if (semicolon == std::string_view::npos) break;
    text.remove_prefix(semicolon + 1);
  }
  return items;
}

// Turns " Name : CD ; Id" into Name with case-insensitive and descending set, and Id without
// options. Letters may be in either case, and a character with no meaning here, such as the blank
// before CD, is ignored. The names remain views into text.
void parseFieldList(std::string_view text, std::vector<FieldListItem>& items) {
  items.clear();
  for (std::string_view item : fieldItems(text)) {
    std::string_view name = item, letters;
    if (const std::size_t colon = item.find(':'); colon != std::string_view::npos) {
      name = trimmed(item.substr(0, colon));
      letters = item.substr(colon + 1);
    }
    TjexMemTableCompareOptions options = 0;
    for (char c : letters) {
      switch (c) {
        case 'C': case 'c': options |= mtcoCaseInsensitive; break;
        case 'D': case 'd': options |= mtcoDescending; break;
        case 'N': case 'n': options |= mtcoIgnoreNullKey; break;
        case 'P': case 'p': options |= mtcoPartialKey; break;
        case 'L': case 'l': options |= mtcoIgnoreLocale; break;
        default: break;
      }
    }
    items.push_back({name, options});
  }
}

// Adds bits to the options of every listed field that one of the items
// (whole, option letters included) names, and removes them from the others.
void markFieldListOptions(TjexFieldList& list, TjexMemTableCompareOptions bits,
                          const std::vector<std::string_view>& named) {
  for (int i = 0; i < list.Count(); ++i) {
    const bool isNamed = std::any_of(named.begin(), named.end(), [&](std::string_view n) {
      return classlib::SameFieldName(n, list.Field(i)->FieldName());
    });
    list.SetOptions(i, isNamed ? (list.Options(i) | bits) : (list.Options(i) & ~bits));
  }
}

// A bookmark is 8 bytes: the slot number, then the record's serial, each in the machine's byte
// order. readBookmark takes a value of any other length as no bookmark at all and leaves its
// outputs unset.
TBookmark makeBookmark(int32_t slot, int32_t serial) {
  TBookmark bookmark(8);
  std::memcpy(bookmark.data(), &slot, 4);
  std::memcpy(bookmark.data() + 4, &serial, 4);
  return bookmark;
}

bool readBookmark(const TBookmark& bookmark, int32_t& slot, int32_t& serial) {
  if (bookmark.size() != 8) return false;
  std::memcpy(&slot, bookmark.data(), 4);
  std::memcpy(&serial, bookmark.data() + 4, 4);
  return true;
}

bool isIndexableType(TFieldType type) {
  return IsSupportedFieldType(type) && type != TFieldType::ftBytes && type != TFieldType::ftVarBytes &&
         !classlib::IsBlobType(type);
}

}  // namespace

// What a search keeps for the next one: the parsed key-field text, the list
// and a key image of the table's record size. A search takes it for its
// duration, so a search started from an event during another one makes its
// own.
struct TjexCustomMemTable::KeySearchScratch {
  explicit KeySearchScratch(TjexCommon& store)
      : store(store), allocationSize(store.AllocationSize()), key(store.NewRecordImage()) {}
  // The key goes back to the store it came from, so the scratch must be gone before that store is;
  // InternalClose drops it as its first step.
  ~KeySearchScratch() { store.DisposeRecord(key, true, false); }
  KeySearchScratch(const KeySearchScratch&) = delete;
  KeySearchScratch& operator=(const KeySearchScratch&) = delete;

  TjexCommon& store;
  std::size_t allocationSize;
  RecordImage key;
  bool parsed = false;
  std::string text;  // the key-field text the items below point into
  std::vector<FieldListItem> items;
  std::vector<std::string_view> named;  // the text's items, option letters included
  TjexFieldList fields;
};

// The row-order index asks the store for its record count while indexes_ is being made, and
// current_ refers to that index, so store, indexes and current index have to come up in this
// order.
TjexCustomMemTable::TjexCustomMemTable()
    : ownStore_(std::make_unique<TjexCommon>(this)),
      store_(ownStore_.get()),
      indexes_(std::make_unique<TjexIndexes>(*this)),
      current_(&indexes_->RowOrderIndex()),
      masterLink_(std::make_unique<TjexMasterLink>(*this)) {}

TjexCustomMemTable::~TjexCustomMemTable() {
  // Other tables that use this table's store are let go first, while the store and its records
  // still exist.
  DetachAttachedTables();
  try {
    Close();
  } catch (const classlib::Exception&) {
    // The persistent save failed and no caller is left to tell: the
    // application's handler hears of it, and the table closes without it.
    classlib::HandleApplicationException(std::current_exception());
    persistentSaved_ = true;
    Close();
  }
  masterLink_.reset();
  // A handler that lives on must not keep a pointer to the destroyed table.
  if (deltaHandler_) deltaHandler_->table_ = nullptr;
  if (attachedTo_) store_->ReleaseTableSlot(this);
}

// ---------------------------------------------------------------- opening and closing

bool TjexCustomMemTable::HasDataFields() const {
  for (int i = 0; i < FieldCount(); ++i) {
    if (this->Fields(i)->FieldKind() == TFieldKind::fkData) return true;
  }
  return false;
}

void TjexCustomMemTable::InternalInitFieldDefs() {
  // An attached table has the fields of the table whose store it shares.
  if (attachedTo_) {
    CopyFieldDefsOf(*attachedTo_);
    return;
  }
  // Field objects made beforehand define the table; definitions follow them.
  if (!HasDataFields()) return;
  FieldDefs().Clear();
  for (int i = 0; i < FieldCount(); ++i) {
    const TField* field = this->Fields(i);
    // Calculated and lookup fields have no place among the definitions; only data fields are
    // stored under one.
    if (field->FieldKind() != TFieldKind::fkData) continue;
    FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
  }
}

// The steps depend on each other: definitions give the fields, bound fields give the numbers used
// for the layout, and the layout has to stand before a record image is allocated. Indexes come
// last, since they look their key fields up by name.
void TjexCustomMemTable::InternalOpen() {
  // The filter applies from the first record fetched; a text that does not
  // parse keeps the table closed.
  ParseFilter();
  // Only the owner lays the shared store out.
  if (attachedTo_ && !attachedTo_->Active()) attachedTo_->Open();
  const bool owner = store_->Owner() == this;
  TjexCommon::Guard guard(*store_);
  InternalInitFieldDefs();
  if (!HasDataFields()) {
    if (FieldDefs().Count() == 0) throw EMemTableError(kNoFields);
    CreateFields();
  }
  FindAutoIncField();
  BindFields();
  // A table from field number to field, with gaps left null: fields numbered 1, 2 and 4 give five
  // places, of which 0 and 3 are null. The lookup passed to LayoutRecord answers null beyond the
  // end.
  std::vector<TField*> byNumber;
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = this->Fields(i);
    if (field->FieldNo() <= 0) continue;
    if (static_cast<int>(byNumber.size()) <= field->FieldNo()) byNumber.resize(field->FieldNo() + 1, nullptr);
    byNumber[field->FieldNo()] = field;
  }
  if (owner) {
    store_->LayoutRecord(
        FieldDefs(), CalcFieldsSize(),
        [&](int no) { return no < static_cast<int>(byNumber.size()) ? byNumber[no] : nullptr; }, OnSetupField);
  }
  // One image for the master's key values and two for the ends of a range. They belong to this
  // table, also when the store is shared, and FreeKeyImages gives them back.
  masterKeyImage_ = store_->NewRecordImage();
  rangeStart_ = store_->NewRecordImage();
  rangeEnd_ = store_->NewRecordImage();
  cursorOpen_ = true;
  // Before the first entry, so that the first gmNext lands on entry 0.
  currentPos_ = -1;
  MakeIndexes();
  BuildMasterLists();
}

void TjexCustomMemTable::ReleaseKeySearch() { keySearch_.reset(); }

void TjexCustomMemTable::FreeKeyImages() {
  for (RecordImage* image : {&masterKeyImage_, &rangeStart_, &rangeEnd_}) {
    store_->DisposeRecord(*image, true, false);
    *image = nullptr;
  }
}

// Images and search scratch are returned while the store still has the layout they were made with.
// The owner then empties the store for all tables and closes the others; an attached table only
// drops its own references, because the records are not its to free. The fields go last.
void TjexCustomMemTable::InternalClose() {
  keySearch_.reset();
  FreeKeyImages();
  masterList_.Clear();
  detailList_.Clear();
  if (store_->Owner() == this) {
    {
      TjexCommon::Guard guard(*store_);
      ClearTable();
    }
    store_->CloseOtherTables(this);
  } else {
    indexes_->ClearAllIndexes();
  }
  DropIndexes();
  cursorOpen_ = false;
  currentPos_ = -1;
  filterRecordImage_ = recordUnderTest_ = nullptr;
  autoIncField_ = nullptr;
  DestroyFields();
}

void TjexCustomMemTable::DoAfterOpen() {
  // A nested call, made while the steps below are running, returns at once; the flag is cleared on
  // an exception too, so that a later open does the work again.
  if (inAfterOpen_) return;
  inAfterOpen_ = true;
  try {
    // Marking the indexes unordered makes RefreshIndexes rebuild them from the records already in
    // the store, which an attached table may find there on opening.
    indexes_->DirtyAllIndexes();
    RefreshIndexes();
    // Field names win over the index name. The setters clear one text when the other is set on a
    // closed table, so normally only one is present.
    if (!indexFieldNames_.empty()) {
      SelectIndex(indexes_->IndexByFields(indexFieldNames_));
    } else if (!indexName_.empty()) {
      SelectIndex(indexes_->IndexByName(indexName_));
    }
    if (!sortFields_.empty()) ApplySortFields();
    // The first rows were read before the index that may give the detail fields was chosen.
    LoadKeptData();
    if (MasterLinkApplies()) ApplyMasterValues();
  } catch (...) {
    inAfterOpen_ = false;
    throw;
  }
  inAfterOpen_ = false;
  TDataSet::DoAfterOpen();
}

// A pending edit is dropped first, so that the save sees only posted records, and the save runs
// here because InternalClose empties the store.
void TjexCustomMemTable::DoBeforeClose() {
  if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert) Cancel();
  PersistentSave();
  TDataSet::DoBeforeClose();
}

void TjexCustomMemTable::FindAutoIncField() {
  autoIncField_ = nullptr;
  for (int i = 0; i < FieldCount() && !autoIncField_; ++i) {
    if (this->Fields(i)->DataType() == TFieldType::ftAutoInc) autoIncField_ = this->Fields(i);
  }
  // The counter is the store's: a table attached to it continues it.
  if (store_->Owner() == this) store_->SetLastAutoIncValue(static_cast<int64_t>(store_->AutoIncMinValue()) - 1);
}

// Controls are enabled again on an exception as well; otherwise the calls would be out of balance
// and the controls would stay frozen.
void TjexCustomMemTable::ClearTable() {
  Progress(mtpcEmpty, 0);
  DisableControls();
  try {
    store_->EmptyAllTables();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
  Progress(mtpcEmpty, 100);
}

// Buffers, references and cursor are reset together, because all three refer to records that are
// no longer to be shown.
void TjexCustomMemTable::ClearBuffersAndIndexes() {
  ClearBuffers();
  indexes_->ClearAllIndexes();
  currentPos_ = -1;
}

void TjexCustomMemTable::Progress(TjexProgressCode code, int percent) {
  // Bit number code of progressFlags_ switches the reports of that kind on.
  if (OnProgress && (progressFlags_ & (1 << code))) OnProgress(this, percent, code);
}

// ---------------------------------------------------------------- buffers and fetching

TRecordBuffer TjexCustomMemTable::AllocRecordBuffer() {
  return reinterpret_cast<TRecordBuffer>(store_->NewRecordImage());
}

void TjexCustomMemTable::FreeRecordBuffer(TRecordBuffer& buffer) {
  // A buffer owns only the var-length values written into it; free them too.
  store_->ReleaseVarLengthData(Image(buffer));
  store_->DisposeRecord(Image(buffer), false, false);
  buffer = nullptr;
}

void TjexCustomMemTable::InternalInitRecord(TRecordBuffer buffer) {
  store_->ReleaseVarLengthData(Image(buffer));
  store_->InitRecordImage(Image(buffer));
}

// Zeroing the whole area clears the byte in front of each value as well, so the calculated fields
// read as null until they are filled in.
void TjexCustomMemTable::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(Image(buffer)->Data() + store_->CalcAreaStart(), 0, static_cast<std::size_t>(CalcFieldsSize()));
}

// Next and prior move the cursor to the nearest accepted entry; current reads the entry under it
// without asking the filter again. The record is then copied into the buffer, so later edits of
// the buffer do not touch the stored record.
TGetResult TjexCustomMemTable::GetRecord(TRecordBuffer buffer, TGetMode mode) {
  TjexCommon::Guard guard(*store_);
  switch (mode) {
    case TGetMode::gmNext:
      if (!StepNext(false)) return TGetResult::grEOF;
      break;
    case TGetMode::gmPrior:
      if (!StepPrior(false)) return TGetResult::grBOF;
      break;
    case TGetMode::gmCurrent:
      if (currentPos_ < 0 || currentPos_ >= current_->Count()) return TGetResult::grError;
      break;
  }
  RecordImage image = Image(buffer);
  RecordImage stored = current_->At(currentPos_);
  // Values written into the buffer are freed before it is initialised; afterwards nothing would
  // refer to them any more.
  store_->ReleaseVarLengthData(image);
  store_->InitRecordImage(image);
  store_->CopyRecordImage(stored, image);
  // The place is set in the copy and belongs to this table's current index; GetRecNo makes the
  // record number from it.
  image->IndexPos = currentPos_;
  store_->SetBookmarkEntry(image, attachIndex_,
                           {stored->SlotId, stored->Serial, static_cast<uint8_t>(TBookmarkFlag::bfCurrent)});
  image->StoredFlag = 0;
  if (recalcOnFetch_) GetCalcFields(buffer);
  return TGetResult::grOK;
}

// When no further entry is accepted the cursor ends on the last entry, not beyond it: from 5 of 8
// entries, with 6 and 7 rejected, it returns false at 7. StepPrior ends at 0 in the same way.
bool TjexCustomMemTable::StepNext(bool force) {
  while (currentPos_ < current_->Count() - 1) {
    ++currentPos_;
    if (RecordAccepted(current_->At(currentPos_), force)) return true;
  }
  return false;
}

bool TjexCustomMemTable::StepPrior(bool force) {
  while (currentPos_ >= 1) {
    --currentPos_;
    if (RecordAccepted(current_->At(currentPos_), force)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- filtering

bool TjexCustomMemTable::NeedsFiltering() {
  return (Filtered() && (filterExpr_ || static_cast<bool>(OnFilterRecord))) || ExtraFiltering();
}

// Deleted versions, a range or a master link: all off for a plain table, and
// then this is one test of values that stay put.
bool TjexCustomMemTable::ExtraFiltering() const {
  if (static_cast<int>(store_->DeletedCount() != 0) | static_cast<int>(rangeOn_) |
      static_cast<int>(masterLink_->DataSource() != nullptr)) {
    return store_->DeletedCount() != 0 || rangeOn_ || MasterLinkApplies();
  }
  return false;
}

// force applies the filter even when Filtered is off, as FindRecord needs. Range and master link
// are tested first, then the handler, and the filter text only if the handler accepted. A record
// marked deleted is refused before any of them.
bool TjexCustomMemTable::RecordAccepted(RecordImage record, bool force) {
  if (!force && !NeedsFiltering()) return true;
  if (record->Change == ChangeKind::Deleted) return false;
  bool accept = true;
  // Both pointers are saved because a filter handler may itself cause another record to be tested
  // before this test ends.
  RecordImage saved = filterRecordImage_;
  RecordImage savedUnderTest = recordUnderTest_;
  filterRecordImage_ = record;
  try {
    // In this state CurrentRecordImage returns filterRecordImage_, so a handler that reads fields
    // sees the record being tested and not the active one.
    WithState(TDataSetState::dsFilter, [&] {
      if (recalcOnIndex_) RecalcRecord(record);
      if ((rangeOn_ && !InRange(record)) || (MasterLinkApplies() && !MatchesMaster(record))) {
        accept = false;
        return;
      }
      if (force || Filtered()) {
        if (OnFilterRecord) OnFilterRecord(this, accept);
        if (accept && filterExpr_) {
          // The expression reads its fields through recordUnderTest_, which CurrentRecordImage
          // prefers to whatever the state would give.
          recordUnderTest_ = record;
          accept = FilterAccepts(*filterExpr_, *this);
        }
      }
    });
  } catch (...) {
    filterRecordImage_ = saved;
    recordUnderTest_ = savedUnderTest;
    throw;
  }
  filterRecordImage_ = saved;
  recordUnderTest_ = savedUnderTest;
  return accept;
}

void TjexCustomMemTable::ParseFilter() {
  filterExpr_ = classlib::parseFilter(Filter(), FilterOptions());
}

void TjexCustomMemTable::SetFiltered(bool value) {
  if (value == Filtered()) return;
  // Parsed before the switch moves, so a text that does not parse changes nothing.
  if (Active() && value && !filterExpr_ && !Filter().empty()) ParseFilter();
  TDataSet::SetFiltered(value);
  // The set of shown records has changed, so the old position may be on a hidden one.
  if (Active()) First();
}

void TjexCustomMemTable::SetFilterText(std::string text) {
  if (Active()) {
    // Parse first: a text that does not parse changes nothing.
    std::unique_ptr<classlib::ExprNode> parsed = classlib::parseFilter(text, FilterOptions());
    TDataSet::SetFilterText(std::move(text));
    filterExpr_ = std::move(parsed);
    if (Filtered()) First();
  } else {
    TDataSet::SetFilterText(std::move(text));
    // A closed table keeps only the text; InternalOpen parses it and refuses to open if it is
    // wrong.
    filterExpr_.reset();
  }
}

void TjexCustomMemTable::SetFilterOptions(classlib::TFilterOptions options) {
  // The options shape the parsed tree (compare nodes, prefix matches): parse again.
  if (Active() && !Filter().empty()) {
    std::unique_ptr<classlib::ExprNode> parsed = classlib::parseFilter(Filter(), options);
    TDataSet::SetFilterOptions(options);
    filterExpr_ = std::move(parsed);
    if (Filtered()) First();
  } else {
    TDataSet::SetFilterOptions(options);
  }
}

// Steps with force, so the filter picks the records even when Filtered is off. On success the
// buffers are read again around the new position before the after-scroll event.
bool TjexCustomMemTable::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  const int savedPos = currentPos_;
  bool found;
  try {
    TjexCommon::Guard guard(*store_);
    if (goForward) {
      // The start lies one step outside: -1 going forward, and the entry count going backward, so
      // the first step tests the first or the last entry.
      if (restart) currentPos_ = -1;
      found = StepNext(true);
    } else {
      if (restart) currentPos_ = current_->Count();
      found = StepPrior(true);
    }
  } catch (...) {
    // An error in the filter leaves the table where it was.
    currentPos_ = savedPos;
    throw;
  }
  if (found) {
    Resync(true);
    SetFound(true);
    DoAfterScroll();
  }
  return found;
}

// ---------------------------------------------------------------- counting and positions

int TjexCustomMemTable::GetRecordCount() {
  CheckActive();
  TjexCommon::Guard guard(*store_);
  if (!NeedsFiltering()) return current_->Count();
  // With a filter there is no stored count: the cursor walks the whole index, with one test for
  // each entry, and is put back afterwards. The cost grows with the index, not with the number of
  // records shown.
  const int saved = currentPos_;
  int count = 0;
  currentPos_ = -1;
  try {
    while (StepNext(false)) ++count;
  } catch (...) {
    currentPos_ = saved;
    throw;
  }
  currentPos_ = saved;
  return count;
}

// The number is the place in the current index counted from 1, so entry 4 gives 5. Hidden records
// count too, which leaves gaps in the numbers shown under a filter.
int TjexCustomMemTable::GetRecNo() {
  if (!Active() || !HasActiveRecord() || IsEmpty()) return -1;
  const int position = Image(ActiveBuffer())->IndexPos;
  return position >= 0 ? position + 1 : -1;
}

void TjexCustomMemTable::SetRecNoValue(int value) {
  const int current = GetRecNo();
  if (value > 0 && value <= current_->Count() && value != current) MoveBy(value - current);
}

// ---------------------------------------------------------------- bookmarks

TBookmarkFlag TjexCustomMemTable::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(store_->GetBookmarkEntry(Image(buffer), attachIndex_).flag);
}

void TjexCustomMemTable::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  // The entry is read, changed and written back so that its slot and serial survive. attachIndex_
  // picks the entry that this table uses in the image.
  BookmarkEntry entry = store_->GetBookmarkEntry(Image(buffer), attachIndex_);
  entry.flag = static_cast<uint8_t>(flag);
  store_->SetBookmarkEntry(Image(buffer), attachIndex_, entry);
}

TBookmark TjexCustomMemTable::GetBookmarkData(TRecordBuffer buffer) {
  const BookmarkEntry entry = store_->GetBookmarkEntry(Image(buffer), attachIndex_);
  return makeBookmark(entry.slot, entry.serial);
}

bool TjexCustomMemTable::BookmarkValid(const TBookmark& bookmark) {
  int32_t slot, serial;
  // The order matters: slot and serial are set only when readBookmark succeeds.
  return Active() && readBookmark(bookmark, slot, serial) && store_->RecordOf(slot, serial) != nullptr;
}

void TjexCustomMemTable::InternalGotoBookmark(const TBookmark& bookmark) { GotoRecord(bookmark, true); }

// Keeping the cursor in step with the active record is lenient: a record that
// the current index does not hold leaves the cursor where it is.
void TjexCustomMemTable::InternalSetToRecord(TRecordBuffer buffer) { GotoRecord(GetBookmarkData(buffer), false); }

void TjexCustomMemTable::GotoRecord(const TBookmark& bookmark, bool mustBeShown) {
  int32_t slot, serial;
  if (!readBookmark(bookmark, slot, serial)) throw EMemTableError("Bookmark -200 not found.");
  if (slot < 0) return;  // a new record that was never stored
  TjexCommon::Guard guard(*store_);
  RecordImage record = store_->RecordOf(slot, serial);
  const std::string notFound = "Bookmark " + std::to_string(serial) + " not found.";
  if (!record) throw EMemTableError(notFound);
  int position = -1;
  // Only membership of the current index counts here; the record filter is not asked.
  if (current_->FindRecordPosition(record, position)) {
    currentPos_ = position;
  } else if (mustBeShown) {
    // Going nowhere would show another record as if it were this one.
    throw EMemTableError(notFound);
  }
}

// Orders two bookmarks as the current index shows their records; a missing
// bookmark or record sorts after a present one.
int TjexCustomMemTable::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // Works in steps: bookmarks that cannot be read, then records that are gone, then places in the
  // current index, and last the slot numbers for two records that the index does not hold. The
  // last step keeps the answer consistent when a and b change places.
  int32_t slotA = -1, serialA = -1, slotB = -1, serialB = -1;
  const bool hasA = readBookmark(a, slotA, serialA);
  const bool hasB = readBookmark(b, slotB, serialB);
  if (!hasA || !hasB) return hasA == hasB ? 0 : (hasA ? -1 : 1);
  TjexCommon::Guard guard(*store_);
  RecordImage recordA = store_->RecordOf(slotA, serialA);
  RecordImage recordB = store_->RecordOf(slotB, serialB);
  if (!recordA || !recordB) return (recordA != nullptr) == (recordB != nullptr) ? 0 : (recordA ? -1 : 1);
  if (recordA == recordB) return 0;
  int positionA = -1, positionB = -1;
  const bool inA = current_->FindRecordPosition(recordA, positionA);
  const bool inB = current_->FindRecordPosition(recordB, positionB);
  if (inA && inB) return positionA < positionB ? -1 : 1;
  if (inA != inB) return inA ? -1 : 1;
  return slotA < slotB ? -1 : 1;
}

// ---------------------------------------------------------------- field access

RecordImage TjexCustomMemTable::CurrentRecordImage() {
  // The record under test comes before the state, so Lookup, index filters and filter expressions
  // can direct field reads to a record without changing the state or the cursor.
  if (recordUnderTest_) return recordUnderTest_;
  switch (State()) {
    case TDataSetState::dsBrowse:
      return HasActiveRecord() ? Image(ActiveBuffer()) : nullptr;
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsCurValue:
    case TDataSetState::dsBlockRead:
      return Image(ActiveBuffer());
    case TDataSetState::dsCalcFields:
      return Image(CalcBuffer());
    case TDataSetState::dsFilter:
      return filterRecordImage_;
    // An edit changes only the buffer until it is posted, so the stored record still holds the old
    // values. With no record in the slot the active buffer itself answers.
    case TDataSetState::dsOldValue: {
      RecordImage active = Image(ActiveBuffer());
      RecordImage stored = active ? store_->RecordAt(active->SlotId) : nullptr;
      return stored ? stored : active;
    }
    default:
      return nullptr;
  }
}

bool TjexCustomMemTable::GetFieldData(const TField* field, void* dest) {
  if (!cursorOpen_) return false;
  TjexCommon::Guard guard(*store_);
  RecordImage image = CurrentRecordImage();
  std::span<const std::byte> value;
  if (!image || !store_->FieldValue(image, field, value)) return false;
  // Without a destination the call only tells whether the field has a value.
  if (!dest) return true;
  const auto size = static_cast<std::size_t>(field->DataSize());
  // Declared outside the branch because value refers to its bytes until the copy below is done.
  std::string decompressed;
  if (field->FieldNo() > 0 && (store_->FieldFlags(field->FieldNo()) & ffCompressed) && OnDecompressField) {
    decompressed = OnDecompressField(const_cast<TField*>(field), value);
    value = std::as_bytes(std::span(decompressed));
  }
  // A stored text may be shorter than the field. For a DataSize of 21 and a text "abc" kept as 4
  // bytes, 4 are copied and 17 set to zero, so old bytes of dest do not show through. A longer
  // value is cut at the field's size.
  const std::size_t n = std::min(size, value.size());
  std::memcpy(dest, value.data(), n);
  std::memset(static_cast<std::byte*>(dest) + n, 0, size - n);
  return true;
}

void TjexCustomMemTable::CheckEditState() const {
  const TDataSetState state = State();
  // The filter and calculation states count as writable so that their handlers can fill in
  // calculated fields.
  const bool writable = state == TDataSetState::dsEdit || state == TDataSetState::dsInsert ||
                        state == TDataSetState::dsSetKey || state == TDataSetState::dsCalcFields ||
                        state == TDataSetState::dsFilter || state == TDataSetState::dsNewValue ||
                        state == TDataSetState::dsInternalCalc;
  if (!writable) classlib::DatabaseError(kNotInEditMode);
}

void TjexCustomMemTable::CheckFieldWritable(const TField* field) const {
  const TDataSetState state = State();
  // Calculated values are filled in whatever the table's or field's read-only setting.
  const bool calculating = state == TDataSetState::dsCalcFields || state == TDataSetState::dsInternalCalc;
  if (ignoreReadOnly_ || calculating) return;
  // While a key is being entered a read-only field may be written, but a read-only table still
  // refuses.
  if (readOnly_ || (field->ReadOnly() && state != TDataSetState::dsSetKey)) {
    classlib::DatabaseError("Field " + field->DisplayName() + " is read only");
  }
}

// The state, the read-only settings and the field's validation are all checked before a byte is
// written, so a refusal keeps the old value. Handlers that calculate or filter cause no change
// event here.
void TjexCustomMemTable::SetFieldData(TField* field, const void* source) {
  // A closed table has no record to write to: say so rather than drop the value.
  if (!cursorOpen_) classlib::DatabaseError(kNotInEditMode);
  TjexCommon::Guard guard(*store_);
  const TDataSetState state = State();
  CheckEditState();
  RecordImage image = CurrentRecordImage();
  if (!image) return;
  CheckFieldWritable(field);
  field->Validate();
  StoreFieldBytes(image, field, source);
  if (field->FieldNo() > 0) store_->MarkModified(field);
  if (state != TDataSetState::dsCalcFields && state != TDataSetState::dsFilter &&
      state != TDataSetState::dsNewValue) {
    DataEvent(classlib::TDataEvent::deFieldChange, field);
  }
}

// The first byte of a field says whether it has a value, and the value starts at the byte after
// it. A var-length field keeps a pointer to its own buffer instead, and the size stored there may
// be smaller than DataSize().
void TjexCustomMemTable::StoreFieldBytes(RecordImage image, TField* field, const void* source) {
  std::byte* p = store_->FieldDataPointer(image, field);
  p[0] = std::byte{source != nullptr};
  const auto size = static_cast<std::size_t>(field->DataSize());
  if (store_->IsVarLength(field)) {
    VarLengthFree(store_->VarBuffer(image, field));
    VarLengthBuffer buffer = nullptr;
    if (source) {
      const std::span<const std::byte> value(static_cast<const std::byte*>(source), size);
      const bool compressed = store_->FieldFlags(field->FieldNo()) & ffCompressed;
      if (compressed && OnCompressField) {
        const std::string stored = OnCompressField(field, value);
        buffer = VarLengthFromBytes(stored.data(), stored.size(), store_->Arena());
      } else if (classlib::IsStringType(field->DataType())) {
        // A text keeps only its characters and the ending zero: reading
        // fills the rest of the field with zeros again.
        const char* text = static_cast<const char*>(source);
        const std::size_t length = ::strnlen(text, size);
        buffer = VarLengthAlloc(length + 1, store_->Arena());  // zero-filled: the ending zero
        std::memcpy(VarLengthBytes(buffer), text, length);
      } else {
        buffer = VarLengthFromBytes(source, size, store_->Arena());
      }
    }
    store_->SetVarBuffer(image, field, buffer);
  } else if (source) {
    std::memcpy(p + 1, source, size);
  } else {
    std::memset(p + 1, 0, size);
  }
}

bool TjexCustomMemTable::GetBlobData(const TField* field, std::string& dest) {
  // Cleared first, so a null field or a closed table leaves an empty text along with the result
  // false.
  dest.clear();
  if (!cursorOpen_) return false;
  TjexCommon::Guard guard(*store_);
  RecordImage image = CurrentRecordImage();
  std::span<const std::byte> value;
  if (!image || !store_->FieldValue(image, field, value)) return false;
  dest.assign(reinterpret_cast<const char*>(value.data()), value.size());
  return true;
}

void TjexCustomMemTable::SetBlobData(TField* field, const std::string* source) {
  if (!cursorOpen_) classlib::DatabaseError(kNotInEditMode);
  TjexCommon::Guard guard(*store_);
  CheckEditState();
  RecordImage image = CurrentRecordImage();
  if (!image) return;
  CheckFieldWritable(field);
  field->Validate();
  VarLengthFree(store_->VarBuffer(image, field));
  store_->SetVarBuffer(image, field,
                       source ? VarLengthFromBytes(source->data(), source->size(), store_->Arena()) : nullptr);
  // An empty text is a value; only a null source makes the field null.
  store_->FieldDataPointer(image, field)[0] = std::byte{source != nullptr};
  store_->MarkModified(field);
  DataEvent(classlib::TDataEvent::deFieldChange, field);
}

// ---------------------------------------------------------------- key values and searching

void TjexCustomMemTable::WriteFieldValue(RecordImage record, TField* field, const classlib::Variant& value) {
  using enum TFieldType;
  TjexCommon::Guard guard(*store_);
  // A clear value is written as null, so the search looks for records without a value in this
  // field.
  if (value.IsClear()) {
    StoreFieldBytes(record, field, nullptr);
    store_->MarkModified(field);
    return;
  }
  const classlib::TFormatSettings& format = TextFormat();
  // Key values are written once per search: most fit a buffer on the stack.
  const auto byteCount = static_cast<std::size_t>(std::max(field->DataSize(), 8));
  std::array<std::byte, 272> local;
  std::vector<std::byte> heap;
  std::byte* bytes = local.data();
  if (byteCount > local.size()) {
    // resize fills with zeros, as memset does for the stack buffer, so the bytes after the value
    // are zero in both cases.
    heap.resize(byteCount);
    bytes = heap.data();
  } else {
    std::memset(bytes, 0, byteCount);
  }
  auto put = [&](auto v) { std::memcpy(bytes, &v, sizeof v); };
  switch (field->DataType()) {
    case ftString:
    case ftFixedChar: {
      std::string converted;
      // A narrow text is read in place. A converted one lives in converted, which has to outlast
      // the view.
      const std::string* held = value.NarrowText();
      const std::string_view text = held ? *held : (converted = value.AsString(format));
      const auto size = static_cast<std::size_t>(field->Size());
      // Cut at the first zero byte, and before a character that would not fit.
      std::size_t cut = 0;
      if (text.size() <= size) {
        // find gives npos when there is no zero byte, and min then takes the whole text.
        cut = std::min(text.find('\0'), text.size());
      } else {
        // Goes on by whole characters: for a size of 5 and three two-byte characters, cut reaches
        // 2 and then 4, and stops because 6 would not fit. Cutting at 5 would leave half a
        // character in the key.
        while (cut < text.size() && text[cut] != '\0') {
          const std::size_t n = classlib::cp932CharLength(text, cut);
          if (cut + n > size) break;
          cut += n;
        }
      }
      std::memcpy(bytes, text.data(), cut);
      break;
    }
    // Both types take the low 16 bits, so one cast serves the signed and the unsigned field.
    case ftSmallint: case ftWord: put(static_cast<int16_t>(value.AsInteger())); break;
    case ftInteger: case ftAutoInc: put(value.AsInteger()); break;
    case ftBoolean: put(static_cast<uint16_t>(value.AsBoolean() ? 1 : 0)); break;
    case ftFloat: case ftCurrency: put(value.AsDouble(format)); break;
    case ftLargeint: put(value.AsInt64()); break;
    case ftBCD: put(classlib::CurrToBCD(value.AsCurrency(format).raw())); break;
    case ftDate: put(static_cast<int32_t>(classlib::DateTimeToTimeStamp(value.AsDateTime(format)).Date)); break;
    case ftTime: put(static_cast<int32_t>(classlib::DateTimeToTimeStamp(value.AsDateTime(format)).Time)); break;
    case ftDateTime:
      put(classlib::TimeStampToMSecs(classlib::DateTimeToTimeStamp(value.AsDateTime(format))));
      break;
    default:
      return;
  }
  StoreFieldBytes(record, field, bytes);
  store_->MarkModified(field);
}

// One plain value suits a single field only. An array needs at least as many values as there are
// fields: two fields need a high bound of 1, while further values are ignored.
void TjexCustomMemTable::WriteKeyValues(RecordImage record, const TjexFieldList& fields,
                                        const classlib::Variant& values) {
  if (fields.Count() == 0) throw EMemTableError(kNoFields);
  if (!values.IsArray()) {
    if (fields.Count() > 1) throw EMemTableError(kMoreFieldsThanValues);
    return WriteFieldValue(record, fields.Field(0), values);
  }
  if (values.ArrayHighBound() + 1 < fields.Count()) throw EMemTableError(kMoreFieldsThanValues);
  for (int i = 0; i < fields.Count(); ++i) WriteFieldValue(record, fields.Field(i), values[i]);
}

int TjexCustomMemTable::FindKeyPosition(std::string_view keyFields, const classlib::Variant& keyValues,
                                        classlib::TLocateOptions options) {
  // Only a flat list of values is accepted; this is checked before the scratch or the key is
  // touched.
  if (keyValues.IsArray()) {
    for (const classlib::Variant& element : keyValues.Elements()) {
      if (element.IsArray()) throw EMemTableError(kValuesDimension);
    }
  }
  CheckBrowseMode();
  TjexCommon::Guard guard(*store_);
  std::unique_ptr<KeySearchScratch> scratch = std::move(keySearch_);
  // A different allocation size means that the record layout has changed and the old key image no
  // longer fits.
  if (!scratch || scratch->allocationSize != store_->AllocationSize()) {
    scratch = std::make_unique<KeySearchScratch>(*store_);
  }
  // The scratch goes back for the next search, without the key's values.
  struct Return {
    TjexCustomMemTable& table;
    std::unique_ptr<KeySearchScratch>& scratch;
    ~Return() {
      table.store_->ReleaseVarLengthData(scratch->key);
      if (!table.keySearch_) table.keySearch_ = std::move(scratch);
    }
  } giveBack{*this, scratch};

  if (!scratch->parsed || scratch->text != keyFields) {
    // The mark is cleared during the parse, so an exception halfway does not leave items of one
    // text under the name of another.
    scratch->parsed = false;
    scratch->text.assign(keyFields);
    parseFieldList(scratch->text, scratch->items);
    scratch->named = fieldItems(scratch->text);
    scratch->parsed = true;
  }
  TjexFieldList& fields = scratch->fields;
  // Fields are looked up by name at every search: the list follows the
  // table's fields as they are now.
  ResolveFieldList(fields, scratch->items);
  // Without the option, the letters in the field text stay in force; with it, the named fields
  // gain the option.
  if (options & classlib::loCaseInsensitive) markFieldListOptions(fields, mtcoCaseInsensitive, scratch->named);
  if (options & classlib::loPartialKey) markFieldListOptions(fields, mtcoPartialKey, scratch->named);
  RecordImage key = scratch->key;
  store_->ReleaseVarLengthData(key);
  store_->InitRecordImage(key);
  WriteKeyValues(key, fields, keyValues);
  int position = -1;
  const int result = indexes_->SearchCurrentIndex(fields, key, position, true, false);
  // The position is tested too, because a search of an empty index returns 0 with position -1.
  return result == 0 && position >= 0 ? position : -1;
}

// The cursor moves only after a match, so a failed search or an exception in it leaves the
// position alone. Resync then reads the buffers around the new place.
bool TjexCustomMemTable::Locate(std::string_view keyFields, const classlib::Variant& keyValues,
                                classlib::TLocateOptions options) {
  DoBeforeScroll();
  const int position = FindKeyPosition(keyFields, keyValues, options);
  SetFound(position >= 0);
  if (position < 0) return false;
  currentPos_ = position;
  Resync(true);
  DoAfterScroll();
  return true;
}

// Reads the result without moving the cursor: recordUnderTest_ directs the field reads to the
// record found and is put back on both ways out. Calculated fields are worked out first, so they
// can be among the results.
classlib::Variant TjexCustomMemTable::Lookup(std::string_view keyFields, const classlib::Variant& keyValues,
                                             std::string_view resultFields) {
  const int position = FindKeyPosition(keyFields, keyValues, 0);
  if (position < 0) return classlib::Variant::Null();
  TjexCommon::Guard guard(*store_);
  RecordImage record = current_->At(position);
  RecordImage saved = recordUnderTest_;
  recordUnderTest_ = record;
  try {
    RecalcRecord(record);
    classlib::Variant result = FieldValues(resultFields);
    recordUnderTest_ = saved;
    return result;
  } catch (...) {
    recordUnderTest_ = saved;
    throw;
  }
}

// ---------------------------------------------------------------- inserting, posting, deleting

void TjexCustomMemTable::DoBeforeInsert() {
  // Taken before the insert starts, while the active record is still the one to insert before.
  // Record number 3 leads InsertInto to entry 2 of the row order; -1, as in an empty table, leads
  // to the end.
  insertPos_ = GetRecNo();
  TDataSet::DoBeforeInsert();
}

// Later steps can overwrite earlier ones: master values first, then default expressions, then the
// handler, and the counter last. The field count is the smaller of the two lists, so a surplus
// field on either side stays as it is.
void TjexCustomMemTable::DoOnNewRecord() {
  if (MasterLinkApplies()) {
    const TjexFieldList& detail = DetailList();
    for (int i = 0; i < std::min(masterList_.Count(), detail.Count()); ++i) {
      detail.Field(i)->SetAsVariant(masterList_.Field(i)->AsVariant());
    }
  }
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = this->Fields(i);
    if (!field->DefaultExpression().empty()) field->SetAsString(field->DefaultExpression());
  }
  TDataSet::DoOnNewRecord();
  // Only proposes the number. The counter moves on in DoBeforePost, so a cancelled insert uses up
  // none.
  if (autoIncField_ && !autoIncFromFile_) autoIncField_->SetAsLargeInt(store_->LastAutoIncValue() + 1);
}

// The counter follows the highest value posted, and runs after the handler, which may have set the
// field. With a last value of 7, posting 12 makes the next proposal 13, while posting 3 changes
// nothing.
void TjexCustomMemTable::DoBeforePost() {
  TDataSet::DoBeforePost();
  if (autoIncField_ && !autoIncField_->IsNull()) {
    const int64_t value = autoIncField_->AsLargeInt();
    if (value > store_->LastAutoIncValue()) store_->SetLastAutoIncValue(value);
  }
}

void TjexCustomMemTable::DoAfterPost() {
  // The index update left the record's new place in reposPos_. It is used once and cleared, so a
  // later post does not jump to an old place.
  if (autoReposition_ && reposPos_ >= 0) {
    currentPos_ = reposPos_;
    reposPos_ = -1;
    Resync(false);
  }
  if (attachedAutoRefresh_ && store_->AttachMaxCount() > 1) store_->RefreshOtherTables(this);
  TDataSet::DoAfterPost();
}

void TjexCustomMemTable::DoAfterDelete() {
  if (attachedAutoRefresh_ && store_->AttachMaxCount() > 1) store_->RefreshOtherTables(this);
  TDataSet::DoAfterDelete();
}

void TjexCustomMemTable::InternalPost() {
  TjexCommon::Guard guard(*store_);
  RecordImage buffer = Image(ActiveBuffer());
  if (State() == TDataSetState::dsEdit) {
    PostEdit(buffer);
  } else {
    // A buffer flagged bfEOF was opened for appending, so the record goes to the end and
    // insertPos_ is ignored.
    const auto flag = static_cast<TBookmarkFlag>(store_->GetBookmarkEntry(buffer, attachIndex_).flag);
    PostInsert(buffer, flag == TBookmarkFlag::bfEOF);
  }
  store_->SetDataModified(true);
  store_->ResetModifiedFlags();
}

// The serial is compared because the slot may no longer hold the record that the buffer was read
// from. The indexes are updated before the values move: they find the old entry by the stored
// record's old key and take the new key from the buffer. If they raise, the stored values are
// still the old ones.
void TjexCustomMemTable::PostEdit(RecordImage buffer) {
  RecordImage stored = store_->RecordAt(buffer->SlotId);
  if (!stored || stored->Serial != buffer->Serial) throw EMemTableError(kInvalidRecord);
  store_->CheckSharedUniqueKeys(buffer, stored);
  store_->PropagateChange(this, Kind::Edit, currentPos_, buffer, stored);
  // The versions are the stored record's as they are now (another table of
  // the store may have changed them since the buffer was read).
  buffer->OlderVersion = stored->OlderVersion;
  buffer->Change = stored->Change;
  if (store_->EnableVersioning()) store_->KeepVersionForEdit(buffer, stored);
  store_->MoveVarLengthData(buffer, stored);
  stored->StoredFlag = 1;
  stored->TxLevel = store_->TransactionLevel();
}

// The unique check and the store come first; only a stored record reaches
// the indexes, and a failure there takes it out of all of them again.
void TjexCustomMemTable::InternalAddRecord(TRecordBuffer buffer, bool append) {
  TjexCommon::Guard guard(*store_);
  PostInsert(Image(buffer), append);
  store_->SetDataModified(true);
  store_->ResetModifiedFlags();
}

void TjexCustomMemTable::PostInsert(RecordImage buffer, bool appended) {
  store_->CheckSharedUniqueKeys(buffer, nullptr);
  // The record takes over the buffer's var-length values once it is stored.
  RecordImage record = store_->CloneRecord(buffer, false);
  try {
    store_->StoreRecord(record);
  } catch (...) {
    // The buffer still owns the var-length values at this point, so only the record itself is
    // freed.
    store_->DisposeRecord(record, false, false);
    throw;
  }
  store_->TakeVarLengthData(buffer, record);
  record->TxLevel = store_->TransactionLevel();
  record->StoredFlag = 1;
  try {
    store_->PropagateChange(this, Kind::Insert, appended ? -1 : insertPos_, record, nullptr);
  } catch (...) {
    // Indexes that were not reached do not find the record and pass over it. The references go
    // before the record is removed, so none is left pointing at freed memory.
    store_->PropagateChange(this, Kind::Delete, -1, record, nullptr);
    store_->RemoveRecord(record);
    throw;
  }
}

// The record is looked up by slot and serial, and leaves the indexes before it is removed from the
// store. With versioning on it is only marked deleted and stays there, out of the indexes.
void TjexCustomMemTable::InternalDelete() {
  TjexCommon::Guard guard(*store_);
  RecordImage active = Image(ActiveBuffer());
  RecordImage stored = store_->RecordOf(active->SlotId, active->Serial);
  if (!stored) throw EMemTableError(kInvalidRecord);
  store_->PropagateChange(this, Kind::Delete, currentPos_, stored, nullptr);
  if (store_->EnableVersioning()) {
    store_->MarkDeleted(stored);
  } else {
    store_->RemoveRecord(stored);
  }
  store_->SetDataModified(true);
}

// ---------------------------------------------------------------- indexes

void TjexCustomMemTable::SetIndexFieldNames(std::string text) {
  // A closed table only keeps the text, and DoAfterOpen picks the index. Setting one of the two
  // texts clears the other, so they do not name different indexes.
  if (!Active()) {
    indexFieldNames_ = std::move(text);
    if (!indexFieldNames_.empty()) indexName_.clear();
    return;
  }
  // On an open table a blank text selects the row order, and a text that matches no index leaves
  // the current one in place.
  if (trimmed(text).empty()) return SelectIndex(nullptr);
  if (TjexIndex* index = indexes_->IndexByFields(text)) SelectIndex(index);
}

void TjexCustomMemTable::SetIndexName(std::string text) {
  if (!Active()) {
    indexName_ = std::move(text);
    if (!indexName_.empty()) indexFieldNames_.clear();
    return;
  }
  if (trimmed(text).empty()) return SelectIndex(nullptr);
  if (TjexIndex* index = indexes_->IndexByName(text)) SelectIndex(index);
}

// RemoveIndex calls this before it destroys the current index; the table falls back to row order
// and forgets the names.
void TjexCustomMemTable::IndexRemoved() {
  current_ = &indexes_->RowOrderIndex();
  indexFieldNames_.clear();
  indexName_.clear();
  currentFields_.Clear();
}

void TjexCustomMemTable::SelectIndex(TjexIndex* index) {
  if (!index) index = &indexes_->RowOrderIndex();
  if (index == current_) return;
  if (Active()) CheckBrowseMode();
  ResetRange();
  // The slot is remembered because it names the record in any index, while a position means
  // something only in the one it came from.
  const int rememberedSlot = Active() && HasActiveRecord() ? Image(ActiveBuffer())->SlotId : -1;
  TjexFieldList fields;
  // Resolved before anything below is changed: a field that cannot be used raises while the old
  // index is still current.
  MakeFieldList(fields, index->Internal() ? "" : index->FieldNames());

  TjexIndex* previous = current_;
  const int previousPos = currentPos_;
  std::string previousFieldNames = indexFieldNames_, previousName = indexName_;
  TjexFieldList previousFields = currentFields_;
  current_ = index;
  indexFieldNames_ = index->Internal() ? "" : index->FieldNames();
  indexName_ = index->Internal() ? "" : index->Name();
  currentFields_ = std::move(fields);
  try {
    // The new index may hold fewer entries; with none the cursor becomes -1.
    currentPos_ = std::min(currentPos_, current_->Count() - 1);
    if (Active() && currentPos_ >= 0) {
      int position = -1;
      // Stays on the same record if the new index holds it and the filter accepts it; otherwise
      // the first record is shown.
      if (rememberedSlot >= 0 && current_->FindRecordIdPosition(rememberedSlot, position) &&
          RecordAccepted(current_->At(position), false)) {
        currentPos_ = position;
        Resync(false);
      } else {
        First();
      }
    } else if (Active()) {
      First();
    }
  } catch (...) {
    // Reading the records can raise, for example in a filter handler. Index, cursor, names and
    // field list go back together, as they describe one choice.
    current_ = previous;
    currentPos_ = previousPos;
    indexFieldNames_ = std::move(previousFieldNames);
    indexName_ = std::move(previousName);
    currentFields_ = std::move(previousFields);
    throw;
  }
}

void TjexCustomMemTable::MakeFieldList(TjexFieldList& list, std::string_view text) {
  std::vector<FieldListItem> items;
  parseFieldList(text, items);
  ResolveFieldList(list, items);
}

void TjexCustomMemTable::ResolveFieldList(TjexFieldList& list, const std::vector<FieldListItem>& items) {
  list.Clear();
  // The flag is set below when the list holds a calculated field: its value has to be worked out
  // for each record before a scan can compare it.
  recalcOnIndex_ = false;
  for (const FieldListItem& item : items) {
    TField* field = FieldByName(item.name);
    const TFieldKind kind = field->FieldKind();
    const bool usableKind = kind == TFieldKind::fkData || kind == TFieldKind::fkCalculated ||
                            kind == TFieldKind::fkInternalCalc;
    if (!usableKind || !isIndexableType(field->DataType())) {
      classlib::DatabaseError("Can't index on field " + field->DisplayName());
    }
    if (kind != TFieldKind::fkData) recalcOnIndex_ = true;
    list.Add(field, item.options);
  }
}

void TjexCustomMemTable::MarkFieldListOptions(TjexFieldList& list, TjexMemTableCompareOptions bits,
                                              std::string_view text) {
  markFieldListOptions(list, bits, fieldItems(text));
}

void TjexCustomMemTable::DropIndexes() {
  // Row order becomes current before the others are freed, so current_ does not point at a
  // destroyed index.
  current_ = &indexes_->RowOrderIndex();
  currentFields_.Clear();
  indexes_->RemoveUserIndexes();
}

// New indexes are filled at once only in the sense that an empty store needs no work; over a
// filled store they start unordered and wait for RefreshIndexes.
void TjexCustomMemTable::MakeIndexes() {
  DropIndexes();
  for (int i = 0; i < indexDefs_.Count(); ++i) indexes_->AddIndexFromDef(indexDefs_.Items(i));
  current_ = &indexes_->RowOrderIndex();
}

// Brings the indexes in line with the definitions: drops those without one, adds the missing ones,
// and rebuilds whatever is not ordered. Indexes in good order are not touched, so a call without
// changes is cheap.
void TjexCustomMemTable::RefreshIndexes() {
  TjexCommon::Guard guard(*store_);
  bool currentChanged = false;
  // Runs from the end because a removal shifts the indexes after it; going forward would skip one.
  for (int i = indexes_->IndexCount() - 1; i >= 0; --i) {
    TjexIndex& index = indexes_->Index(i);
    if (index.Internal() || indexDefs_.IndexOf(index.Name()) >= 0) continue;
    if (&index == current_) currentChanged = true;
    indexes_->RemoveIndex(&index);
  }
  for (int i = 0; i < indexDefs_.Count(); ++i) {
    if (!indexes_->IndexByName(indexDefs_.Items(i).Name())) indexes_->AddIndexFromDef(indexDefs_.Items(i));
  }
  for (int i = 0; i < indexes_->IndexCount(); ++i) {
    TjexIndex& index = indexes_->Index(i);
    if (index.Ordered()) continue;
    // A rebuild may move the active record to another place, so the buffers are read again below
    // when this was the current index.
    if (&index == current_) currentChanged = true;
    index.RebuildIndex();
  }
  if (currentChanged && Active() && State() == TDataSetState::dsBrowse) {
    UpdateCursorPos();
    Resync(false);
  }
}

}  // namespace parvane::memtable

/*
 * Drives a cursor over records that descendants supply through hooks such as GetRecord and
 * InternalPost. The active buffer holds the current record and a scratch buffer receives the next
 * read; they trade places when the read succeeds. Navigation first goes through CheckBrowseMode,
 * which posts or cancels an open edit. Post, Cancel and Delete return to dsBrowse and then call
 * Resync, which rereads around the cursor and corrects bof_ and eof_. Events reach the observers
 * through DataEvent, unless controls are disabled or a block read is running.
 */
#include "platform/classlib/dataset.h"

#include <algorithm>
#include <utility>

namespace parvane::classlib {

namespace {

bool isEditing(TDataSetState state) {
  return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

}  // namespace

TDataSet::TDataSet() = default;

// A descendant closes the data set in its own destructor, while its record
// access is still there.
TDataSet::~TDataSet() {
  // Iterates over a copy, since an observer may remove itself from observers_ when told.
  for (TDataSetObserver* observer : std::vector(observers_)) observer->DataSetDestroyed(this);
}

// ---------------------------------------------------------------- opening

void TDataSet::SetActive(bool value) {
  if (loading_) {
    activateWhenLoaded_ = value;
    return;
  }
  if (value == Active()) return;
  if (value) {
    DoBeforeOpen();
    OpenCursor();
    SetState(TDataSetState::dsBrowse);
    // InternalFirst must leave the cursor before the first record, as gmNext is what fetches it.
    // With no record, bof_ and eof_ both end up true.
    InternalFirst();
    if (!FetchRecord(TGetMode::gmNext)) ClearBuffers();
    bof_ = true;
    eof_ = !hasRecord_;
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    DoBeforeClose();
    CloseCursor();
    SetState(TDataSetState::dsInactive);
    DoAfterClose();
  }
}

void TDataSet::Loaded() {
  loading_ = false;
  if (activateWhenLoaded_) {
    activateWhenLoaded_ = false;
    SetActive(true);
  }
}

void TDataSet::SetBlockReadSize(int value) {
  if (value > 0) {
    CheckActive();
    // SetState stores the new state before notifying, so the switch into dsBlockRead is already
    // held back from the observers, while the return to dsBrowse reaches them if controls are
    // enabled.
    if (state_ == TDataSetState::dsBrowse) SetState(TDataSetState::dsBlockRead);
  } else if (state_ == TDataSetState::dsBlockRead) {
    SetState(TDataSetState::dsBrowse);
  }
  blockReadSize_ = value;
}

void TDataSet::BlockReadNext() {
  if (!hasRecord_) return;
  UpdateCursorPos();
  FetchRecord(TGetMode::gmCurrent);
}

void TDataSet::OpenCursor() {
  SetState(TDataSetState::dsOpening);
  try {
    InternalOpen();
    activeBuffer_ = AllocRecordBuffer();
    scratchBuffer_ = AllocRecordBuffer();
  } catch (...) {
    // CloseCursor frees whichever buffers exist and calls InternalClose even when InternalOpen
    // itself threw, so a descendant's InternalClose must cope with a half-finished opening.
    CloseCursor();
    SetState(TDataSetState::dsInactive);
    throw;
  }
}

void TDataSet::CloseCursor() {
  hasRecord_ = false;
  bof_ = eof_ = true;
  if (activeBuffer_) FreeRecordBuffer(activeBuffer_);
  if (scratchBuffer_) FreeRecordBuffer(scratchBuffer_);
  activeBuffer_ = scratchBuffer_ = calcBuffer_ = nullptr;
  InternalClose();
}

void TDataSet::SetState(TDataSetState state) {
  // Setting the current state again keeps modified_; a real change clears it, so an edit or insert
  // starts unmodified.
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(TDataEvent::deUpdateState, nullptr);
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
  // dsOpening passes, so InternalOpen can still create fields through AddField.
  if (Active() && state_ != TDataSetState::dsOpening) {
    DatabaseError("Cannot perform this operation on an open dataset");
  }
}

// ---------------------------------------------------------------- fields

TField* TDataSet::FindField(std::string_view name) const {
  for (const auto& field : fields_) {
    if (SameFieldName(field->FieldName(), name)) return field.get();
  }
  return nullptr;
}

TField* TDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (!field) DatabaseError("Field '" + std::string(name) + "' not found");
  return field;
}

TField& TDataSet::AddField(std::string_view name, TFieldType type, int size, TFieldKind kind) {
  CheckInactive();
  if (FindField(name)) DatabaseError("Duplicate field name '" + std::string(name) + "'");
  std::unique_ptr<TField> field = CreateFieldForType(type, size);
  field->SetFieldName(std::string(name));
  field->SetFieldKind(kind);
  field->dataSet_ = this;
  fields_.push_back(std::move(field));
  return *fields_.back();
}

// "A; B" gives an array of two values, with the blanks around the names trimmed; "A" or "A;" gives
// the bare value, and a list without names an empty array. An unknown name raises through
// FieldByName.
Variant TDataSet::FieldValues(std::string_view names) const {
  std::vector<Variant> values;
  while (true) {
    const std::size_t semicolon = names.find(';');
    std::string_view name = names.substr(0, semicolon);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) values.push_back(FieldByName(name)->AsVariant());
    if (semicolon == std::string_view::npos) break;
    names.remove_prefix(semicolon + 1);
  }
  if (values.size() == 1) return values.front();
  return Variant::Array(std::move(values));
}

// A definition that has children gets no field. defaultField_ marks the fields made here, so
// DestroyFields can remove them and keep those added by calling AddField directly.
void TDataSet::CreateFields() {
  WalkFieldDefs(fieldDefs_, [&](const FieldDefVisit& v) {
    if (v.def.HasChildDefs()) return;
    TField& field = AddField(v.fullName, v.def.DataType(), v.def.Size());
    field.SetRequired(v.def.Required());
    field.defaultField_ = true;
  });
  defaultFields_ = true;
}

void TDataSet::DestroyFields() {
  std::erase_if(fields_, [](const std::unique_ptr<TField>& field) { return field->defaultField_; });
  defaultFields_ = false;
}

void TDataSet::DestroyAllFields() {
  CheckInactive();
  fields_.clear();
  defaultFields_ = false;
}

void TDataSet::BindFields() {
  calcFieldsSize_ = 0;
  for (const auto& field : fields_) {
    if (field->FieldKind() == TFieldKind::fkData) {
      int fieldNo = 0;
      TFieldType defType = TFieldType::ftUnknown;
      WalkFieldDefs(fieldDefs_, [&](const FieldDefVisit& v) {
        if (fieldNo == 0 && SameFieldName(v.fullName, field->FieldName())) {
          fieldNo = v.fieldNo;
          defType = v.def.DataType();
        }
      });
      if (fieldNo == 0) DatabaseError("Field '" + field->FieldName() + "' not found");
      if (defType != field->DataType()) {
        DatabaseError("Type mismatch for field '" + field->FieldName() + "'");
      }
      field->SetFieldNo(fieldNo);
    } else {
      field->SetFieldNo(0);
      // Non-data fields lie one after another in their own area, each taking one byte more than
      // its data: sizes 4 and 8 get offsets 0 and 5, and calcFieldsSize_ ends at 14.
      field->SetOffset(calcFieldsSize_);
      calcFieldsSize_ += field->DataSize() + 1;
    }
  }
}

// ---------------------------------------------------------------- buffers and cursor

bool TDataSet::FetchRecord(TGetMode mode) {
  // Reading into the scratch buffer keeps the active record intact when the read fails. After a
  // success activeBuffer_ is a different pointer, so one saved earlier refers to the scratch
  // buffer.
  if (GetRecord(scratchBuffer_, mode) != TGetResult::grOK) return false;
  std::swap(activeBuffer_, scratchBuffer_);
  hasRecord_ = true;
  return true;
}

void TDataSet::ClearBuffers() {
  hasRecord_ = false;
  bof_ = eof_ = true;
}

void TDataSet::UpdateCursorPos() {
  // A fetch can leave the underlying cursor elsewhere, for instance after a failed read past the
  // end; this puts it back on the active record before a relative move or a change.
  if (hasRecord_) InternalSetToRecord(activeBuffer_);
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calcFieldsSize_ == 0 && !OnCalcFields) return;
  TRecordBuffer saved = calcBuffer_;
  // The previous calcBuffer_ is restored on both exits, so a nested calculation does not lose the
  // outer one's buffer.
  calcBuffer_ = buffer;
  try {
    WithState(TDataSetState::dsCalcFields, [&] {
      ClearCalcFields(buffer);
      if (OnCalcFields) OnCalcFields(this);
    });
  } catch (...) {
    calcBuffer_ = saved;
    throw;
  }
  calcBuffer_ = saved;
}

// With exact, the cursor's own record must be there. Otherwise the next record and then the prior
// one stand in: once the last record is deleted, gmPrior is the read left to succeed. When all
// three fail, the set counts as empty, with bof_ and eof_ both true.
void TDataSet::Resync(bool exact) {
  if (exact) {
    if (!FetchRecord(TGetMode::gmCurrent)) DatabaseError("Record not found");
  } else if (!FetchRecord(TGetMode::gmCurrent) && !FetchRecord(TGetMode::gmNext) &&
             !FetchRecord(TGetMode::gmPrior)) {
    ClearBuffers();
  }
  if (hasRecord_) bof_ = eof_ = false;
  DataEvent(TDataEvent::deDataSetChange, nullptr);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  Resync(false);
}

// ---------------------------------------------------------------- navigation

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalFirst();
  if (!FetchRecord(TGetMode::gmNext)) ClearBuffers();
  bof_ = true;
  eof_ = !hasRecord_;
  DataEvent(TDataEvent::deDataSetChange, nullptr);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalLast();
  if (!FetchRecord(TGetMode::gmPrior)) ClearBuffers();
  eof_ = true;
  bof_ = !hasRecord_;
  DataEvent(TDataEvent::deDataSetChange, nullptr);
  DoAfterScroll();
}

// Returns the signed number of steps made. With two records after the active one, MoveBy(5)
// fetches two, fails on the third, sets eof_ and returns 2 with the last record still active.
// Landing exactly on the last record leaves eof_ false until a further step fails.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = eof_ = false;
    UpdateCursorPos();
    for (; distance > 0; --distance, ++moved) {
      if (!FetchRecord(TGetMode::gmNext)) {
        eof_ = true;
        break;
      }
    }
    for (; distance < 0; ++distance, --moved) {
      if (!FetchRecord(TGetMode::gmPrior)) {
        bof_ = true;
        break;
      }
    }
    DataEvent(TDataEvent::deDataSetScroll, nullptr);
  }
  DoAfterScroll();
  return moved;
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode, nullptr);
  if (isEditing(state_)) {
    DataEvent(TDataEvent::deUpdateRecord, nullptr);
    // Tested only after deUpdateRecord, because observers may write pending input into fields in
    // response, and that sets modified_.
    if (modified_) {
      Post();
    } else {
      Cancel();
    }
  }
}

void TDataSet::Edit() {
  if (isEditing(state_)) return;
  CheckActive();
  if (!hasRecord_) return Insert();
  CheckBrowseMode();
  if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset");
  DoBeforeEdit();
  UpdateCursorPos();
  InternalEdit();
  GetCalcFields(activeBuffer_);
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange, nullptr);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset");
  DoBeforeInsert();
  DoBeforeScroll();
  // Saved before InternalInitRecord works on the active buffer; a cancelled or failed insert
  // returns to this record. It is empty when there was none.
  insertFrom_ = hasRecord_ ? GetBookmarkData(activeBuffer_) : TBookmark();
}

void TDataSet::EndInsertAppend() {
  hasRecord_ = true;
  SetState(TDataSetState::dsInsert);
  try {
    // Field values assigned in here set modified_, which is reset below: defaults alone do not
    // count as input, so CheckBrowseMode cancels such a record rather than posting it.
    DoOnNewRecord();
  } catch (...) {
    InternalCancel();
    SetState(TDataSetState::dsBrowse);
    if (!insertFrom_.empty() && BookmarkValid(insertFrom_)) InternalGotoBookmark(insertFrom_);
    Resync(false);
    throw;
  }
  modified_ = false;
  DataEvent(TDataEvent::deDataSetChange, nullptr);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  UpdateCursorPos();  // the new record goes before the active one
  InternalInitRecord(activeBuffer_);
  InternalInsert();
  SetBookmarkFlag(activeBuffer_, TBookmarkFlag::bfInserted);
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  InternalLast();
  InternalInitRecord(activeBuffer_);
  InternalInsert();
  SetBookmarkFlag(activeBuffer_, TBookmarkFlag::bfEOF);
  EndInsertAppend();
}

// Adds a whole record in one call without going through Post, so DoBeforePost and OnPostError are
// not called here. Values go to the fields by position; an empty Variant leaves what DoOnNewRecord
// set, and values beyond the last field are ignored.
void TDataSet::InsertAppendRecord(const std::vector<Variant>& values, bool append) {
  BeginInsertAppend();
  if (append) {
    InternalLast();
  } else {
    UpdateCursorPos();
  }
  InternalInitRecord(activeBuffer_);
  SetBookmarkFlag(activeBuffer_, append ? TBookmarkFlag::bfEOF : TBookmarkFlag::bfInserted);
  hasRecord_ = true;
  SetState(TDataSetState::dsInsert);
  try {
    DoOnNewRecord();
    const std::size_t count = std::min(values.size(), fields_.size());
    for (std::size_t i = 0; i < count; ++i) {
      if (!values[i].IsEmpty()) fields_[i]->SetAsVariant(values[i]);
    }
    CheckRequiredFields();
    InternalAddRecord(activeBuffer_, append);
  } catch (...) {
    InternalCancel();
    SetState(TDataSetState::dsBrowse);
    hasRecord_ = false;
    if (!insertFrom_.empty() && BookmarkValid(insertFrom_)) InternalGotoBookmark(insertFrom_);
    Resync(false);
    throw;
  }
  SetState(TDataSetState::dsBrowse);
  Resync(false);
  DoAfterScroll();
}

TField* TDataSet::MissingRequiredField() const {
  for (const auto& field : fields_) {
    // Read-only and non-data fields are exempt even when marked required.
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == TFieldKind::fkData && field->IsNull())
      return field.get();
  }
  return nullptr;
}

void TDataSet::CheckRequiredFields() {
  if (const TField* field = MissingRequiredField())
    DatabaseError("Field '" + field->DisplayName() + "' must have a value");
}

void TDataSet::Post() {
  CheckActive();
  DataEvent(TDataEvent::deUpdateRecord, nullptr);
  if (!isEditing(state_)) return;
  DataEvent(TDataEvent::deCheckBrowseMode, nullptr);
  DoBeforePost();
  CheckRequiredFields();
  for (;;) {
    try {
      InternalPost();
      break;
    } catch (const Exception& error) {
      if (!OnPostError) throw;
      // A handler that leaves action alone lets the exception go on. An action other than daFail
      // and daAbort repeats InternalPost, so the handler can correct the record first. An
      // exception that leaves the loop finds the state still dsEdit or dsInsert, since SetState
      // comes after it.
      TDataAction action = TDataAction::daFail;
      OnPostError(this, error, action);
      if (action == TDataAction::daFail) throw;
      if (action == TDataAction::daAbort) Abort();
    }
  }
  SetState(TDataSetState::dsBrowse);
  Resync(false);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (!isEditing(state_)) return;
  DataEvent(TDataEvent::deCheckBrowseMode, nullptr);
  DoBeforeCancel();
  const bool wasInsert = state_ == TDataSetState::dsInsert;
  // An edited record is still stored, so its buffer can position the cursor. An inserted one is
  // not, so the bookmark taken in BeginInsertAppend serves instead, if it is still valid.
  if (!wasInsert) UpdateCursorPos();
  InternalCancel();
  SetState(TDataSetState::dsBrowse);
  if (wasInsert) {
    hasRecord_ = false;
    if (!insertFrom_.empty() && BookmarkValid(insertFrom_)) InternalGotoBookmark(insertFrom_);
  }
  Resync(false);
  DoAfterCancel();
  if (wasInsert) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == TDataSetState::dsInsert || state_ == TDataSetState::dsSetKey) return Cancel();
  if (!hasRecord_) DatabaseError("Cannot perform this operation on an empty dataset");
  DataEvent(TDataEvent::deCheckBrowseMode, nullptr);
  DoBeforeDelete();
  DoBeforeScroll();
  UpdateCursorPos();
  InternalDelete();
  SetState(TDataSetState::dsBrowse);
  // The deleted record can no longer be reread, so Resync settles on a neighbour or finds the set
  // empty.
  Resync(false);
  DoAfterDelete();
  DoAfterScroll();
}

// ---------------------------------------------------------------- bookmarks

TBookmark TDataSet::GetBookmark() {
  // An empty bookmark tells the caller that there is no stored record to return to, as in a closed
  // or empty set or during an insert.
  if (!Active() || !hasRecord_ || state_ == TDataSetState::dsInsert) return {};
  if (GetBookmarkFlag(activeBuffer_) != TBookmarkFlag::bfCurrent) return {};
  return GetBookmarkData(activeBuffer_);
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  // An exact resync raises "Record not found" rather than settling on a neighbour of the
  // bookmarked record.
  Resync(true);
  bof_ = eof_ = false;
  DoAfterScroll();
}

// ---------------------------------------------------------------- events and observers

void TDataSet::DataEvent(TDataEvent event, TField* info) {
  if (event == TDataEvent::deFieldChange && info) {
    const TFieldKind kind = info->FieldKind();
    if (kind == TFieldKind::fkData || kind == TFieldKind::fkInternalCalc) modified_ = true;
    if (state_ != TDataSetState::dsSetKey) {
      // Calculated fields do not trigger a recalculation, or setting one in OnCalcFields would
      // start it again. It runs before Change, so code called from there sees the new values.
      if (autoCalcFields_ && calcFieldsSize_ > 0 && kind == TFieldKind::fkData && activeBuffer_) {
        GetCalcFields(activeBuffer_);
      }
      info->Change();
    }
  }
  NotifyObservers(event, info);
}

void TDataSet::NotifyObservers(TDataEvent event, TField* info) {
  if (observers_.empty()) return;
  // A block read tells the controls when it ends.
  if (disableCount_ > 0 || state_ == TDataSetState::dsBlockRead) {
    changedWhileDisabled_ = true;
    return;
  }
  // A copy: an observer may detach itself while it is told.
  const std::vector<TDataSetObserver*> observers = observers_;
  for (TDataSetObserver* observer : observers) observer->DataEvent(event, info);
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0) return;
  // Calls nest, and the last one sends a single deDataSetChange in place of the events held back.
  if (--disableCount_ == 0 && changedWhileDisabled_) {
    changedWhileDisabled_ = false;
    NotifyObservers(TDataEvent::deDataSetChange, nullptr);
  }
}

void TDataSet::AddObserver(TDataSetObserver* observer) {
  // A second registration is ignored, so an observer is told once per event. The list holds plain
  // pointers, so an observer must be removed before it is destroyed.
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
    observers_.push_back(observer);
  }
}

void TDataSet::RemoveObserver(TDataSetObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

}  // namespace parvane::classlib

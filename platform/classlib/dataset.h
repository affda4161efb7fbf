#pragma once
// The abstract data set: a cursor over records with one active record buffer,
// states, navigation, editing with the framework's order of events, bookmarks,
// calculated fields, filter settings and the observers (data links) that views
// attach to. A concrete data set supplies the record access through the
// protected virtuals (record buffers, fetching, field data, posting...).
//
// Cursor contract: the descendant keeps a cursor of its own. Before every
// operation that moves from the active record, the framework puts the cursor
// back on the active record (InternalSetToRecord), so the cursor never drifts
// from what the user sees.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/exprparser.h"
#include "platform/classlib/field.h"

namespace parvane::classlib {

enum class TDataSetState {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
  dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening,
};
enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };
enum class TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum class TDataEvent {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode,
};

// A record buffer: opaque to the framework, laid out by the data set.
using TRecordBuffer = std::byte*;
// A bookmark: opaque bytes made by the data set; empty = none.
using TBookmark = std::vector<uint8_t>;

// What OnPostError decides: raise the error, end the post silently (EAbort),
// or post again.
enum class TDataAction { daFail, daAbort, daRetry };

// What became of the current record since the last check point.
enum class TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };

class TDataSource;

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;
using TFilterOptions = FilterOptions;

// Receives the data set's events while controls are enabled (the grid's data link).
class TDataSetObserver {
 public:
  virtual ~TDataSetObserver() = default;
  // info: the field for deFieldChange/deRecordChange (or nullptr), else nullptr.
  virtual void DataEvent(TDataEvent event, TField* info) = 0;
  // The data set is being destroyed: forget it.
  virtual void DataSetDestroyed(TDataSet* dataSet) { (void)dataSet; }
};

class TDataSet : public TObject {
 public:
  TDataSet();
  ~TDataSet() override;
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // --- opening and state
  TDataSetState State() const { return state_; }
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  virtual void SetActive(bool value);
  // While a component's stored properties are read (BeginLoading ... Loaded):
  // an activation requested meanwhile takes effect in Loaded.
  void BeginLoading() { loading_ = true; }
  bool Loading() const { return loading_; }
  virtual void Loaded();
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  // --- fields
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  const TFieldDefs& FieldDefs() const { return fieldDefs_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField* Fields(int i) const { return fields_.at(i).get(); }
  TField* FindField(std::string_view name) const;
  // Raises EDatabaseError "Field 'name' not found".
  TField* FieldByName(std::string_view name) const;
  // True while the data set has field objects that it made itself from the
  // field definitions (they are destroyed when it closes).
  bool DefaultFields() const { return defaultFields_; }
  // Creates a field for the definition (or a calculated field) owned by this data set.
  TField& AddField(std::string_view name, TFieldType type, int size,
                   TFieldKind kind = TFieldKind::fkData);
  // The size of the calculated-field area of a record (a null-flag byte plus
  // the value for every calculated field).
  int CalcFieldsSize() const { return calcFieldsSize_; }
  bool Modified() const { return modified_; }
  // Whether a change of a data field in the edit or insert state computes the
  // calculated fields again (they are always computed when a record is read).
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }
  // The values of the fields named in names (separated by ";"): the one
  // field's AsVariant, or an array of them for several names.
  Variant FieldValues(std::string_view names) const;
  // The conventions the fields read and write number and date texts with:
  // the system's unless other ones are installed (a file format may need
  // fixed ones for a while); nullopt goes back to the system's.
  const TFormatSettings& TextFormat() const { return textFormat_ ? *textFormat_ : FormatSettings(); }
  void SetTextFormat(std::optional<TFormatSettings> settings) { textFormat_ = std::move(settings); }

  // --- navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return !hasRecord_ && state_ != TDataSetState::dsInsert; }
  int RecordCount() { CheckActive(); return GetRecordCount(); }
  // Whether record numbers are positions that stay put (RecNo can be trusted
  // to go to a record); true unless the data set says otherwise.
  virtual bool IsSequenced() { return true; }
  // Block reading: a size above 0 puts an open data set in the block-read
  // state, where navigation tells no control until the size goes back to 0.
  int BlockReadSize() const { return blockReadSize_; }
  virtual void SetBlockReadSize(int value);
  int RecNo() { return GetRecNo(); }
  void SetRecNo(int value) { SetRecNoValue(value); }
  // Re-reads the active record from the cursor and tells the observers.
  void Refresh();
  void Resync(bool exact);

  // --- editing
  void Edit();
  void Insert();
  void Append();
  void Post();
  // The first field Post would refuse as "must have a value": a required,
  // writable data field that is NULL; nullptr when there is none.
  TField* MissingRequiredField() const;
  void Cancel();
  void Delete();
  // A new record with the values given for the fields in order (Empty leaves
  // a field as it is), stored at once; the cursor stays in browse state.
  void AppendRecord(const std::vector<Variant>& values) { InsertAppendRecord(values, true); }
  void InsertRecord(const std::vector<Variant>& values) { InsertAppendRecord(values, false); }
  void CheckBrowseMode();
  bool CanModify() { return GetCanModify(); }

  // --- bookmarks
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark) = 0;
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) = 0;

  // --- filter and find
  const std::string& Filter() const { return filterText_; }
  virtual void SetFilterText(std::string text) { filterText_ = std::move(text); }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value) { filtered_ = value; }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(TFilterOptions options) { filterOptions_ = options; }
  std::function<void(TDataSet* dataSet, bool& accept)> OnFilterRecord;
  bool Found() const { return found_; }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  // Moves to the first record whose key fields (names separated by ";") hold
  // keyValues (one value, or an array with one element per field).
  virtual bool Locate(std::string_view keyFields, const Variant& keyValues, TLocateOptions options) = 0;
  // The resultFields' values of the first record whose key fields hold
  // keyValues, without moving; Null when there is none.
  virtual Variant Lookup(std::string_view keyFields, const Variant& keyValues, std::string_view resultFields) = 0;

  // What became of the current record (unmodified unless the data set keeps versions).
  virtual TUpdateStatus UpdateStatus() { return TUpdateStatus::usUnmodified; }
  // The data source the data set follows (a detail's master), if any.
  virtual TDataSource* GetDataSource() const { return nullptr; }

  // --- controls
  void DisableControls() { ++disableCount_; }
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }
  void AddObserver(TDataSetObserver* observer);
  void RemoveObserver(TDataSetObserver* observer);

  // --- events, in the framework's order
  using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
      BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
      AfterDelete, BeforeScroll, AfterScroll, OnNewRecord, OnCalcFields;
  // Called when storing a posted record fails; action starts as daFail.
  std::function<void(TDataSet* dataSet, const Exception& error, TDataAction& action)> OnPostError;

  // Sends a data event to the fields' and observers' side (and recalculates
  // on a field change).
  void DataEvent(TDataEvent event, TField* info);

  // --- the data set's side of field access (called by TField)
  virtual bool GetFieldData(const TField* field, void* dest) = 0;
  virtual void SetFieldData(TField* field, const void* source) = 0;
  // Whole values of blob fields.
  virtual bool GetBlobData(const TField* field, std::string& dest) = 0;
  virtual void SetBlobData(TField* field, const std::string* source) = 0;

 protected:
  // --- what a concrete data set supplies
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual int GetRecordCount() = 0;
  virtual int GetRecNo() = 0;
  virtual void SetRecNoValue(int value) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual TBookmark GetBookmarkData(TRecordBuffer buffer) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalPost() = 0;
  // Stores the buffer as a new record (AppendRecord, InsertRecord).
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalCancel() {}
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalInitFieldDefs() {}
  // The next block of a block read: here the active record read again from
  // the cursor (one buffer is the block).
  virtual void BlockReadNext();
  // Zeroes the calculated area of a buffer before OnCalcFields runs.
  virtual void ClearCalcFields(TRecordBuffer buffer) = 0;
  virtual bool GetCanModify() { return true; }
  virtual bool FindRecord(bool restart, bool goForward) = 0;

  virtual void DoBeforeOpen() { if (BeforeOpen) BeforeOpen(this); }
  virtual void DoAfterOpen() { if (AfterOpen) AfterOpen(this); }
  virtual void DoBeforeClose() { if (BeforeClose) BeforeClose(this); }
  virtual void DoAfterClose() { if (AfterClose) AfterClose(this); }
  virtual void DoBeforeInsert() { if (BeforeInsert) BeforeInsert(this); }
  virtual void DoAfterInsert() { if (AfterInsert) AfterInsert(this); }
  virtual void DoBeforeEdit() { if (BeforeEdit) BeforeEdit(this); }
  virtual void DoAfterEdit() { if (AfterEdit) AfterEdit(this); }
  virtual void DoBeforePost() { if (BeforePost) BeforePost(this); }
  virtual void DoAfterPost() { if (AfterPost) AfterPost(this); }
  virtual void DoBeforeCancel() { if (BeforeCancel) BeforeCancel(this); }
  virtual void DoAfterCancel() { if (AfterCancel) AfterCancel(this); }
  virtual void DoBeforeDelete() { if (BeforeDelete) BeforeDelete(this); }
  virtual void DoAfterDelete() { if (AfterDelete) AfterDelete(this); }
  virtual void DoBeforeScroll() { if (BeforeScroll) BeforeScroll(this); }
  virtual void DoAfterScroll() { if (AfterScroll) AfterScroll(this); }
  virtual void DoOnNewRecord() { if (OnNewRecord) OnNewRecord(this); }

  // --- helpers for descendants
  void SetState(TDataSetState state);
  void CheckActive() const;
  void CheckInactive() const;
  // Creates the fields from the field definitions (leaves only; a child's
  // name is "parent.child") and gives every field its number.
  void CreateFields();
  void DestroyFields();
  // Destroys every field, the ones made beforehand as well (a file that
  // brings its own definitions replaces them all).
  void DestroyAllFields();
  // Lays out the calculated area and gives each field its field number.
  void BindFields();
  TRecordBuffer ActiveBuffer() const { return activeBuffer_; }
  bool HasActiveRecord() const { return hasRecord_; }
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  // Fills the calculated fields of a buffer (state dsCalcFields meanwhile).
  void GetCalcFields(TRecordBuffer buffer);
  // Puts the cursor on the active record.
  void UpdateCursorPos();
  // Clears the active record (the data set became empty).
  void ClearBuffers();
  void SetFound(bool value) { found_ = value; }
  // Fetches into the scratch buffer and makes it active on success.
  bool FetchRecord(TGetMode mode);
  // Marks the data set as changed since the last post or cancel.
  void SetModified(bool value) { modified_ = value; }
  // Runs the action in the given state and restores the previous one.
  template <typename F>
  void WithState(TDataSetState state, F&& action) {
    TDataSetState saved = state_;
    state_ = state;
    try {
      action();
    } catch (...) {
      state_ = saved;
      throw;
    }
    state_ = saved;
  }

 private:
  void OpenCursor();
  void CloseCursor();
  void BeginInsertAppend();
  void EndInsertAppend();
  void CheckRequiredFields();
  void InsertAppendRecord(const std::vector<Variant>& values, bool append);
  void NotifyObservers(TDataEvent event, TField* info);

  std::string name_;
  TDataSetState state_ = TDataSetState::dsInactive;
  TFieldDefs fieldDefs_;
  std::vector<std::unique_ptr<TField>> fields_;
  bool defaultFields_ = false;
  int calcFieldsSize_ = 0;
  TRecordBuffer activeBuffer_ = nullptr;
  TRecordBuffer scratchBuffer_ = nullptr;
  TRecordBuffer calcBuffer_ = nullptr;
  bool hasRecord_ = false;
  bool bof_ = true, eof_ = true;
  bool modified_ = false;
  bool found_ = false;
  bool autoCalcFields_ = true;
  bool loading_ = false;
  bool activateWhenLoaded_ = false;
  int blockReadSize_ = 0;
  // Insert/Append remember where the cursor was, to come back on Cancel.
  TBookmark insertFrom_;
  std::optional<TFormatSettings> textFormat_;
  std::string filterText_;
  bool filtered_ = false;
  TFilterOptions filterOptions_;
  int disableCount_ = 0;
  bool changedWhileDisabled_ = false;
  std::vector<TDataSetObserver*> observers_;

  friend class TField;
};

}  // namespace parvane::classlib

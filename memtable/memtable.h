#pragma once
// The in-memory table: a data set whose rows live in a record store and are
// ordered through indexes (the row-order index, which keeps insertion order,
// and one sorted index per index definition).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "memtable/memindex.h"
#include "memtable/recordstore.h"
#include "memtable/tabledef.h"
#include "platform/classlib/dataset.h"
#include "platform/classlib/datasource.h"
#include "platform/classlib/stream.h"
#include "platform/classlib/tagstream.h"

namespace parvane::memtable {

using classlib::TBookmark;
using classlib::TDataSetState;
using classlib::TRecordBuffer;

enum TjexProgressCode : int {
  mtpcLoad = 0, mtpcSave, mtpcEmpty, mtpcPack, mtpcCheckPoint, mtpcSearch, mtpcCopy, mtpcUpdate, mtpcSort,
};

// Save flags: bit numbers of TjexMemTableSaveFlags.
enum TjexMemTableSaveFlag : int {
  mtfSaveData = 0, mtfSaveCalculated, mtfSaveLookup, mtfSaveNonVisible, mtfSaveBlobs, mtfSaveDef, mtfSaveIndexDef,
  mtfSkipRest, mtfSaveFiltered, mtfSaveInLocalFormat, mtfSaveIgnoreRange, mtfSaveIgnoreMasterDetail, mtfSaveDeltas,
  mtfSaveDontFilterDeltas, mtfSaveAppend, mtfSaveFieldKind, mtfSaveNoHeader,
};
using TjexMemTableSaveFlags = std::uint32_t;
constexpr TjexMemTableSaveFlags SaveFlag(TjexMemTableSaveFlag flag) { return 1u << flag; }
inline constexpr TjexMemTableSaveFlags AllDataOptions =
    SaveFlag(mtfSaveData) | SaveFlag(mtfSaveNonVisible) | SaveFlag(mtfSaveBlobs) | SaveFlag(mtfSaveFiltered) |
    SaveFlag(mtfSaveIgnoreRange) | SaveFlag(mtfSaveIgnoreMasterDetail) | SaveFlag(mtfSaveDeltas);
inline constexpr TjexMemTableSaveFlags CommaTextOptions = SaveFlag(mtfSaveData);
inline constexpr TjexMemTableSaveFlags PersistentSaveOptions =
    SaveFlag(mtfSaveData) | SaveFlag(mtfSaveNonVisible) | SaveFlag(mtfSaveIgnoreRange) |
    SaveFlag(mtfSaveIgnoreMasterDetail);

// The storage kind handed to OnSave and OnLoad for CSV files and binary files.
inline constexpr int kCsvStorageKind = 3;
inline constexpr int kBinaryStorageKind = 4;

enum class TjexMemTablePersistentSaveFormat { mtsfBinary = 0, mtsfCSV = 1 };

// One item of a field-list text ("NAME:letters"): the name and its options.
struct FieldListItem {
  std::string_view name;
  TjexMemTableCompareOptions options = 0;
};

class TjexCustomDeltaHandler;
class TjexBlobStream;
class TjexMasterLink;

enum class TjexBlobStreamMode { bmRead, bmWrite, bmReadWrite };

class TjexCustomMemTable : public classlib::TDataSet {
 public:
  TjexCustomMemTable();
  // Tables attached to this one's store are detached first (each gets a
  // store of its own), so none is left on a freed store.
  ~TjexCustomMemTable() override;

  // --- sharing one store between tables. Attaching closes the table and
  // takes the target's store and field definitions; nullptr gives the table
  // a store of its own again.
  TjexCustomMemTable* AttachedTo() const { return attachedTo_; }
  void SetAttachedTo(TjexCustomMemTable* target);
  int AttachIndex() const { return attachIndex_; }
  // With it, a post or delete refreshes the other browsing tables of the store.
  bool AttachedAutoRefresh() const { return attachedAutoRefresh_; }
  void SetAttachedAutoRefresh(bool value) { attachedAutoRefresh_ = value; }
  int AttachMaxCount() const { return store_->AttachMaxCount(); }
  void SetAttachMaxCount(int value) { store_->SetAttachMaxCount(value); }
  bool Standalone() const { return store_->Standalone(); }
  void SetStandalone(bool value);

  // --- versions and transactions (transactions need
  // mtvmAllSinceCheckPoint). Rollback cancels a pending edit or insert;
  // Commit posts it first.
  bool EnableVersioning() const { return store_->EnableVersioning(); }
  void SetEnableVersioning(bool value) { store_->SetEnableVersioning(value); }
  TjexVersioningMode VersioningMode() const { return store_->VersioningMode(); }
  void SetVersioningMode(TjexVersioningMode value) { store_->SetVersioningMode(value); }
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  classlib::TUpdateStatus UpdateStatus() override;
  TjexCustomDeltaHandler* DeltaHandler() const { return deltaHandler_; }
  void SetDeltaHandler(TjexCustomDeltaHandler* handler);

  // --- master-detail: the table shows only the records whose first detail
  // fields (DetailFields, or the current index's when empty) hold the master
  // record's MasterFields values.
  classlib::TDataSource* MasterSource() const;
  void SetMasterSource(classlib::TDataSource* source);
  const std::string& MasterFields() const { return masterFieldNames_; }
  void SetMasterFields(std::string text);
  const std::string& DetailFields() const { return detailFieldNames_; }
  void SetDetailFields(std::string text);
  classlib::TDataSource* GetDataSource() const override { return MasterSource(); }
  // The master values at the detail fields (nullptr while closed).
  RecordImage MasterKeyImage() const { return masterKeyImage_; }
  bool MasterLinkApplies() const;
  // A save that ignores master-detail suspends the link meanwhile.
  void SetMasterDetailSuspended(bool value) { masterDetailSuspended_ = value; }
  bool MasterDetailSuspended() const { return masterDetailSuspended_; }
  // Called by the master link.
  void ApplyMasterValues();
  void MasterLinkDisabled();

  // --- blob fields. A write stream needs the edit or insert state; its
  // bytes reach the record buffer on Commit (or, failing late, when it is
  // destroyed). The stream must not outlive the table.
  std::unique_ptr<TjexBlobStream> CreateBlobStream(classlib::TField* field, TjexBlobStreamMode mode);
  void CloseBlob(classlib::TField* field);
  std::function<void(classlib::TField* field, std::span<const std::byte> stored, classlib::TStream& stream)>
      OnDecompressBlobStream;
  std::function<void(classlib::TField* field, classlib::TStream& stream, std::string& stored)> OnCompressBlobStream;
  // Called for each field an attached table makes after its owner's fields.
  std::function<void(TjexCustomMemTable* table, classlib::TField* field)> OnSetupFieldProperties;
  // Every index rebuilt from the store, and the rows shown again.
  void RebuildAllIndexesAndShow();
  // Shows the rows again after another table of the store changed them: on
  // the same record when it is still there, else near where it was.
  void ShowSharedChange();

  // --- store and indexes
  TjexCommon& Store() { return *store_; }
  TjexIndexes& Indexes() { return *indexes_; }
  TjexIndex* CurrentIndex() const { return current_; }
  classlib::TIndexDefs& IndexDefs() { return indexDefs_; }
  // While open, a non-empty text selects the index made for exactly these
  // fields (ASCII case ignored); empty selects row order; no match changes nothing.
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(std::string text);
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(std::string text);
  bool EnableIndexes() const { return enableIndexes_; }
  void SetEnableIndexes(bool value) { enableIndexes_ = value; }
  bool IsIndexField(const classlib::TField* field) const { return currentFields_.IndexOf(field) >= 0; }

  // --- sorting and cursor settings (tableoptions.cpp). While SortFields is
  // set, the rows show in the order of its fields (a field-list text as
  // MakeFieldList reads it, with SortOptions added to every field) through an
  // index the table keeps for them; IndexName and IndexFieldNames are then
  // empty, and choosing an index through them afterwards shows its order.
  // A text that names no indexable field raises and changes nothing.
  const std::string& SortFields() const { return sortFields_; }
  void SetSortFields(std::string text);
  TjexMemTableCompareOptions SortOptions() const { return sortOptions_; }
  void SetSortOptions(TjexMemTableCompareOptions options);
  // With DesignActivation off, an activation asked for while the stored
  // properties are read (BeginLoading ... Loaded) is ignored.
  bool DesignActivation() const { return designActivation_; }
  void SetDesignActivation(bool value) { designActivation_ = value; }
  void SetActive(bool value) override;
  // Record numbers are positions only while no filter hides records.
  bool IsSequenced() override { return !Filtered(); }
  // An unchanged size does nothing; 0 or -1 ends a block read, and the
  // controls see the table again.
  void SetBlockReadSize(int value) override;

  // --- settings
  bool RecalcOnIndex() const { return recalcOnIndex_; }
  void SetRecalcOnIndex(bool value) { recalcOnIndex_ = value; }
  bool RecalcOnFetch() const { return recalcOnFetch_; }
  void SetRecalcOnFetch(bool value) { recalcOnFetch_ = value; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool AutoReposition() const { return autoReposition_; }
  void SetAutoReposition(bool value) { autoReposition_ = value; }
  // Set while a file load writes read-only fields.
  bool IgnoreReadOnly() const { return ignoreReadOnly_; }
  void SetIgnoreReadOnly(bool value) { ignoreReadOnly_ = value; }
  int AutoIncMinValue() const { return store_->AutoIncMinValue(); }
  void SetAutoIncMinValue(int value) { store_->SetAutoIncMinValue(value); }
  classlib::TField* AutoIncField() const { return autoIncField_; }
  // Progress codes reported through OnProgress (bit 1 << code).
  int ProgressFlags() const { return progressFlags_; }
  void SetProgressFlags(int flags) { progressFlags_ = flags; }
  static constexpr const char* kVersion = "2.53b";

  // --- events
  std::function<void(TjexCustomMemTable* table, int percent, TjexProgressCode code)> OnProgress;
  TjexCommon::SetupFieldHook OnSetupField;
  // Turn a value into its stored form and back, for fields marked compressed.
  std::function<std::string(classlib::TField* field, std::span<const std::byte> value)> OnCompressField;
  std::function<std::string(classlib::TField* field, std::span<const std::byte> value)> OnDecompressField;
  std::function<int(std::span<const std::byte> key, std::span<const std::byte> value, classlib::TFieldType type,
                    TjexMemTableCompareOptions options, bool& fullCompare)>
      OnCompareFields;
  // Decides which records an index holds; the record is RecordUnderTest().
  std::function<void(TjexCustomMemTable* table, TjexIndex* index, bool& accept)> OnFilterIndex;

  // --- CSV files. A file save writes a temporary file beside the target and
  // renames it into place, so a failed save leaves the old file as it was.
  void SaveCsvFile(const std::string& fileName, TjexMemTableSaveFlags flags);
  void SaveCsvStream(classlib::TStream& stream, TjexMemTableSaveFlags flags);
  // Adds the rows of the file or stream to the open table.
  void LoadCsvFile(const std::string& fileName);
  void LoadCsvStream(classlib::TStream& stream);
  char CSVQuote = '"';  // #0: no quoting
  char CSVFieldDelimiter = ',';
  char CSVRecordDelimiter = ',';  // #0: none
  std::string CSVTrueString = "True";
  std::string CSVFalseString = "False";
  // 0: no limit.
  int LoadLimit() const { return loadLimit_; }
  void SetLoadLimit(int value) { loadLimit_ = value; }
  bool LoadedCompletely() const { return loadedCompletely_; }
  std::function<void(TjexCustomMemTable* table, int storageKind, classlib::TStream& stream)> OnSave, OnLoad;
  std::function<void(TjexCustomMemTable* table, bool& accept)> OnSaveRecord, OnLoadRecord;
  std::function<void(TjexCustomMemTable* table, int fieldIndex, classlib::TField* field)> OnSaveField, OnLoadField;
  std::function<void(classlib::TStream& uncompressed, classlib::TStream& compressed)> OnCompressSave;
  std::function<void(classlib::TStream& compressed, classlib::TStream& decompressed)> OnDecompressLoad;

  // --- binary files: every value with its type tag, field and index
  // definitions as lists, each record as the list of its versions (newest
  // first). A file save replaces the file in one step, as the CSV save does.
  void SaveBinaryFile(const std::string& fileName, TjexMemTableSaveFlags flags);
  void SaveBinaryStream(classlib::TStream& stream, TjexMemTableSaveFlags flags);
  // Adds the records of the file or stream to the open table (a file with
  // field definitions first redefines it). Damage raises EMemTableError.
  void LoadBinaryFile(const std::string& fileName);
  void LoadBinaryStream(classlib::TStream& stream);

  // --- the persistent file (persistent.cpp): loaded when the table opens,
  // saved once when it closes. The save writes a temporary file beside it
  // and renames it into place (with PersistentBackup, the old file stays as
  // the backup). A table whose load failed, or stopped at LoadLimit, never
  // saves over its file. A destroyed table cannot report a failed save:
  // close it first to see the error.
  bool Persistent() const { return persistent_; }
  void SetPersistent(bool value) { persistent_ = value; }
  const std::string& PersistentFile() const { return persistentFile_; }
  void SetPersistentFile(std::string path) { persistentFile_ = std::move(path); }
  TjexMemTablePersistentSaveFormat PersistentSaveFormat() const { return persistentFormat_; }
  void SetPersistentSaveFormat(TjexMemTablePersistentSaveFormat value) { persistentFormat_ = value; }
  TjexMemTableSaveFlags PersistentSaveOptions() const { return persistentOptions_; }
  void SetPersistentSaveOptions(TjexMemTableSaveFlags value) { persistentOptions_ = value; }
  bool PersistentBackup() const { return persistentBackup_; }
  void SetPersistentBackup(bool value) { persistentBackup_ = value; }
  const std::string& PersistentBackupExt() const { return persistentBackupExt_; }
  void SetPersistentBackupExt(std::string ext) { persistentBackupExt_ = std::move(ext); }
  void PersistentSave();
  void PersistentLoad();

  // --- data kept with the form: the bytes of the form's "Data" property.
  // Writing gives an open table in the binary format (nothing when closed);
  // reading keeps the bytes for the next open, which loads them when
  // StoreDataOnForm is set and then lets them go.
  bool StoreDataOnForm() const { return storeDataOnForm_; }
  void SetStoreDataOnForm(bool value) { storeDataOnForm_ = value; }
  std::string WriteFormData();
  void ReadFormData(std::string bytes) { formData_ = std::move(bytes); }

  // --- definitions a file brings (tabledef.cpp): the table closes, its
  // fields and index definitions are replaced, and it opens again.
  void BeginFieldDefinitions();
  void AddFieldDefinition(const FieldDefinition& def);
  void EndFieldDefinitions();
  void BeginIndexDefinitions();
  void AddIndexDefinition(const IndexDefinition& def);
  void EndIndexDefinitions();
  // Set once a file's definitions redefined the table. Every later CSV save
  // then writes them back (kinds, index definitions, hidden and blob fields
  // included), so the file loads again to the same rows whatever the table
  // set up in code would make of its header.
  bool DefinitionsFromFile() const { return definitionsFromFile_; }

  // --- filter: changing it while open goes to the first accepted record.
  // The text is parsed when it is set while open (or at open); a text that
  // does not parse raises and leaves the previous text and expression.
  void SetFiltered(bool value) override;
  void SetFilterText(std::string text) override;
  void SetFilterOptions(classlib::TFilterOptions options) override;
  const classlib::ExprNode* FilterExpression() const { return filterExpr_.get(); }

  // --- bookmarks: (slot, serial) of the stored record, 8 bytes
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;

  // --- field access
  bool GetFieldData(const classlib::TField* field, void* dest) override;
  void SetFieldData(classlib::TField* field, const void* source) override;
  bool GetBlobData(const classlib::TField* field, std::string& dest) override;
  void SetBlobData(classlib::TField* field, const std::string* source) override;

  // --- searching: text keys compare by the store's rules (the locale
  // collation unless a key field carries the L option), case-sensitively
  // unless loCaseInsensitive is given; loPartialKey matches a text that starts
  // with the key. The current index is searched by halving when its order fits.
  bool Locate(std::string_view keyFields, const classlib::Variant& keyValues,
              classlib::TLocateOptions options) override;
  classlib::Variant Lookup(std::string_view keyFields, const classlib::Variant& keyValues,
                           std::string_view resultFields) override;
  // The position in the current index of the first record (passing the
  // filter) whose key fields hold keyValues, or -1.
  int FindKeyPosition(std::string_view keyFields, const classlib::Variant& keyValues,
                      classlib::TLocateOptions options);
  // Writes a value into a field of any record image (key, master and
  // auto-increment values): Null or Empty makes it NULL.
  void WriteFieldValue(RecordImage record, classlib::TField* field, const classlib::Variant& value);
  // One value for a single field, or an array with an element per field.
  void WriteKeyValues(RecordImage record, const TjexFieldList& fields, const classlib::Variant& values);

  // --- the operations the other parts of the tables build on
  int CurrentPos() const { return currentPos_; }
  void SetCurrentPos(int value) { currentPos_ = value; }
  void SetReposPos(int value) { reposPos_ = value; }
  // Makes index (nullptr: row order) current and stays on the active record
  // when the new index shows it. A failure leaves the previous index current.
  void SelectIndex(TjexIndex* index);
  // Field names separated by ";", each optionally followed by ":" and option
  // letters C (case-insensitive), D (descending), N (ignore null key),
  // P (partial key), L (character codes instead of the locale).
  void MakeFieldList(TjexFieldList& list, std::string_view text);
  // Adds bits to the options of every listed field named in text; removes them from the others.
  void MarkFieldListOptions(TjexFieldList& list, TjexMemTableCompareOptions bits, std::string_view text);
  RecordImage CurrentRecordImage();
  bool RecordAccepted(RecordImage record, bool force);
  virtual bool NeedsFiltering();
  bool StepNext(bool force);
  bool StepPrior(bool force);
  void RefreshIndexes();
  void MakeIndexes();
  void DropIndexes();
  void ClearTable();
  RecordImage RecordUnderTest() const { return recordUnderTest_; }
  void SetRecordUnderTest(RecordImage record) { recordUnderTest_ = record; }
  void RecalcRecord(RecordImage record) { GetCalcFields(reinterpret_cast<TRecordBuffer>(record)); }
  void Progress(TjexProgressCode code, int percent);
  // Called by the store when the rows go: no active record, empty indexes.
  void ClearBuffersAndIndexes();
  // Called by the index list when the current index goes.
  void IndexRemoved();

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursorOpen_; }
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  classlib::TGetResult GetRecord(TRecordBuffer buffer, classlib::TGetMode mode) override;
  void InternalFirst() override { currentPos_ = -1; }
  void InternalLast() override { currentPos_ = current_->Count(); }
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoValue(int value) override;
  classlib::TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, classlib::TBookmarkFlag flag) override;
  TBookmark GetBookmarkData(TRecordBuffer buffer) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalCancel() override { store_->ResetModifiedFlags(); }
  void InternalInitFieldDefs() override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  bool GetCanModify() override { return !readOnly_; }
  bool FindRecord(bool restart, bool goForward) override;

  void DoAfterOpen() override;
  void DoBeforeClose() override;
  void DoBeforeInsert() override;
  void DoOnNewRecord() override;
  void DoBeforePost() override;
  void DoAfterPost() override;
  void DoAfterDelete() override;

  // --- the key range: off when the table is made; while on, the record
  // filter passes only records between the two key images over the current
  // index's fields (NULL key fields ignored). A descendant that offers a
  // range fills the images and switches it on.
  bool RangeOn() const { return rangeOn_; }
  void SetRangeSwitch(bool value) { rangeOn_ = value; }
  // nullptr while closed.
  RecordImage RangeStartImage() const { return rangeStart_; }
  RecordImage RangeEndImage() const { return rangeEnd_; }
  // Switches the range off and, while open, stays on the active record.
  void ResetRange();
  bool InRange(const StoreRecordHeader* record) const;

 private:
  friend class TjexCustomDeltaHandler;
  static RecordImage Image(TRecordBuffer buffer) { return reinterpret_cast<RecordImage>(buffer); }
  void GotoRecord(const TBookmark& bookmark, bool mustBeShown);
  void FindAutoIncField();
  bool HasDataFields() const;
  void CheckEditState() const;
  void CheckFieldWritable(const classlib::TField* field) const;
  // Stores a field's native value (nullptr: NULL) into an image.
  void StoreFieldBytes(RecordImage image, classlib::TField* field, const void* source);
  void PostEdit(RecordImage buffer);
  void PostInsert(RecordImage buffer, bool appended);
  // Parses the Filter text with the FilterOptions (no expression for a blank text).
  void ParseFilter();
  // MakeFieldList for a text already split into items.
  void ResolveFieldList(TjexFieldList& list, const std::vector<FieldListItem>& items);
  // What a save switches off for its duration, as its flags ask: the filter,
  // the range, the master link (tabledef.cpp).
  struct SaveSuspension {
    bool filter = false, range = false, master = false;
  };
  SaveSuspension SuspendForSave(TjexMemTableSaveFlags flags);
  void ResumeAfterSave(const SaveSuspension& suspended);
  // The stream a load reads: the source, or what OnDecompressLoad makes of it in `buffer`.
  classlib::TStream& LoadSource(classlib::TStream& source, classlib::TMemoryStream& buffer);
  // The stream a save writes: the target, or `buffer` when OnCompressSave is to
  // pass it on; FinishSave then hands the buffer over.
  classlib::TStream& SaveTarget(classlib::TStream& target, classlib::TMemoryStream& buffer);
  void FinishSave(classlib::TMemoryStream& buffer, classlib::TStream& target);
  // After a failed load the records stored so far stay; their indexes are made
  // whole again (a failure here would hide the load's own error).
  void RebuildIndexesAfterFailedLoad();
  // persistent.cpp: the loads DoAfterOpen runs.
  void LoadKeptData();
  // binarystorage.cpp
  void WriteBinaryVersion(classlib::TTagWriter& writer, RecordImage version, const std::vector<classlib::TField*>& saved,
                          bool newest);
  RecordImage ReadBinaryVersion(classlib::TTagReader& reader, int version, const std::vector<classlib::TField*>& fields);
  void StoreLoadedValue(RecordImage image, classlib::TField* field, classlib::TTagReader& reader, int version);
  void LoadBinaryDefinitions(classlib::TTagReader& reader, int version, std::vector<classlib::TField*>& fields);
  void WriteCsvDefinitionBlock(classlib::TStream& out, const std::vector<char>& saved, TjexMemTableSaveFlags flags);
  // Makes (or drops) the index of SortFields and shows its order.
  void ApplySortFields();
  // The flags a save adds to write back what a file defined.
  TjexMemTableSaveFlags WithFileDefinitions(TjexMemTableSaveFlags flags) const;
  // Raises EMemTableError when a new record could not take the definition's default text.
  void CheckDefaultFits(const FieldDefinition& def) const;
  // The field a header column names: by display name, else by field name
  // (ASCII case ignored), a field no earlier column took first, so that
  // fields sharing a display name take their columns in field order.
  classlib::TField* HeaderField(std::string_view name, const std::vector<classlib::TField*>& taken) const;
  // Leaves the shared store for a new store of the table's own.
  void TakeOwnStore();
  // The search scratch is made over one store: it goes when the store changes.
  void ReleaseKeySearch();
  void DetachAttachedTables();
  void CopyFieldDefsOf(TjexCustomMemTable& target);
  void CopyFieldsOf(TjexCustomMemTable& target);
  bool MatchesMaster(const StoreRecordHeader* record) const;
  const TjexFieldList& DetailList() const { return detailList_.Count() > 0 ? detailList_ : currentFields_; }
  void BuildMasterLists();
  void FreeKeyImages();
  bool ExtraFiltering() const;

  std::unique_ptr<TjexCommon> ownStore_;
  TjexCommon* store_;  // ownStore_, or the store of the table attached to
  std::unique_ptr<TjexIndexes> indexes_;
  TjexIndex* current_;
  classlib::TIndexDefs indexDefs_;
  TjexFieldList currentFields_;
  std::string indexFieldNames_, indexName_;
  int attachIndex_ = 0;
  bool cursorOpen_ = false;
  int currentPos_ = -1;
  int insertPos_ = -1;
  int reposPos_ = -1;
  RecordImage filterRecordImage_ = nullptr;
  std::unique_ptr<classlib::ExprNode> filterExpr_;
  RecordImage recordUnderTest_ = nullptr;
  classlib::TField* autoIncField_ = nullptr;
  bool enableIndexes_ = true;
  bool recalcOnIndex_ = false;
  bool recalcOnFetch_ = true;
  bool readOnly_ = false;
  bool autoReposition_ = false;
  bool ignoreReadOnly_ = false;
  bool inAfterOpen_ = false;
  TjexCustomMemTable* attachedTo_ = nullptr;
  bool attachedAutoRefresh_ = true;
  TjexCustomDeltaHandler* deltaHandler_ = nullptr;
  std::unique_ptr<TjexMasterLink> masterLink_;
  std::string masterFieldNames_, detailFieldNames_;
  TjexFieldList masterList_, detailList_;
  RecordImage masterKeyImage_ = nullptr;
  bool masterDetailSuspended_ = false;
  bool rangeOn_ = false;
  RecordImage rangeStart_ = nullptr;
  RecordImage rangeEnd_ = nullptr;
  int loadLimit_ = 0;
  bool persistent_ = false;
  std::string persistentFile_;
  TjexMemTablePersistentSaveFormat persistentFormat_ = TjexMemTablePersistentSaveFormat::mtsfBinary;
  TjexMemTableSaveFlags persistentOptions_ = memtable::PersistentSaveOptions;
  bool persistentBackup_ = false;
  std::string persistentBackupExt_ = ".bak";
  bool persistentSaved_ = false;    // once per open
  bool persistentBlocked_ = false;  // the file was not read whole: never save over it
  bool storeDataOnForm_ = false;
  std::optional<std::string> formData_;
  // Set while a file that defines an auto-increment field loads: its values come from the file.
  bool autoIncFromFile_ = false;
  bool definitionsFromFile_ = false;
  std::string sortFields_;
  TjexMemTableCompareOptions sortOptions_ = 0;
  bool designActivation_ = true;
  bool loadedCompletely_ = true;
  int progressFlags_ = (1 << mtpcLoad) | (1 << mtpcSave) | (1 << mtpcCopy);
  struct KeySearchScratch;
  std::unique_ptr<KeySearchScratch> keySearch_;  // after store_: freed before it
};

// Resolves a table's changes: for every stored record the pair (newest
// version, oldest version) and its net change go to one of the handlers.
class TjexCustomDeltaHandler : public classlib::TObject {
 public:
  TjexCustomDeltaHandler() = default;
  // The table forgets a handler that goes.
  ~TjexCustomDeltaHandler() override;
  TjexCustomDeltaHandler(const TjexCustomDeltaHandler&) = delete;
  TjexCustomDeltaHandler& operator=(const TjexCustomDeltaHandler&) = delete;

  TjexCustomMemTable* Table() const { return table_; }
  // Raises "Delta handler is not assigned to any memorytables." without a table.
  void ResolveChanges();
  // The current pair while a handler runs.
  RecordImage NewestRecord() const { return newest_; }
  RecordImage OldestVersion() const { return oldest_; }
  // A field's value in one of the pair (by name).
  classlib::Variant NewValue(std::string_view fieldName) const { return ValueIn(newest_, fieldName); }
  classlib::Variant OldValue(std::string_view fieldName) const { return ValueIn(oldest_, fieldName); }

 protected:
  virtual void HandleInserted() {}
  virtual void HandleDeleted() {}
  virtual void HandleModified() {}
  virtual void HandleUnmodified() {}

 private:
  friend class TjexCustomMemTable;
  classlib::Variant ValueIn(RecordImage record, std::string_view fieldName) const;

  TjexCustomMemTable* table_ = nullptr;
  RecordImage newest_ = nullptr;
  RecordImage oldest_ = nullptr;
};

// The bytes of one blob field of the table's current record buffer.
class TjexBlobStream : public classlib::TMemoryStream {
 public:
  // Use TjexCustomMemTable::CreateBlobStream.
  TjexBlobStream(TjexCustomMemTable& table, classlib::TField* field, TjexBlobStreamMode mode);
  // A modified stream not yet committed is committed here; a failure goes to
  // the application's exception handler, as no caller is left to take it.
  ~TjexBlobStream() override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  void SetSize(std::int64_t newSize) override;
  bool Modified() const { return modified_; }
  // Puts the stream's bytes into the record buffer (no bytes: NULL) and
  // sends the field-change event. Raises when the table left the edit state.
  void Commit();

 private:
  void CheckWritable() const;

  TjexCustomMemTable& table_;
  classlib::TField* field_;
  TjexBlobStreamMode mode_;
  bool modified_ = false;
  bool loading_ = false;  // the stored bytes are being read in
};

// The table component as the programs place it.
class TjexMemTable final : public TjexCustomMemTable {};

}  // namespace parvane::memtable

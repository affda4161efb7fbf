// Record versions seen from the table: transactions, the update status of
// the current record and the delta handler.
#include <algorithm>

#include "memtable/memtable.h"

namespace parvane::memtable {

using classlib::TDataSetState;
using classlib::TUpdateStatus;

// Does nothing on a closed table. The level is kept in the store, so tables attached to one store
// share their nesting.
void TjexCustomMemTable::StartTransaction() {
  if (!Active()) return;
  // Rollback needs a version for each post. With a=1 edited to 5 and then, inside a transaction,
  // to 6, the single-version mode keeps only a=1 below a=6, and the 5 would be lost.
  if (!store_->EnableVersioning() || store_->VersioningMode() != TjexVersioningMode::mtvmAllSinceCheckPoint) {
    throw EMemTableError(kNeedsMultiVersion);
  }
  TjexCommon::Guard guard(*store_);
  store_->EnterTransaction();
}

// Posts a pending edit first, so that it belongs to the level being closed. If Post throws, the
// level stays open.
void TjexCustomMemTable::Commit() {
  if (!Active() || store_->TransactionLevel() <= 0) return;
  if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert) Post();
  TjexCommon::Guard guard(*store_);
  store_->CommitLevel();
  store_->RebuildSharedIndexes();
}

// Cancels a pending edit where Commit posts it, since the level's changes are to be dropped
// anyway. The indexes are rebuilt after the store has changed, because inserted rows go and
// deleted rows return.
void TjexCustomMemTable::Rollback() {
  if (!Active() || store_->TransactionLevel() <= 0) return;
  if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert) Cancel();
  TjexCommon::Guard guard(*store_);
  store_->RollbackLevel();
  store_->RebuildSharedIndexes();
}

void TjexCustomMemTable::RebuildAllIndexesAndShow() {
  indexes_->RebuildAllIndexes();
  // During an edit or insert the cursor and its buffer are left alone.
  if (State() != TDataSetState::dsBrowse) return;
  // The active record may have gone (an insertion rolled back).
  int position = -1;
  // Being in the index is not enough: the record must also pass RecordAccepted, or the cursor goes
  // to the first row.
  if (HasActiveRecord() && current_->FindRecordIdPosition(Image(ActiveBuffer())->SlotId, position) &&
      RecordAccepted(current_->At(position), false)) {
    currentPos_ = position;
    Resync(false);
  } else {
    First();
  }
}

void TjexCustomMemTable::ShowSharedChange() {
  TjexCommon::Guard guard(*store_);
  int position = -1;
  if (HasActiveRecord()) {
    const StoreRecordHeader* active = Image(ActiveBuffer());
    // A null result means the buffer's record is gone, and the cursor then keeps its place by
    // number.
    const StoreRecordHeader* record = store_->RecordOf(active->SlotId, active->Serial);
    if (record && current_->FindRecordPosition(record, position)) currentPos_ = position;
  }
  // If the last of three rows has gone, position 2 becomes 1; an empty index gives -1.
  if (position < 0) currentPos_ = std::min(currentPos_, current_->Count() - 1);
  Resync(false);
}

TUpdateStatus TjexCustomMemTable::UpdateStatus() {
  if (!Active() || !HasActiveRecord()) return TDataSet::UpdateStatus();
  TjexCommon::Guard guard(*store_);
  const StoreRecordHeader* active = Image(ActiveBuffer());
  // The stored record is asked first, because the buffer is a copy and its change mark may be
  // behind the store's.
  const StoreRecordHeader* stored = store_->RecordOf(active->SlotId, active->Serial);
  switch ((stored ? stored : active)->Change) {
    case ChangeKind::Modified: return TUpdateStatus::usModified;
    case ChangeKind::Inserted: return TUpdateStatus::usInserted;
    case ChangeKind::Deleted: return TUpdateStatus::usDeleted;
    case ChangeKind::Unmodified: break;
  }
  return TUpdateStatus::usUnmodified;
}

// Table and handler point at each other without ownership. Both old partners are released before
// the new link is made, so a handler never serves two tables.
void TjexCustomMemTable::SetDeltaHandler(TjexCustomDeltaHandler* handler) {
  if (handler == deltaHandler_) return;
  if (deltaHandler_) deltaHandler_->table_ = nullptr;
  if (handler && handler->table_) handler->table_->deltaHandler_ = nullptr;
  deltaHandler_ = handler;
  if (handler) handler->table_ = this;
}

// ---------------------------------------------------------------- the delta handler

TjexCustomDeltaHandler::~TjexCustomDeltaHandler() {
  if (table_) table_->deltaHandler_ = nullptr;
}

// The net change of a record compares its newest version with its oldest:
// a record that was inserted is new whatever happened to it since, and one
// inserted and deleted again never was.
void TjexCustomDeltaHandler::ResolveChanges() {
  if (!table_) throw EMemTableError(kDeltaHandlerUnassigned);
  TjexCommon& store = table_->Store();
  TjexCommon::Guard guard(store);
  // Clears the pair even when a handler method throws, so no pointer into the store outlives the
  // guard.
  struct ClearPair {
    TjexCustomDeltaHandler& handler;
    ~ClearPair() { handler.newest_ = handler.oldest_ = nullptr; }
  } clearPair{*this};
  for (int slot = 0; slot < store.RecordCount(); ++slot) {
    RecordImage record = store.RecordAt(slot);
    if (!record) continue;
    // A record without older versions is its own oldest, so its old and new values are equal.
    RecordImage oldest = record;
    while (oldest->OlderVersion) oldest = oldest->OlderVersion;
    ChangeKind change = record->Change;
    if (oldest->Change == ChangeKind::Inserted) {
      // For example, c inserted as 3 and edited to 4 has a newest version marked Modified, yet is
      // reported as Inserted.
      change = change == ChangeKind::Deleted ? ChangeKind::Unmodified : ChangeKind::Inserted;
    }
    newest_ = record;
    oldest_ = oldest;
    switch (change) {
      case ChangeKind::Unmodified: HandleUnmodified(); break;
      case ChangeKind::Modified: HandleModified(); break;
      case ChangeKind::Inserted: HandleInserted(); break;
      case ChangeKind::Deleted: HandleDeleted(); break;
    }
  }
}

// Reads through the table's own field by pointing the table at the given record for a moment. The
// field is looked up before that switch, so a failed lookup leaves nothing to restore.
classlib::Variant TjexCustomDeltaHandler::ValueIn(RecordImage record, std::string_view fieldName) const {
  if (!table_ || !record) return classlib::Variant::Null();
  classlib::TField* field = table_->FieldByName(fieldName);
  RecordImage saved = table_->RecordUnderTest();
  table_->SetRecordUnderTest(record);
  try {
    classlib::Variant value = field->AsVariant();
    table_->SetRecordUnderTest(saved);
    return value;
  } catch (...) {
    table_->SetRecordUnderTest(saved);
    throw;
  }
}

}  // namespace parvane::memtable

// Streams over the blob fields of a table's current record buffer.
#include "platform/classlib/apperror.h"
#include "memtable/memtable.h"

namespace parvane::memtable {

using classlib::TDataSetState;
using classlib::TField;

// The lock covers only the construction, when the record buffer's value may be freed or copied; it
// is gone once the stream is returned. The stream keeps a reference to the table and the field
// pointer, so both must outlive it.
std::unique_ptr<TjexBlobStream> TjexCustomMemTable::CreateBlobStream(TField* field, TjexBlobStreamMode mode) {
  TjexCommon::Guard guard(*store_);
  return std::make_unique<TjexBlobStream>(*this, field, mode);
}

// While a record is being edited or inserted the buffer's value is the pending change, so it is
// kept in those states.
void TjexCustomMemTable::CloseBlob(TField* field) {
  const TDataSetState state = State();
  if (state == TDataSetState::dsInactive || state == TDataSetState::dsEdit || state == TDataSetState::dsInsert) {
    return;
  }
  if (!HasActiveRecord() || !store_->IsVarLength(field) || !classlib::IsBlobType(field->DataType())) return;
  // The buffer's own copy goes; reading falls back to the stored record's value.
  TjexCommon::Guard guard(*store_);
  RecordImage buffer = Image(ActiveBuffer());
  VarLengthFree(store_->VarBuffer(buffer, field));
  // The pointer is cleared right after the free, so no later read or free can reach the released
  // block.
  store_->SetVarBuffer(buffer, field, nullptr);
}

// A throw from here leaves no stream behind, so the destructor does not run and nothing is
// committed.
TjexBlobStream::TjexBlobStream(TjexCustomMemTable& table, TField* field, TjexBlobStreamMode mode)
    : table_(table), field_(field), mode_(mode) {
  TjexCommon& store = table.Store();
  if (!table.Active() || !classlib::IsBlobType(field->DataType()) || !store.IsVarLength(field)) {
    throw EMemTableError("Field " + field->DisplayName() + " is not a blob field of an open table");
  }
  if (mode != TjexBlobStreamMode::bmRead) {
    if (field->ReadOnly() && !table.IgnoreReadOnly()) {
      throw EMemTableError("Field " + field->DisplayName() + " is read only");
    }
    const TDataSetState state = table.State();
    if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert) throw EMemTableError(kNotInEditMode);
  }
  RecordImage buffer = table.CurrentRecordImage();
  if (!buffer) return;
  if (mode == TjexBlobStreamMode::bmWrite) {
    VarLengthFree(store.VarBuffer(buffer, field));
    store.SetVarBuffer(buffer, field, nullptr);
    store.FieldDataPointer(buffer, field)[0] = std::byte{0};
    // Set at once, so that a write stream closed without a single Write still commits, and its
    // empty content is stored as a null value.
    modified_ = true;
    return;
  }
  std::span<const std::byte> value;
  if (store.FieldValue(buffer, field, value)) {
    // A decompress handler fills the stream through the same Write a caller uses. The flag lets
    // those bytes in even for bmRead and keeps them from counting as a change.
    loading_ = true;
    try {
      if (table.OnDecompressBlobStream) {
        table.OnDecompressBlobStream(field, value, *this);
      } else {
        Write(value.data(), value.size());
      }
    } catch (...) {
      loading_ = false;
      throw;
    }
    loading_ = false;
  }
  // Loading left the position at the end of the value; without the rewind the first read would
  // return nothing.
  Seek(0, classlib::soBeginning);
}

// An exception must not leave a destructor, so a failed commit goes to the application's handler.
// Callers who need to catch the error call Commit themselves first; after it succeeds there is
// nothing left to store here.
TjexBlobStream::~TjexBlobStream() {
  if (!modified_) return;
  try {
    Commit();
  } catch (...) {
    classlib::HandleApplicationException(std::current_exception());
  }
}

void TjexBlobStream::CheckWritable() const {
  // Bytes written to a read stream would never reach the record.
  if (mode_ == TjexBlobStreamMode::bmRead) throw classlib::EWriteError("Blob stream is open for reading only");
}

std::size_t TjexBlobStream::Write(const void* buffer, std::size_t count) {
  if (loading_) return TMemoryStream::Write(buffer, count);
  CheckWritable();
  modified_ = true;
  return TMemoryStream::Write(buffer, count);
}

void TjexBlobStream::SetSize(std::int64_t newSize) {
  CheckWritable();
  modified_ = true;
  TMemoryStream::SetSize(newSize);
}

// The flag is cleared only after SetBlobData returns, so a commit that throws is tried again by
// the next call or by the destructor.
void TjexBlobStream::Commit() {
  if (!modified_) return;
  std::string stored;
  if (table_.OnCompressBlobStream) {
    Seek(0, classlib::soBeginning);
    table_.OnCompressBlobStream(field_, *this, stored);
  } else {
    stored.assign(View());
  }
  // SetBlobData checks the state and the field again: the table may have
  // left the edit state since the stream was made.
  table_.SetBlobData(field_, stored.empty() ? nullptr : &stored);
  modified_ = false;
}

}  // namespace parvane::memtable

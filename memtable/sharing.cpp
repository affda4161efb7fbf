// Tables sharing one record store: attaching, the slots and the owner's duties.
#include "memtable/memtable.h"

namespace parvane::memtable {

using classlib::TField;

void TjexCustomMemTable::SetAttachedTo(TjexCustomMemTable* target) {
  if (target == attachedTo_) return;
  if (target == this) throw EMemTableError(kAttachToItself);
  // Refused before anything changes: a failed attach leaves the table as it was.
  if (target && target->attachedTo_) throw EMemTableError(kAttachToAttachment);
  Close();
  if (attachedTo_) {
    store_->ReleaseTableSlot(this);
    attachedTo_ = nullptr;
    TakeOwnStore();
  }
  if (!target) return;
  // This table's own store goes: tables attached to it get stores of their own first.
  DetachAttachedTables();
  const int slot = target->store_->AttachTableSlot(this);
  ReleaseKeySearch();
  ownStore_.reset();
  store_ = target->store_;
  attachIndex_ = slot;
  attachedTo_ = target;
  CopyFieldsOf(*target);
}

void TjexCustomMemTable::TakeOwnStore() {
  ReleaseKeySearch();
  ownStore_ = std::make_unique<TjexCommon>(this);
  store_ = ownStore_.get();
  attachIndex_ = 0;
}

void TjexCustomMemTable::DetachAttachedTables() {
  if (store_->Owner() != this) return;
  for (TjexCustomMemTable* table : std::vector(store_->AttachedTables())) {
    if (table && table != this) table->SetAttachedTo(nullptr);
  }
}

void TjexCustomMemTable::SetStandalone(bool value) {
  if (value == Standalone()) return;
  if (Active()) throw EMemTableError(kTableMustBeClosed);
  if (attachedTo_) throw EMemTableError(kTableIsAttached);
  store_->SetStandalone(value);
}

void TjexCustomMemTable::CopyFieldDefsOf(TjexCustomMemTable& target) {
  if (!target.Active()) target.InternalInitFieldDefs();
  FieldDefs().Clear();
  for (int i = 0; i < target.FieldDefs().Count(); ++i) {
    const classlib::TFieldDef& def = target.FieldDefs().Items(i);
    FieldDefs().Add(def.Name(), def.DataType(), def.Size(), def.Required());
  }
}

// The attached table gets a field for every field of the target that it
// lacks, with the target's display and validation settings; they are
// visible only when the table had no fields of its own.
void TjexCustomMemTable::CopyFieldsOf(TjexCustomMemTable& target) {
  CopyFieldDefsOf(target);
  const bool hadFields = FieldCount() > 0;
  for (int i = 0; i < target.FieldCount(); ++i) {
    const TField* from = target.Fields(i);
    if (FindField(from->FieldName())) continue;
    TField& field = AddField(from->FieldName(), from->DataType(), from->Size(), from->FieldKind());
    field.SetDisplayLabel(from->DisplayLabel() == from->FieldName() ? std::string() : from->DisplayLabel());
    field.SetDisplayWidth(from->DisplayWidth());
    field.SetEditMask(from->EditMask());
    field.SetRequired(from->Required());
    field.SetReadOnly(from->ReadOnly());
    field.SetVisible(!hadFields && from->Visible());
    field.SetDefaultExpression(from->DefaultExpression());
    field.SetAlignment(from->Alignment());
    if (OnSetupFieldProperties) OnSetupFieldProperties(this, &field);
  }
}

}  // namespace parvane::memtable

// Master-detail links and the key range: the two record conditions the
// record filter adds to the user's filter.
#include <algorithm>

#include "memtable/masterlink.h"

namespace parvane::memtable {

using classlib::TDataSource;
using classlib::TField;

namespace {

std::vector<std::string_view> fieldNames(std::string_view text) {
  std::vector<std::string_view> names;
  while (!text.empty()) {
    const std::size_t semicolon = text.find(';');
    std::string_view name = text.substr(0, semicolon);
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.remove_prefix(1);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
    if (!name.empty()) names.push_back(name);
    if (semicolon == std::string_view::npos) break;
    text.remove_prefix(semicolon + 1);
  }
  return names;
}

}  // namespace

void TjexMasterLink::ActiveChanged() {
  if (Active()) {
    table_.ApplyMasterValues();
  } else {
    table_.MasterLinkDisabled();
  }
}

void TjexMasterLink::RecordChanged(TField* field) {
  // A change of a field that is not a master field leaves the detail rows as they are.
  if (field && std::ranges::none_of(fieldNames(table_.MasterFields()), [&](std::string_view name) {
        return classlib::SameFieldName(name, field->FieldName());
      })) {
    return;
  }
  table_.ApplyMasterValues();
}

TDataSource* TjexCustomMemTable::MasterSource() const { return masterLink_->DataSource(); }

// A chain of masters that comes back to this table would make every change
// of a record move the table under itself.
void TjexCustomMemTable::SetMasterSource(TDataSource* source) {
  int guard = 0;
  for (TDataSource* link = source; link && guard < 1000; ++guard) {
    if (link->DataSet() == this) classlib::DatabaseError(kSelfReferencingMaster);
    link = link->DataSet() ? link->DataSet()->GetDataSource() : nullptr;
  }
  masterList_.Clear();
  masterLink_->SetDataSource(source);
  if (Active()) {
    BuildMasterLists();
    if (MasterLinkApplies()) {
      ApplyMasterValues();
    } else {
      First();
    }
  }
}

void TjexCustomMemTable::SetMasterFields(std::string text) {
  masterFieldNames_ = std::move(text);
  if (Active()) BuildMasterLists();
}

void TjexCustomMemTable::SetDetailFields(std::string text) {
  detailFieldNames_ = std::move(text);
  if (Active()) BuildMasterLists();
}

// The master list names fields of the master data set as it is now: it is
// made again whenever the master's record changes, and dropped when the link
// goes down (a closed master has no fields to point at).
void TjexCustomMemTable::BuildMasterLists() {
  masterList_.Clear();
  classlib::TDataSet* master = masterLink_->DataSet();
  if (master && masterLink_->Active()) {
    for (std::string_view name : fieldNames(masterFieldNames_)) masterList_.Add(master->FieldByName(name), 0);
  }
  // The detail list is not the current index's: keep the index's setting.
  const bool savedRecalc = recalcOnIndex_;
  try {
    MakeFieldList(detailList_, detailFieldNames_);
  } catch (...) {
    recalcOnIndex_ = savedRecalc;
    throw;
  }
  recalcOnIndex_ = savedRecalc;
}

bool TjexCustomMemTable::MasterLinkApplies() const {
  return !masterDetailSuspended_ && masterLink_->Active() && masterKeyImage_ && masterList_.Count() > 0 &&
         DetailList().Count() > 0;
}

void TjexCustomMemTable::ApplyMasterValues() {
  if (!Active()) return;
  BuildMasterLists();
  if (masterList_.Count() == 0) return;
  const TjexFieldList& detail = DetailList();
  const int count = std::min(masterList_.Count(), detail.Count());
  for (int i = 0; i < count; ++i) WriteFieldValue(masterKeyImage_, detail.Field(i), masterList_.Field(i)->AsVariant());
  CheckBrowseMode();
  First();
}

void TjexCustomMemTable::MasterLinkDisabled() {
  masterList_.Clear();
  if (Active()) First();
}

bool TjexCustomMemTable::MatchesMaster(const StoreRecordHeader* record) const {
  return store_->CompareRecordFields(DetailList(), masterList_.Count(), masterKeyImage_, record, false, false) == 0;
}

// ---------------------------------------------------------------- the range

bool TjexCustomMemTable::InRange(const StoreRecordHeader* record) const {
  return store_->CompareRecordFields(currentFields_, 0, rangeStart_, record, true, false) <= 0 &&
         store_->CompareRecordFields(currentFields_, 0, rangeEnd_, record, true, false) >= 0;
}

void TjexCustomMemTable::ResetRange() {
  if (!rangeOn_) return;
  rangeOn_ = false;
  if (!Active()) return;
  int position = -1;
  if (HasActiveRecord() && current_->FindRecordIdPosition(Image(ActiveBuffer())->SlotId, position)) {
    currentPos_ = position;
    Resync(false);
  } else {
    First();
  }
}

}  // namespace parvane::memtable

/*
 * Relays a data set's events to the links that follow it. A source observes at most one data set
 * and keeps plain pointers to its links, and each link points back, so both ends are updated
 * together when a link is attached, moved or destroyed. A link's active flag is worked out afresh
 * in UpdateActive, and ActiveChanged runs only when the flag flips.
 */
#include "platform/classlib/datasource.h"

#include <algorithm>

namespace parvane::classlib {

TDataSource::~TDataSource() {
  // SetDataSource(nullptr) erases the link from links_, so the loop walks a copy. An active link
  // hears ActiveChanged here, before the source is gone.
  for (TDataLink* link : std::vector(links_)) link->SetDataSource(nullptr);
  if (dataSet_) dataSet_->RemoveObserver(this);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_) dataSet_->RemoveObserver(this);
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->AddObserver(this);
  NotifyActive();
}

void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  NotifyActive();
}

void TDataSource::NotifyActive() {
  for (TDataLink* link : std::vector(links_)) link->UpdateActive();
}

void TDataSource::DataSetDestroyed(TDataSet* dataSet) {
  if (dataSet != dataSet_) return;
  dataSet_ = nullptr;
  NotifyActive();
}

void TDataSource::DataEvent(TDataEvent event, TField* info) {
  // Opening and closing show as state changes.
  if (event == TDataEvent::deUpdateState) return NotifyActive();
  if (!enabled_) return;
  const bool recordEvent = event == TDataEvent::deRecordChange || event == TDataEvent::deDataSetChange ||
                           event == TDataEvent::deDataSetScroll || event == TDataEvent::deFieldChange;
  if (!recordEvent) return;
  TField* field = event == TDataEvent::deFieldChange ? info : nullptr;
  for (TDataLink* link : std::vector(links_)) {
    // The flag is brought up to date first, so a link hears ActiveChanged before its first
    // RecordChanged and an inactive one gets no record events.
    link->UpdateActive();
    if (link->Active()) link->RecordChanged(field);
  }
}

TDataLink::~TDataLink() {
  if (source_) std::erase(source_->links_, this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  if (source_) std::erase(source_->links_, this);
  source_ = source;
  if (source_) source_->links_.push_back(this);
  UpdateActive();
}

void TDataLink::UpdateActive() {
  // A data set that is still opening has no fields or record to follow yet.
  const TDataSet* dataSet = source_ ? source_->DataSet() : nullptr;
  const bool active = source_ && source_->Enabled() && dataSet && dataSet->Active() &&
                      dataSet->State() != TDataSetState::dsOpening;
  if (active == active_) return;
  active_ = active;
  ActiveChanged();
}

}  // namespace parvane::classlib

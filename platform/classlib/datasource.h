#pragma once
// A data source names the data set that other objects follow, and data links
// are those followers: a link hears when the data set opens or closes, when
// the source is switched off or on, and when the data set's record changes.
#include <vector>

#include "platform/classlib/dataset.h"

namespace parvane::classlib {

class TDataLink;

class TDataSource : public TObject, private TDataSetObserver {
 public:
  TDataSource() = default;
  explicit TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }
  ~TDataSource() override;
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);
  // A disabled source tells its links that the data went away.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);

 private:
  friend class TDataLink;
  void DataEvent(TDataEvent event, TField* info) override;
  void DataSetDestroyed(TDataSet* dataSet) override;
  void NotifyActive();

  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const { return source_ ? source_->DataSet() : nullptr; }
  // A source is set and enabled, and its data set is open.
  bool Active() const { return active_; }

 protected:
  // The link became active or inactive.
  virtual void ActiveChanged() {}
  // The data set's record changed: another record, new values, or (field set)
  // one field's new value.
  virtual void RecordChanged(TField* field) { (void)field; }

 private:
  friend class TDataSource;
  void UpdateActive();

  TDataSource* source_ = nullptr;
  bool active_ = false;
};

}  // namespace parvane::classlib

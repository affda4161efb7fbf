#pragma once
// The link a detail table keeps to its master data source.
#include "memtable/memtable.h"

namespace parvane::memtable {

class TjexMasterLink : public classlib::TDataLink {
 public:
  explicit TjexMasterLink(TjexCustomMemTable& table) : table_(table) {}

 protected:
  void ActiveChanged() override;
  void RecordChanged(classlib::TField* field) override;

 private:
  TjexCustomMemTable& table_;
};

}  // namespace parvane::memtable

#pragma once
// The address-book list of the settings window: the enhanced grid set up as
// that window uses it (no option menu, no appends, only CHK toggles).
#include <string>
#include <vector>

#include "config/enhgrid.h"

namespace parvane::config {

// The list's rows; checkField names the one check-box column.
class AdrsNameModel : public TEnhGridModel {
 public:
  AdrsNameModel(classlib::TDataSet& dataSet, std::vector<GridColumn> columns, std::string checkField,
                QObject* parent = nullptr);
};

// The grid with the window's options, colours and row height.
class TEnhGridView : public TEnhDBGrid {
 public:
  explicit TEnhGridView(QWidget* parent = nullptr);
};

}  // namespace parvane::config

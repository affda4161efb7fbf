#pragma once
// The incremental search on a view: characters typed on a string column of a
// read-only grid without row selection search (TGridIncrementalSearch), the
// view's current cell follows the record found, and scrolling ends the search.
#include <QObject>

#include "config/grideditors.h"
#include "config/gridsearch.h"

class QTableView;

namespace parvane::config {

class TGridSearchKeys : public QObject {
 public:
  // Install once the view has its model.
  TGridSearchKeys(QTableView& view, GridCellSource& cells, ui::UiServices& ui);

  // The grid itself is read-only (a data set that cannot be modified makes it
  // read-only as well).
  bool ReadOnly = false;
  TGridIncrementalSearch& Search() { return search_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Searching() const;

  QTableView& view_;
  GridCellSource& cells_;
  ui::UiServices& ui_;
  TGridIncrementalSearch search_;
  // Set while the view follows a found record, which scrolls it.
  bool following_ = false;
};

}  // namespace parvane::config

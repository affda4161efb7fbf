#pragma once
// The grid's column dialog: one ticked item per field of the data set (its
// display label), ticked when the field is visible. Items may be dragged into
// another order, which only regroups the list. OK applies the ticks to the
// fields' visibility, unless nothing is ticked: then a warning and no change.
#include <QDialog>

#include "platform/classlib/dataset.h"
#include "platform/ui/uiservices.h"

class QListWidget;

namespace parvane::config {

class TButtonStatusBar;

class TEnhColSelectFrm : public QDialog {
 public:
  TEnhColSelectFrm(classlib::TDataSet& dataSet, ui::UiServices& ui, QWidget* parent = nullptr);

  QListWidget* ColList() const { return colList_; }
  // The field an item stands for.
  classlib::TField* FieldOf(int row) const;
  // True when Escape closed the dialog.
  bool Cancelled() const { return cancelled_; }

  void accept() override;
  void reject() override;

 private:
  classlib::TDataSet& dataSet_;
  ui::UiServices& ui_;
  QListWidget* colList_;
  TButtonStatusBar* statusBar_;
  bool cancelled_ = false;
};

}  // namespace parvane::config

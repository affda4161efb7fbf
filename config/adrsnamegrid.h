#pragma once
// The grid core of the address-book list: a table model that watches a data
// set through its observer and keeps a row cache (bookmark and display texts),
// so painting never moves the data set's cursor, and a table view with the
// check-box column. Rows are neither appended nor deleted here; only the
// check-box field changes.
#include <QAbstractTableModel>
#include <QTableView>

#include <string>
#include <vector>

#include "platform/classlib/dataset.h"

namespace parvane::config {

struct GridColumn {
  std::string field;  // field name
  QString title;
  int width = 64;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

class AdrsNameModel : public QAbstractTableModel, private classlib::TDataSetObserver {
 public:
  // The check-box column's field: stored values for ticked and unticked, and
  // whether a null value counts as unticked.
  AdrsNameModel(classlib::TDataSet& dataSet, std::vector<GridColumn> columns, std::string checkField,
                QObject* parent = nullptr);
  ~AdrsNameModel() override;

  std::string ValueChecked = "1";
  std::string ValueUnChecked = "0";
  bool NullEqaulFalse = false;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Toggles the check-box field of a row; false when the row cannot change.
  bool Toggle(int row);
  bool IsCheckColumn(int column) const;
  const std::vector<GridColumn>& Columns() const { return columns_; }
  // Re-reads every row.
  void Reload();

 private:
  void DataEvent(classlib::TDataEvent event, classlib::TField* info) override;
  // Checked, unchecked or neither (null) for the field's current value.
  Qt::CheckState CheckStateOf(classlib::TField& field) const;

  struct Row {
    classlib::TBookmark bookmark;
    std::vector<QString> texts;
    Qt::CheckState check = Qt::Unchecked;
  };
  classlib::TDataSet& dataSet_;
  std::vector<GridColumn> columns_;
  std::string checkField_;
  std::vector<Row> rows_;
  bool reading_ = false;
};

class TEnhGridView : public QTableView {
 public:
  explicit TEnhGridView(QWidget* parent = nullptr);
  void SetGridModel(AdrsNameModel* model);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  AdrsNameModel* model_ = nullptr;
};

}  // namespace parvane::config

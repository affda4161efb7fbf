#include "config/adrsnamegrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/classlib/field.h"
#include "platform/text/cp932.h"

namespace parvane::config {

namespace cl = parvane::classlib;

namespace {
QString Shown(const std::string& cp932) { return QString::fromStdU16String(text::cp932ToUtf16(cp932)); }
}  // namespace

AdrsNameModel::AdrsNameModel(cl::TDataSet& dataSet, std::vector<GridColumn> columns, std::string checkField,
                             QObject* parent)
    : QAbstractTableModel(parent), dataSet_(dataSet), columns_(std::move(columns)), checkField_(std::move(checkField)) {
  dataSet_.AddObserver(this);
  Reload();
}

AdrsNameModel::~AdrsNameModel() { dataSet_.RemoveObserver(this); }

bool AdrsNameModel::IsCheckColumn(int column) const {
  return column >= 0 && column < static_cast<int>(columns_.size()) && columns_[column].field == checkField_;
}

Qt::CheckState AdrsNameModel::CheckStateOf(cl::TField& field) const {
  if (field.IsNull()) return NullEqaulFalse ? Qt::Unchecked : Qt::PartiallyChecked;
  if (dynamic_cast<cl::TBooleanField*>(&field)) return field.AsBoolean() ? Qt::Checked : Qt::Unchecked;
  std::string value = field.AsString();
  if (value == ValueChecked) return Qt::Checked;
  if (value == ValueUnChecked) return Qt::Unchecked;
  return Qt::PartiallyChecked;
}

// The cache is read in one walk with the controls disabled, and the cursor
// goes back to where it was, so the data set's user sees no move.
void AdrsNameModel::Reload() {
  beginResetModel();
  rows_.clear();
  if (dataSet_.Active()) {
    reading_ = true;
    dataSet_.DisableControls();
    cl::TBookmark current = dataSet_.GetBookmark();
    try {
      for (dataSet_.First(); !dataSet_.Eof(); dataSet_.Next()) {
        Row row;
        row.bookmark = dataSet_.GetBookmark();
        for (const GridColumn& column : columns_) {
          cl::TField* field = dataSet_.FieldByName(column.field);
          if (column.field == checkField_) {
            row.check = CheckStateOf(*field);
            row.texts.emplace_back();
          } else {
            row.texts.push_back(Shown(field->DisplayText()));
          }
        }
        rows_.push_back(std::move(row));
      }
      if (!current.empty() && dataSet_.BookmarkValid(current)) dataSet_.GotoBookmark(current);
    } catch (...) {
      dataSet_.EnableControls();
      reading_ = false;
      endResetModel();
      throw;
    }
    dataSet_.EnableControls();
    reading_ = false;
  }
  endResetModel();
}

void AdrsNameModel::DataEvent(cl::TDataEvent event, cl::TField*) {
  if (reading_ || dataSet_.State() != cl::TDataSetState::dsBrowse) return;
  if (event == cl::TDataEvent::deDataSetChange || event == cl::TDataEvent::deRecordChange ||
      event == cl::TDataEvent::deLayoutChange)
    Reload();
}

int AdrsNameModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AdrsNameModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant AdrsNameModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = rows_[index.row()];
  if (role == Qt::DisplayRole) return row.texts[index.column()];
  if (role == Qt::CheckStateRole && IsCheckColumn(index.column())) return row.check;
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(columns_[index.column()].alignment);
  return {};
}

QVariant AdrsNameModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < columnCount())
    return columns_[section].title;
  if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && section < columnCount())
    return QVariant::fromValue(columns_[section].alignment);
  return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags AdrsNameModel::flags(const QModelIndex& index) const {
  // Not user-checkable for the delegate: the view toggles on press and keys
  // itself, so a click toggles once.
  return QAbstractTableModel::flags(index);
}

bool AdrsNameModel::setData(const QModelIndex& index, const QVariant&, int role) {
  if (role != Qt::CheckStateRole || !IsCheckColumn(index.column())) return false;
  return Toggle(index.row());
}

bool AdrsNameModel::Toggle(int row) {
  if (row < 0 || row >= rowCount() || !dataSet_.Active()) return false;
  cl::TField* field = dataSet_.FieldByName(checkField_);
  if (!field->CanModify()) return false;
  dataSet_.GotoBookmark(rows_[row].bookmark);
  bool checked = CheckStateOf(*field) == Qt::Checked;
  // The edit's own events must not reload the cache: a reload walks the
  // cursor and would leave the edit state.
  reading_ = true;
  try {
    dataSet_.Edit();
    if (dynamic_cast<cl::TBooleanField*>(field))
      field->SetAsBoolean(!checked);
    else
      field->SetAsString(checked ? ValueUnChecked : ValueChecked);
    dataSet_.Post();
  } catch (...) {
    reading_ = false;
    if (dataSet_.State() != cl::TDataSetState::dsBrowse) dataSet_.Cancel();
    throw;
  }
  reading_ = false;
  rows_[row].check = CheckStateOf(*field);
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  return true;
}

TEnhGridView::TEnhGridView(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setTextElideMode(Qt::ElideRight);
  setWordWrap(false);
  horizontalHeader()->setSectionsMovable(true);
  verticalHeader()->setDefaultSectionSize(16);
  verticalHeader()->setMinimumSectionSize(16);
  setAlternatingRowColors(true);
  QPalette p = palette();
  p.setColor(QPalette::AlternateBase, QColor(0xE1, 0xE1, 0xE1));
  p.setColor(QPalette::Highlight, QColor(Qt::darkBlue));
  p.setColor(QPalette::HighlightedText, QColor(Qt::white));
  setPalette(p);
}

void TEnhGridView::SetGridModel(AdrsNameModel* model) {
  model_ = model;
  setModel(model);
  for (int i = 0; i < static_cast<int>(model->Columns().size()); ++i) setColumnWidth(i, model->Columns()[i].width);
}

void TEnhGridView::keyPressEvent(QKeyEvent* event) {
  int key = event->key();
  if (model_ && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2)) {
    QModelIndex current = currentIndex();
    if (current.isValid() && model_->IsCheckColumn(current.column())) {
      model_->Toggle(current.row());
      return;
    }
  }
  // Insert and Ctrl+Delete would add or remove rows in a bound grid; this list
  // only takes ticks.
  if (key == Qt::Key_Insert || (key == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier))) return;
  QTableView::keyPressEvent(event);
}

void TEnhGridView::mousePressEvent(QMouseEvent* event) {
  QModelIndex at = indexAt(event->position().toPoint());
  QTableView::mousePressEvent(event);
  if (model_ && at.isValid() && model_->IsCheckColumn(at.column()) && event->button() == Qt::LeftButton)
    model_->Toggle(at.row());
}

}  // namespace parvane::config

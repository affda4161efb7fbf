#pragma once
// The enhanced grid's in-place editors and the view behaviour around them.
//
// TEnhGridEditors is the item delegate: memo fields are edited in a memo (or a
// rich-text box), date and time fields in a date picker, lookup columns in a
// drop-down list, other modifiable fields in a line; boolean, blob and graphic
// cells get no in-place editor. An editor reads the field itself (not the
// model's display text) and commits by editing and posting the record;
// Escape closes it without a change. A failed commit cancels the edit and
// shows the error, so the record keeps its stored value.
//
// TGridEditorHooks watches one view: the keys and clicks that open those
// editors, the field viewer for memo and blob cells, the end-of-table rule
// for new rows, the lookup list opened when its column is entered, and the
// cell and scroll hints.
#include <QIdentityProxyModel>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QDateTimeEdit;
class QLabel;
class QTableView;

namespace parvane::classlib {
class TDataSet;
class TField;
}  // namespace parvane::classlib

namespace parvane::ui {
class UiServices;
}

namespace parvane::config {

// Where the editors find the record and the field behind a cell.
class GridCellSource {
 public:
  virtual ~GridCellSource() = default;
  virtual classlib::TDataSet& DataSet() = 0;
  // The field shown in a model column; nullptr when the column has none.
  virtual classlib::TField* FieldOf(int column) = 0;
  // Makes the record shown in a model row the current one.
  virtual void GotoRow(int row) = 0;
  // The model row of the current record; -1 when there is none.
  virtual int CurrentRow() = 0;
};

// Columns named by their fields; row n is the data set's n-th record in its
// current order.
class TDataSetCellSource : public GridCellSource {
 public:
  TDataSetCellSource(classlib::TDataSet& dataSet, std::vector<std::string> columnFields)
      : dataSet_(dataSet), fields_(std::move(columnFields)) {}
  classlib::TDataSet& DataSet() override { return dataSet_; }
  classlib::TField* FieldOf(int column) override;
  void GotoRow(int row) override;
  int CurrentRow() override;

 private:
  classlib::TDataSet& dataSet_;
  std::vector<std::string> fields_;
};

enum class TMemoInplaceEditor { Memo, RichEdit };
enum class TMemoViewType { WordWrapOn, ScrollBarsOn };
enum class TCellEditorKind { None, Text, Memo, Date, Time, DateTime, Lookup, Boolean, Blob };

// A lookup column: its list shows resultField of every record of dataSet;
// picking one stores that record's lookupKeyField in keyField of the grid's
// data set.
struct TGridLookup {
  classlib::TDataSet* dataSet = nullptr;
  std::string keyField;
  std::string lookupKeyField;
  std::string resultField;
};

class TEnhGridEditors : public QStyledItemDelegate {
 public:
  TEnhGridEditors(GridCellSource& cells, ui::UiServices& ui, QObject* parent = nullptr);

  // The grid takes no edits: no cell opens an editor.
  bool ReadOnly = false;
  bool DisplayMemo = true;
  bool DisplayDateTime = true;
  bool FullSizeMemo = false;
  TMemoInplaceEditor MemoInplaceEditor = TMemoInplaceEditor::Memo;
  TMemoViewType MemoViewType = TMemoViewType::WordWrapOn;
  // Background of the editors; invalid: the window colour.
  QColor EditColor;
  // Makes the date picker; by default a QDateTimeEdit with a calendar pop-up.
  std::function<QDateTimeEdit*(QWidget* parent)> MakeDatePicker;
  // Paints a cell, for a grid that paints its cells itself (a view has one
  // delegate for painting and editing); unset: the style's painting.
  std::function<void(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index)> Paint;

  // The column showing `columnField` edits through a lookup list.
  void SetLookup(const std::string& columnField, TGridLookup lookup);
  const TGridLookup* LookupOf(const classlib::TField* field) const;

  // What editor a cell of the field gets.
  TCellEditorKind KindOf(const classlib::TField* field) const;
  TCellEditorKind KindAt(const QModelIndex& index) const;
  // Whether the cell opens an in-place editor now.
  bool Editable(const QModelIndex& index) const;

  // Opens the editor of a cell, its text all selected or the caret at its end.
  enum class Caret { SelectAll, End };
  void OpenEditor(QAbstractItemView& view, const QModelIndex& index, Caret caret);

  GridCellSource& Cells() const { return cells_; }
  ui::UiServices& Ui() const { return ui_; }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  GridCellSource& cells_;
  ui::UiServices& ui_;
  std::map<std::string, TGridLookup> lookups_;
};

// A view of a grid model whose cells are editable where the editors have an
// editor for them and the field may be changed (a view opens editors only on
// editable cells).
class TGridEditableCells : public QIdentityProxyModel {
 public:
  TGridEditableCells(TEnhGridEditors& editors, QObject* parent = nullptr)
      : QIdentityProxyModel(parent), editors_(editors) {}
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  TEnhGridEditors& editors_;
};

// Whether the key moves the view's cursor from its row to the next one: Down
// and Page Down from any column, Tab from the last shown column, where it
// wraps. On the last row that is the key that adds a row.
bool LeavesRowDownwards(const QTableView& view, int key);

class TGridEditorHooks : public QObject {
 public:
  // Install once the view has its model and delegate.
  TGridEditorHooks(QTableView& view, TEnhGridEditors& editors);

  bool DisplayPopupEditors = false;
  bool AllowAutoAppend = true;
  bool CellHints = false;
  bool ScrollHints = false;
  // Clicking a memo or date cell opens its editor at once (else on the
  // second click on the current cell).
  bool AlwaysShowEditor = false;
  // The grid turns Enter into Tab, so Enter opens no editor or viewer.
  bool EnterAsTab = false;
  // Shows the field viewer of a memo or blob cell, captioned "Field: " and
  // the field's display label (CP932).
  std::function<void(classlib::TField& field, const std::string& caption)> ShowFieldViewer;

  // The hint window (cell or scroll hint) while it is shown, else nullptr.
  const QLabel* Hint() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool KeyPressed(QKeyEvent& key);
  void ShowCellHint(const QPoint& at);
  void ShowScrollHint(int value);
  void ShowHint(const QString& text, const QPoint& globalAt);
  void HideHint();
  bool OpenViewer(const QModelIndex& index);
  void ColumnEntered(const QModelIndex& current, const QModelIndex& previous);

  QTableView& view_;
  QWidget* viewport_;
  TEnhGridEditors& editors_;
  QPointer<QLabel> hint_;
  QModelIndex pressed_;
  bool pressedWasCurrent_ = false;
};

}  // namespace parvane::config

/*
 * Ties cell editing, key search, export and saved column layouts to one grid. The constructor
 * builds the helpers over a shared ModelCells, gives them the grid's settings and points the
 * grid's hooks at the export and layout methods. From then on an event filter runs Sync ahead of
 * key and mouse events, so a changed grid property takes effect at the next input. The model must
 * be set beforehand, because its link to the editors is made once, in the constructor.
 */
#include "config/enhgridtools.h"

#include <QEvent>

#include <algorithm>

#include "config/gridexport.h"
#include "config/gridlayout.h"
#include "platform/os/registry.h"
#include "platform/text/cp932.h"
#include "platform/ui/uiservices.h"

namespace parvane::config {

namespace cl = parvane::classlib;

// The base model's editable flag is dropped first, so the editors alone decide; a null Editors
// leaves the cell read-only.
Qt::ItemFlags TEnhGridEditModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = TEnhGridModel::flags(index) & ~Qt::ItemIsEditable;
  if (Editors && Editors->Editable(index)) flags |= Qt::ItemIsEditable;
  return flags;
}

// The grid's rows and columns as the editors and the search see them: the
// model moves the data set quietly, so an editor being filled stays open.
class TEnhGridTools::ModelCells : public GridCellSource {
 public:
  explicit ModelCells(TEnhDBGrid& grid) : grid_(grid) {}
  cl::TDataSet& DataSet() override { return Model().DataSet(); }
  cl::TField* FieldOf(int column) override { return Model().Field(column); }
  void GotoRow(int row) override {
    // Rows count from 0 but the message counts from 1: row 0 of an empty grid is reported as "Row
    // 1".
    if (row < 0 || row >= Model().rowCount()) throw cl::EDatabaseError("Row " + std::to_string(row + 1) + " is not in the grid");
    Model().GotoRow(row);
  }
  int CurrentRow() override { return Model().CursorRow(); }

 private:
  // Asked of the grid at each call, so no pointer to a replaced model is kept.
  TEnhGridModel& Model() { return *grid_.GridModel(); }
  TEnhDBGrid& grid_;
};

TEnhGridTools::TEnhGridTools(TEnhDBGrid& grid, ui::UiServices& ui, os::Registry& registry)
    : QObject(&grid), grid_(grid), ui_(ui), registry_(registry), cells_(std::make_unique<ModelCells>(grid)) {
  editors_ = new TEnhGridEditors(*cells_, ui_, this);
  editors_->Paint = [this](QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
    grid_.PaintCell(painter, option, index);
  };
  grid_.setItemDelegate(editors_);
  // A model of another class has no Editors pointer and keeps its own flags.
  if (auto* model = dynamic_cast<TEnhGridEditModel*>(grid_.GridModel())) model->Editors = editors_;
  hooks_ = new TGridEditorHooks(grid_, *editors_);
  search_ = new TGridSearchKeys(grid_, *cells_, ui_);
  // Before the hooks and the search see an event, they take the grid's properties.
  grid_.installEventFilter(this);
  // Qt runs the filter installed last first, so this must come after hooks_ and search_ are built.
  // The viewport needs its own filter because mouse events go there, not to the grid.
  grid_.viewport()->installEventFilter(this);
  Sync();
  grid_.Hooks.ExportGrid = [this](TEnhDBGrid&) { ExportGrid(); };
  grid_.Hooks.SaveLayout = [this](TEnhDBGrid&) { SaveLayout(); };
  grid_.Hooks.LoadLayout = [this](TEnhDBGrid&) { LoadLayout(); };
}

// Defined here because unique_ptr needs the complete ModelCells to delete it.
TEnhGridTools::~TEnhGridTools() = default;

bool TEnhGridTools::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      Sync();
      break;
    default:
      break;
  }
  // False lets the event travel on to the other filters and the grid.
  return false;
}

void TEnhGridTools::Sync() {
  const TDBGridOptions options = grid_.Options();
  // Any one of the three blocks editing: dgRowSelect does so even with dgEditing set.
  editors_->ReadOnly = grid_.ReadOnly || !(options & dgEditing) || (options & dgRowSelect);
  editors_->DisplayMemo = grid_.DisplayMemo();
  editors_->FullSizeMemo = grid_.FullSizeMemo();
  editors_->DisplayDateTime = grid_.DisplayDateTime;
  editors_->MemoInplaceEditor = grid_.MemoInplaceEditor;
  editors_->MemoViewType = grid_.MemoViewType;
  editors_->EditColor = grid_.EditColor;
  hooks_->DisplayPopupEditors = grid_.DisplayPopupEditors;
  hooks_->AllowAutoAppend = grid_.AllowAutoAppend;
  hooks_->CellHints = grid_.CellHints;
  hooks_->ScrollHints = grid_.ScrollHints;
  hooks_->AlwaysShowEditor = options & dgAlwaysShowEditor;
  hooks_->EnterAsTab = grid_.EnterAsTab;
  // Search looks at the grid's ReadOnly alone, so row selection makes the editors read-only but
  // not the search.
  search_->ReadOnly = grid_.ReadOnly;
}

namespace {
std::vector<std::string> VisibleFields(const TEnhDBGrid& grid) {
  std::vector<std::string> fields;
  const auto& columns = grid.GridModel()->Columns();
  for (const GridColumn& column : columns)
    if (column.visible) fields.push_back(column.field);
  return fields;
}
}  // namespace

void TEnhGridTools::ExportGrid() {
  // The qualifier is needed: a bare ExportGrid would find this member, which takes no arguments.
  config::ExportGrid(grid_.GridModel()->DataSet(), VisibleFields(grid_), grid_.ExportDelimiter,
                     DefaultExportFileName(), ui_);
}

void TEnhGridTools::SaveLayout() {
  std::vector<LayoutColumn> layout;
  const auto& columns = grid_.GridModel()->Columns();
  // The index counts hidden columns too, because columnWidth takes the model's column number. With
  // B hidden among A, B, C, the width for C comes from column 2.
  for (int i = 0; i < static_cast<int>(columns.size()); ++i)
    if (columns[i].visible) layout.push_back({columns[i].field, grid_.columnWidth(i)});
  TGridLayoutStore(registry_, grid_.RegistrySaveName).Save(layout);
}

// The stored columns come first, in their order and widths; the grid's other
// columns follow, hidden.
void TEnhGridTools::LoadLayout() {
  // Both automatic sizings go off before the store is read, so they stay off even when no layout
  // is found.
  grid_.SetGridAutoSize(false);
  grid_.SetGridAutoWidth(TAutoWidth::awNone);
  TEnhGridModel& model = *grid_.GridModel();
  std::optional<std::vector<LayoutColumn>> shown = TGridLayoutStore(registry_, grid_.RegistrySaveName).Load(model.DataSet());
  if (!shown) return;
  std::vector<GridColumn> old = model.Columns();
  std::vector<GridColumn> columns;
  for (const LayoutColumn& entry : *shown) {
    auto it = std::find_if(old.begin(), old.end(), [&](const GridColumn& c) { return cl::SameFieldName(c.field, entry.field); });
    GridColumn column;
    if (it != old.end()) {
      column = *it;
      // Removing each match leaves in old just the columns the layout doesn't name. With A, B, C
      // in the grid and C, A stored, the result is C, A, then B hidden.
      old.erase(it);
    } else {
      // A stored field without a column gets a new one, titled with the field's label converted
      // from code page 932.
      column.field = entry.field;
      column.title = QString::fromStdU16String(text::cp932ToUtf16(model.DataSet().FieldByName(entry.field)->DisplayLabel()));
    }
    column.width = entry.width;
    column.visible = true;
    columns.push_back(std::move(column));
  }
  for (GridColumn& column : old) {
    column.visible = false;
    columns.push_back(std::move(column));
  }
  // The list is built in full before it replaces the model's, then Reload makes the model take it
  // up.
  model.ColumnsForEdit() = std::move(columns);
  model.Reload();
}

}  // namespace parvane::config

#pragma once
// The enhanced grid's search, export, layout and in-place editors attached to
// a TEnhDBGrid: the option menu's "Export Grid", "Save Layout" and "Load
// Layout" run through the grid's hooks, typed keys search a read-only grid,
// and memo, date and lookup cells open their editors. The grid's properties
// (DisplayMemo, CellHints, ...) are read each time they matter.
#include <QObject>

#include <memory>

#include "config/enhgrid.h"
#include "config/grideditors.h"
#include "config/gridsearchkeys.h"

namespace parvane::os {
class Registry;
}

namespace parvane::config {

// A grid model whose cells take the editors' in-place editors.
class TEnhGridEditModel : public TEnhGridModel {
 public:
  using TEnhGridModel::TEnhGridModel;
  // Set by TEnhGridTools; without editors no cell is editable.
  const TEnhGridEditors* Editors = nullptr;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
};

class TEnhGridTools : public QObject {
 public:
  // Install once the grid has its model; the grid owns the tools.
  TEnhGridTools(TEnhDBGrid& grid, ui::UiServices& ui, os::Registry& registry);
  ~TEnhGridTools() override;

  TEnhGridEditors& Editors() { return *editors_; }
  TGridEditorHooks& EditorHooks() { return *hooks_; }
  TGridSearchKeys& SearchKeys() { return *search_; }

  // The option menu's commands.
  void ExportGrid();
  void SaveLayout();
  void LoadLayout();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class ModelCells;
  // Takes the grid's current properties into the editors and hooks.
  void Sync();

  TEnhDBGrid& grid_;
  ui::UiServices& ui_;
  os::Registry& registry_;
  std::unique_ptr<ModelCells> cells_;
  TEnhGridEditors* editors_;
  TGridEditorHooks* hooks_;
  TGridSearchKeys* search_;
};

}  // namespace parvane::config

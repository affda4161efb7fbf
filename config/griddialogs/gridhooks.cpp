/*
 * Connects the grid's menu hooks to the printout, the query and sort refusal and the column
 * dialog. Each hook is handed the grid it acts on and reads that grid's model at the time of the
 * call, so the hooks can be installed before a model is set. The closures hold ui by reference, so
 * it must outlive them. Without a model, printing and customizing do nothing, while the query and
 * sort hooks still answer with their box.
 */
#include "config/griddialogs/gridhooks.h"

#include "config/enhgrid.h"
#include "config/griddialogs/enhcolselect.h"
#include "config/griddialogs/enhgridqbf.h"

#include <functional>

namespace parvane::config {

namespace cl = parvane::classlib;

namespace {

// The grid's dialogs show their own errors: nothing is raised into the menu.
void Guarded(ui::UiServices& ui, const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    ui.ShowException(e);
  }
}

QbfSubject SubjectOf(TEnhDBGrid& grid) {
  // Without a model the subject has no fields, no source and a null data set. QbfRefusal tests the
  // field count first, so the user is then told about the missing fields.
  TEnhGridModel* model = grid.GridModel();
  return {model ? model->columnCount() : 0, model != nullptr, model ? &model->DataSet() : nullptr};
}

// After the column dialog: each column shows when its field does.
void ApplyFieldVisibility(TEnhDBGrid& grid) {
  TEnhGridModel* model = grid.GridModel();
  std::vector<GridColumn>& columns = model->ColumnsForEdit();
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    // A column whose field is not found keeps its state. The model's flag and the view's hidden
    // state change together, because ReportColumnsOfGrid reads visibility from the view.
    if (cl::TField* field = model->DataSet().FindField(columns[i].field)) {
      columns[i].visible = field->Visible();
      grid.setColumnHidden(i, !columns[i].visible);
    }
  }
  grid.ApplyAutoWidth();
  grid.ApplyLockedCols();
  grid.viewport()->update();
}

}  // namespace

std::vector<ReportGridColumn> ReportColumnsOfGrid(const TEnhDBGrid& grid) {
  std::vector<ReportGridColumn> columns;
  TEnhGridModel* model = grid.GridModel();
  if (!model) return columns;
  for (int i = 0; i < static_cast<int>(model->Columns().size()); ++i) {
    const GridColumn& column = model->Columns()[i];
    columns.push_back({column.field, column.title, grid.columnWidth(i), !grid.isColumnHidden(i),
                       column.alignment, grid.font()});
  }
  return columns;
}

void InstallGridDialogs(TEnhDBGrid& grid, ui::UiServices& ui) {
  grid.Hooks.PrintGrid = [&ui](TEnhDBGrid& g) {
    Guarded(ui, [&] {
      if (TEnhGridModel* model = g.GridModel())
        RptPrintGrid(model->DataSet(), ReportColumnsOfGrid(g), ReportTitle(g.ReportCaption), kReportPreview);
    });
  };
  grid.Hooks.PrintDataSet = [&ui](TEnhDBGrid& g) {
    Guarded(ui, [&] {
      if (TEnhGridModel* model = g.GridModel())
        RptPrintDataSet(model->DataSet(), ReportTitle(g.ReportCaption), kReportPreview);
    });
  };
  grid.Hooks.QueryByForm = [&ui](TEnhDBGrid& g) { ExecuteQbf(QbfMode::Query, SubjectOf(g), ui); };
  grid.Hooks.SortByForm = [&ui](TEnhDBGrid& g) { ExecuteQbf(QbfMode::Sort, SubjectOf(g), ui); };
  grid.Hooks.Customize = [&ui](TEnhDBGrid& g) {
    TEnhGridModel* model = g.GridModel();
    if (!model) return;
    TEnhColSelectFrm dialog(model->DataSet(), ui, &g);
    dialog.exec();
    ApplyFieldVisibility(g);
  };
}

}  // namespace parvane::config

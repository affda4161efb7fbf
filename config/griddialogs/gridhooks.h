#pragma once
// Puts the printout and the dialogs behind the enhanced grid's option menu:
// Print Grid, Print Dataset, Query By Form, Sort By Form and Customize.
#include <vector>

#include "config/griddialogs/runtimereport.h"
#include "platform/ui/uiservices.h"

namespace parvane::config {

class TEnhDBGrid;

// The grid's columns as the printout sees them: field, title, shown width,
// visibility, alignment and the grid's font.
std::vector<ReportGridColumn> ReportColumnsOfGrid(const TEnhDBGrid& grid);

// Sets the grid's hooks; what a hook raises is shown in the error box.
void InstallGridDialogs(TEnhDBGrid& grid, ui::UiServices& ui);

}  // namespace parvane::config

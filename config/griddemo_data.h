#pragma once
// The enhanced grid's demo: a memory table of a few people and the grid set
// up over it with the corner menu on. Shared by the demo program and its tests.
#include <memory>

#include "config/enhgrid.h"
#include "memtable/memtable.h"

namespace parvane::os {
class Registry;
}
namespace parvane::ui {
class UiServices;
}

namespace parvane::config {

// ID integer, NAME string 40, KANA string 20, ACTIVE boolean, LEVEL integer,
// NOTE memo; six rows, the last with a null ACTIVE.
void FillDemoTable(memtable::TjexMemTable& table);

struct GridDemo {
  memtable::TjexMemTable table;
  std::unique_ptr<TEnhGridModel> model;
  std::unique_ptr<TEnhDBGrid> grid;
};
// The table filled, its model, and a grid with TitleCheck on (not shown). An
// editable demo's model marks the cells that in-place editors take.
std::unique_ptr<GridDemo> MakeGridDemo(bool editable = false);

// What the demo program puts behind the grid: the printout and dialogs on the
// option menu, the in-place editors with the field viewer and the date picker,
// the search, the export and the layouts in `registry`. The grid owns them.
void InstallGridDemoTools(GridDemo& demo, ui::UiServices& ui, os::Registry& registry);

}  // namespace parvane::config

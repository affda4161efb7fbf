#pragma once
// The enhanced grid's demo: a memory table of a few people and the grid set
// up over it with the corner menu on. Shared by the demo program and its tests.
#include <memory>

#include "config/enhgrid.h"
#include "memtable/memtable.h"

namespace parvane::config {

// ID integer, NAME string 40, KANA string 20, ACTIVE boolean, LEVEL integer,
// NOTE memo; six rows, the last with a null ACTIVE.
void FillDemoTable(memtable::TjexMemTable& table);

struct GridDemo {
  memtable::TjexMemTable table;
  std::unique_ptr<TEnhGridModel> model;
  std::unique_ptr<TEnhDBGrid> grid;
};
// The table filled, its model, and a grid with TitleCheck on (not shown).
std::unique_ptr<GridDemo> MakeGridDemo();

}  // namespace parvane::config

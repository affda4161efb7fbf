#pragma once
// What the table fuzz targets compare after a round trip: every row in the
// current order as the fields' texts, with nulls told apart from empty texts.
#include <string>
#include <vector>

#include "memtable/memtable.h"

namespace parvane::fuzzing {

inline std::vector<std::string> TableRows(memtable::TjexMemTable& table) {
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::string row;
    for (int i = 0; i < table.FieldCount(); ++i) {
      row += table.Fields(i)->IsNull() ? std::string("\x01null") : table.Fields(i)->AsString();
      row += '\x02';
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace parvane::fuzzing

#pragma once
// A small in-memory table for the grid's search, export, layout and editor
// tests: a string column, a memo, a rich-text memo, a date and a number.
#include <string>
#include <vector>

#include "memtable/memtable.h"
#include "platform/classlib/datetime.h"
#include "platform/classlib/field.h"

namespace parvane::config::testing {

struct GridRow {
  std::string name;  // CP932
  std::string note;
  int year = 0;      // 0: no date
  int kind = 0;
};

inline void OpenGridTable(memtable::TjexMemTable& table, const std::vector<GridRow>& rows) {
  using classlib::TFieldType;
  table.FieldDefs().Add("NAME", TFieldType::ftString, 40);
  table.FieldDefs().Add("NOTE", TFieldType::ftMemo);
  table.FieldDefs().Add("RICH", TFieldType::ftFmtMemo);
  table.FieldDefs().Add("BORN", TFieldType::ftDate);
  table.FieldDefs().Add("KIND", TFieldType::ftInteger);
  table.Open();
  for (const GridRow& row : rows) {
    table.Append();
    table.FieldByName("NAME")->SetAsString(row.name);
    if (!row.note.empty()) table.FieldByName("NOTE")->SetAsString(row.note);
    if (row.year) table.FieldByName("BORN")->SetAsDateTime(classlib::EncodeDate(row.year, 4, 1));
    table.FieldByName("KIND")->SetAsInteger(row.kind);
    table.Post();
  }
  table.First();
}

inline std::string CurrentName(classlib::TDataSet& table) { return table.FieldByName("NAME")->AsString(); }

}  // namespace parvane::config::testing

#include <sstream>

#include "platform/ui/headless.h"

namespace parvane::config::testing {

// Keeps every message box as "caption|text" (CP932) and answers it at once.
class BoxRecorder : public ui::HeadlessUiServices {
 public:
  BoxRecorder() : HeadlessUiServices(log_) {
    OnBox = [this](std::string_view caption, std::string_view text) {
      boxes.push_back(std::string(caption) + "|" + std::string(text));
    };
  }
  std::vector<std::string> boxes;

 private:
  std::ostringstream log_;
};

}  // namespace parvane::config::testing

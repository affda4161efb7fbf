// Shared by the table tests: a small two-column table (ID text, N integer)
// and compact views of what it shows and what its store holds.
#pragma once

#include <string>

#include "memtable/memtable.h"

namespace parvane::memtable {

// ID String 10, N Integer.
inline void DefineIdN(TjexCustomMemTable& table) {
  table.FieldDefs().Add("ID", classlib::TFieldType::ftString, 10);
  table.FieldDefs().Add("N", classlib::TFieldType::ftInteger);
}

inline void AddRow(TjexCustomMemTable& table, const std::string& id, int n) {
  table.Append();
  table.FieldByName("ID")->SetAsString(id);
  table.FieldByName("N")->SetAsInteger(n);
  table.Post();
}

// A delta handler that hands each outcome on as "ins", "del", "mod" or "unm".
class NotingDeltaHandler : public TjexCustomDeltaHandler {
 protected:
  virtual void Note(const std::string& kind) = 0;
  void HandleInserted() override { Note("ins"); }
  void HandleDeleted() override { Note("del"); }
  void HandleModified() override { Note("mod"); }
  void HandleUnmodified() override { Note("unm"); }
};

inline bool SeekId(TjexCustomMemTable& table, const std::string& id) {
  for (table.First(); !table.Eof(); table.Next()) {
    if (table.FieldByName("ID")->AsString() == id) return true;
  }
  return false;
}

// "a=1 b=2": the rows the table shows, in its current order.
inline std::string ShownRows(TjexCustomMemTable& table) {
  std::string rows;
  for (table.First(); !table.Eof(); table.Next()) {
    if (!rows.empty()) rows += ' ';
    rows += table.FieldByName("ID")->AsString() + '=' + table.FieldByName("N")->AsString();
  }
  return rows;
}

// "a=1:2/0 b=..." per occupied slot: values, ChangeKind/TxLevel of the
// newest version, then "<" and the same for each older version.
inline std::string StoredVersions(TjexCustomMemTable& table) {
  TjexCommon& store = table.Store();
  const classlib::TField* id = table.FieldByName("ID");
  const classlib::TField* n = table.FieldByName("N");
  auto describe = [&](const StoreRecordHeader* image) {
    std::span<const std::byte> value;
    std::string text = "?";
    if (store.FieldValue(image, id, value)) text = reinterpret_cast<const char*>(value.data());
    text += '=';
    int32_t number = 0;
    if (store.FieldValue(image, n, value)) std::memcpy(&number, value.data(), 4);
    return text + std::to_string(number) + ':' + std::to_string(static_cast<int>(image->Change)) + '/' +
           std::to_string(image->TxLevel);
  };
  std::string out;
  for (int slot = 0; slot < store.RecordCount(); ++slot) {
    const StoreRecordHeader* record = store.RecordAt(slot);
    if (!record) continue;
    if (!out.empty()) out += ' ';
    out += describe(record);
    for (const StoreRecordHeader* v = record->OlderVersion; v; v = v->OlderVersion) out += '<' + describe(v);
  }
  return out;
}

}  // namespace parvane::memtable

// Filter texts of arbitrary bytes on a small table: the text parses or is
// refused, and navigation, counting and the find operations either answer or
// raise one of the class library's errors; the table's position survives an
// error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "memtable/memtable.h"
#include "platform/classlib/exception.h"

namespace {

using parvane::classlib::TFieldType;
using parvane::classlib::Variant;
using parvane::memtable::TjexMemTable;

void Fill(TjexMemTable& table) {
  table.FieldDefs().Add("ADRS", TFieldType::ftString, 20);
  table.FieldDefs().Add("DATE", TFieldType::ftString, 8);
  table.FieldDefs().Add("N", TFieldType::ftInteger);
  table.FieldDefs().Add("F", TFieldType::ftFloat);
  table.Open();
  table.AppendRecord({Variant("abc"), Variant("20240101"), Variant(1), Variant(0.5)});
  table.AppendRecord({Variant("\x83\x41\x83\x61"), Variant("20231231"), Variant(-7), Variant::Null()});
  table.AppendRecord({Variant::Null(), Variant("2024/1/5"), Variant::Null(), Variant(1e300)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TjexMemTable table;
  Fill(table);
  table.SetFilterOptions({(data[0] & 1) != 0, (data[0] & 2) != 0});
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    table.SetFilterText(text);
  } catch (const parvane::classlib::Exception&) {
    return 0;
  }
  table.First();
  try {
    int found = 0;
    for (bool more = table.FindFirst(); more && found < 5; more = table.FindNext()) ++found;
    table.FindLast();
    table.FindPrior();
  } catch (const parvane::classlib::Exception&) {
  }
  try {
    table.SetFiltered(true);
    const int count = table.RecordCount();
    int shown = 0;
    for (table.First(); !table.Eof(); table.Next()) ++shown;
    if (shown != count) std::abort();
  } catch (const parvane::classlib::Exception&) {
  }
  return 0;
}

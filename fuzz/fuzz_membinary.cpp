// Binary table files of arbitrary bytes loaded into an open table and into a
// table that keeps versions: only the table's own error may escape, and what
// loads saves and loads again to the same rows and the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/tablerows.h"
#include "memtable/memerror.h"
#include "memtable/memtable.h"
#include "platform/classlib/stream.h"

namespace {

using namespace parvane::memtable;
using parvane::classlib::TFieldType;

// Bit 0 of which turns on versioning and bit 1 sets a load limit of 3, so 3 gives both and 4 gives
// neither. Both are set before the table is opened.
void Setup(TjexMemTable& table, unsigned which) {
  if (which & 1) table.Store().SetEnableVersioning(true);
  if (which & 2) table.SetLoadLimit(3);
  table.FieldDefs().Add("N", TFieldType::ftInteger, 0);
  table.FieldDefs().Add("S", TFieldType::ftString, 12);
  table.FieldDefs().Add("D", TFieldType::ftDateTime, 0);
  table.FieldDefs().Add("X", TFieldType::ftBlob, 0);
  table.Open();
}

// Returns false only for EMemTableError; another exception passes through and ends the run as a
// failure.
bool Load(TjexMemTable& table, const std::string& bytes) {
  parvane::classlib::TMemoryStream in;
  in.WriteBuffer(bytes);
  in.SetPosition(0);
  try {
    table.LoadBinaryStream(in);
    return true;
  } catch (const EMemTableError&) {
    return false;
  }
}

// Both saves use this one set of flags, so their bytes can be compared directly.
constexpr TjexMemTableSaveFlags kFlags = SaveFlag(mtfSaveData) | SaveFlag(mtfSaveNonVisible) |
                                         SaveFlag(mtfSaveBlobs) | SaveFlag(mtfSaveDef) | SaveFlag(mtfSaveIndexDef) |
                                         SaveFlag(mtfSaveFieldKind) | SaveFlag(mtfSaveDeltas) |
                                         SaveFlag(mtfSaveDontFilterDeltas);

std::string Save(TjexMemTable& table) {
  parvane::classlib::TMemoryStream out;
  table.SaveBinaryStream(out, kFlags);
  return std::string(out.View());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the table setup and is not part of the file that gets loaded.
  const unsigned which = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  TjexMemTable table;
  Setup(table, which);
  if (!Load(table, bytes) || !table.Active()) return 0;
  const std::vector<std::string> first = parvane::fuzzing::TableRows(table);
  const std::string saved = Save(table);

  TjexMemTable again;
  // Versioning must match the first table, but the load limit is dropped: which = 3 becomes 1, so
  // the limit cannot cut the reload short.
  Setup(again, which & 1);
  // These bytes come from Save, so a refusal here is a failure, unlike one of the raw input.
  if (!Load(again, saved)) std::abort();
  if (parvane::fuzzing::TableRows(again) != first) std::abort();
  if (Save(again) != saved) std::abort();
  return 0;
}

// CSV files of arbitrary bytes loaded into the tables of the three data files
// and into a table with typed columns. Only the tables' own errors may escape
// (a duplicate key, a text that is no number for a typed column, which a
// file's definition block may bring too), and what loaded is saved (with its
// definitions when the file brought them) and loads again to the same rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/tablerows.h"
#include "memtable/datafiles.h"
#include "memtable/memerror.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/stream.h"

namespace {

using namespace parvane::memtable;
using parvane::classlib::TFieldType;

void Setup(TjexMemTable& table, unsigned which) {
  switch (which % 4) {
    case 0: SetupAdrsNameTable(table, AdrsNameUse::Forwarding); break;
    case 1: SetupAdrsTable(table); break;
    case 2: SetupRcvdIdTable(table); break;
    default:
      table.FieldDefs().Add("N", TFieldType::ftInteger, 0);
      table.FieldDefs().Add("F", TFieldType::ftFloat, 0);
      table.FieldDefs().Add("S", TFieldType::ftString, 12);
      table.FieldDefs().Add("B", TFieldType::ftBoolean, 0);
      table.FieldDefs().Add("X", TFieldType::ftBlob, 0);
      table.Open();
      break;
  }
}

// A definition block in the file may have replaced the table's columns and indexes.
std::string Columns(TjexMemTable& table) {
  std::string columns;
  for (int i = 0; i < table.FieldCount(); ++i) {
    columns += table.Fields(i)->FieldName() + ':' + std::to_string(static_cast<int>(table.Fields(i)->DataType())) + ';';
  }
  for (int i = 0; i < table.IndexDefs().Count(); ++i) {
    const auto& def = table.IndexDefs().Items(i);
    columns += def.Name() + '=' + def.Fields() + ':' + std::to_string(def.Options()) + ';';
  }
  return columns;
}

// Columns whose texts can fail to convert: all but text, Boolean and binary ones.
bool HasTypedColumns(TjexMemTable& table) {
  for (int i = 0; i < table.FieldCount(); ++i) {
    switch (table.Fields(i)->DataType()) {
      case TFieldType::ftString: case TFieldType::ftFixedChar: case TFieldType::ftMemo: case TFieldType::ftFmtMemo:
      case TFieldType::ftBoolean: case TFieldType::ftBytes: case TFieldType::ftVarBytes: case TFieldType::ftBlob:
      case TFieldType::ftGraphic: case TFieldType::ftParadoxOle: case TFieldType::ftDBaseOle:
      case TFieldType::ftTypedBinary:
        break;
      default:
        return true;
    }
  }
  return false;
}

bool Load(TjexMemTable& table, const std::string& bytes, bool typed) {
  parvane::classlib::TMemoryStream in;
  in.WriteBuffer(bytes);
  in.SetPosition(0);
  try {
    table.LoadCsvStream(in);
    return true;
  } catch (const EMemTableError&) {
    return false;
  } catch (const parvane::classlib::Exception&) {
    // Typed columns report texts that are not their type; text columns never fail so.
    if (!typed && !HasTypedColumns(table)) std::abort();
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned which = data[0];
  const bool typed = which % 4 == 3;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  TjexMemTable table;
  Setup(table, which);
  if (which & 4) table.SetLoadLimit(3);
  if (!Load(table, bytes, typed)) return 0;
  const std::vector<std::string> first = parvane::fuzzing::TableRows(table);
  if (!table.LoadedCompletely() && static_cast<int>(first.size()) != 3) std::abort();

  TjexMemTable again;
  Setup(again, which);
  TjexMemTableSaveFlags flags = typed ? kDataFileSaveFlags | SaveFlag(mtfSaveBlobs) : kDataFileSaveFlags;
  if (Columns(table) != Columns(again)) {
    flags |= SaveFlag(mtfSaveDef) | SaveFlag(mtfSaveIndexDef) | SaveFlag(mtfSaveNonVisible) | SaveFlag(mtfSaveBlobs);
  }
  parvane::classlib::TMemoryStream saved;
  table.SaveCsvStream(saved, flags);
  if (!Load(again, std::string(saved.View()), typed)) std::abort();
  if (parvane::fuzzing::TableRows(again) != first) std::abort();
  return 0;
}

#pragma once
// One CSV load as the CSV fuzzer runs it: the first byte picks the table
// (the three data files' tables, or one with typed columns; bit 2 sets a load
// limit of 3), the rest is the file. Only the tables' own errors may escape
// the load (a duplicate key, a text that is no number for a typed column,
// which a file's definition block may bring too), and what loaded is saved
// (with its definitions when the file brought them) and loads again to the
// same rows. The answer names the broken promise, or is empty.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/tablerows.h"
#include "memtable/datafiles.h"
#include "memtable/memerror.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/stream.h"

namespace parvane::fuzzing {

namespace csvload_detail {

using namespace parvane::memtable;
using parvane::classlib::TFieldType;

inline void Setup(TjexMemTable& table, unsigned which) {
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
inline std::string Columns(TjexMemTable& table) {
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
inline bool HasTypedColumns(TjexMemTable& table) {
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

enum class LoadResult { Loaded, Refused, WrongError };

inline LoadResult Load(TjexMemTable& table, std::string_view bytes, bool typed) {
  parvane::classlib::TMemoryStream in;
  in.WriteBuffer(bytes);
  in.SetPosition(0);
  try {
    table.LoadCsvStream(in);
    return LoadResult::Loaded;
  } catch (const EMemTableError&) {
    return LoadResult::Refused;
  } catch (const parvane::classlib::Exception&) {
    // Typed columns report texts that are not their type; text columns never fail so.
    return !typed && !HasTypedColumns(table) ? LoadResult::WrongError : LoadResult::Refused;
  }
}

}  // namespace csvload_detail

inline std::string CsvLoadProblem(const std::uint8_t* data, std::size_t size) {
  using namespace csvload_detail;
  if (size == 0) return {};
  const unsigned which = data[0];
  const bool typed = which % 4 == 3;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  TjexMemTable table;
  Setup(table, which);
  if (which & 4) table.SetLoadLimit(3);
  switch (Load(table, bytes, typed)) {
    case LoadResult::WrongError: return "a class-library error escaped the load of text columns";
    case LoadResult::Refused: return {};
    case LoadResult::Loaded: break;
  }
  const std::vector<std::string> first = TableRows(table);
  if (!table.LoadedCompletely() && static_cast<int>(first.size()) != 3) return "the load limit was not kept";

  TjexMemTable again;
  Setup(again, which);
  TjexMemTableSaveFlags flags = typed ? kDataFileSaveFlags | SaveFlag(mtfSaveBlobs) : kDataFileSaveFlags;
  if (Columns(table) != Columns(again)) {
    flags |= SaveFlag(mtfSaveDef) | SaveFlag(mtfSaveIndexDef) | SaveFlag(mtfSaveNonVisible) | SaveFlag(mtfSaveBlobs);
  }
  parvane::classlib::TMemoryStream saved;
  table.SaveCsvStream(saved, flags);
  if (Load(again, saved.View(), typed) != LoadResult::Loaded) return "what was saved does not load";
  if (TableRows(again) != first) return "what was saved loads to other rows";
  return {};
}

}  // namespace parvane::fuzzing

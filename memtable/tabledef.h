#pragma once
// The definitions a table file may carry ahead of its rows: the fields (type,
// size, display properties, kind, default) and the index definitions. The CSV
// files hold them as a block of definition lines, the binary files as lists.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/field.h"

namespace parvane::memtable {

class TjexCustomMemTable;

// The format version a file states and the oldest one still read.
inline constexpr int kTableFileVersion = 251;
// Text and byte fields a file defines are at most this long: a larger size
// would make every record image of the table that large.
inline constexpr int kMaxDefinedFieldSize = 8192;

// The class library's type names; "" for a type without one.
std::string_view FieldTypeName(classlib::TFieldType type);
// The type whose name is exactly `name` when the tables can hold a field of it
// from a definition alone; nullopt otherwise.
std::optional<classlib::TFieldType> DefinableFieldType(std::string_view name);
std::string_view FieldKindName(classlib::TFieldKind kind);
// fkData for a name that is not a kind's.
classlib::TFieldKind FieldKindFromName(std::string_view name);

struct FieldDefinition {
  std::string name;
  classlib::TFieldType type = classlib::TFieldType::ftUnknown;
  int size = 0;
  std::string displayLabel, editMask;
  int displayWidth = 0;
  bool required = false, readOnly = false, visible = true;
  classlib::TFieldKind kind = classlib::TFieldKind::fkData;
  std::string defaultExpression;

  // The field's definition; the kind is "Data" unless withKind.
  static FieldDefinition Of(const classlib::TField& field, bool withKind);
};

struct IndexDefinition {
  std::string name, fields;
  classlib::TIndexOptions options = 0;
};

// NAME=Type,size,"label","mask",width[,REQ][,RO][,INV],Kind,"default"
std::string FieldDefinitionLine(const FieldDefinition& def);
// The flags are taken where the writer puts them, between the width and the
// kind, so a label or default that reads "RO" is never mistaken for one.
// Raises EMemTableError "Unknown field type (%s) in CSV file. (%s)" for a type
// the tables cannot define, and a size error for a size out of range.
FieldDefinition ParseFieldDefinitionLine(std::string_view line);
// NAME="fields","NAME"[,DESC][,CASE][,NONMT][,UNIQ]
std::string IndexDefinitionLine(const classlib::TIndexDef& def);
IndexDefinition ParseIndexDefinitionLine(std::string_view line);

// Whether a save with these flags writes the field: blobs only with
// mtfSaveBlobs; data fields with mtfSaveData (or mtfSaveDeltas), calculated
// with mtfSaveCalculated, lookup with mtfSaveLookup; hidden ones only with
// mtfSaveNonVisible.
bool FieldIsSaved(const classlib::TField& field, std::uint32_t flags);

// Raises EMemTableError for a size a defined field may not have.
void CheckDefinedFieldSize(const FieldDefinition& def);

// Reads the definition block of a CSV file line by line, before its header.
class CsvDefinitionReader {
 public:
  explicit CsvDefinitionReader(TjexCustomMemTable& table) : table_(table) {}
  // True when the line was a marker or a definition and has been handled.
  bool Handle(std::string_view line);
  // A block cut short still leaves the table open with what it defined.
  void Finish();

 private:
  void EndIndexesOfBlock();

  TjexCustomMemTable& table_;
  bool inFields_ = false, inIndexes_ = false;
};

}  // namespace parvane::memtable

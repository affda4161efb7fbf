/*
 * Turns field and index definitions into text lines and back, and carries them into and out of a
 * table. On a save, WriteCsvDefinitionBlock takes a FieldDefinition from each field it defines,
 * formats it and quotes the line. On a load, CsvDefinitionReader::Handle unquotes a line, parses
 * it and passes the result to the table. The table needs the calls in order: BeginFieldDefinitions
 * closes and empties it, AddFieldDefinition fills it, and EndFieldDefinitions opens it, with index
 * definitions in between. The remaining methods set filters and ranges aside during a save and
 * route streams through the compression handlers.
 */
#include "memtable/tabledef.h"

#include <array>

#include "memtable/csvtext.h"
#include "memtable/memerror.h"
#include "memtable/memtable.h"
#include "platform/classlib/numbers.h"

namespace parvane::memtable {

using classlib::TFieldKind;
using classlib::TFieldType;

namespace {

// Indexed by the type number.
constexpr std::array<std::string_view, 30> kTypeNames = {
    "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency", "BCD", "Date",
    "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic", "FmtMemo", "ParadoxOle",
    "dBaseOle", "TypedBinary", "Cursor", "FixedChar", "WideString", "LargeInt", "ADT", "Array", "Reference",
    "DataSet",
};
// Indexed by the kind number, and FieldKindFromName casts a position back to a kind, so the order
// must stay that of TFieldKind.
constexpr std::array<std::string_view, 5> kKindNames = {"Data", "Calculated", "Lookup", "InternalCalc",
                                                        "Aggregate"};

// The reader compares the first token of a line with these markers whole and case-sensitively.
constexpr std::string_view kFileVersion = "@@FILE VERSION@@";
constexpr std::string_view kTableDefStart = "@@TABLEDEF START@@";
constexpr std::string_view kTableDefEnd = "@@TABLEDEF END@@";
constexpr std::string_view kIndexDefStart = "@@INDEXDEF START@@";
constexpr std::string_view kIndexDefEnd = "@@INDEXDEF END@@";

// Types whose size is the length of the value: they need a size from 1 to kMaxDefinedFieldSize,
// while the others may have 0.
bool HasSize(TFieldType t) {
  return t == TFieldType::ftString || t == TFieldType::ftFixedChar || t == TFieldType::ftBytes ||
         t == TFieldType::ftVarBytes;
}

// Comma text as the class library reads it (items split at commas and
// blanks, a quoted item with its quotes doubled), but byte by byte: a quote or
// a comma is never the second byte of a CP932 character, so a stray lead byte
// at the end of a label the writer quoted cannot hide its closing quote.
std::vector<std::string> CommaItems(std::string_view text) {
  // The text ends at its first NUL; without one, find gives npos and the whole text stays.
  text = text.substr(0, text.find('\0'));
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
  // blanks, splitting CP932 text.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::vector<std::string> items;
  std::size_t p = 0;
  const auto skipBlanks = [&] {
    while (p < text.size() && blank(text[p])) ++p;
  };
  skipBlanks();
  while (p < text.size()) {
    if (text[p] == '"') {
      std::string item;
      // Each round copies up to the next quote. A doubled quote adds one quote and goes on, so
      // "a""b" gives a"b; a single one ends the item. An item that is never closed takes the rest
      // of the text.
      for (++p;;) {
        const std::size_t close = text.find('"', p);
        if (close == std::string_view::npos) {
          item.append(text.substr(p));
          p = text.size();
          break;
        }
        item.append(text.substr(p, close - p));
        p = close + 1;
        if (p < text.size() && text[p] == '"') {
          item += '"';
          ++p;
          continue;
        }
        break;
      }
      items.push_back(std::move(item));
    } else {
      const std::size_t start = p;
      while (p < text.size() && !blank(text[p]) && text[p] != ',') ++p;
      items.emplace_back(text.substr(start, p - start));
    }
    skipBlanks();
    if (p < text.size() && text[p] == ',') {
      // A comma at the very end stands for one more, empty item: a, gives two items and a,, gives
      // three. The loop alone would stop before adding it.
      if (p + 1 == text.size()) items.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  return items;
}

// Splits at the first "=" and reads the rest as comma text.
std::vector<std::string> SplitDefinition(std::string_view line, std::string& name) {
  // A line without "=" becomes the name as a whole and has no items. For a field, that ends in the
  // unknown type error; for an index, it leaves the field list empty.
  const std::size_t eq = line.find('=');
  name.assign(line.substr(0, eq));
  if (eq == std::string_view::npos) return {};
  return CommaItems(line.substr(eq + 1));
}

// Quoted byte by byte, as CommaItems reads it back.
std::string Quoted(std::string_view text) {
  std::string out;
  AppendQuoted(out, text, '"');
  return out;
}

// Text that is not a number counts as 0. As the size of a String field this is then refused by
// CheckDefinedFieldSize; as a display width it is taken as 0.
int ToInt(const std::string& text) {
  int value = 0;
  if (!classlib::TryStrToInt(text, value)) return 0;
  return value;
}

}  // namespace

std::string_view FieldTypeName(TFieldType type) {
  const auto n = static_cast<std::size_t>(type);
  return n < kTypeNames.size() && type != TFieldType::ftUnknown ? kTypeNames[n] : std::string_view();
}

// The search starts at 1, so the name "Unknown" is never found. Leaving the loop early gives
// nullopt as well, since no name occurs twice.
std::optional<TFieldType> DefinableFieldType(std::string_view name) {
  for (std::size_t n = 1; n < kTypeNames.size(); ++n) {
    if (kTypeNames[n] != name) continue;
    const auto type = static_cast<TFieldType>(n);
    // ADT and Array fields are made of child fields, which no definition line describes.
    if (!IsSupportedFieldType(type) || type == TFieldType::ftADT || type == TFieldType::ftArray) break;
    return type;
  }
  return std::nullopt;
}

// at() raises std::out_of_range for a kind beyond the five names instead of reading past the
// array.
std::string_view FieldKindName(TFieldKind kind) { return kKindNames.at(static_cast<std::size_t>(kind)); }

TFieldKind FieldKindFromName(std::string_view name) {
  for (std::size_t k = 0; k < kKindNames.size(); ++k) {
    if (kKindNames[k] == name) return static_cast<TFieldKind>(k);
  }
  return TFieldKind::fkData;
}

FieldDefinition FieldDefinition::Of(const classlib::TField& field, bool withKind) {
  FieldDefinition def;
  def.name = field.FieldName();
  def.type = field.DataType();
  def.size = field.Size();
  def.displayLabel = field.DisplayLabel();
  def.editMask = field.EditMask();
  def.displayWidth = field.DisplayWidth();
  def.required = field.Required();
  def.readOnly = field.ReadOnly();
  def.visible = field.Visible();
  def.kind = withKind ? field.FieldKind() : TFieldKind::fkData;
  def.defaultExpression = field.DefaultExpression();
  return def;
}

// A required String field NAME of size 8 and width 7, labelled with its own name, gives
// NAME=String,8,"NAME","",7,REQ,Data,"".
std::string FieldDefinitionLine(const FieldDefinition& def) {
  std::string line = def.name + "=" + std::string(FieldTypeName(def.type)) + "," + std::to_string(def.size) + ",";
  line += Quoted(def.displayLabel) + "," + Quoted(def.editMask) + ",";
  line += std::to_string(def.displayWidth);
  if (def.required) line += ",REQ";
  if (def.readOnly) line += ",RO";
  if (!def.visible) line += ",INV";
  // The kind is written even when it is Data: the parser takes the first item after the flags as
  // the kind and the one behind it as the default.
  line += "," + std::string(FieldKindName(def.kind)) + "," + Quoted(def.defaultExpression);
  return line;
}

void CheckDefinedFieldSize(const FieldDefinition& def) {
  const bool sized = HasSize(def.type);
  if ((sized && (def.size < 1 || def.size > kMaxDefinedFieldSize)) || (!sized && def.size < 0)) {
    throw EMemTableError("Invalid field size (" + std::to_string(def.size) + ") for field " + def.name);
  }
}

FieldDefinition ParseFieldDefinitionLine(std::string_view line) {
  FieldDefinition def;
  std::vector<std::string> items = SplitDefinition(line, def.name);
  const std::string typeName = items.empty() ? std::string() : items[0];
  const std::optional<TFieldType> type = DefinableFieldType(typeName);
  if (!type) throw EMemTableError("Unknown field type (" + typeName + ") in CSV file. (" + std::string(line) + ")");
  def.type = *type;
  def.size = items.size() > 1 ? ToInt(items[1]) : 0;
  // A negative size is dropped for a type that has no length, so Integer,-4 is read with size 0,
  // while String,-4 goes on to the check and raises.
  if (!HasSize(def.type) && def.size < 0) def.size = 0;
  CheckDefinedFieldSize(def);
  if (items.size() > 2) def.displayLabel = items[2];
  if (items.size() > 3) def.editMask = items[3];
  if (items.size() > 4) def.displayWidth = ToInt(items[4]);
  // Items 0 to 4 have fixed places and the flags follow in any order. With
  // String,8,"L","",7,REQ,RO,Data,"x" the loop stops at item 7, the kind, and item 8 is the
  // default. A line that ends after the width keeps kind Data and no default.
  std::size_t next = 5;
  for (; next < items.size(); ++next) {
    if (items[next] == "REQ") {
      def.required = true;
    } else if (items[next] == "RO") {
      def.readOnly = true;
    } else if (items[next] == "INV") {
      def.visible = false;
    } else {
      break;
    }
  }
  if (next < items.size()) def.kind = FieldKindFromName(items[next]);
  if (next + 1 < items.size()) def.defaultExpression = items[next + 1];
  return def;
}

// A descending index ByS on field S gives ByS="S","ByS",DESC.
std::string IndexDefinitionLine(const classlib::TIndexDef& def) {
  // The reader takes the name from the quoted item; the one before "=" only
  // must not hold an "=" of its own, or the line would split there.
  std::string prefix = def.Name();
  std::erase(prefix, '=');
  std::string line = prefix + "=" + Quoted(def.Fields()) + "," +
                     Quoted(def.Name());
  if (def.Options() & classlib::ixDescending) line += ",DESC";
  if (def.Options() & classlib::ixCaseInsensitive) line += ",CASE";
  if (def.Options() & classlib::ixNonMaintained) line += ",NONMT";
  if (def.Options() & classlib::ixUnique) line += ",UNIQ";
  return line;
}

IndexDefinition ParseIndexDefinitionLine(std::string_view line) {
  IndexDefinition def;
  std::vector<std::string> items = SplitDefinition(line, def.name);
  if (!items.empty()) def.fields = items[0];
  // The index goes by the name it is shown with.
  if (items.size() > 1 && !items[1].empty()) def.name = items[1];
  // Starts behind the field list and the name, so an index named DESC does not become descending.
  // Words that are not options are skipped.
  for (std::size_t i = 2; i < items.size(); ++i) {
    if (items[i] == "DESC") def.options |= classlib::ixDescending;
    if (items[i] == "CASE") def.options |= classlib::ixCaseInsensitive;
    if (items[i] == "NONMT") def.options |= classlib::ixNonMaintained;
    if (items[i] == "UNIQ") def.options |= classlib::ixUnique;
  }
  return def;
}

bool FieldIsSaved(const classlib::TField& field, std::uint32_t flags) {
  auto has = [flags](TjexMemTableSaveFlag f) { return (flags & SaveFlag(f)) != 0; };
  if (field.IsBlob() && !has(mtfSaveBlobs)) return false;
  bool saved = false;
  switch (field.FieldKind()) {
    // Deltas are made of data fields, so either flag saves them.
    case TFieldKind::fkData: saved = has(mtfSaveData) || has(mtfSaveDeltas); break;
    case TFieldKind::fkCalculated: saved = has(mtfSaveCalculated); break;
    case TFieldKind::fkLookup: saved = has(mtfSaveLookup); break;
    // Internally calculated and aggregate fields are not saved, whatever the flags.
    default: break;
  }
  return saved && (field.Visible() || has(mtfSaveNonVisible));
}

// ---------------------------------------------------------------- the table's side

void TjexCustomMemTable::BeginFieldDefinitions() {
  Close();
  FieldDefs().Clear();
  DestroyAllFields();
  // Set before the first definition arrives, so it stays set even when a later line of the block
  // fails. WithFileDefinitions reads it on a save.
  definitionsFromFile_ = true;
}

// A table defined by a file writes its definitions again, including hidden and blob fields, so
// that saving it does not lose part of what the file described. The caller's own flags are kept.
TjexMemTableSaveFlags TjexCustomMemTable::WithFileDefinitions(TjexMemTableSaveFlags flags) const {
  if (!definitionsFromFile_) return flags;
  return flags | SaveFlag(mtfSaveDef) | SaveFlag(mtfSaveIndexDef) | SaveFlag(mtfSaveFieldKind) |
         SaveFlag(mtfSaveNonVisible) | SaveFlag(mtfSaveBlobs);
}

// A new record gets the default text through the field's own conversion, in
// the formats of a load and in the user's: a text the field cannot take
// would otherwise fail every Append of the table from then on.
void TjexCustomMemTable::CheckDefaultFits(const FieldDefinition& def) const {
  if (def.defaultExpression.empty()) return;
  for (const classlib::TFormatSettings& format : {TextFormat(), classlib::FormatSettings()}) {
    // The trial runs in a table of its own with a single field, fresh for each format, so a
    // default that fails leaves this table untouched.
    TjexMemTable scratch;
    scratch.FieldDefs().Add("V", def.type, def.size);
    scratch.SetTextFormat(format);
    try {
      scratch.Open();
      scratch.Fields(0)->SetDefaultExpression(def.defaultExpression);
      scratch.Append();
    } catch (const classlib::Exception&) {
      throw EMemTableError("Invalid default value (" + def.defaultExpression + ") for field " + def.name);
    }
  }
}

void TjexCustomMemTable::AddFieldDefinition(const FieldDefinition& def) {
  if (def.name.empty()) throw EMemTableError("Field definition without a name");
  // The size comes first because the check of the default opens a table with a field of that size.
  // It is checked here too, since a definition need not have come through
  // ParseFieldDefinitionLine.
  CheckDefinedFieldSize(def);
  CheckDefaultFits(def);
  try {
    // Calculated, lookup and other kinds get a field object but no entry in FieldDefs, which here
    // lists data fields.
    if (def.kind == classlib::TFieldKind::fkData) FieldDefs().Add(def.name, def.type, def.size, def.required);
    classlib::TField& field = AddField(def.name, def.type, def.size, def.kind);
    // A label that merely repeats the name is set as empty, so the field gets no label of its own.
    field.SetDisplayLabel(def.displayLabel == def.name ? std::string() : def.displayLabel);
    field.SetEditMask(def.editMask);
    field.SetReadOnly(def.readOnly);
    field.SetRequired(def.required);
    field.SetDisplayWidth(def.displayWidth);
    field.SetDefaultExpression(def.defaultExpression);
    field.SetVisible(def.visible);
  } catch (const EMemTableError&) {
    throw;
  } catch (const classlib::EDatabaseError& e) {
    // A file's definitions that do not fit together are a fault of the file.
    throw EMemTableError(e.message());
  }
  if (def.type == TFieldType::ftAutoInc) autoIncFromFile_ = true;
}

// Opens the table with the fields added since BeginFieldDefinitions. Database errors are turned
// into EMemTableError, so a caller meets the same error type as for a bad line.
void TjexCustomMemTable::EndFieldDefinitions() {
  try {
    Open();
  } catch (const EMemTableError&) {
    throw;
  } catch (const classlib::EDatabaseError& e) {
    throw EMemTableError(e.message());
  }
}

void TjexCustomMemTable::BeginIndexDefinitions() {
  // The built indexes go together with their definitions: those that follow replace the old ones
  // instead of joining them.
  DropIndexes();
  indexDefs_.Clear();
}

void TjexCustomMemTable::AddIndexDefinition(const IndexDefinition& def) {
  indexDefs_.Add(def.name, def.fields, def.options);
}

void TjexCustomMemTable::EndIndexDefinitions() {
  // Inside a CSV block the table is still closed here, so the definitions just wait in indexDefs_.
  // A table that is already open builds its indexes at once.
  if (!Active()) return;
  try {
    MakeIndexes();
  } catch (const EMemTableError&) {
    throw;
  } catch (const classlib::EDatabaseError& e) {
    throw EMemTableError(e.message());
  }
}

void TjexCustomMemTable::WriteCsvDefinitionBlock(classlib::TStream& out, const std::vector<char>& saved,
                                                 TjexMemTableSaveFlags flags) {
  auto has = [flags](TjexMemTableSaveFlag f) { return (flags & SaveFlag(f)) != 0; };
  std::string block;
  // Quotes the whole definition line once more, so the quotes inside it are doubled: ByS="S","ByS"
  // is written as "ByS=""S"",""ByS""" when CSVQuote is the double quote.
  auto line = [&](std::string_view value) {
    AppendQuoted(block, value, CSVQuote);
    if (CSVRecordDelimiter) block += CSVRecordDelimiter;
    block += "\r\n";
  };
  AppendQuoted(block, kFileVersion, CSVQuote);
  block += CSVFieldDelimiter;
  AppendQuoted(block, std::to_string(kTableFileVersion), CSVQuote);
  block += "\r\n";
  line(kTableDefStart);
  for (int i = 0; i < FieldCount(); ++i) {
    // A field whose values are not saved is still defined, unless mtfSkipRest is set. The vector
    // is indexed by field position and needs an entry for every field.
    if (!saved[i] && has(mtfSkipRest)) continue;
    line(FieldDefinitionLine(FieldDefinition::Of(*Fields(i), has(mtfSaveFieldKind))));
  }
  if (has(mtfSaveIndexDef)) {
    // The index block must stand before the end marker of the table block, because the reader
    // ignores index markers outside it.
    line(kIndexDefStart);
    for (int i = 0; i < indexDefs_.Count(); ++i) line(IndexDefinitionLine(indexDefs_.Items(i)));
    line(kIndexDefEnd);
  }
  line(kTableDefEnd);
  out.WriteBuffer(block);
}

TjexCustomMemTable::SaveSuspension TjexCustomMemTable::SuspendForSave(TjexMemTableSaveFlags flags) {
  // Each member records what was really switched off here, so ResumeAfterSave does not turn on a
  // filter or range that was off before the save.
  SaveSuspension suspended;
  // The base setter switches the filter without moving the cursor.
  suspended.filter = (flags & SaveFlag(mtfSaveFiltered)) && Filtered();
  if (suspended.filter) TDataSet::SetFiltered(false);
  suspended.range = (flags & SaveFlag(mtfSaveIgnoreRange)) && rangeOn_;
  if (suspended.range) rangeOn_ = false;
  suspended.master = (flags & SaveFlag(mtfSaveIgnoreMasterDetail)) && !masterDetailSuspended_;
  if (suspended.master) masterDetailSuspended_ = true;
  return suspended;
}

void TjexCustomMemTable::ResumeAfterSave(const SaveSuspension& suspended) {
  if (suspended.filter) TDataSet::SetFiltered(true);
  if (suspended.range) rangeOn_ = true;
  if (suspended.master) masterDetailSuspended_ = false;
}

// The result may refer to the buffer, so the caller must keep both streams alive while reading.
// The handler's output is read from position 0, not from where its writing stopped.
classlib::TStream& TjexCustomMemTable::LoadSource(classlib::TStream& source, classlib::TMemoryStream& buffer) {
  if (!OnDecompressLoad) return source;
  OnDecompressLoad(source, buffer);
  buffer.SetPosition(0);
  return buffer;
}

classlib::TStream& TjexCustomMemTable::SaveTarget(classlib::TStream& target, classlib::TMemoryStream& buffer) {
  return OnCompressSave ? buffer : target;
}

// Counterpart of SaveTarget: with a compression handler the save has gone to the buffer, and
// nothing reaches the target until this call.
void TjexCustomMemTable::FinishSave(classlib::TMemoryStream& buffer, classlib::TStream& target) {
  if (!OnCompressSave) return;
  buffer.SetPosition(0);
  OnCompressSave(buffer, target);
}

// Marks every index as out of date before refreshing. A library error on the way is swallowed, so
// it cannot take the place of the error that ended the load.
void TjexCustomMemTable::RebuildIndexesAfterFailedLoad() {
  try {
    indexes_->DirtyAllIndexes();
    RefreshIndexes();
  } catch (const classlib::Exception&) {
  }
}

// ---------------------------------------------------------------- reading a CSV block

bool CsvDefinitionReader::Handle(std::string_view line) {
  CsvTokenizer tokens(line, table_.CSVQuote, table_.CSVFieldDelimiter, table_.CSVRecordDelimiter);
  const std::optional<std::string> first = tokens.Next();
  // The version line is taken as handled without looking at the number behind the marker.
  if (first == kFileVersion) return true;
  if (first == kTableDefStart) {
    table_.BeginFieldDefinitions();
    inFields_ = true;
    inIndexes_ = false;
    return true;
  }
  // The writer puts index definitions inside the table definitions only:
  // index markers elsewhere are skipped and change nothing.
  if (first == kTableDefEnd) {
    // An index block left open is closed first, so its definitions are complete before the table
    // opens.
    if (inIndexes_) EndIndexesOfBlock();
    if (inFields_) {
      // Cleared before the call, which can raise: a later Finish then does not try to open the
      // table a second time.
      inFields_ = false;
      table_.EndFieldDefinitions();
    }
    return true;
  }
  if (first == kIndexDefStart) {
    if (inFields_ && !inIndexes_) {
      table_.BeginIndexDefinitions();
      inIndexes_ = true;
    }
    return true;
  }
  if (first == kIndexDefEnd) {
    if (inIndexes_) EndIndexesOfBlock();
    return true;
  }
  // Outside a block, a line that is no marker is left to the caller as header or row.
  if (!inFields_) return false;
  // The line is unquoted as the writer quoted it, byte by byte: a CP932 lead
  // byte in front of a quote must not hide that quote.
  const std::string text = table_.CSVQuote ? first.value_or(std::string()) : std::string(line);
  if (inIndexes_) {
    table_.AddIndexDefinition(ParseIndexDefinitionLine(text));
  } else {
    table_.AddFieldDefinition(ParseFieldDefinitionLine(text));
  }
  return true;
}

void CsvDefinitionReader::EndIndexesOfBlock() {
  inIndexes_ = false;
  table_.EndIndexDefinitions();
}

void CsvDefinitionReader::Finish() {
  // Same order as at the end marker: indexes first, then the fields and the opening of the table.
  if (inIndexes_) EndIndexesOfBlock();
  if (!inFields_) return;
  inFields_ = false;
  table_.EndFieldDefinitions();
}

}  // namespace parvane::memtable

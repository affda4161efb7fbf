// The table's CSV files: saving, loading, and the file-level operations.
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "memtable/csvtext.h"
#include "memtable/filesave.h"
#include "memtable/finally.h"
#include "memtable/memerror.h"
#include "memtable/memtable.h"

namespace parvane::memtable {

using classlib::TField;
using classlib::TFieldKind;
using classlib::TFieldType;

namespace {

inline constexpr const char* kSavingDeltas = "Saving deltas is supported only in binary format.";

// The formats every CSV file is written (unless asked otherwise) and read with.
classlib::TFormatSettings FixedFormats() {
  // Works on a copy of the current settings, so members not set below keep their present values.
  // With these formats 5 March 2024 is written as 05/03/2024.
  classlib::TFormatSettings f = classlib::FormatSettings();
  f.DateSeparator = '/';
  f.TimeSeparator = ':';
  f.ThousandSeparator = ',';
  f.DecimalSeparator = '.';
  f.ShortDateFormat = "dd/mm/yyyy";
  return f;
}

// Saving and loading both pick the encoding from this list and the next: text is escaped, binary
// data is six-bit encoded, booleans use the two configured strings, and the rest goes through
// AsString. A type moved between the lists makes existing files read back differently.
bool IsTextType(TFieldType t) {
  return t == TFieldType::ftString || t == TFieldType::ftFixedChar || t == TFieldType::ftMemo ||
         t == TFieldType::ftFmtMemo;
}

bool IsBinaryType(TFieldType t) {
  return t == TFieldType::ftBytes || t == TFieldType::ftVarBytes || t == TFieldType::ftBlob ||
         t == TFieldType::ftGraphic || t == TFieldType::ftParadoxOle || t == TFieldType::ftDBaseOle ||
         t == TFieldType::ftTypedBinary;
}

// Changes a to z only, so bytes of non-ASCII characters are compared as they stand, whatever the
// locale.
std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

// Looks in four passes: unused fields by label, unused fields by name, then the same two over all
// fields. With two fields labelled Total, a first Total column gets the first, a second column
// gets the other, and a third falls back to the first. Null means that the load skips the column.
TField* TjexCustomMemTable::HeaderField(std::string_view name, const std::vector<TField*>& taken) const {
  const std::string wanted = UpperAscii(name);
  auto first = [&](auto&& matches, bool free) -> TField* {
    for (int i = 0; i < FieldCount(); ++i) {
      TField* field = Fields(i);
      if (matches(*field) && (!free || std::find(taken.begin(), taken.end(), field) == taken.end())) return field;
    }
    return nullptr;
  };
  const auto byLabel = [&](const TField& field) { return UpperAscii(field.DisplayName()) == wanted; };
  // A header written by a table whose fields carried display labels still
  // finds the fields of a table that has none (or other ones).
  const auto byName = [&](const TField& field) { return UpperAscii(field.FieldName()) == wanted; };
  for (const bool free : {true, false}) {
    if (TField* field = first(byLabel, free)) return field;
    if (TField* field = first(byName, free)) return field;
  }
  return nullptr;
}

void TjexCustomMemTable::SaveCsvStream(classlib::TStream& target, TjexMemTableSaveFlags flags) {
  flags = WithFileDefinitions(flags);
  auto has = [flags](TjexMemTableSaveFlag f) { return (flags & SaveFlag(f)) != 0; };
  if (has(mtfSaveDeltas)) throw EMemTableError(kSavingDeltas);
  CheckBrowseMode();
  const classlib::TFormatSettings savedFormats = TextFormat();
  if (!has(mtfSaveInLocalFormat)) SetTextFormat(FixedFormats());
  // The base setter switches the filter without moving the cursor.
  const SaveSuspension suspended = SuspendForSave(flags);
  Progress(mtpcSave, 0);
  TjexCommon::Guard guard(*store_);
  DisableControls();
  // Runs on every exit from here on, so a handler that throws still leaves the filter, the formats
  // and the controls as they were.
  Finally restore([&] {
    ResumeAfterSave(suspended);
    SetTextFormat(savedFormats);
    EnableControls();
    Progress(mtpcSave, 100);
  });

  classlib::TMemoryStream compressed;
  classlib::TStream& out = SaveTarget(target, compressed);
  const bool skipRest = has(mtfSkipRest);
  std::vector<char> saved(FieldCount());
  for (int i = 0; i < FieldCount(); ++i) saved[i] = FieldIsSaved(*Fields(i), flags);

  if (has(mtfSaveDef)) WriteCsvDefinitionBlock(out, saved, flags);
  std::string line;
  if (!has(mtfSaveNoHeader)) {
    for (int i = 0; i < FieldCount(); ++i) {
      // A field that is not saved vanishes with mtfSkipRest, otherwise it keeps its column with no
      // value. For fields A, B and C with B not saved, a row has two columns in the first case and
      // three, the middle one empty, in the second. The header and the rows must use the same
      // test, or the columns would shift.
      if (!saved[i] && skipRest) continue;
      AppendQuoted(line, Fields(i)->DisplayName(), CSVQuote);
      if (i + 1 < FieldCount()) line += CSVFieldDelimiter;
    }
    if (CSVRecordDelimiter) line += CSVRecordDelimiter;
    line += "\r\n";
    out.WriteBuffer(line);
  }

  const int count = current_ ? current_->Count() : 0;
  RecordImage savedUnderTest = recordUnderTest_;
  // Destroyed before the restore object above, so the record under test is back in place by the
  // time the filter is resumed.
  Finally restoreRecord([&] { recordUnderTest_ = savedUnderTest; });
  std::string buffer;
  for (int n = 0; n < count; ++n) {
    if (n % 100 == 0 && count > 0) Progress(mtpcSave, n * 100 / count);
    RecordImage record = current_->At(n);
    recordUnderTest_ = record;
    // Recalculated before the acceptance test and before any field is read, so both work on the
    // row's current values.
    RecalcRecord(record);
    if (!RecordAccepted(record, false)) continue;
    bool accept = true;
    if (OnSaveRecord) OnSaveRecord(this, accept);
    if (!accept) continue;
    line.clear();
    bool first = true;
    for (int i = 0; i < FieldCount(); ++i) {
      if (!saved[i] && skipRest) continue;
      if (!first) line += CSVFieldDelimiter;
      first = false;
      if (!saved[i]) continue;
      TField* field = Fields(i);
      if (OnSaveField) OnSaveField(this, i, field);
      // Null leaves nothing between the delimiters, while an empty string gives a pair of quotes.
      // That is how the load tells them apart; with no quote character set, both come back as
      // null.
      if (field->IsNull()) continue;
      const TFieldType type = field->DataType();
      if (IsTextType(type)) {
        // Escaping is needed even inside quotes, because the line reader ends a record at any line
        // break.
        AppendQuoted(line, CsvEscape(field->AsString()), CSVQuote);
      } else if (IsBinaryType(type)) {
        std::string bytes;
        if (field->IsBlob()) {
          GetBlobData(field, bytes);
        } else {
          bytes = field->AsString();
        }
        AppendQuoted(line, SixBitEncode(bytes), CSVQuote);
      } else if (type == TFieldType::ftBoolean) {
        AppendQuoted(line, field->AsBoolean() ? CSVTrueString : CSVFalseString, CSVQuote);
      } else {
        AppendQuoted(line, field->AsString(), CSVQuote);
      }
    }
    if (CSVRecordDelimiter) line += CSVRecordDelimiter;
    line += "\r\n";
    buffer += line;
    // Rows are collected and written in blocks of at least 64 KB; the write after the loop sends
    // the remainder.
    if (buffer.size() >= 65536) {
      out.WriteBuffer(buffer);
      buffer.clear();
    }
  }
  out.WriteBuffer(buffer);
  FinishSave(compressed, target);
}

// Everything is built in memory, and the file is replaced only after the save has succeeded, so an
// exception in SaveCsvStream leaves the old file as it was. Appending copies the existing bytes in
// first; if there is no such file, the save starts empty. Whatever OnSave writes comes ahead of
// the table's own text.
void TjexCustomMemTable::SaveCsvFile(const std::string& fileName, TjexMemTableSaveFlags flags) {
  classlib::TMemoryStream bytes;
  if (flags & SaveFlag(mtfSaveAppend)) {
    struct stat st;
    if (::stat(fileName.c_str(), &st) == 0) {
      classlib::TFileStream existing(fileName, classlib::fmOpenRead | classlib::fmShareDenyWrite);
      bytes.LoadFromStream(existing);
      bytes.Seek(0, classlib::soEnd);
    }
  }
  if (OnSave) OnSave(this, kCsvStorageKind, bytes);
  SaveCsvStream(bytes, flags);
  SaveFileReplacing(fileName, bytes.View());
}

void TjexCustomMemTable::LoadCsvFile(const std::string& fileName) {
  classlib::TFileStream stream(fileName, classlib::fmOpenRead | classlib::fmShareDenyWrite);
  if (OnLoad) OnLoad(this, kCsvStorageKind, stream);
  LoadCsvStream(stream);
}

void TjexCustomMemTable::LoadCsvStream(classlib::TStream& source) {
  // A load that redefines the table closes it: that must not save the persistent file.
  const bool savedPersistent = persistent_;
  persistent_ = false;
  const bool savedEnableIndexes = enableIndexes_;
  enableIndexes_ = false;
  const classlib::TFormatSettings savedFormats = TextFormat();
  SetTextFormat(FixedFormats());
  std::optional<TBookmark> bookmark;
  if (Active() && !IsEmpty()) bookmark = GetBookmark();
  Progress(mtpcLoad, 0);
  // Lets the load fill fields that are read only for users.
  ignoreReadOnly_ = true;
  DisableControls();
  // Stays true until the last line has been handled, so an exception anywhere in between takes the
  // recovery path below.
  bool failed = true;
  Finally restore([&] {
    ignoreReadOnly_ = false;
    autoIncFromFile_ = false;
    persistent_ = savedPersistent;
    SetTextFormat(savedFormats);
    enableIndexes_ = savedEnableIndexes;
    if (failed) {
      // The half-read row goes before the indexes are made whole again.
      try {
        // Errors from Cancel are swallowed because this may run while another exception is already
        // on its way out.
        if (State() == TDataSetState::dsInsert) Cancel();
      } catch (const classlib::Exception&) {
      }
      RebuildIndexesAfterFailedLoad();
    }
    EnableControls();
  });

  classlib::TMemoryStream decompressed;
  classlib::TStream& in = LoadSource(source, decompressed);
  CsvLineReader reader(in);
  const std::int64_t total = in.Size();
  std::vector<TField*> columns;
  bool haveHeader = false;
  FindAutoIncField();
  int loaded = 0;
  loadedCompletely_ = true;
  // A definition block stands before the header; data lines are never read as markers.
  CsvDefinitionReader definitions(*this);
  while (auto line = reader.Next()) {
    if (reader.LinesRead() % 100 == 0 && total > 0) Progress(mtpcLoad, static_cast<int>(in.Position() * 100 / total));
    if (!haveHeader && definitions.Handle(*line)) continue;
    CsvTokenizer tokens(*line, CSVQuote, CSVFieldDelimiter, CSVRecordDelimiter);
    if (!haveHeader) {
      // The definitions are completed before the names are matched, so that the header is looked
      // up among the final fields.
      definitions.Finish();
      haveHeader = true;
      for (int column = 0; !tokens.AtEnd(); ++column) {
        const std::optional<std::string> name = tokens.Next();
        TField* field = nullptr;
        if (!name) {
          // A column without a name is taken by position. A null is still pushed for a column with
          // no field, so that later columns stay in step with their values.
          if (column < FieldCount()) field = Fields(column);
        } else {
          field = HeaderField(*name, columns);
        }
        columns.push_back(field);
      }
      continue;
    }
    // Checked before the row is added: with a limit of 10, a file of 10 accepted rows counts as
    // complete, and only an eleventh data line clears the flag. Rows refused by OnLoadRecord do
    // not count, and a limit of 0 means none.
    if (loadLimit_ > 0 && loaded >= loadLimit_) {
      loadedCompletely_ = false;
      break;
    }
    Append();
    // On a short line the remaining fields keep what Append gave them; surplus values are ignored.
    for (std::size_t column = 0; column < columns.size() && !tokens.AtEnd(); ++column) {
      const std::optional<std::string> token = tokens.Next();
      TField* field = columns[column];
      if (!field) continue;
      const TFieldType type = field->DataType();
      if (!token) {
        field->Clear();
      } else if (IsTextType(type)) {
        field->SetAsString(CsvUnescape(*token));
      } else if (IsBinaryType(type)) {
        const std::string bytes = SixBitDecode(*token);
        if (field->IsBlob()) {
          SetBlobData(field, &bytes);
        } else {
          field->SetAsString(bytes);
        }
      } else if (type == TFieldType::ftBoolean) {
        // Only an exact match with CSVTrueString is true; any other text gives false.
        field->SetAsBoolean(*token == CSVTrueString);
      } else {
        field->SetAsString(*token);
      }
      if (OnLoadField) OnLoadField(this, static_cast<int>(column), field);
    }
    bool accept = true;
    if (OnLoadRecord) OnLoadRecord(this, accept);
    if (accept) {
      try {
        Post();
      } catch (const classlib::EDatabaseError&) {
        // The class library's refusal would not say where in the file the
        // value is missing.
        const TField* missing = MissingRequiredField();
        // With no required field empty, the refusal had another cause and is passed on unchanged.
        if (!missing) throw;
        throw EMemTableError("Field '" + missing->DisplayName() + "' must have a value (line " +
                             std::to_string(reader.LineNumber()) + ")");
      }
      ++loaded;
    } else {
      Cancel();
    }
  }
  // Covers a source that ended before any header line, where the call in the loop was not reached.
  definitions.Finish();
  // Cleared before the indexes are rebuilt, so an error raised there, such as a duplicate key,
  // reaches the caller without the recovery path being run.
  failed = false;
  // Indexes were not kept during the load: rebuild them once (this finds duplicates).
  enableIndexes_ = savedEnableIndexes;
  indexes_->DirtyAllIndexes();
  RefreshIndexes();
  // The load may have changed the table so that the old position no longer exists.
  if (bookmark && BookmarkValid(*bookmark)) GotoBookmark(*bookmark);
  Progress(mtpcLoad, 100);
  Refresh();
}

}  // namespace parvane::memtable

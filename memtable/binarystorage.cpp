// The table's binary files. Layout, as tagged values (platform/classlib/tagstream.h):
//   signature, integer format version (files of version 100 have none: a
//   list start stands there);
//   list of field definitions, each a list: name, type name, size, display
//   name, edit mask, display width, required, read-only, kind name (from
//   version 250), default expression (from 251), visible (optional);
//   list of index definitions (from version 200), each a list: name, field
//   names, display name, descending, case-insensitive, non-maintained, unique;
//   list of records, each a list of its versions, newest first (from version
//   230; before, the record's list holds the values alone), each version a
//   list: change kind, then per field a NULL boolean (from version 249) and,
//   when not NULL, the value.
// A file without field definitions is read against the table's data fields in order.
#include <cmath>
#include <cstring>
#include <optional>

#include "memtable/filesave.h"
#include "memtable/finally.h"
#include "memtable/memerror.h"
#include "memtable/memtable.h"

namespace parvane::memtable {

using classlib::TField;
using classlib::TFieldKind;
using classlib::TFieldType;
using classlib::TTagReader;
using classlib::TTagWriter;
using classlib::TValueTag;
using classlib::Variant;

namespace {

// Assumed for a file that starts with a list where the version number would be; also the lowest
// number accepted.
constexpr int kOldestVersion = 100;
constexpr int kVersionWithIndexes = 200;
constexpr int kVersionWithVersions = 230;
constexpr int kVersionWithNullFlags = 249;
constexpr int kVersionWithKinds = 250;
constexpr int kVersionWithDefaults = 251;
// Names, labels, masks and type names of a definition are short texts.
constexpr std::size_t kMaxDefinitionText = 4096;

bool IsIntegerType(TFieldType t) {
  return t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftWord ||
         t == TFieldType::ftAutoInc || t == TFieldType::ftLargeint;
}

bool IsDateType(TFieldType t) {
  return t == TFieldType::ftDate || t == TFieldType::ftTime || t == TFieldType::ftDateTime;
}

[[noreturn]] void Invalid(const std::string& what) { throw EMemTableError("Invalid binary table file: " + what); }

// Checks the value at its full 64 bits before narrowing, so a number too big for an int is
// reported instead of wrapping round into the allowed range.
int ReadBoundedInt(TTagReader& reader, int low, int high, const char* what) {
  const std::int64_t value = reader.ReadInteger();
  if (value < low || value > high) Invalid(std::string(what) + " out of range");
  return static_cast<int>(value);
}

// Lets the caller take a number in whichever numeric form the file holds. A currency value is a
// scaled integer, hence the division; a tag that is none of these goes to ReadFloat.
double ReadNumber(TTagReader& reader) {
  switch (reader.NextTag()) {
    case TValueTag::Integer: return static_cast<double>(reader.ReadInteger());
    case TValueTag::Currency: return static_cast<double>(reader.ReadCurrency()) / classlib::Currency::kScale;
    default: return reader.ReadFloat();
  }
}

// Follows the chain to its last image. The record must not be null.
RecordImage Oldest(RecordImage record) {
  while (record->OlderVersion) record = record->OlderVersion;
  return record;
}

}  // namespace

// ---------------------------------------------------------------- saving

void TjexCustomMemTable::WriteBinaryVersion(TTagWriter& writer, RecordImage version,
                                            const std::vector<TField*>& saved, bool newest) {
  // The field accessors below take no record, so the version to read is handed to them through
  // this member. The caller must put the old value back; SaveBinaryStream does so in its Finally.
  recordUnderTest_ = version;
  writer.WriteListBegin();
  writer.WriteInteger(static_cast<int>(version->Change));
  for (std::size_t i = 0; i < saved.size(); ++i) {
    TField* field = saved[i];
    // Raised for the newest version alone; older versions of a delta save are written without it.
    // The NULL state is asked for afterwards, so it is the state the handler leaves.
    if (OnSaveField && newest) OnSaveField(this, field->Index(), field);
    const bool null = field->IsNull();
    writer.WriteBoolean(null);
    // A NULL field is just its flag. ReadBinaryVersion relies on this and reads no value after a
    // true flag.
    if (null) continue;
    const TFieldType type = field->DataType();
    if (IsIntegerType(type)) {
      // Large integers stay integers: a float would lose their low digits.
      writer.WriteInteger(field->AsLargeInt());
    } else if (type == TFieldType::ftBoolean) {
      writer.WriteBoolean(field->AsBoolean());
    } else if (type == TFieldType::ftFloat || IsDateType(type)) {
      writer.WriteFloat(field->AsFloat());
    } else if (type == TFieldType::ftBCD) {
      writer.WriteCurrency(static_cast<classlib::TBCDField*>(field)->AsCurrency().raw());
    } else if (type == TFieldType::ftCurrency) {
      const double value = field->AsFloat();
      // Beyond the currency range the value keeps its float form.
      if (std::isfinite(value) && std::fabs(value) < 9.2e14) {
        writer.WriteCurrency(classlib::Currency::fromDouble(value).raw());
      } else {
        writer.WriteFloat(value);
      }
    } else if (field->IsBlob()) {
      std::string bytes;
      GetBlobData(field, bytes);
      writer.WriteText(bytes);
    } else if (type == TFieldType::ftADT || type == TFieldType::ftArray) {
      // These types have no value of their own here, but an empty text keeps the place: values are
      // matched to fields by position alone.
      writer.WriteText({});
    } else {
      writer.WriteText(field->AsString());
    }
  }
  writer.WriteListEnd();
}

// Writes the whole table in the order the loader reads it: signature, version, field list, index
// list, records. Lists that the flags leave out are still written, but empty, since the loader
// expects them at their place.
void TjexCustomMemTable::SaveBinaryStream(classlib::TStream& target, TjexMemTableSaveFlags flags) {
  auto has = [flags](TjexMemTableSaveFlag f) { return (flags & SaveFlag(f)) != 0; };
  CheckBrowseMode();
  const SaveSuspension suspended = SuspendForSave(flags);
  Progress(mtpcSave, 0);
  TjexCommon::Guard guard(*store_);
  DisableControls();
  RecordImage savedUnderTest = recordUnderTest_;
  // Runs on an exception too, so a failing event handler or stream does not leave controls
  // disabled or recordUnderTest_ on a record of the save.
  Finally restore([&] {
    recordUnderTest_ = savedUnderTest;
    ResumeAfterSave(suspended);
    EnableControls();
    Progress(mtpcSave, 100);
  });

  classlib::TMemoryStream compressed;
  classlib::TStream& out = SaveTarget(target, compressed);
  // Chosen once and used for both definitions and values. The two must agree in number and order,
  // as a value carries no field name.
  std::vector<TField*> saved;
  for (int i = 0; i < FieldCount(); ++i) {
    if (FieldIsSaved(*Fields(i), flags)) saved.push_back(Fields(i));
  }
  TTagWriter writer(out);
  writer.WriteSignature();
  writer.WriteInteger(kTableFileVersion);

  writer.WriteListBegin();
  // Without definitions the loader matches the values to the data fields of the table it loads
  // into, in their order.
  if (has(mtfSaveDef)) {
    for (TField* field : saved) {
      const FieldDefinition def = FieldDefinition::Of(*field, has(mtfSaveFieldKind));
      writer.WriteListBegin();
      writer.WriteText(def.name);
      writer.WriteText(FieldTypeName(def.type));
      writer.WriteInteger(def.size);
      writer.WriteText(def.displayLabel);
      writer.WriteText(def.editMask);
      writer.WriteInteger(def.displayWidth);
      writer.WriteBoolean(def.required);
      writer.WriteBoolean(def.readOnly);
      writer.WriteText(FieldKindName(def.kind));
      writer.WriteText(def.defaultExpression);
      writer.WriteBoolean(def.visible);
      writer.WriteListEnd();
    }
  }
  writer.WriteListEnd();

  writer.WriteListBegin();
  if (has(mtfSaveIndexDef)) {
    for (int i = 0; i < indexDefs_.Count(); ++i) {
      const classlib::TIndexDef& def = indexDefs_.Items(i);
      writer.WriteListBegin();
      writer.WriteText(def.Name());
      writer.WriteText(def.Fields());
      // The display name's slot gets the name again. The loader lets a non-empty display name
      // replace the name, so both must be equal for the index to keep its name.
      writer.WriteText(def.Name());
      writer.WriteBoolean(def.Options() & classlib::ixDescending);
      writer.WriteBoolean(def.Options() & classlib::ixCaseInsensitive);
      writer.WriteBoolean(def.Options() & classlib::ixNonMaintained);
      writer.WriteBoolean(def.Options() & classlib::ixUnique);
      writer.WriteListEnd();
    }
  }
  writer.WriteListEnd();

  // With none of these three flags, records without changes are left out: a save with
  // mtfSaveDeltas alone holds just the inserted, modified and deleted ones.
  const bool onlyChanged = !has(mtfSaveData) && !has(mtfSaveCalculated) && !has(mtfSaveLookup);
  const bool deltas = has(mtfSaveDeltas);
  // Decides about one record and writes it with its versions. Every refusal comes before
  // WriteListBegin, so a skipped record leaves no empty list behind, which the loader would
  // reject.
  auto saveRecord = [&](RecordImage record, bool filtered) {
    recordUnderTest_ = record;
    RecalcRecord(record);
    if (filtered && !RecordAccepted(record, false)) return;
    if (onlyChanged && record->Change == ChangeKind::Unmodified) return;
    // A record inserted and deleted again is no change at all.
    if (record->Change == ChangeKind::Deleted && !has(mtfSaveDontFilterDeltas) &&
        Oldest(record)->Change == ChangeKind::Inserted) {
      return;
    }
    bool accept = true;
    // Asked after the built-in tests, so the handler sees just the records that passed them, and
    // can still refuse one.
    if (OnSaveRecord) OnSaveRecord(this, accept);
    if (!accept) return;
    writer.WriteListBegin();
    // Without deltas the loop ends after the newest version. With them it follows OlderVersion,
    // which gives the newest-first order the loader builds its chain from.
    for (RecordImage version = record; version; version = deltas ? version->OlderVersion : nullptr) {
      WriteBinaryVersion(writer, version, saved, version == record);
    }
    writer.WriteListEnd();
  };
  writer.WriteListBegin();
  // With no current index the count is 0 and the loop does not run, so the division by count in
  // the progress line is not reached.
  const int count = current_ ? current_->Count() : 0;
  for (int n = 0; n < count; ++n) {
    if (n % 100 == 0) Progress(mtpcSave, n * 100 / count);
    saveRecord(current_->At(n), true);
  }
  // Deleted records are in no index; a delta save must still carry them.
  if (deltas) {
    for (int slot = 0; slot < store_->RecordCount(); ++slot) {
      RecordImage record = store_->RecordAt(slot);
      // A slot can be empty, hence the null test. The filter is switched off for deleted records,
      // so a delta save carries them whatever the filter says.
      if (record && record->Change == ChangeKind::Deleted) saveRecord(record, false);
    }
  }
  writer.WriteListEnd();
  // Must precede FinishSave, which takes over the bytes collected in `compressed`; anything still
  // held by the writer would be missing there.
  writer.Flush();
  FinishSave(compressed, target);
}

// Builds everything in memory before the file is touched, so an exception during the save leaves
// the existing file as it was. Whatever an OnSave handler writes to the stream comes before the
// table's data.
void TjexCustomMemTable::SaveBinaryFile(const std::string& fileName, TjexMemTableSaveFlags flags) {
  classlib::TMemoryStream bytes;
  if (OnSave) OnSave(this, kBinaryStorageKind, bytes);
  SaveBinaryStream(bytes, flags);
  SaveFileReplacing(fileName, bytes.View());
}

// ---------------------------------------------------------------- loading

void TjexCustomMemTable::LoadBinaryFile(const std::string& fileName) {
  classlib::TFileStream stream(fileName, classlib::fmOpenRead | classlib::fmShareDenyWrite);
  // Called before the table is read, mirroring OnSave: the handler must consume exactly what its
  // counterpart wrote, because the loader goes on from the stream's current position.
  if (OnLoad) OnLoad(this, kBinaryStorageKind, stream);
  LoadBinaryStream(stream);
}

// Fills `fields` so that entry i is the field of the i-th value in every record. With definitions
// in the file the table's fields are replaced; with an empty list they stay, and the table must
// already be active.
void TjexCustomMemTable::LoadBinaryDefinitions(TTagReader& reader, int version, std::vector<TField*>& fields) {
  reader.ReadListBegin();
  if (!reader.EndOfList()) {
    BeginFieldDefinitions();
    while (!reader.EndOfList()) {
      FieldDefinition def;
      reader.ReadListBegin();
      def.name = reader.ReadText(kMaxDefinitionText);
      const std::string typeName = reader.ReadText(kMaxDefinitionText);
      const std::optional<TFieldType> type = DefinableFieldType(typeName);
      if (!type) throw EMemTableError("Unknown field type (" + typeName + ")");
      def.type = *type;
      def.size = ReadBoundedInt(reader, INT32_MIN, INT32_MAX, "field size");
      def.displayLabel = reader.ReadText(kMaxDefinitionText);
      def.editMask = reader.ReadText(kMaxDefinitionText);
      def.displayWidth = ReadBoundedInt(reader, INT32_MIN, INT32_MAX, "display width");
      def.required = reader.ReadBoolean();
      def.readOnly = reader.ReadBoolean();
      // Read only when the file's version has it. Asking an older file for it would take the next
      // value in the list, or its end, for the kind.
      if (version >= kVersionWithKinds) def.kind = FieldKindFromName(reader.ReadText(kMaxDefinitionText));
      if (version >= kVersionWithDefaults) def.defaultExpression = reader.ReadText(kMaxDefinitionText);
      // Optional at the end of the list: when absent, the default of FieldDefinition stays.
      // Further values are skipped below, so a longer definition can still be read.
      if (!reader.EndOfList()) def.visible = reader.ReadBoolean();
      while (!reader.EndOfList()) reader.SkipValue();
      reader.ReadListEnd();
      AddFieldDefinition(def);
      // Added even if null: ReadBinaryVersion skips the values at such a place, while leaving the
      // entry out would shift all later values by one field.
      fields.push_back(FindField(def.name));
    }
    EndFieldDefinitions();
  }
  reader.ReadListEnd();
  if (!fields.empty()) return;
  CheckActive();
  for (int i = 0; i < FieldCount(); ++i) {
    // Calculated and lookup fields are passed over and take no place in the list.
    if (Fields(i)->FieldKind() == TFieldKind::fkData) fields.push_back(Fields(i));
  }
}

// Converts by the type of the table's field, not by the tag in the file, so a table whose
// definition differs somewhat from the file can still load it. Each branch must consume exactly
// one value, or the next field would read the wrong one.
void TjexCustomMemTable::StoreLoadedValue(RecordImage image, TField* field, TTagReader& reader, int version) {
  const TFieldType type = field->DataType();
  const std::string& name = field->FieldName();
  if (IsIntegerType(type)) {
    std::int64_t value;
    if (reader.NextTag() == TValueTag::Integer) {
      value = reader.ReadInteger();
    } else {
      const double number = std::round(ReadNumber(reader));
      // Written as a negated comparison so that NaN is refused too. The bound lies below 2^63,
      // about 9.223e18, which keeps the cast below defined.
      if (!(std::fabs(number) < 9.2e18)) Invalid("value out of range for field " + name);
      value = static_cast<std::int64_t>(number);
    }
    // The 32-bit range applies to ftInteger and ftAutoInc; the others replace it. A stored 70000
    // loads into an ftInteger field but is refused for ftWord, whose top is 65535.
    std::int64_t low = INT32_MIN, high = INT32_MAX;
    if (type == TFieldType::ftSmallint) low = INT16_MIN, high = INT16_MAX;
    if (type == TFieldType::ftWord) low = 0, high = UINT16_MAX;
    if (type == TFieldType::ftLargeint) low = INT64_MIN, high = INT64_MAX;
    if (value < low || value > high) Invalid("value out of range for field " + name);
    WriteFieldValue(image, field, Variant(static_cast<long long>(value)));
  } else if (type == TFieldType::ftBoolean) {
    // A number is taken as well, any value but 0 meaning true.
    const bool value = reader.NextTag() == TValueTag::Integer ? reader.ReadInteger() != 0 : reader.ReadBoolean();
    WriteFieldValue(image, field, Variant(value));
  } else if (type == TFieldType::ftFloat) {
    WriteFieldValue(image, field, Variant(ReadNumber(reader)));
  } else if (type == TFieldType::ftCurrency || type == TFieldType::ftBCD) {
    // Both money types pass through Currency, so a float in the file is cut to the same precision
    // for either. They part in the last step: ftBCD is given the Currency, ftCurrency a double.
    classlib::Currency value;
    if (reader.NextTag() == TValueTag::Currency) {
      value = classlib::Currency::fromRaw(reader.ReadCurrency());
    } else {
      // Money has four decimal places: a float is rounded to them.
      const double number = ReadNumber(reader);
      if (!(std::fabs(number) < 9.2e14)) Invalid("value out of range for field " + name);
      value = classlib::Currency::fromDouble(number);
    }
    WriteFieldValue(image, field, type == TFieldType::ftBCD ? Variant(value) : Variant(value.toDouble()));
  } else if (IsDateType(type)) {
    const double value = ReadNumber(reader);
    // Files without NULL flags wrote an empty date as 0.
    if (version < kVersionWithNullFlags && value == 0) return WriteFieldValue(image, field, Variant::Null());
    // The condition states what is allowed and is then negated, so NaN fails it as well. The upper
    // bound itself is excluded.
    if (!(value >= -classlib::kDateDelta && value < 2958466.0)) Invalid("date out of range for field " + name);
    WriteFieldValue(image, field, Variant(value));
  } else if (type == TFieldType::ftString || type == TFieldType::ftFixedChar) {
    WriteFieldValue(image, field, Variant(reader.ReadText()));
  } else if (type == TFieldType::ftBytes || type == TFieldType::ftVarBytes) {
    const std::string bytes = reader.ReadText();
    const auto size = static_cast<std::size_t>(field->Size());
    // Longer data is cut to the field's size and shorter data is padded with zeros: in an ftBytes
    // field of size 4, "abcdef" gives "abcd" and "ab" gives "ab" and two zero bytes.
    const std::size_t n = std::min(bytes.size(), size);
    std::string native(static_cast<std::size_t>(field->DataSize()), '\0');
    if (type == TFieldType::ftBytes) {
      std::memcpy(native.data(), bytes.data(), n);
    } else {
      // A variable-length field starts with a 16-bit length in the machine's byte order, and the
      // data follows at offset 2: "ab" is stored as 2, then the two bytes.
      const auto length = static_cast<std::uint16_t>(n);
      std::memcpy(native.data(), &length, 2);
      std::memcpy(native.data() + 2, bytes.data(), n);
    }
    StoreFieldBytes(image, field, native.data());
  } else if (field->IsBlob() && store_->IsVarLength(field)) {
    const std::string bytes = reader.ReadText();
    // The image's old buffer is released before its pointer is replaced, else it would be lost.
    VarLengthFree(store_->VarBuffer(image, field));
    store_->SetVarBuffer(image, field, VarLengthFromBytes(bytes.data(), bytes.size(), store_->Arena()));
    // Set by hand because this branch stores the buffer directly and goes through neither
    // WriteFieldValue nor StoreFieldBytes.
    store_->FieldDataPointer(image, field)[0] = std::byte{1};
  } else {
    // Reached by types without a stored form, such as ftADT and ftArray. The value is still
    // consumed to keep the reader in step.
    reader.SkipValue();
  }
}

// Reads the values up to the end of the version's list into a new image, which then belongs to the
// caller. The list's start, its end and the change kind are the caller's part. A list shorter than
// `fields` leaves the remaining fields as InitRecordImage set them.
RecordImage TjexCustomMemTable::ReadBinaryVersion(TTagReader& reader, int version,
                                                  const std::vector<TField*>& fields) {
  RecordImage image = store_->NewRecordImage();
  store_->InitRecordImage(image);
  image->StoredFlag = 1;
  try {
    for (std::size_t i = 0; !reader.EndOfList(); ++i) {
      // Values with no field to go to: more values than fields, a definition that gave no field,
      // or a calculated or lookup field. Flag and value are consumed all the same.
      if (i >= fields.size() || !fields[i] || fields[i]->FieldKind() != TFieldKind::fkData) {
        if (version >= kVersionWithNullFlags && reader.ReadBoolean()) continue;
        reader.SkipValue();
        continue;
      }
      if (version >= kVersionWithNullFlags && reader.ReadBoolean()) continue;  // NULL: the image is clear
      StoreLoadedValue(image, fields[i], reader, version);
    }
  } catch (...) {
    // The caller has not received the image yet, so nobody else could release it.
    store_->DisposeRecord(image, true, false);
    throw;
  }
  return image;
}

// Reads definitions, indexes and records, adding the records to the store one at a time. Index
// upkeep is off meanwhile and made up for in one pass at the end. A failure part way does not take
// back records already stored; it rebuilds the indexes over what is there and reports the error.
void TjexCustomMemTable::LoadBinaryStream(classlib::TStream& source) {
  // A load that redefines the table closes it: that must not save the persistent file.
  const bool savedPersistent = persistent_;
  persistent_ = false;
  const bool savedEnableIndexes = enableIndexes_;
  enableIndexes_ = false;
  std::optional<TBookmark> bookmark;
  if (Active() && !IsEmpty()) bookmark = GetBookmark();
  Progress(mtpcLoad, 0);
  ignoreReadOnly_ = true;
  DisableControls();
  RecordImage savedUnderTest = recordUnderTest_;
  // Stays true until the last record is in. The Finally below captures it by reference, so it sees
  // the value at exit, whether by return or by exception.
  bool failed = true;
  Finally restore([&] {
    recordUnderTest_ = savedUnderTest;
    ignoreReadOnly_ = false;
    enableIndexes_ = savedEnableIndexes;
    persistent_ = savedPersistent;
    store_->ResetModifiedFlags();
    if (failed && Active()) RebuildIndexesAfterFailedLoad();
    EnableControls();
  });

  classlib::TMemoryStream decompressed;
  classlib::TStream& in = LoadSource(source, decompressed);
  const std::int64_t total = in.Size();
  TTagReader reader(in);
  try {
    reader.ReadSignature();
    int version = kOldestVersion;
    // Version 100 files go straight from the signature to the field list, so a list start here
    // means there is no number to read.
    if (!reader.NextIsListStart()) {
      version = static_cast<int>(reader.ReadInteger());
      // A newer version is refused outright, since its values might not stand where this code
      // expects them.
      if (version < kOldestVersion || version > kTableFileVersion) {
        throw EMemTableError("Unsupported binary table file version (" + std::to_string(version) + ")");
      }
    }
    std::vector<TField*> fields;
    LoadBinaryDefinitions(reader, version, fields);
    if (version >= kVersionWithIndexes) {
      reader.ReadListBegin();
      // An empty list leaves the table's index definitions alone.
      if (!reader.EndOfList()) {
        BeginIndexDefinitions();
        while (!reader.EndOfList()) {
          IndexDefinition def;
          reader.ReadListBegin();
          def.name = reader.ReadText(kMaxDefinitionText);
          def.fields = reader.ReadText(kMaxDefinitionText);
          const std::string displayName = reader.ReadText(kMaxDefinitionText);
          if (!displayName.empty()) def.name = displayName;
          if (reader.ReadBoolean()) def.options |= classlib::ixDescending;
          if (reader.ReadBoolean()) def.options |= classlib::ixCaseInsensitive;
          if (reader.ReadBoolean()) def.options |= classlib::ixNonMaintained;
          if (reader.ReadBoolean()) def.options |= classlib::ixUnique;
          while (!reader.EndOfList()) reader.SkipValue();
          reader.ReadListEnd();
          AddIndexDefinition(def);
        }
        EndIndexDefinitions();
      }
      reader.ReadListEnd();
    }

    // Older versions and deleted records mean something only to a store that keeps versions.
    const bool keepVersions = store_->EnableVersioning();
    int loaded = 0, read = 0;
    loadedCompletely_ = true;
    reader.ReadListBegin();
    while (!reader.EndOfList()) {
      // Tested only when another record follows: with a limit of 50, a file of exactly 50 records
      // still counts as completely loaded. A limit of 0 or less means none. Rejected records do
      // not count towards it.
      if (loadLimit_ > 0 && loaded >= loadLimit_) {
        loadedCompletely_ = false;
        break;
      }
      // Counts the records read, including rejected ones, and shows how much of the input is used
      // up. The test of `total` avoids dividing by zero.
      if (++read % 100 == 0 && total > 0) {
        Progress(mtpcLoad, static_cast<int>((total - static_cast<std::int64_t>(reader.Remaining())) * 100 / total));
      }
      RecordImage newest = nullptr;
      // Owns the record under construction with all its versions. Every `continue` and every
      // exception from here on releases it, until `newest` is set to null after the handover to
      // the store.
      Finally dispose([&] { store_->DisposeRecord(newest, true, true); });
      reader.ReadListBegin();
      if (version >= kVersionWithVersions) {
        // The file lists the newest version first. The first image becomes `newest` and each later
        // one is hung below `last`: versions A, B, C become A -> B -> C. An image joins the chain
        // as soon as it is read, so `dispose` covers it.
        RecordImage last = nullptr;
        while (!reader.EndOfList()) {
          reader.ReadListBegin();
          // Bounded before the cast, so a damaged file cannot yield a change kind outside the four
          // known numbers.
          const int change = ReadBoundedInt(reader, 0, 3, "change kind");
          RecordImage image = ReadBinaryVersion(reader, version, fields);
          image->Change = static_cast<ChangeKind>(change);
          (newest ? last->OlderVersion : newest) = image;
          last = image;
          reader.ReadListEnd();
        }
        // An empty list would leave `newest` null, and the code below dereferences it.
        if (!newest) Invalid("record without versions");
      } else {
        newest = ReadBinaryVersion(reader, version, fields);
      }
      reader.ReadListEnd();
      if (!keepVersions) {
        store_->DisposeRecord(newest->OlderVersion, true, true);
        // Cleared after the release, or `dispose` and the store would find a pointer to freed
        // images.
        newest->OlderVersion = nullptr;
        // A store without versions has no use for a deletion mark, so the record is dropped, not
        // brought back as a live one.
        if (newest->Change == ChangeKind::Deleted) continue;
      }
      recordUnderTest_ = newest;
      if (OnLoadField) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
          // The handler gets the position in the file's field list, which differs from the field's
          // index when the list leaves fields out.
          if (fields[i]) OnLoadField(this, static_cast<int>(i), fields[i]);
        }
      }
      bool accept = true;
      if (OnLoadRecord) OnLoadRecord(this, accept);
      recordUnderTest_ = savedUnderTest;
      if (!accept) continue;
      if (autoIncField_) {
        std::span<const std::byte> value;
        if (store_->FieldValue(newest, autoIncField_, value) && value.size() >= 4) {
          std::int32_t number;
          std::memcpy(&number, value.data(), 4);
          // Keeps the counter at the highest number seen, so new records do not repeat a loaded
          // one: with the counter at 10, loading 7 and 15 leaves it at 15.
          if (number > store_->LastAutoIncValue()) store_->SetLastAutoIncValue(number);
        }
      }
      newest->TxLevel = store_->TransactionLevel();
      store_->StoreLoadedRecord(newest);
      // The store holds the record now; without this `dispose` would free it there.
      newest = nullptr;
      ++loaded;
    }
    // After a stop at the load limit the reader still stands before an unread record, where asking
    // for the list's end would fail.
    if (loadedCompletely_) reader.ReadListEnd();
  } catch (const EMemTableError&) {
    // Passed on unchanged, which keeps its own message free of the prefix added below.
    throw;
  } catch (const classlib::Exception& e) {
    // Whatever the damage, the caller sees the table's error.
    throw EMemTableError("Invalid binary table file: " + e.message());
  }
  // All records are stored, so an error in the steps below no longer starts the rebuild meant for
  // a broken load.
  failed = false;
  // Put back before the Finally would do it, because the indexes must be enabled when they are
  // refreshed next. They are all marked dirty first, since the records were added without them.
  enableIndexes_ = savedEnableIndexes;
  indexes_->DirtyAllIndexes();
  RefreshIndexes();
  // The record the bookmark points to may be gone after a load that redefined the table, hence the
  // check.
  if (bookmark && BookmarkValid(*bookmark)) GotoBookmark(*bookmark);
  Progress(mtpcLoad, 100);
  if (Active()) Refresh();
}

}  // namespace parvane::memtable

#pragma once
// The data-set framework's field side: field types and kinds, field and index
// definitions, and the field objects through which a data set's values are
// read and written. A field never holds its value: every read and write goes
// through its data set (TDataSet::GetFieldData / SetFieldData) in the data
// set's native record format:
//   string types  Size + 1 bytes, CP932 text ended by a zero byte
//   Smallint, Word, Boolean  2 bytes (Boolean: 0 false, else true)
//   Integer, AutoInc  4 bytes; Largeint 8 bytes
//   Float, Currency   8-byte double
//   BCD               34-byte TBcd
//   Date              4 bytes: day number, 1 = 0001-01-01
//   Time              4 bytes: milliseconds of the day
//   DateTime          8-byte double: milliseconds since 0001-01-01 00:00 minus one day
//   Bytes             Size bytes; VarBytes: 2-byte length + Size bytes
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/datetime.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/formatsettings.h"
#include "platform/classlib/object.h"
#include "platform/classlib/variant.h"

namespace parvane::classlib {

PARVANE_DECLARE_EXCEPTION(EDatabaseError, Exception);

// Raises EDatabaseError with the message (CP932 bytes).
[[noreturn]] void DatabaseError(std::string message);

// The class library's type numbers (they appear in error texts).
enum class TFieldType : int {
  ftUnknown = 0, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency,
  ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo,
  ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar,
  ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet,
};

enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

bool IsBlobType(TFieldType type);
bool IsStringType(TFieldType type);  // ftString, ftFixedChar

// Binary-coded decimal as the class library stores it: precision (digits),
// sign bit 7 + decimal places in bits 0-5, then two digits per byte.
struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34);
// Currency: the value times 10000. False when the BCD cannot be converted
// (malformed digits, more than four places that are not zero, out of range).
bool BCDToCurr(const TBcd& bcd, int64_t& currency);
TBcd CurrToBCD(int64_t currency);

class TFieldDefs;

class TFieldDef {
 public:
  TFieldDef(std::string name, TFieldType type, int size, bool required);
  ~TFieldDef();

  const std::string& Name() const { return name_; }
  TFieldType DataType() const { return type_; }
  int Size() const { return size_; }
  bool Required() const { return required_; }
  // 1-based, counting child definitions depth-first; set by the data set when it opens.
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int n) { fieldNo_ = n; }
  bool HasChildDefs() const;
  TFieldDefs& ChildDefs();
  const TFieldDefs& ChildDefs() const;

 private:
  std::string name_;
  TFieldType type_;
  int size_;
  bool required_;
  int fieldNo_ = 0;
  std::unique_ptr<TFieldDefs> children_;
};

class TFieldDefs {
 public:
  TFieldDef& Add(std::string_view name, TFieldType type, int size = 0, bool required = false);
  int Count() const { return static_cast<int>(defs_.size()); }
  TFieldDef& Items(int i) { return *defs_.at(i); }
  const TFieldDef& Items(int i) const { return *defs_.at(i); }
  // Case-insensitive (ASCII) name match; -1 / nullptr when absent.
  int IndexOf(std::string_view name) const;
  TFieldDef* Find(std::string_view name) const;
  void Clear() { defs_.clear(); }

 private:
  std::vector<std::unique_ptr<TFieldDef>> defs_;
};

enum TIndexOption : unsigned {
  ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8, ixExpression = 16,
  ixNonMaintained = 32,
};
using TIndexOptions = unsigned;

class TIndexDef {
 public:
  TIndexDef(std::string name, std::string fields, TIndexOptions options)
      : name_(std::move(name)), fields_(std::move(fields)), options_(options) {}
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Fields() const { return fields_; }
  TIndexOptions Options() const { return options_; }

 private:
  std::string name_, fields_;
  TIndexOptions options_;
};

class TIndexDefs {
 public:
  TIndexDef& Add(std::string_view name, std::string_view fields, TIndexOptions options);
  int Count() const { return static_cast<int>(defs_.size()); }
  TIndexDef& Items(int i) { return *defs_.at(i); }
  const TIndexDef& Items(int i) const { return *defs_.at(i); }
  int IndexOf(std::string_view name) const;  // ASCII case-insensitive
  TIndexDef* Find(std::string_view name) const;
  void Clear() { defs_.clear(); }

 private:
  std::vector<std::unique_ptr<TIndexDef>> defs_;
};

class TDataSet;

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

class TField : public TObject {
 public:
  TField(TFieldType type, int size);
  ~TField() override;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return name_; }
  void SetFieldName(std::string name) { name_ = std::move(name); }
  const std::string& DisplayLabel() const { return label_.empty() ? name_ : label_; }
  void SetDisplayLabel(std::string label) { label_ = std::move(label); }
  const std::string& DisplayName() const { return DisplayLabel(); }
  TFieldType DataType() const { return type_; }
  int Size() const { return size_; }
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int n) { fieldNo_ = n; }
  TFieldKind FieldKind() const { return kind_; }
  void SetFieldKind(TFieldKind kind) { kind_ = kind; }
  // Calculated fields: the offset of the field's slot inside the record's
  // calculated area (a null-flag byte, then DataSize() bytes).
  int Offset() const { return offset_; }
  void SetOffset(int offset) { offset_ = offset; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool Required() const { return required_; }
  void SetRequired(bool v) { required_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  const std::string& DefaultExpression() const { return defaultExpression_; }
  void SetDefaultExpression(std::string e) { defaultExpression_ = std::move(e); }
  TDataSet* DataSet() const { return dataSet_; }

  // The size of the native value in bytes (see the header comment).
  int DataSize() const;
  bool IsBlob() const { return IsBlobType(type_); }

  // The native value; false when the field is NULL. dest may be nullptr to
  // ask only for NULL. dest must hold DataSize() bytes.
  bool GetData(void* dest) const;
  // Writes the native value; nullptr makes the field NULL.
  void SetData(const void* source);
  bool IsNull() const { return !GetData(nullptr); }
  void Clear() { SetData(nullptr); }

  // Typed access. A NULL field reads as "", 0, false. A conversion the field
  // type does not offer raises EDatabaseError "Cannot access field 'X' as
  // type T". Texts of numbers and dates follow the data set's TextFormat().
  virtual std::string AsString() const;
  virtual void SetAsString(std::string_view value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t value);
  int32_t AsInteger() const { return static_cast<int32_t>(AsLargeInt()); }
  void SetAsInteger(int32_t value) { SetAsLargeInt(value); }
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  // Null for a NULL field, else the value in the field type's own Variant type.
  virtual Variant AsVariant() const;
  // Null and Empty clear the field; other values are converted to the field's type.
  virtual void SetAsVariant(const Variant& value);

  // --- what a grid shows. The text shown for the value (the typed text; a
  // NULL field shows nothing); the column width in characters (the size of
  // a text field, else 10, unless set); the horizontal alignment (numbers
  // right, the rest left, unless set); whether a control may change the
  // value (not read-only, not calculated, the data set open and modifiable);
  // the position among the data set's fields, which SetIndex moves.
  virtual std::string DisplayText() const { return IsNull() ? std::string() : AsString(); }
  int DisplayWidth() const;
  void SetDisplayWidth(int width) { displayWidth_ = width; }
  // The input mask an editing control applies; kept and stored with the field's definition.
  const std::string& EditMask() const { return editMask_; }
  void SetEditMask(std::string mask) { editMask_ = std::move(mask); }
  TAlignment Alignment() const;
  void SetAlignment(TAlignment alignment) { alignment_ = alignment; }
  bool CanModify() const;
  int Index() const;
  void SetIndex(int index);

  // Runs OnValidate before a value is stored.
  void Validate() const;
  // After the value changed: OnChange.
  void Change();
  std::function<void(TField* sender)> OnValidate;
  std::function<void(TField* sender)> OnChange;

 protected:
  [[noreturn]] void ConversionError(std::string_view to) const;
  const TFormatSettings& TextFormat() const;

 private:
  TFieldType type_;
  int size_;
  std::string name_, label_, defaultExpression_, editMask_;
  int fieldNo_ = 0;
  int offset_ = 0;
  TFieldKind kind_ = TFieldKind::fkData;
  bool readOnly_ = false, required_ = false, visible_ = true;
  int displayWidth_ = 0;  // 0: from the type
  std::optional<TAlignment> alignment_;
  TDataSet* dataSet_ = nullptr;
  bool defaultField_ = false;  // made by the data set from a field definition

  friend class TDataSet;
};

// Text: cut to Size bytes on write, never in the middle of a double-byte character.
class TStringField : public TField {
 public:
  explicit TStringField(int size, TFieldType type = TFieldType::ftString) : TField(type, size) {}
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  Variant AsVariant() const override;
};

// Smallint, Integer, Word, AutoInc, Largeint.
class TIntegerField : public TField {
 public:
  explicit TIntegerField(TFieldType type) : TField(type, 0) {}
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  void SetAsFloat(double value) override;
  Variant AsVariant() const override;
};

// Reads "True"/"False"; a text written is true or false when it starts
// (ignoring ASCII case) either word; an empty text clears the field.
class TBooleanField : public TField {
 public:
  TBooleanField() : TField(TFieldType::ftBoolean, 0) {}
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  int64_t AsLargeInt() const override { return AsBoolean() ? 1 : 0; }
  Variant AsVariant() const override;
};

// Float and Currency (both held as double).
class TFloatField : public TField {
 public:
  explicit TFloatField(TFieldType type = TFieldType::ftFloat) : TField(type, 0) {}
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  Variant AsVariant() const override;
};

class TBCDField : public TField {
 public:
  TBCDField() : TField(TFieldType::ftBCD, 0) {}
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  Currency AsCurrency() const;
  void SetAsCurrency(Currency value);
  Variant AsVariant() const override;
};

// Date, Time and DateTime.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TFieldType type) : TField(type, 0) {}
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  Variant AsVariant() const override;
};

// Bytes and VarBytes: AsString gives the raw bytes.
class TBinaryField : public TField {
 public:
  TBinaryField(TFieldType type, int size) : TField(type, size) {}
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  Variant AsVariant() const override { return IsNull() ? Variant::Null() : Variant(AsString()); }
};

// Blob, Memo, Graphic and the other blob types: the whole value as bytes.
class TBlobField : public TField {
 public:
  explicit TBlobField(TFieldType type) : TField(type, 0) {}
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  Variant AsVariant() const override { return IsNull() ? Variant::Null() : Variant(AsString()); }
};

// Walks field definitions depth-first as the data sets number them: every
// definition gets the next number (1-based), a definition with children is
// followed by its children, an ftArray definition by its children Size times.
// fullName is "parent.child" for children ("parent[i].child" inside arrays).
struct FieldDefVisit {
  const TFieldDef& def;
  int fieldNo;
  const std::string& fullName;
};
void WalkFieldDefs(const TFieldDefs& defs, const std::function<void(const FieldDefVisit&)>& visit);

// Field and definition names match ignoring ASCII case; a CP932 trail byte is
// never folded.
bool SameFieldName(std::string_view a, std::string_view b);

// The field class for a definition's type (a plain TField, without typed
// access, for types that have no class of their own).
std::unique_ptr<TField> CreateFieldForType(TFieldType type, int size);

}  // namespace parvane::classlib

/*
 * Holds the field layer of a dataset: the definitions that describe columns and the field objects
 * that convert between a record's raw bytes and texts, numbers, dates and variants. The typed
 * accessors outside the blob class end in GetData or SetData, which pass the raw bytes to the
 * owning dataset, so a field keeps no value itself and must be attached before it is read or
 * written. The base class raises a conversion error for each accessor, and the derived classes
 * replace those their type supports. Blob fields bypass the raw buffer and exchange whole strings
 * with the dataset. Errors are raised as EDatabaseError through DatabaseError.
 */
#include "platform/classlib/field.h"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/classlib/ansistr.h"
#include "platform/classlib/dataset.h"
#include "platform/classlib/numbers.h"

namespace parvane::classlib {

namespace {

// Folds only A to Z, independent of the locale; other bytes, including halves of double-byte
// characters, come back unchanged.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameAsciiText(std::string_view a, std::string_view b) { return SameFieldName(a, b); }

// Visits a definition before its children, passing the same counter down by reference so numbers
// run on through all levels. An array definition repeats its children once per element: an array A
// of size 2 with one child X gives A = 1, A[0].X = 2, A[1].X = 3. Other parents put a plain dot
// between the names.
void walkDefs(const TFieldDefs& defs, const std::string& prefix, int& counter,
              const std::function<void(const FieldDefVisit&)>& visit) {
  for (int i = 0; i < defs.Count(); ++i) {
    const TFieldDef& def = defs.Items(i);
    const std::string fullName = prefix + def.Name();
    visit({def, ++counter, fullName});
    if (!def.HasChildDefs()) continue;
    if (def.DataType() == TFieldType::ftArray) {
      for (int k = 0; k < def.Size(); ++k) {
        walkDefs(def.ChildDefs(), fullName + "[" + std::to_string(k) + "].", counter, visit);
      }
    } else {
      walkDefs(def.ChildDefs(), fullName + ".", counter, visit);
    }
  }
}

// Linear search shared by the field and index definition lists. The first match wins, and -1 means
// not found.
template <typename Def>
int indexOfName(const std::vector<std::unique_ptr<Def>>& defs, std::string_view name) {
  for (std::size_t i = 0; i < defs.size(); ++i) {
    if (sameAsciiText(defs[i]->Name(), name)) return static_cast<int>(i);
  }
  return -1;
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

}  // namespace

bool SameFieldName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size();) {
    // Character lengths are taken from a alone. That is enough, because a differing lead byte in b
    // fails the comparison before its second byte matters.
    const std::size_t n = cp932CharLength(a, i);
    // The second byte of a CP932 character can have the value of an ASCII letter, so folding its
    // case would make two different characters equal. Double-byte characters must therefore match
    // exactly.
    if (n == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else if (asciiLower(a[i]) != asciiLower(b[i])) {
      return false;
    }
    i += n;
  }
  return true;
}

// Numbering starts afresh on each call, and the first definition visited gets number 1.
void WalkFieldDefs(const TFieldDefs& defs, const std::function<void(const FieldDefVisit&)>& visit) {
  int counter = 0;
  walkDefs(defs, "", counter, visit);
}

void DatabaseError(std::string message) { throw EDatabaseError(std::move(message)); }

bool IsBlobType(TFieldType type) {
  using enum TFieldType;
  return type == ftBlob || type == ftMemo || type == ftGraphic || type == ftFmtMemo ||
         type == ftParadoxOle || type == ftDBaseOle || type == ftTypedBinary;
}

bool IsStringType(TFieldType type) {
  return type == TFieldType::ftString || type == TFieldType::ftFixedChar;
}

// Converts packed decimal digits into an integer count of ten-thousandths. Returns false, leaving
// currency untouched, for more than 64 digits, more decimal places than digits, a nibble above 9,
// or a magnitude beyond INT64_MAX.
bool BCDToCurr(const TBcd& bcd, int64_t& currency) {
  const int precision = bcd.Precision;
  // The low six bits hold the number of decimal places; the top bit, tested at the end, is the
  // sign.
  const int places = bcd.SignSpecialPlaces & 0x3F;
  if (precision > 64 || places > precision) return false;
  // Digits beyond the fourth place are rounded half away from zero.
  __int128 value = 0;
  int roundDigit = 0;
  for (int i = 0; i < precision; ++i) {
    const uint8_t byte = bcd.Fraction[i / 2];
    // Two digits share a byte, the earlier one in the high nibble.
    const int digit = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
    if (digit > 9) return false;
    // Zero or less means a digit before the decimal point. With precision 5 and places 2, the
    // digits 12345 get the positions -2, -1, 0, 1, 2 and so read as 123.45.
    const int placeOfDigit = places - (precision - i) + 1;  // 1 = first decimal place
    if (placeOfDigit <= 4) {
      value = value * 10 + digit;
      // Checking after each digit keeps value small enough that the next multiplication by ten
      // cannot overflow the 128-bit type.
      if (value > static_cast<__int128>(INT64_MAX)) return false;
    } else if (placeOfDigit == 5) {
      roundDigit = digit;
    }
  }
  // Pads to four decimal places when fewer were stored: 123.45 arrives here as 12345 and leaves as
  // 1234500.
  for (int p = std::min(places, 4); p < 4; ++p) {
    value *= 10;
    if (value > static_cast<__int128>(INT64_MAX)) return false;
  }
  // Only the fifth decimal digit decides the rounding. The sign is applied later, so 0.12345
  // becomes 1235 and -0.12345 becomes -1235.
  if (roundDigit >= 5) ++value;
  if (value > static_cast<__int128>(INT64_MAX)) return false;
  currency = static_cast<int64_t>(value);
  if (bcd.SignSpecialPlaces & 0x80) currency = -currency;
  return true;
}

// The counterpart of BCDToCurr: writes a count of ten-thousandths as packed digits with four
// decimal places. For 12345 (1.2345) the precision is 5 and the first three bytes are 0x12, 0x34,
// 0x50.
TBcd CurrToBCD(int64_t currency) {
  TBcd bcd;
  const bool negative = currency < 0;
  // Negating in unsigned arithmetic gives the right magnitude even for INT64_MIN, which has no
  // positive int64_t counterpart.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(currency) : static_cast<uint64_t>(currency);
  char digits[24];
  int n = 0;
  do {
    // Digits come out lowest first, at most 19 of them, and the loop below reads them backwards.
    // The value 5 is padded to 00005, that is 0.0005.
    digits[n++] = static_cast<char>(magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 || n < 5);  // at least one digit before the four places
  for (int i = 0; i < n; ++i) {
    const int digit = digits[n - 1 - i];
    // The nibbles are ORed in, so this relies on Fraction starting out as zeros.
    bcd.Fraction[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
  }
  bcd.Precision = static_cast<uint8_t>(n);
  bcd.SignSpecialPlaces = static_cast<uint8_t>(4 | (negative ? 0x80 : 0));
  return bcd;
}

// ---------------------------------------------------------------- definitions

TFieldDef::TFieldDef(std::string name, TFieldType type, int size, bool required)
    : name_(std::move(name)), type_(type), size_(size), required_(required) {}
TFieldDef::~TFieldDef() = default;

// A child list that exists but is empty counts as no children, so merely calling the non-const
// ChildDefs does not change the answer.
bool TFieldDef::HasChildDefs() const { return children_ && children_->Count() > 0; }

// Creates the list on first use, so that definitions without children carry none.
TFieldDefs& TFieldDef::ChildDefs() {
  if (!children_) children_ = std::make_unique<TFieldDefs>();
  return *children_;
}

// Reading must not create a list, so all childless definitions share one static empty list.
const TFieldDefs& TFieldDef::ChildDefs() const {
  static const TFieldDefs none;
  return children_ ? *children_ : none;
}

// Names must be unique within one list, compared as SameFieldName does, so "Id" and "ID" collide.
// Each definition is allocated separately, so the returned reference stays valid while the list
// grows.
TFieldDef& TFieldDefs::Add(std::string_view name, TFieldType type, int size, bool required) {
  if (IndexOf(name) >= 0) DatabaseError("Duplicate field name '" + std::string(name) + "'");
  defs_.push_back(std::make_unique<TFieldDef>(std::string(name), type, size, required));
  return *defs_.back();
}

int TFieldDefs::IndexOf(std::string_view name) const { return indexOfName(defs_, name); }

TFieldDef* TFieldDefs::Find(std::string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : defs_[i].get();
}

// Unlike field names, index names are not compared with those already present; a lookup returns
// the first one added.
TIndexDef& TIndexDefs::Add(std::string_view name, std::string_view fields, TIndexOptions options) {
  defs_.push_back(std::make_unique<TIndexDef>(std::string(name), std::string(fields), options));
  return *defs_.back();
}

int TIndexDefs::IndexOf(std::string_view name) const { return indexOfName(defs_, name); }

TIndexDef* TIndexDefs::Find(std::string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : defs_[i].get();
}

// ---------------------------------------------------------------- TField

TField::TField(TFieldType type, int size) : type_(type), size_(size) {}
TField::~TField() = default;

// Size in bytes of the raw value, which the string and binary classes use to allocate their
// buffers. Strings have one extra byte for the terminating zero, ftVarBytes two for its length
// prefix. Types exchanged in other ways, such as blobs, give 0.
int TField::DataSize() const {
  using enum TFieldType;
  switch (type_) {
    case ftString:
    case ftFixedChar: return size_ + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc: return 4;
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftLargeint: return 8;
    case ftBCD: return 34;
    case ftBytes: return size_;
    case ftVarBytes: return size_ + 2;
    default: return 0;
  }
}

// Returns false when there is no value to read, which the typed accessors turn into an empty text,
// zero or false. dest must have room for the raw form of the type.
bool TField::GetData(void* dest) const {
  if (!dataSet_) DatabaseError("Field '" + name_ + "' has no dataset");
  return dataSet_->GetFieldData(this, dest);
}

void TField::SetData(const void* source) {
  if (!dataSet_) DatabaseError("Field '" + name_ + "' has no dataset");
  dataSet_->SetFieldData(this, source);
}

void TField::ConversionError(std::string_view to) const {
  DatabaseError("Cannot access field " + quoted(name_) + " as type " + std::string(to));
}

// These defaults need no return statement because ConversionError always throws. A field class
// that leaves one of them in place reports that conversion as unsupported.
std::string TField::AsString() const { ConversionError("String"); }
void TField::SetAsString(std::string_view) { ConversionError("String"); }
int64_t TField::AsLargeInt() const { ConversionError("Integer"); }
void TField::SetAsLargeInt(int64_t) { ConversionError("Integer"); }
double TField::AsFloat() const { ConversionError("Float"); }
void TField::SetAsFloat(double) { ConversionError("Float"); }
bool TField::AsBoolean() const { ConversionError("Boolean"); }
void TField::SetAsBoolean(bool) { ConversionError("Boolean"); }
TDateTime TField::AsDateTime() const { ConversionError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { ConversionError("DateTime"); }

// A field without a dataset falls back to the global format settings, so formatting needs no
// attachment.
const TFormatSettings& TField::TextFormat() const {
  return dataSet_ ? dataSet_->TextFormat() : FormatSettings();
}

// Null can be expressed for any type, so only a field that holds a value raises the error here.
Variant TField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  ConversionError("Variant");
}

// Chooses the setter by the field's type, not by the variant's, so the range and format checks of
// that setter apply. Text given to a float field, for example, is first converted with the field's
// own text format.
void TField::SetAsVariant(const Variant& value) {
  using enum TFieldType;
  if (value.IsClear()) return Clear();
  switch (type_) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
      return SetAsLargeInt(value.AsInt64());
    case ftBoolean:
      return SetAsBoolean(value.AsBoolean());
    case ftFloat: case ftCurrency: case ftBCD:
      return SetAsFloat(value.AsDouble(TextFormat()));
    case ftDate: case ftTime: case ftDateTime:
      return SetAsDateTime(value.AsDateTime(TextFormat()));
    default:
      return SetAsString(value.AsString(TextFormat()));
  }
}

// The handler takes a non-const field, hence the cast. No result is looked at, so a handler can
// stop the caller only by raising.
void TField::Validate() const {
  if (OnValidate) OnValidate(const_cast<TField*>(this));
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------- TStringField

std::string TStringField::AsString() const {
  // The buffer covers Size bytes plus the terminator, and the text ends at the first zero byte. A
  // null field and an empty text both read as an empty string.
  std::string buffer(DataSize(), '\0');
  if (!GetData(buffer.data())) return {};
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

void TStringField::SetAsString(std::string_view value) {
  // Cut to Size bytes at a character boundary, so no half of a double-byte
  // character is stored.
  const std::size_t size = static_cast<std::size_t>(Size());
  // Bounds the quick scan by both the field and the input, so it can overrun neither. In its test,
  // subtracting 1 as unsigned makes a zero byte wrap to a huge number, so one comparison stops at
  // zero as well as at bytes from 0x80 up.
  const std::size_t asciiLimit = std::min(size, value.size());
  std::size_t cut = 0;
  while (true) {
    // A byte 1..0x7F is a character of its own: runs of them need no check.
    while (cut < asciiLimit && static_cast<unsigned char>(value[cut]) - 1u < 0x7Fu) ++cut;
    // Text after a zero byte is dropped, since AsString could not read it back.
    if (cut >= value.size() || value[cut] == '\0') break;
    const std::size_t n = cp932CharLength(value, cut);
    // With Size 3 and a value of "ab" plus a double-byte character, cut is 2 and 2 + 2 exceeds 3,
    // so only "ab" is stored.
    if (cut + n > size) break;
    cut += n;
  }
  // The field's whole data, zero after the text; on the stack for the usual sizes.
  const auto dataSize = static_cast<std::size_t>(DataSize());
  char local[1024];
  std::string large;
  char* buffer = local;
  if (dataSize > sizeof local) {
    large.resize(dataSize);
    buffer = large.data();
  }
  std::memcpy(buffer, value.data(), cut);
  // cut is at most Size and the buffer is one byte longer, so at least one terminating zero is
  // written.
  std::memset(buffer + cut, 0, dataSize - cut);
  SetData(buffer);
}

// The whole text must be a number: "12a", " 12", "+12" and values beyond 64 bits raise. So does an
// empty or null text, whereas AsFloat and AsDateTime give 0 for it.
int64_t TStringField::AsLargeInt() const {
  const std::string s = AsString();
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) {
    DatabaseError(quoted(s) + " is not a valid integer value");
  }
  return v;
}

void TStringField::SetAsLargeInt(int64_t value) { SetAsString(std::to_string(value)); }

// Only the first letter counts, so "T", "true" and "Yes" are true, while "1" and an empty text are
// false.
bool TStringField::AsBoolean() const {
  const std::string s = AsString();
  if (s.empty()) return false;
  const char c = s[0];
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }

double TStringField::AsFloat() const {
  const std::string s = AsString();
  return s.empty() ? 0 : StrToFloat(s, TextFormat());
}

void TStringField::SetAsFloat(double value) { SetAsString(FloatToStr(value, TextFormat())); }

TDateTime TStringField::AsDateTime() const {
  const std::string s = AsString();
  return s.empty() ? 0 : StrToDateTime(s, TextFormat());
}

void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value, TextFormat())); }

Variant TStringField::AsVariant() const { return IsNull() ? Variant::Null() : Variant(AsString()); }

// ---------------------------------------------------------------- TIntegerField

int64_t TIntegerField::AsLargeInt() const {
  using enum TFieldType;
  // Eight bytes hold the widest integer type; the switch then reads only as many as the type
  // stores.
  unsigned char buffer[8] = {};
  if (!GetData(buffer)) return 0;
  switch (DataType()) {
    case ftSmallint: { int16_t v; std::memcpy(&v, buffer, 2); return v; }
    case ftWord: { uint16_t v; std::memcpy(&v, buffer, 2); return v; }
    case ftLargeint: { int64_t v; std::memcpy(&v, buffer, 8); return v; }
    default: { int32_t v; std::memcpy(&v, buffer, 4); return v; }
  }
}

void TIntegerField::SetAsLargeInt(int64_t value) {
  using enum TFieldType;
  // The limits start as those of a 32-bit integer, which also serve ftAutoInc, and are replaced
  // for the other types. Checking before the casts below keeps them from changing the value: 40000
  // fits ftWord but is refused for ftSmallint.
  int64_t low = INT32_MIN, high = INT32_MAX;
  if (DataType() == ftSmallint) low = INT16_MIN, high = INT16_MAX;
  if (DataType() == ftWord) low = 0, high = UINT16_MAX;
  if (DataType() == ftLargeint) low = INT64_MIN, high = INT64_MAX;
  if (value < low || value > high) {
    DatabaseError(std::to_string(value) + " is not a valid value for field " + quoted(FieldName()) +
                  ". The allowed range is " + std::to_string(low) + " to " + std::to_string(high));
  }
  unsigned char buffer[8] = {};
  switch (DataType()) {
    case ftSmallint: { auto v = static_cast<int16_t>(value); std::memcpy(buffer, &v, 2); break; }
    case ftWord: { auto v = static_cast<uint16_t>(value); std::memcpy(buffer, &v, 2); break; }
    case ftLargeint: std::memcpy(buffer, &value, 8); break;
    default: { auto v = static_cast<int32_t>(value); std::memcpy(buffer, &v, 4); break; }
  }
  SetData(buffer);
}

std::string TIntegerField::AsString() const { return IsNull() ? std::string() : IntToStr(AsLargeInt()); }

// Empty text clears the field instead of failing to parse. Parsed numbers still go through the
// range check of SetAsLargeInt.
void TIntegerField::SetAsString(std::string_view value) {
  if (value.empty()) return Clear();
  int64_t v = 0;
  if (!TryStrToInt64(value, v)) DatabaseError(quoted(value) + " is not a valid integer value");
  SetAsLargeInt(v);
}

Variant TIntegerField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  // Only ftLargeint needs a 64-bit variant; the largest ftWord value, 65535, fits the 32-bit one.
  if (DataType() == TFieldType::ftLargeint) return Variant(static_cast<long long>(AsLargeInt()));
  return Variant(static_cast<int32_t>(AsLargeInt()));
}

void TIntegerField::SetAsFloat(double value) {
  // The bound lies just below 2^63, so llround cannot overflow. Halves round away from zero, 2.5
  // to 3 and -2.5 to -3, and the result must still fit the field's type.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) ConversionError("Float");
  SetAsLargeInt(std::llround(value));
}

// ---------------------------------------------------------------- TBooleanField

bool TBooleanField::AsBoolean() const {
  uint16_t v = 0;
  // Stored as two bytes, and any nonzero value counts as true. Null reads as false.
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  const uint16_t v = value ? 1 : 0;
  SetData(&v);
}

// Reads the raw value instead of calling AsBoolean, so that null gives an empty text and not
// "False".
std::string TBooleanField::AsString() const {
  uint16_t v = 0;
  if (!GetData(&v)) return {};
  return v != 0 ? "True" : "False";
}

Variant TBooleanField::AsVariant() const { return IsNull() ? Variant::Null() : Variant(AsBoolean()); }

void TBooleanField::SetAsString(std::string_view value) {
  if (value.empty()) return Clear();
  // Accepts any leading part of the word in either case: "t", "TR" and "true" match True, "trues"
  // does not. An empty text would match too, which is why it is handled first.
  auto startsWord = [&](std::string_view word) {
    return value.size() <= word.size() && sameAsciiText(value, word.substr(0, value.size()));
  };
  if (startsWord("True")) return SetAsBoolean(true);
  if (startsWord("False")) return SetAsBoolean(false);
  DatabaseError(quoted(value) + " is not a valid boolean value for field " + quoted(FieldName()));
}

// ---------------------------------------------------------------- TFloatField, TBCDField

double TFloatField::AsFloat() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}

void TFloatField::SetAsFloat(double value) { SetData(&value); }

int64_t TFloatField::AsLargeInt() const {
  const double v = AsFloat();
  // Rejects values that llround could not represent as a 64-bit integer, including infinities and
  // NaN.
  if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) ConversionError("Integer");
  return std::llround(v);
}

std::string TFloatField::AsString() const { return IsNull() ? std::string() : FloatToStr(AsFloat(), TextFormat()); }

void TFloatField::SetAsString(std::string_view value) {
  if (value.empty()) return Clear();
  SetAsFloat(StrToFloat(value, TextFormat()));
}

Variant TFloatField::AsVariant() const { return IsNull() ? Variant::Null() : Variant(AsFloat()); }

// A null field and digits that BCDToCurr refuses both give a default Currency. Callers that must
// tell null apart test IsNull first, as AsString and AsVariant do.
Currency TBCDField::AsCurrency() const {
  TBcd bcd;
  int64_t currency = 0;
  if (!GetData(&bcd) || !BCDToCurr(bcd, currency)) return Currency();
  return Currency::fromRaw(currency);
}

// Every setter of this class ends here, so stored values have four decimal places whatever the
// source type.
void TBCDField::SetAsCurrency(Currency value) {
  const TBcd bcd = CurrToBCD(value.raw());
  SetData(&bcd);
}

double TBCDField::AsFloat() const { return AsCurrency().toDouble(); }

void TBCDField::SetAsFloat(double value) {
  if (!std::isfinite(value)) ConversionError("BCD");
  SetAsCurrency(Currency::fromDouble(value));
}

// Needs no range test: 64 bits of ten-thousandths reach only about 9.2e14, far inside int64_t.
int64_t TBCDField::AsLargeInt() const { return std::llround(AsFloat()); }

std::string TBCDField::AsString() const { return IsNull() ? std::string() : CurrToStr(AsCurrency(), TextFormat()); }

void TBCDField::SetAsString(std::string_view value) {
  if (value.empty()) return Clear();
  SetAsCurrency(StrToCurr(value, TextFormat()));
}

Variant TBCDField::AsVariant() const { return IsNull() ? Variant::Null() : Variant(AsCurrency()); }

// ---------------------------------------------------------------- TDateTimeField

TDateTime TDateTimeField::AsDateTime() const {
  // The raw form depends on the type: a 32-bit day number, 32-bit milliseconds of the day, or a
  // double counting milliseconds for date and time together.
  unsigned char buffer[8] = {};
  if (!GetData(buffer)) return 0;
  switch (DataType()) {
    case TFieldType::ftDate: {
      int32_t day;
      std::memcpy(&day, buffer, 4);
      // Moves the stored day number to the day zero of TDateTime.
      return day - kDateDelta;
    }
    case TFieldType::ftTime: {
      int32_t ms;
      std::memcpy(&ms, buffer, 4);
      // A time is a fraction of a day, so 21600000 ms, six hours, gives 0.25.
      return static_cast<double>(ms) / kMSecsPerDay;
    }
    default: {
      double msecs;
      std::memcpy(&msecs, buffer, 8);
      return TimeStampToDateTime(MSecsToTimeStamp(msecs));
    }
  }
}

void TDateTimeField::SetAsDateTime(TDateTime value) {
  TTimeStamp stamp;
  // A value outside the convertible range is reported as an error that names this field, in place
  // of the bare conversion error.
  try {
    stamp = DateTimeToTimeStamp(value);
  } catch (const EConvertError&) {
    ConversionError("DateTime");
  }
  unsigned char buffer[8] = {};
  // Each type keeps only its part of the stamp: ftDate drops the time of day, ftTime drops the
  // day.
  switch (DataType()) {
    case TFieldType::ftDate: {
      const int32_t day = stamp.Date;
      std::memcpy(buffer, &day, 4);
      break;
    }
    case TFieldType::ftTime: {
      const int32_t ms = stamp.Time;
      std::memcpy(buffer, &ms, 4);
      break;
    }
    default: {
      const double msecs = TimeStampToMSecs(stamp);
      std::memcpy(buffer, &msecs, 8);
      break;
    }
  }
  SetData(buffer);
}

std::string TDateTimeField::AsString() const {
  if (IsNull()) return {};
  const TDateTime value = AsDateTime();
  switch (DataType()) {
    case TFieldType::ftDate: return DateToStr(value, TextFormat());
    case TFieldType::ftTime: return TimeToStr(value, TextFormat());
    default: return DateTimeToStr(value, TextFormat());
  }
}

// Parses with the counterpart of the function AsString formats with, using the same text format.
// Empty text clears the field.
void TDateTimeField::SetAsString(std::string_view value) {
  if (value.empty()) return Clear();
  switch (DataType()) {
    case TFieldType::ftDate: return SetAsDateTime(StrToDate(value, TextFormat()));
    case TFieldType::ftTime: return SetAsDateTime(StrToTime(value, TextFormat()));
    default: return SetAsDateTime(StrToDateTime(value, TextFormat()));
  }
}

Variant TDateTimeField::AsVariant() const {
  return IsNull() ? Variant::Null() : Variant::FromDateTime(AsDateTime());
}

// ---------------------------------------------------------------- binary and blob fields

std::string TBinaryField::AsString() const {
  std::string buffer(DataSize(), '\0');
  if (!GetData(buffer.data())) return {};
  // Fixed-length bytes come back at full Size, including any zero padding that SetAsString added.
  if (DataType() == TFieldType::ftBytes) return buffer;
  uint16_t length;
  std::memcpy(&length, buffer.data(), 2);
  // The stored length is capped at Size, so a larger prefix cannot claim more than the field's
  // bytes.
  return buffer.substr(2, std::min<std::size_t>(length, Size()));
}

void TBinaryField::SetAsString(std::string_view value) {
  std::string buffer(DataSize(), '\0');
  // Longer input is cut to Size without regard to characters, since this is binary data. Shorter
  // input leaves zeros in the rest of the buffer.
  const std::size_t n = std::min<std::size_t>(value.size(), Size());
  if (DataType() == TFieldType::ftBytes) {
    std::memcpy(buffer.data(), value.data(), n);
  } else {
    const auto length = static_cast<uint16_t>(n);
    std::memcpy(buffer.data(), &length, 2);
    std::memcpy(buffer.data() + 2, value.data(), n);
  }
  SetData(buffer.data());
}

// Blobs have no fixed size, DataSize being 0 for them, so the dataset fills a string instead of a
// raw buffer.
std::string TBlobField::AsString() const {
  if (!DataSet()) DatabaseError("Field '" + FieldName() + "' has no dataset");
  std::string value;
  DataSet()->GetBlobData(this, value);
  return value;
}

void TBlobField::SetAsString(std::string_view value) {
  if (!DataSet()) DatabaseError("Field '" + FieldName() + "' has no dataset");
  const std::string copy(value);
  // Empty text is passed as a null pointer, so the dataset receives no value and not a zero-length
  // one.
  DataSet()->SetBlobData(this, copy.empty() ? nullptr : &copy);
}

// size matters only for strings, binary fields and the plain fallback. A type with no class of its
// own gets a bare TField, whose conversions raise errors.
std::unique_ptr<TField> CreateFieldForType(TFieldType type, int size) {
  using enum TFieldType;
  switch (type) {
    case ftString:
    case ftFixedChar: return std::make_unique<TStringField>(size, type);
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint: return std::make_unique<TIntegerField>(type);
    case ftBoolean: return std::make_unique<TBooleanField>();
    case ftFloat:
    case ftCurrency: return std::make_unique<TFloatField>(type);
    case ftBCD: return std::make_unique<TBCDField>();
    case ftDate:
    case ftTime:
    case ftDateTime: return std::make_unique<TDateTimeField>(type);
    case ftBytes:
    case ftVarBytes: return std::make_unique<TBinaryField>(type, size);
    default:
      if (IsBlobType(type)) return std::make_unique<TBlobField>(type);
      return std::make_unique<TField>(type, size);
  }
}

// An explicit width wins. Otherwise an ftString field uses its Size, and the other types,
// ftFixedChar included, use 10.
int TField::DisplayWidth() const {
  if (displayWidth_ > 0) return displayWidth_;
  return type_ == TFieldType::ftString ? size_ : 10;
}

// An alignment set on the field wins; otherwise numbers go to the right and everything else to the
// left.
TAlignment TField::Alignment() const {
  if (alignment_) return *alignment_;
  switch (type_) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
      return TAlignment::taRightJustify;
    default:
      return TAlignment::taLeftJustify;
  }
}

// The field's own settings are tested first; after that the dataset must be present, active and
// modifiable.
bool TField::CanModify() const {
  if (readOnly_ || kind_ == TFieldKind::fkCalculated) return false;
  return dataSet_ && dataSet_->Active() && dataSet_->CanModify();
}

// The position is searched for on each call and not stored, so it cannot go stale when fields
// move. A detached field gives -1.
int TField::Index() const {
  if (!dataSet_) return -1;
  for (int i = 0; i < dataSet_->FieldCount(); ++i)
    if (dataSet_->Fields(i) == this) return i;
  return -1;
}

void TField::SetIndex(int index) {
  int from = Index();
  if (from < 0) return;
  auto& fields = dataSet_->fields_;
  // from was found, so the list is not empty and the upper bound is at least 0, as clamp requires.
  // Positions out of range move the field to the nearest end.
  index = std::clamp(index, 0, static_cast<int>(fields.size()) - 1);
  if (index == from) return;
  // The entry must be moved out before its slot is erased. index counts in the shortened list, so
  // it is also the final position: moving A to 2 in A B C D leaves B C D, then B C A D.
  auto moved = std::move(fields[from]);
  fields.erase(fields.begin() + from);
  fields.insert(fields.begin() + index, std::move(moved));
}

}  // namespace parvane::classlib

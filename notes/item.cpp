/*
 * Reads and writes one named item of an open note through the Notes C API, converting between
 * LMBCS, UTF-16, variants and the Notes date types. ReadInfo finds the item and fills the fields
 * that the readers rely on: block IDs, type, flags and value length. Writers replace the item in
 * the note and then call refreshInfo, because the old block IDs no longer describe what is stored.
 * GetLines and GetValues share one cached list, so a result of one is overwritten by the next call
 * of the other and destroyed by a write or a move.
 */
#include "notes/item.h"

#include <cstring>
#include <vector>

#include "notes/errors.h"
#include "notes/note.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/values.h"

namespace parvane::notes {
namespace {

// An all-zero BLOCKID stands for "no previous item" in ReadInfo and selects the search from the
// start.
bool isZero(BLOCKID id) { return id.pool == 0 && id.block == 0; }

WORD readWord(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// Copied bytewise because the values lie at arbitrary offsets inside item data, where a TIMEDATE
// pointer could be misaligned.
TIMEDATE readTimeDate(const unsigned char* p) {
  TIMEDATE t;
  std::memcpy(&t.Innards[0], p, 4);
  std::memcpy(&t.Innards[1], p + 4, 4);
  return t;
}

}  // namespace

// ReadInfo is virtual, but during construction the call reaches this class's own version and no
// override. It raises when the name is missing, so exists_ becomes true only for an item that was
// found.
TNotesItem::TNotesItem(TNotesNote* note, std::string_view name) : note_(note), name_(name) {
  ReadInfo(BLOCKID{});
  exists_ = true;
}

TNotesItem::TNotesItem(TNotesNote* note, std::string_view name, NewTag) : note_(note), name_(name) {
  flags_ = ITEM_SUMMARY;
}

// The unnamed int only tells this constructor apart from the deleted copy constructor. It raises
// when nothing follows `other`, so callers ask HasNext first.
TNotesItem::TNotesItem(const TNotesItem& other, int) : note_(other.note_), name_(other.name_) {
  ReadInfo(other.itemBlockId_);
  exists_ = true;
  index_ = other.index_ + 1;
}

// Uses new directly, since std::make_unique cannot reach the protected constructor.
std::unique_ptr<TNotesItem> TNotesItem::CreateNew(TNotesNote* note, std::string_view name) {
  return std::unique_ptr<TNotesItem>(new TNotesItem(note, name, NewTag{}));
}

TNotesItem::~TNotesItem() = default;

NOTEHANDLE TNotesItem::noteHandle() const { return note_ == nullptr ? NULLHANDLE : note_->Handle(); }

void TNotesItem::ReadInfo(BLOCKID previous) {
  Lmbcs name = lmbcsName();
  const std::string& n = name.bytes();
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  STATUS s = isZero(previous)
                 ? NSFItemInfo(noteHandle(), n.data(), static_cast<WORD>(n.size()), &item, &type, &value, &length)
                 : NSFItemInfoNext(noteHandle(), previous, n.data(), static_cast<WORD>(n.size()), &item, &type,
                                   &value, &length);
  // Checked before any field is assigned, so a failed search leaves the object describing the item
  // it had before.
  CheckNotesStatus(s);
  itemBlockId_ = item;
  // The name comes back only because the call reports it; it is not used. What counts are the
  // flags, type, value block and length, which go straight into the fields.
  char queried[256];
  WORD queriedLength = 0;
  NSFItemQuery(noteHandle(), itemBlockId_, queried, 255, &queriedLength, &flags_, &itemType_, &valueBlockId_,
               &valueLength_);
}

// Goes back to the first item of the name, so an object that MoveNext had moved on starts again at
// index 0. References handed out by GetLines or GetValues are no longer valid after this.
void TNotesItem::refreshInfo() {
  ReadInfo(BLOCKID{});
  exists_ = true;
  index_ = 0;
  cachedLines_.reset();
}

// The status is ignored on purpose of the writers: a name that has no item yet is written in the
// same way as one that has.
void TNotesItem::deleteAll() {
  Lmbcs name = lmbcsName();
  NSFItemDelete(noteHandle(), name.bytes().data(), static_cast<WORD>(name.bytes().size()));
}

// ---- Reading ------------------------------------------------------------------------

std::string TNotesItem::GetRawValue() {
  // The bytes are copied while the block is locked, so the result stays usable after the item is
  // changed or deleted. A block that cannot be locked gives an empty string, like a missing item.
  if (!exists_ || valueLength_ == 0) return {};
  auto p = static_cast<const char*>(LockBlockId(valueBlockId_));
  if (p == nullptr) return {};
  std::string out(p, valueLength_);
  UnlockBlockId(valueBlockId_);
  return out;
}

std::u16string TNotesItem::GetText() {
  if (!exists_) return {};
  if (itemType_ == TYPE_TEXT || itemType_ == TYPE_COMPOSITE) {
    DHANDLE text = NULLHANDLE;
    DWORD length = 0;
    CheckNotesStatus(ConvertItemToText(valueBlockId_, valueLength_, "\r\n", 0xFFFF, &text, &length, 0));
    std::string bytes;
    // The converted text arrives in a memory object that this method must release, so it is copied
    // out, unlocked and freed before the conversion to UTF-16.
    if (text != NULLHANDLE) {
      auto p = static_cast<const char*>(OSLockObject(text));
      if (p != nullptr) bytes.assign(p, length);
      OSUnlockObject(text);
      OSMemFree(text);
    }
    return LMBCSToWide(Lmbcs(std::move(bytes)));
  }
  // Other types in their text form; the buffer grows with the value, up to
  // what the call can take.
  std::size_t size = std::max<std::size_t>(60000, std::size_t{valueLength_} * 4 + 64);
  // The size is passed as a WORD. A value of 20000 bytes asks for 80064 and is held to 65535; a
  // small one gets the minimum of 60000.
  if (size > 0xFFFF) size = 0xFFFF;
  std::string buffer(size, '\0');
  Lmbcs name = lmbcsName();
  WORD n = NSFItemConvertToText(noteHandle(), name.bytes().c_str(), buffer.data(), static_cast<WORD>(size), ';');
  // Takes the shorter of the reported length and the distance to the first NUL, so none of the
  // zero filling ends up in the text.
  buffer.resize(std::min<std::size_t>(n, std::strlen(buffer.c_str())));
  return LMBCSToWide(Lmbcs(std::move(buffer)));
}

widestr::TUniStringList& TNotesItem::GetLines() {
  if (!cachedLines_) cachedLines_ = std::make_unique<widestr::TUniStringList>();
  // Filled again on each call, so the lines follow the current value. An item that does not exist
  // leaves the list as it is.
  if (exists_) cachedLines_->SetTextStr(GetText());
  return *cachedLines_;
}

Variant TNotesItem::GetValue() {
  if (!exists_) return Variant::Null();
  switch (itemType_) {
    case TYPE_NUMBER_RANGE:
    case TYPE_TIME_RANGE: {
      std::string raw = GetRawValue();
      // Type word, count of single entries and count of pairs take 2 bytes each; the 8-byte
      // entries start at offset 6.
      if (raw.size() < 6) return Variant::Null();
      auto p = reinterpret_cast<const unsigned char*>(raw.data());
      std::size_t n = readWord(p + 2);
      // A time range of pairs alone counts its pairs, read from the start of the data.
      if (n == 0 && itemType_ == TYPE_TIME_RANGE) n = readWord(p + 4);
      if (n == 0) return Variant::Null();
      // Never reads past the value: a count of 5 in a value of 30 bytes is cut to (30 - 6) / 8 =
      // 3.
      n = std::min(n, (raw.size() - 6) / 8);
      std::vector<Variant> elements;
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* e = p + 6 + i * 8;
        if (itemType_ == TYPE_NUMBER_RANGE) {
          double d;
          std::memcpy(&d, e, 8);
          elements.emplace_back(d);
        } else {
          elements.push_back(Variant::FromDateTime(TIMEDATEToDateTime(readTimeDate(e))));
        }
      }
      if (elements.empty()) return Variant::Null();
      return Variant::Array(std::move(elements));
    }
    case TYPE_TEXT_LIST: {
      std::string raw = GetRawValue();
      // Skips the type word. The min matters for a value shorter than 2 bytes, where substr(2)
      // would throw.
      auto entries = notesapi::decodeTextList(std::string_view(raw).substr(std::min<std::size_t>(2, raw.size())));
      if (!entries || entries->empty()) return Variant::Null();
      std::vector<Variant> elements;
      for (const auto& e : *entries) elements.emplace_back(LMBCSToNative(Lmbcs(e)));
      return Variant::Array(std::move(elements));
    }
    default:
      return Variant::Null();
  }
}

widestr::TUniStringList& TNotesItem::GetValues() {
  if (!cachedLines_) cachedLines_ = std::make_unique<widestr::TUniStringList>();
  cachedLines_->Clear();
  if (!exists_) return *cachedLines_;
  switch (itemType_) {
    case TYPE_TEXT_LIST: {
      // Entries straight to UTF-16, so no character is lost on the way.
      std::string raw = GetRawValue();
      auto entries = notesapi::decodeTextList(std::string_view(raw).substr(std::min<std::size_t>(2, raw.size())));
      if (entries)
        for (const auto& e : *entries) cachedLines_->Add(LMBCSToWide(Lmbcs(e)));
      break;
    }
    case TYPE_NUMBER_RANGE:
    case TYPE_TIME_RANGE: {
      Variant v = GetValue();
      if (v.IsArray())
        for (const Variant& e : v.Elements()) cachedLines_->Add(classlib::VarToWideStr(e));
      break;
    }
    case TYPE_TEXT: {
      std::string raw = GetRawValue();
      std::string_view value = std::string_view(raw).substr(std::min<std::size_t>(2, raw.size()));
      // The NULs between the lines of a stored text become line breaks again, and the whole text
      // is added as a single entry.
      cachedLines_->Add(LMBCSToWide(Lmbcs(MultiStringToText(value))));
      break;
    }
    default:
      break;
  }
  return *cachedLines_;
}

TDateTime TNotesItem::GetAsDateTime() {
  if (!exists_) return 0;
  TIMEDATE t{};
  if (!NSFItemGetTime(noteHandle(), lmbcsName().bytes().c_str(), &t)) return 0;
  return TIMEDATEToDateTime(t);
}

TIME TNotesItem::GetAsTime() {
  TIME t{};
  if (!exists_) return t;
  TIMEDATE td{};
  if (NSFItemGetTime(noteHandle(), lmbcsName().bytes().c_str(), &td)) {
    t.GM = td;
    TimeGMToLocal(&t);
  }
  return t;
}

UNID TNotesItem::GetAsUNID() {
  UNID u{};
  if (!exists_) return u;
  std::string raw = GetRawValue();
  // Type word, count word and one 16-byte UNID make 20 bytes; the UNID begins at offset 4.
  // Anything shorter gives the zero UNID.
  if (raw.size() >= 20 && (raw[0] != 0 || raw[1] != 0)) {
    auto p = reinterpret_cast<const unsigned char*>(raw.data()) + 4;
    u.File = readTimeDate(p);
    u.Note = readTimeDate(p + 8);
  }
  return u;
}

// ---- Writing ----------------------------------------------------------------------------

void TNotesItem::Replace(WORD type, WORD flags, std::string_view value) {
  // The old item goes before the new one is appended, so the name does not end up with both.
  // `value` must be memory of the caller's own, not a view into the item being deleted.
  deleteAll();
  AppendItemValue(noteHandle(), flags, lmbcsName(), type, value);
  refreshInfo();
  itemType_ = type;
}

// Changes the field alone. The note sees it with the next write that passes flags_, and
// refreshInfo overwrites it with the stored flags.
void TNotesItem::SetFlag(WORD flag, bool on) {
  if (on)
    flags_ |= flag;
  else
    flags_ &= static_cast<WORD>(~flag);
}

void TNotesItem::SetText(std::u16string_view text) {
  MultiString m = TextToMultiString(WideToLMBCS(text).bytes());
  // The value is the text with NUL between lines; only a text with breaks
  // keeps one NUL at its end.
  Replace(TYPE_TEXT, flags_, std::string_view(m.buffer).substr(0, m.size - 1));
  refreshInfo();
}

void TNotesItem::SetNumber(double value) {
  SetFlag(ITEM_SUMMARY, true);
  CheckNotesStatus(NSFItemSetNumber(noteHandle(), lmbcsName().bytes().c_str(), &value));
  refreshInfo();
}

void TNotesItem::SetAsDateTime(TDateTime value) {
  // Date 0 means "no date", the same value GetAsDateTime returns when there is none. The item then
  // becomes a text item.
  if (value == 0) {
    SetText(u"");
    return;
  }
  TIMEDATE t = DateTimeToTIMEDATE(value);
  CheckNotesStatus(NSFItemSetTime(noteHandle(), lmbcsName().bytes().c_str(), &t));
  refreshInfo();
}

void TNotesItem::SetAsUNID(const UNID& unid) {
  Replace(TYPE_NOTEREF_LIST, flags_, notesapi::encodeNoteRefList({unid}));
  refreshInfo();
}

void TNotesItem::SetVariantArray(const Variant& array) {
  if (!array.IsArray()) {
    SetValue(array);
    return;
  }
  // Deleting comes first, so an empty array, or one whose first element has an unsupported type,
  // removes the item and leaves the object as not existing.
  deleteAll();
  const auto& elements = array.Elements();
  if (elements.empty()) {
    exists_ = false;  // nothing of the name is left
    cachedLines_.reset();
    return;
  }
  // The first element chooses the Notes type for the whole array, and the others are converted to
  // it. An array starting with a date is stored as a time range.
  classlib::TVarType kind = elements.front().VarType();
  if (kind == classlib::varDate) {
    std::vector<TIMEDATE> times;
    for (const Variant& e : elements) times.push_back(DateTimeToTIMEDATE(e.AsDateTime()));
    AppendItemValue(noteHandle(), ITEM_SUMMARY, lmbcsName(), TYPE_TIME_RANGE, notesapi::encodeTimeRange(times));
  } else if (elements.front().IsString()) {
    std::vector<std::string> entries;
    for (const Variant& e : elements) entries.push_back(WideToLMBCS(e.AsWideString()).bytes());
    AppendItemValue(noteHandle(), flags_, lmbcsName(), TYPE_TEXT_LIST, notesapi::encodeTextList(entries));
  } else if (elements.front().IsNumeric()) {
    std::vector<double> numbers;
    // True is stored as 1, as SetValue does for a single Boolean.
    for (const Variant& e : elements) numbers.push_back(e.VarType() == classlib::varBoolean ? (e.AsBoolean() ? 1 : 0)
                                                                                              : e.AsDouble());
    AppendItemValue(noteHandle(), ITEM_SUMMARY, lmbcsName(), TYPE_NUMBER_RANGE,
                    notesapi::encodeNumberRange(numbers));
  } else {
    exists_ = false;
    cachedLines_.reset();
    return;
  }
  refreshInfo();
}

void TNotesItem::SetValue(const Variant& value) {
  if (value.IsArray()) {
    SetVariantArray(value);
    return;
  }
  switch (value.VarType()) {
    case classlib::varSmallint:
    case classlib::varInteger:
    case classlib::varInt64:
      SetNumber(static_cast<double>(value.AsInt64()));
      break;
    case classlib::varDouble:
    case classlib::varCurrency:
      SetNumber(value.AsDouble());
      break;
    case classlib::varDate:
      SetAsDateTime(value.AsDateTime());
      break;
    case classlib::varOleStr:
    case classlib::varString:
      SetText(value.AsWideString());
      break;
    case classlib::varBoolean:
      SetNumber(value.AsBoolean() ? 1 : 0);
      break;
    default:
      break;  // nothing to write
  }
}

void TNotesItem::SetValues(const widestr::TWideStrings* list) {
  if (list == nullptr) return;
  // `list` may be this object's own cached list, which the writes below destroy. It is therefore
  // copied first and not touched after the write.
  auto copy = std::make_unique<widestr::TUniStringList>();
  copy->Assign(*list);
  // Needs its own branch, since SetVariantArray would delete the item for an empty array instead
  // of storing an empty text.
  if (list->GetCount() == 0) {
    SetText(u"");
  } else {
    std::vector<Variant> elements;
    for (int i = 0; i < list->GetCount(); ++i) elements.emplace_back(list->Get(i));
    SetVariantArray(Variant::Array(std::move(elements)));
    itemType_ = TYPE_TEXT_LIST;
  }
  // Put in place last, because the refresh inside the write has just dropped the cache.
  cachedLines_ = std::move(copy);
}

void TNotesItem::SetLines(const widestr::TWideStrings& lines) {
  std::u16string text;
  for (int i = 0; i < lines.GetCount(); ++i) {
    if (i > 0) text += u"\r\n";
    text += lines.Get(i);
  }
  Lmbcs l = WideToLMBCS(text);
  deleteAll();
  Lmbcs name = lmbcsName();
  DHANDLE compound = NULLHANDLE;
  CheckNotesStatus(CompoundTextCreate(noteHandle(), name.bytes().c_str(), &compound));
  STATUS s = CompoundTextAddText(compound, DEFAULT_STYLE, DefaultFontId(), l.bytes().data(),
                                 static_cast<DWORD>(l.bytes().size()), "\r\n", 2, nullptr);
  // Closed before either status is checked, so the context is released even when adding the text
  // failed. The failure of the adding is then reported first.
  STATUS closed = CompoundTextClose(compound, nullptr, nullptr, nullptr, 0);
  CheckNotesStatus(s);
  CheckNotesStatus(closed);
  refreshInfo();
}

// ---- Items of one name ----------------------------------------------------------------

bool TNotesItem::HasNext() {
  if (!exists_) return false;
  Lmbcs name = lmbcsName();
  // With null for all results the call merely answers whether another item of the name follows the
  // current one.
  return NSFItemInfoNext(noteHandle(), itemBlockId_, name.bytes().data(), static_cast<WORD>(name.bytes().size()),
                         nullptr, nullptr, nullptr, nullptr) == NOERROR;
}

bool TNotesItem::MoveNext() {
  if (!HasNext()) return false;
  ReadInfo(itemBlockId_);
  ++index_;
  cachedLines_.reset();
  return true;
}

std::unique_ptr<TNotesItem> TNotesItem::CreateFromInfo() const {
  return std::unique_ptr<TNotesItem>(new TNotesItem(*this, 0));
}

// Leaves this object where it is, unlike MoveNext; the new object belongs to the caller.
std::unique_ptr<TNotesItem> TNotesItem::NextItem() {
  if (!HasNext()) return nullptr;
  return CreateFromInfo();
}

// nullptr for a plain note as well as for an item without a note.
TNotesDocument* TNotesItem::GetDocument() const { return dynamic_cast<TNotesDocument*>(note_); }

}  // namespace parvane::notes

/*
 * Keeps the records of one or more attached tables as flat memory images in numbered slots, and
 * compares their field values. LayoutRecord sets the offsets the image code relies on: inline
 * fields, calculated fields, a bookmark entry per table slot, then entries pointing to separate
 * var-length buffers. For an edit, KeepVersionForEdit can hang a copy of the old state on the edit
 * buffer, and MoveVarLengthData carries that buffer into the stored record. RollbackLevel and
 * CommitLevel later shorten these version chains. A var-length buffer belongs to one image, which
 * decides how images are copied, moved and released.
 */
#include "memtable/recordstore.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "memtable/asciicollation.h"
#include "memtable/memtable.h"
#include "platform/classlib/ansistr.h"
#include "platform/text/collation.h"
#include "platform/text/cp932.h"

namespace parvane::memtable {

using classlib::TBcd;

// ---------------------------------------------------------------- var-length buffers

VarLengthBuffer VarLengthAlloc(std::size_t size, RecordArena* arena) {
  // The buffer starts with a four-byte length, low byte first, followed by the value. A size of
  // 300 is stored as 2C 01 00 00.
  auto* buffer = static_cast<std::byte*>(RecordArena::Allocate(arena, 4 + size));
  std::memset(buffer, 0, 4 + size);
  const auto count = static_cast<uint32_t>(size);
  const uint8_t le[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                         static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
  std::memcpy(buffer, le, 4);
  return buffer;
}

VarLengthBuffer VarLengthFromBytes(const void* bytes, std::size_t size, RecordArena* arena) {
  VarLengthBuffer buffer = VarLengthAlloc(size, arena);
  // A size of 0 still yields a buffer, with length 0, which differs from the null pointer that
  // stands for no buffer. The test also allows `bytes` to be null in that case.
  if (size > 0) std::memcpy(VarLengthBytes(buffer), bytes, size);
  return buffer;
}

VarLengthBuffer VarLengthCopy(VarLengthBuffer buffer, RecordArena* arena) {
  return buffer ? VarLengthFromBytes(VarLengthBytes(buffer), VarLengthSize(buffer), arena) : nullptr;
}

void VarLengthFree(VarLengthBuffer buffer) { RecordArena::Free(buffer); }

int TjexFieldList::IndexOf(const TField* field) const {
  auto it = std::find(fields_.begin(), fields_.end(), field);
  return it == fields_.end() ? -1 : static_cast<int>(it - fields_.begin());
}

// ---------------------------------------------------------------- field types

bool IsSupportedFieldType(TFieldType type) {
  using enum TFieldType;
  switch (type) {
    case ftString: case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftFloat:
    case ftCurrency: case ftBCD: case ftDate: case ftTime: case ftDateTime: case ftBytes:
    case ftVarBytes: case ftAutoInc: case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo:
    case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftFixedChar: case ftLargeint:
    case ftADT: case ftArray:
      return true;
    default:
      return false;
  }
}

bool FieldIsVarLength(TFieldType type, int size, TjexPerformance performance) {
  using enum TFieldType;
  // Blobs are var-length in every performance mode. A sized type becomes so from 13 bytes on,
  // unless the mode is mtpfFast: a string of size 12 stays inline, one of size 13 gets its own
  // buffer.
  if (classlib::IsBlobType(type)) return true;
  const bool sizedType = type == ftString || type == ftBytes || type == ftVarBytes || type == ftFixedChar;
  return sizedType && size > 12 && performance != TjexPerformance::mtpfFast;
}

// ---------------------------------------------------------------- value comparison

namespace {

template <typename T>
T load(std::span<const std::byte> bytes) {
  // Copying avoids an unaligned read, since values lie at arbitrary offsets in an image. A value
  // shorter than T leaves the remaining bytes zero.
  T v{};
  std::memcpy(&v, bytes.data(), std::min(sizeof(T), bytes.size()));
  return v;
}

template <typename T>
int sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

std::string_view textOf(std::span<const std::byte> bytes) {
  const char* p = reinterpret_cast<const char*>(bytes.data());
  // Text ends at its first zero byte or, when it fills the field, at the end of the span.
  return {p, ::strnlen(p, bytes.size())};
}

int compareBytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);  // char_traits<char> compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Character codes without regard to ASCII letter case; the second byte of a
// double-byte character is never folded.
int compareAsciiCaseless(std::string_view a, std::string_view b) {
  auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
  std::size_t i = 0;
  bool trail = false;
  for (; i < a.size() && i < b.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    const int fa = trail ? ca : fold(ca);
    const int fb = trail ? cb : fold(cb);
    if (fa != fb) return fa < fb ? -1 : 1;
    // Only a lead byte that is not itself a second byte makes the next one a trail byte. Both
    // texts agree up to here and folding touches ASCII letters only, so the state taken from `a`
    // also holds for `b`.
    trail = !trail && text::isCp932LeadByte(ca);
  }
  // With the common part equal, the shorter text comes first: "ab" against "ABC" leaves 0 and 1
  // bytes, giving -1.
  return sign(a.size() - i, b.size() - i);
}

// The locale collation: case-sensitive comparison never calls two different
// texts equal (identical strength, then the bytes); case-insensitive
// comparison folds case first.
int compareLocale(std::string_view key, std::string_view value, bool caseInsensitive, int localeId) {
  if (!caseInsensitive && key == value) return 0;
  if (!IsJapaneseOrDefaultLocale(localeId)) {
    throw EMemTableError("Invalid locale. " + std::to_string(localeId));
  }
  // An empty result means the pair needs the full collation below; otherwise the conversion to
  // UTF-16 is spared.
  if (const std::optional<int> ascii = CompareAsciiByLocale(key, value, caseInsensitive)) return *ascii;
  // Kept per thread so that a sort making many comparisons reuses the memory. The conversion
  // appends, so both must be cleared before each use.
  thread_local std::u16string wideKey, wideValue;
  wideKey.clear();
  wideValue.clear();
  text::appendCp932AsUtf16(wideKey, key);
  text::appendCp932AsUtf16(wideValue, value);
  const int c = text::localeCollator(caseInsensitive ? text::CaseRule::Insensitive : text::CaseRule::Sensitive)
                    .compare(wideKey, wideValue);
  if (c != 0 || caseInsensitive) return c;
  // Two CP932 codes for one character decode alike; their bytes still differ.
  return compareBytes(key, value);
}

int compareText(std::span<const std::byte> keyBytes, std::span<const std::byte> valueBytes,
                TjexMemTableCompareOptions options, int localeId, bool& fullCompare) {
  const std::string_view key = textOf(keyBytes);
  std::string_view value = textOf(valueBytes);
  // For a partial key the value is cut to the key's length in bytes: key "AB" matches "ABC".
  // `fullCompare` turns false to tell the caller that only a beginning was compared.
  if ((options & mtcoPartialKey) && value.size() > key.size()) {
    value = value.substr(0, key.size());
    fullCompare = false;
  }
  const bool caseless = (options & mtcoCaseInsensitive) != 0;
  if (options & mtcoIgnoreLocale) return caseless ? compareAsciiCaseless(key, value) : compareBytes(key, value);
  return compareLocale(key, value, caseless, localeId);
}

}  // namespace

bool IsJapaneseOrDefaultLocale(int localeId) {
  // The low ten bits of a locale ID hold the language. 0x0411 gives 0x11, which is Japanese, while
  // 0x0409 gives 9 and is refused.
  const int language = localeId & 0x3FF;
  return language == 0 || language == 0x11;
}

int CompareFieldValues(std::span<const std::byte> key, std::span<const std::byte> value, TFieldType type,
                       TjexMemTableCompareOptions options, int localeId, bool& fullCompare) {
  using enum TFieldType;
  // Set on every call, so the caller need not initialize it; only a shortened text comparison
  // turns it false.
  fullCompare = true;
  int result = 0;
  switch (type) {
    case ftString:
    case ftFixedChar:
      result = compareText(key, value, options, localeId, fullCompare);
      break;
    case ftSmallint: result = sign(load<int16_t>(key), load<int16_t>(value)); break;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: result = sign(load<int32_t>(key), load<int32_t>(value)); break;
    case ftLargeint: result = sign(load<int64_t>(key), load<int64_t>(value)); break;
    case ftWord: result = sign(load<uint16_t>(key), load<uint16_t>(value)); break;
    case ftDateTime:
    case ftFloat:
    case ftCurrency: result = sign(load<double>(key), load<double>(value)); break;
    // Any nonzero word counts as true, so 1 and 0xFFFF compare equal.
    case ftBoolean: result = sign(load<uint16_t>(key) != 0, load<uint16_t>(value) != 0); break;
    case ftBCD: {
      int64_t a = 0, b = 0;
      // Both values are compared as 64-bit currency amounts. If either does not convert, the
      // result stays 0.
      if (classlib::BCDToCurr(load<TBcd>(key), a) && classlib::BCDToCurr(load<TBcd>(value), b)) result = sign(a, b);
      break;
    }
    default: break;
  }
  // Negated after the comparison, so the type cases above need not know about the direction.
  return (options & mtcoDescending) ? -result : result;
}

// ---------------------------------------------------------------- the store

TjexCommon::TjexCommon(TjexCustomMemTable* owner) : owner_(owner), attached_(1, owner) {}

TjexCommon::~TjexCommon() { DropAllRecords(); }

void TjexCommon::LockStore() {
  if (!standalone_) mutex_.lock();
}

void TjexCommon::UnlockStore() {
  if (!standalone_) mutex_.unlock();
}

void TjexCommon::SetStandalone(bool value) {
  if (value == standalone_) return;
  // Standalone mode skips the mutex, so it is limited to a store with a single table slot. Slots
  // that were released still count here, as the list does not shrink when a table leaves.
  if (attached_.size() > 1) throw EMemTableError(kChildrenAttached);
  standalone_ = value;
}

void TjexCommon::SetLocaleID(int value) {
  // The value is split into sort order, sublanguage and language: 0x10411 gives 1, 1 and 0x11.
  sortId_ = (value >> 16) & 0xF;
  subLanguageId_ = (value >> 10) & 0x3F;
  languageId_ = value & 0x3FF;
}

void TjexCommon::SetAutoIncMinValue(int value) {
  autoIncMinValue_ = value;
  // The last number is raised to one below the minimum and is never lowered here: with a minimum
  // of 100, a last number of 5 becomes 99 and one of 250 stays. The 64-bit arithmetic keeps the
  // subtraction from overflowing at the smallest int.
  if (lastAutoInc_ < static_cast<int64_t>(value) - 1) lastAutoInc_ = static_cast<int64_t>(value) - 1;
}

// Two walks over the definitions: the first places the inline fields and
// marks the var-length ones, the second (once the fixed, calculated and
// bookmark areas are known) places the var-length entries after them.
void TjexCommon::LayoutRecord(const TFieldDefs& defs, int calcFieldsSize,
                              const std::function<TField*(int fieldNo)>& fieldOfNumber,
                              const SetupFieldHook& onSetupField) {
  if (defs.Count() == 0) throw EMemTableError(kNoFields);
  int lastNo = 0;
  // The highest field number has to be known first, because the tables below are indexed directly
  // by field number; entry 0 belongs to no definition.
  classlib::WalkFieldDefs(defs, [&](const classlib::FieldDefVisit& v) { lastNo = v.fieldNo; });
  std::vector<int> offsets(lastNo + 1, -1);
  std::vector<uint8_t> flags(lastNo + 1, 0);
  int fixed = 0;
  classlib::WalkFieldDefs(defs, [&](const classlib::FieldDefVisit& v) {
    const TFieldType type = v.def.DataType();
    if (!IsSupportedFieldType(type)) {
      throw EMemTableError("Fielddef " + v.def.Name() + " (" + v.fullName + ") Datatype " +
                           std::to_string(static_cast<int>(type)) + " not supported.)");
    }
    TField* field = fieldOfNumber(v.fieldNo);
    // Only a definition with a data field can become var-length; any other supported one gets its
    // place in the inline area.
    if (field && field->FieldKind() == classlib::TFieldKind::fkData) {
      if (FieldIsVarLength(type, v.def.Size(), performance_)) flags[v.fieldNo] |= ffVarLength;
      if (onSetupField && !classlib::IsBlobType(type)) onSetupField(field, flags[v.fieldNo]);
    }
    // A var-length field takes no inline room. Its offset stays -1 until the loop after this walk.
    if (flags[v.fieldNo] & ffVarLength) return;
    offsets[v.fieldNo] = fixed;
    // A definition with children takes no room itself, since the walk visits the children and
    // gives them theirs. Other fields take one byte more than their data.
    if (!v.def.HasChildDefs()) fixed += FieldDataSize(type, v.def.Size()) + 1;
  });
  fixedSize_ = fixed;
  calcStart_ = fixed;
  bookmarkStart_ = fixed + calcFieldsSize;
  // With 30 inline bytes and 10 calculated ones, bookmarks begin at 40 and var-length entries at
  // 40 plus one kBookmarkEntrySize per table slot. A change in the number of slots therefore
  // invalidates every existing image.
  varStart_ = bookmarkStart_ + AttachMaxCount() * kBookmarkEntrySize;
  varCount_ = 0;
  for (int no = 1; no <= lastNo; ++no) {
    if (!(flags[no] & ffVarLength)) continue;
    // The count is used before it is raised: the first var-length field lands at `varStart_`, the
    // second one entry further.
    offsets[no] = varStart_ + kVarLengthEntrySize * varCount_++;
    if (performance_ == TjexPerformance::mtpfSmall) flags[no] |= ffCompressed;
  }
  dataSize_ = static_cast<std::size_t>(varStart_ + kVarLengthEntrySize * varCount_);
  // The new tables are installed only now, so an unsupported type found during the walk throws
  // with the previous layout still in place.
  fieldOffsets_ = std::move(offsets);
  fieldFlags_ = std::move(flags);
  dataModified_ = false;
}

void TjexCommon::MarkModified(const TField* field) {
  const int no = field->FieldNo();
  // Fields whose number has no entry in the layout are ignored.
  if (no > 0 && no < static_cast<int>(fieldFlags_.size())) fieldFlags_[no] |= ffModified;
}

void TjexCommon::ResetModifiedFlags() {
  // Only the modified bit goes; the var-length and compressed bits describe the layout and must
  // survive.
  for (uint8_t& f : fieldFlags_) f &= static_cast<uint8_t>(~ffModified);
}

// ---------------------------------------------------------------- record images

RecordImage TjexCommon::NewRecordImage() const {
  void* block = arena_.Allocate(AllocationSize());
  auto* image = new (block) StoreRecordHeader();
  // Arena memory has undefined contents. Zeroing makes every var-length pointer null, so the image
  // can be released before any value was set.
  std::memset(image->Data(), 0, dataSize_);
  return image;
}

void TjexCommon::InitRecordImage(RecordImage image) const {
  *image = StoreRecordHeader();
  // Var-length pointers are cleared without being freed: the caller must have released or handed
  // over the buffers first.
  std::memset(image->Data(), 0, dataSize_);
}

void TjexCommon::CopyRecordImage(const StoreRecordHeader* source, RecordImage target) const {
  // `StoredFlag` is left out on purpose of ownership: the copy may point at the same version
  // chain, but only an image marked stored disposes of it.
  target->IndexPos = source->IndexPos;
  target->SlotId = source->SlotId;
  target->Serial = source->Serial;
  target->TxLevel = source->TxLevel;
  target->Change = source->Change;
  target->OlderVersion = source->OlderVersion;
  std::memcpy(target->Data(), source->Data(), static_cast<std::size_t>(varStart_));
  for (int i = 0; i < varCount_; ++i) {
    const int at = varStart_ + kVarLengthEntrySize * i;
    // Only the leading byte of a var-length entry is copied. Copying the pointer too would give
    // one buffer two owners and free it twice.
    target->Data()[at] = source->Data()[at];
  }
}

RecordImage TjexCommon::CloneRecord(const StoreRecordHeader* source, bool withVarData) const {
  // The copy overwrites everything before the var-length area: only that
  // area needs clearing first.
  auto* image = new (arena_.Allocate(AllocationSize())) StoreRecordHeader();
  std::memset(image->Data() + varStart_, 0, dataSize_ - static_cast<std::size_t>(varStart_));
  CopyRecordImage(source, image);
  // Without the values, the clone has null pointers but keeps the leading bytes, so a nonzero one
  // still tells that the value has to be read from the stored record.
  if (withVarData) {
    for (int i = 0; i < varCount_; ++i) {
      const int at = varStart_ + kVarLengthEntrySize * i + 1;
      VarLengthBuffer buffer;
      // Entries have a one-byte prefix, so the pointer may be unaligned and is read and written
      // with memcpy.
      std::memcpy(&buffer, source->Data() + at, sizeof buffer);
      buffer = VarLengthCopy(buffer, Arena());
      std::memcpy(image->Data() + at, &buffer, sizeof buffer);
    }
  }
  return image;
}

void TjexCommon::ReleaseVarLengthData(RecordImage image) const {
  for (int i = 0; i < varCount_; ++i) {
    std::byte* entry = image->Data() + varStart_ + kVarLengthEntrySize * i;
    VarLengthBuffer buffer;
    std::memcpy(&buffer, entry + 1, sizeof buffer);
    VarLengthFree(buffer);
    // Clearing the entry makes a second release harmless, since freeing a null buffer does
    // nothing.
    std::memset(entry, 0, kVarLengthEntrySize);
  }
}

void TjexCommon::TakeVarLengthData(RecordImage source, RecordImage target) const {
  for (int i = 0; i < varCount_; ++i) {
    std::byte* from = source->Data() + varStart_ + kVarLengthEntrySize * i;
    // The target's pointers are overwritten without being freed, so it must not own values at this
    // point. Its leading bytes stay as they are.
    std::memcpy(target->Data() + varStart_ + kVarLengthEntrySize * i + 1, from + 1, kVarLengthEntrySize - 1);
    std::memset(from, 0, kVarLengthEntrySize);
  }
}

void TjexCommon::MoveVarLengthData(RecordImage buffer, RecordImage stored) const {
  for (int i = 0; i < varCount_; ++i) {
    std::byte* from = buffer->Data() + varStart_ + kVarLengthEntrySize * i;
    std::byte* to = stored->Data() + varStart_ + kVarLengthEntrySize * i;
    VarLengthBuffer own, old;
    std::memcpy(&own, from + 1, sizeof own);
    std::memcpy(&old, to + 1, sizeof old);
    // The buffer brings a new value: the old one is freed and ownership passes to the stored
    // record.
    if (own) {
      VarLengthFree(old);
      std::memcpy(to + 1, &own, sizeof own);
      // The leading byte is spared here because CopyRecordImage still has to copy it to the stored
      // record.
      std::memset(from + 1, 0, kVarLengthEntrySize - 1);
    } else if (from[0] == std::byte{0}) {
      VarLengthFree(old);
      std::memset(to, 0, kVarLengthEntrySize);
    }
  }
  // This also copies slot, serial, change kind and version chain from the buffer, so the buffer
  // must carry the identity of the record it is written to.
  CopyRecordImage(buffer, stored);
}

// Only a stored record owns its chain of older versions (a buffer read from
// it points at the same chain); the whole chain then goes, one version after
// the other, so a long history needs no deep recursion.
void TjexCommon::DisposeRecord(RecordImage image, bool freeVarData, bool freeVersions) const {
  if (!image) return;
  // Read before the image is freed, as the pointer lies inside it.
  RecordImage older = freeVersions && image->StoredFlag ? image->OlderVersion : nullptr;
  if (freeVarData) ReleaseVarLengthData(image);
  image->~StoreRecordHeader();
  RecordArena::Free(image);
  while (older) {
    RecordImage next = older->OlderVersion;
    if (freeVarData) ReleaseVarLengthData(older);
    older->~StoreRecordHeader();
    RecordArena::Free(older);
    older = next;
  }
}

void TjexCommon::SetVarBuffer(RecordImage image, const TField* field, VarLengthBuffer buffer) const {
  // Neither the previous buffer is freed nor the leading byte changed; the caller has to take care
  // of both.
  std::memcpy(FieldDataPointer(image, field) + 1, &buffer, sizeof buffer);
}

// A buffer that was read from a stored record may leave a var-length value
// with the record: it is read from there.
bool TjexCommon::StoredVarValue(const StoreRecordHeader* image, const TField* field,
                                std::span<const std::byte>& value) const {
  // A negative slot means the image does not stand for a stored record, so there is nowhere to
  // fetch the value from.
  if (image->SlotId < 0) throw EMemTableError(kInvalidRecord);
  const StoreRecordHeader* stored = RecordAt(image->SlotId);
  if (!stored) throw EMemTableError(kInvalidRecord);
  VarLengthBuffer buffer = VarBuffer(stored, field);
  // A stored record without a buffer yields an empty value, and the function still returns true.
  value = buffer ? std::span<const std::byte>(VarLengthBytes(buffer), VarLengthSize(buffer))
                 : std::span<const std::byte>();
  return true;
}

BookmarkEntry TjexCommon::GetBookmarkEntry(const StoreRecordHeader* image, int attachIndex) const {
  // Each table slot has its own entry of slot, serial and flag at bytes 0, 4 and 8. Tables sharing
  // the record thus do not overwrite each other's bookmarks.
  const std::byte* p = image->Data() + bookmarkStart_ + attachIndex * kBookmarkEntrySize;
  BookmarkEntry entry;
  std::memcpy(&entry.slot, p, 4);
  std::memcpy(&entry.serial, p + 4, 4);
  std::memcpy(&entry.flag, p + 8, 1);
  return entry;
}

void TjexCommon::SetBookmarkEntry(RecordImage image, int attachIndex, const BookmarkEntry& entry) const {
  std::byte* p = image->Data() + bookmarkStart_ + attachIndex * kBookmarkEntrySize;
  std::memcpy(p, &entry.slot, 4);
  std::memcpy(p + 4, &entry.serial, 4);
  std::memcpy(p + 8, &entry.flag, 1);
}

// ---------------------------------------------------------------- the records

void TjexCommon::StoreRecord(RecordImage image) {
  Guard guard(*this);
  // Checked before anything changes, so running out of serials leaves the store as it was.
  if (nextSerial_ >= kSerialLimit) throw EMemTableError(kBookmarkCounterOut);
  if (!freeSlots_.empty()) {
    // The slot freed last is reused first, and `records_` grows only when no hole is left.
    image->SlotId = freeSlots_.back();
    freeSlots_.pop_back();
    records_[image->SlotId] = image;
  } else {
    image->SlotId = RecordCount();
    records_.push_back(image);
  }
  // The new serial tells this record from an earlier one in the same slot; RecordOf relies on it.
  image->Serial = nextSerial_++;
  image->StoredFlag = 1;
  if (enableVersioning_) image->Change = ChangeKind::Inserted;
}

void TjexCommon::StoreLoadedRecord(RecordImage image) {
  Guard guard(*this);
  // StoreRecord marks the image as inserted when versioning is on, so the loaded change kind is
  // saved and put back.
  const ChangeKind change = image->Change;
  StoreRecord(image);
  image->Change = change;
  for (RecordImage version = image->OlderVersion; version; version = version->OlderVersion) {
    // The older versions take on the record's new identity. They must also be marked stored, as a
    // version can later become the record itself in RollbackLevel.
    version->StoredFlag = 1;
    version->SlotId = image->SlotId;
    version->Serial = image->Serial;
    version->TxLevel = image->TxLevel;
  }
  if (change == ChangeKind::Deleted) ++deletedCount_;
}

void TjexCommon::RemoveRecord(RecordImage image) {
  Guard guard(*this);
  if (image->Change == ChangeKind::Deleted) --deletedCount_;
  freeSlots_.push_back(image->SlotId);
  // The slot stays as a hole rather than being erased, so the other records keep their slot
  // numbers.
  records_[image->SlotId] = nullptr;
  DisposeRecord(image, true, true);
}

void TjexCommon::DropAllRecords() {
  Guard guard(*this);
  // Holes are null and skipped by DisposeRecord; every other entry goes together with its older
  // versions.
  for (RecordImage image : records_) DisposeRecord(image, true, true);
  records_.clear();
  freeSlots_.clear();
  nextSerial_ = 0;
  deletedCount_ = 0;
  // No record is left that a transaction could roll back or commit.
  txLevel_ = 0;
}

RecordImage TjexCommon::RecordOf(int slot, int serial) const {
  RecordImage image = RecordAt(slot);
  // If slot 3 held serial 7 and now holds serial 12, a lookup of (3, 7) finds nothing instead of
  // the wrong record.
  return image && image->Serial == serial ? image : nullptr;
}

// ---------------------------------------------------------------- versions and transactions

namespace {

// An older version belongs to the store like its record: it holds its own
// copies of the var-length values and is marked stored.
RecordImage versionCopy(const TjexCommon& store, const StoreRecordHeader* record) {
  RecordImage copy = store.CloneRecord(record, true);
  copy->StoredFlag = 1;
  return copy;
}

}  // namespace

void TjexCommon::KeepVersionForEdit(RecordImage buffer, const StoreRecordHeader* stored) {
  // In the mode that keeps all changes, every edit adds a version. Otherwise only the first edit
  // of an unmodified record does, so three edits leave one version, the original, and an inserted
  // record remains marked inserted.
  const bool keep = versioningMode_ == TjexVersioningMode::mtvmAllSinceCheckPoint ||
                    stored->Change == ChangeKind::Unmodified;
  if (!keep) return;
  // The copy carries the stored record's own chain pointer, so earlier versions stay linked behind
  // it.
  buffer->OlderVersion = versionCopy(*this, stored);
  buffer->Change = ChangeKind::Modified;
}

void TjexCommon::MarkDeleted(RecordImage stored) {
  Guard guard(*this);
  // Copied before the record is changed, so the version keeps the previous state and its link to
  // older ones. The deleted record itself stays in its slot, where a rollback can restore it.
  RecordImage copy = versionCopy(*this, stored);
  stored->OlderVersion = copy;
  stored->Change = ChangeKind::Deleted;
  stored->TxLevel = txLevel_;
  ++deletedCount_;
}

// Slot by slot, the versions made at the current level are peeled off until
// the record shows what it was when the level began: an insertion of this
// level empties its slot.
void TjexCommon::RollbackLevel() {
  Guard guard(*this);
  // Found out afresh from the records that remain after the rollback.
  dataModified_ = false;
  for (int slot = 0; slot < RecordCount(); ++slot) {
    while (RecordImage record = records_[slot]) {
      // Changes of outer levels and the unmodified state are where peeling stops.
      if (record->TxLevel != txLevel_ || record->Change == ChangeKind::Unmodified) break;
      if (record->Change == ChangeKind::Inserted) {
        RemoveRecord(record);
        break;
      }
      // A change made while versioning was off has nothing to go back to: it stays.
      if (!record->OlderVersion) break;
      if (record->Change == ChangeKind::Deleted) --deletedCount_;
      RecordImage older = record->OlderVersion;
      // The older version takes over the slot, and the loop looks at it in turn. A level 2 record
      // over a level 2 and an unmodified level 0 version loses two images.
      records_[slot] = older;
      if (older->Change == ChangeKind::Deleted) ++deletedCount_;
      // The versions must not be freed along with the record, because the first of them now
      // occupies the slot.
      DisposeRecord(record, true, false);
    }
    if (records_[slot] && records_[slot]->Change != ChangeKind::Unmodified) dataModified_ = true;
  }
  if (txLevel_ > 0) --txLevel_;
}

// The versions that only show steps inside the committed level go; the
// oldest version of a chain stays whatever its level, since it tells what the
// record was before any change (an insertion stays an insertion). What is
// left of the level joins the level below, so an outer rollback still
// restores the rows.
void TjexCommon::CommitLevel() {
  Guard guard(*this);
  const int level = txLevel_;
  // At level 0 there is nothing to join, so a commit there only thins out the chains.
  const int below = level > 0 ? level - 1 : 0;
  for (RecordImage record : records_) {
    if (!record) continue;
    RecordImage newer = record;
    while (RecordImage older = newer->OlderVersion) {
      if (older->TxLevel == level && older->OlderVersion) {
        // Unlinked before disposal, and `newer` stays put to examine the next version. Committing
        // level 2 on a chain with levels 2, 2, 2, 0 removes the two middle images; the record then
        // moves to level 1.
        newer->OlderVersion = older->OlderVersion;
        DisposeRecord(older, true, false);
        continue;
      }
      if (older->TxLevel == level) older->TxLevel = below;
      newer = older;
    }
    if (record->TxLevel == level) record->TxLevel = below;
  }
  txLevel_ = below;
}

// ---------------------------------------------------------------- sharing tables

void TjexCommon::SetAttachMaxCount(int value) {
  // The count decides where the var-length area of each image starts, so it can change only while
  // all tables are closed.
  if (value == AttachMaxCount()) return;
  if (value <= 0) throw EMemTableError(kInvalidArgument);
  if (AnyTableActive()) throw EMemTableError(kTableMustBeClosed);
  // A table keeps its slot: dropping one would leave it without a bookmark entry.
  for (std::size_t i = static_cast<std::size_t>(value); i < attached_.size(); ++i) {
    if (attached_[i]) throw EMemTableError(kChildrenAttached);
  }
  attached_.resize(static_cast<std::size_t>(value), nullptr);
}

int TjexCommon::AttachTableSlot(TjexCustomMemTable* table) {
  Guard guard(*this);
  // A released slot already has its bookmark entry in the layout, so a table can join there while
  // others are open. Appending a slot changes the record size and needs them closed.
  auto free = std::find(attached_.begin(), attached_.end(), nullptr);
  if (free != attached_.end()) {
    *free = table;
    return static_cast<int>(free - attached_.begin());
  }
  if (AnyTableActive()) throw EMemTableError(kTableMustBeClosed);
  attached_.push_back(table);
  return AttachMaxCount() - 1;
}

void TjexCommon::ReleaseTableSlot(const TjexCustomMemTable* table) {
  Guard guard(*this);
  // The slot is emptied but not removed, which keeps the index of every other table valid.
  std::replace(attached_.begin(), attached_.end(), const_cast<TjexCustomMemTable*>(table),
               static_cast<TjexCustomMemTable*>(nullptr));
}

void TjexCommon::CloseOtherTables(const TjexCustomMemTable* except) {
  // Walks a copy of the list, so a change to it while a table closes cannot upset the loop.
  for (TjexCustomMemTable* table : std::vector(attached_)) {
    if (table && table != except && table->Active()) table->Close();
  }
}

void TjexCommon::RefreshOtherTables(const TjexCustomMemTable* except) {
  for (TjexCustomMemTable* table : std::vector(attached_)) {
    // A table in the middle of an edit or insert is not in browse state and is left alone.
    if (table && table != except && table->State() == classlib::TDataSetState::dsBrowse) table->ShowSharedChange();
  }
}

void TjexCommon::RebuildSharedIndexes() {
  Guard guard(*this);
  for (TjexCustomMemTable* table : attached_) {
    if (table && table->Active()) table->RebuildAllIndexesAndShow();
  }
}

bool TjexCommon::AnyTableActive() const {
  return std::any_of(attached_.begin(), attached_.end(),
                     [](const TjexCustomMemTable* t) { return t && t->Active(); });
}

void TjexCommon::EmptyAllTables() {
  Guard guard(*this);
  for (TjexCustomMemTable* table : attached_) {
    // Buffers and indexes are cleared before the records go, so they do not outlast the images
    // they refer to.
    if (table && table->Active()) table->ClearBuffersAndIndexes();
  }
  DropAllRecords();
}

void TjexCommon::CheckSharedUniqueKeys(const StoreRecordHeader* buffer, const StoreRecordHeader* stored) {
  Guard guard(*this);
  // With a single slot the owner's indexes are checked directly. With more, a post through one
  // table must also satisfy the unique keys of every other open table.
  if (attached_.size() == 1) return attached_[0]->Indexes().CheckUniqueKeys(buffer, stored);
  for (TjexCustomMemTable* t : attached_) {
    if (t && t->Active()) t->Indexes().CheckUniqueKeys(buffer, stored);
  }
}

void TjexCommon::PropagateChange(TjexCustomMemTable* table, ChangeKindOfPost kind, int position,
                                 RecordImage record, RecordImage other) {
  Guard guard(*this);
  for (TjexCustomMemTable* t : attached_) {
    if (t && t->Active()) {
      // The position is only meaningful in the index of the table that made the change; the others
      // receive -1.
      t->Indexes().ApplyChangeToIndexes(kind, record, t == table ? position : -1, other, t == table);
    }
  }
}

// ---------------------------------------------------------------- record comparison

int TjexCommon::CompareRecordFields(const TjexFieldList& list, int maxFields, const StoreRecordHeader* key,
                                    const StoreRecordHeader* record, bool ignoreNull, bool partial) const {
  if (!key || !record) return 0;
  // Zero or a negative limit means all fields, and a limit beyond the list is cut to its length.
  const int count = maxFields > 0 ? std::min(maxFields, list.Count()) : list.Count();
  int result = 0;
  for (int i = 0; i < count; ++i) {
    const TField* field = list.Field(i);
    TjexMemTableCompareOptions options = list.Options(i);
    if (partial) options |= mtcoPartialKey;
    const bool skipNull = ignoreNull || (options & mtcoIgnoreNullKey);
    // Where the field lives is worked out once for both images.
    const FieldPlace place = PlaceOf(field);
    std::span<const std::byte> keyValue, recordValue;
    const bool keyHas = ValueAt(key, field, place, keyValue);
    // A field the key leaves null is passed over without influencing the result, and comparison
    // goes on with the next one.
    if (skipNull && !keyHas) continue;
    const bool recordHas = ValueAt(record, field, place, recordValue);
    bool fullCompare = true;
    if (keyHas && recordHas) {
      auto compare = [&](std::span<const std::byte> a, std::span<const std::byte> b) {
        return owner_->OnCompareFields ? owner_->OnCompareFields(a, b, field->DataType(), options, fullCompare)
                                       : CompareFieldValues(a, b, field->DataType(), options, LocaleID(), fullCompare);
      };
      // Compressed bytes do not sort like their contents, so both values are unpacked first if a
      // handler exists. A negative field number is looked up as entry 0, which carries no flags.
      if ((FieldFlags(std::max(field->FieldNo(), 0)) & ffCompressed) && owner_->OnDecompressField) {
        const std::string decompressedKey = owner_->OnDecompressField(const_cast<TField*>(field), keyValue);
        const std::string decompressedRecord = owner_->OnDecompressField(const_cast<TField*>(field), recordValue);
        result = compare(std::as_bytes(std::span(decompressedKey)), std::as_bytes(std::span(decompressedRecord)));
      } else {
        result = compare(keyValue, recordValue);
      }
    } else {
      // A null sorts before any value, and two nulls are equal.
      result = keyHas ? 1 : (recordHas ? -1 : 0);
    }
    // A shortened text match ends the comparison, even at 0: the partial key ("AB", 5) matches the
    // record ("ABC", 9) because the second field is not reached.
    if (result != 0 || !fullCompare) return result;
  }
  return result;
}

}  // namespace parvane::memtable

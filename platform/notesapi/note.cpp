// Notes and their items.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/notesapi/memory.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/objects.h"
#include "platform/notesapi/ods.h"
#include "platform/notesapi/seal.h"
#include "platform/notesapi/timedate.h"
#include "platform/notesapi/values.h"

namespace parvane::notesapi {

// Keeps open notes in one table shared by the whole process, with each item of a note in a memory
// block of its own. Opening a note packs its stored items into blocks with makeItemBlock; the item
// calls find a block by name or BLOCKID and read it through viewItem. Edits swap, add or free
// blocks and touch memory only. NSFNoteUpdate turns the blocks back into records, seals a
// decrypted note again and saves it, so changes are lost if the note is closed before that.
HandleTable<NoteObject>& notes() {
  static HandleTable<NoteObject> table;
  return table;
}

// The note owns its item blocks, so BLOCKIDs handed out for them end with it.
NoteObject::~NoteObject() {
  for (DHANDLE h : items) OSMemFree(h);
}

// The layout is flags, name length, name, type, value, and viewItem reads it back in the same
// order; the two must change together. The type sits directly before the value so that callers can
// address both as one piece.
DHANDLE makeItemBlock(const ItemRecord& item) {
  std::string block;
  OdsWriter w(block);
  w.word(item.flags);
  w.word(static_cast<WORD>(item.name.size()));
  w.bytes(item.name);
  w.word(item.type);
  w.bytes(item.value);
  return allocBlock(block);
}

// Gives nothing for a block that cannot be read or is too short for its header. The view belongs
// to the block as it is now, so take what is needed from it before the item is freed or replaced.
std::optional<ItemView> viewItem(DHANDLE block) {
  auto bytes = blockBytes(block);
  if (!bytes) return std::nullopt;
  OdsReader r(*bytes);
  ItemView v;
  WORD nameLength = 0;
  if (!r.word(v.flags) || !r.word(nameLength) || !r.bytes(nameLength, v.name) || !r.word(v.type)) return std::nullopt;
  v.value = bytes->substr(r.position());
  v.itemId = BLOCKID{block, 0};
  // The value ID points at the type word, behind the two words of flags and name length and the
  // name itself. For an item named "Form" that is offset 8, and the value's bytes start at 10.
  v.valueId = BLOCKID{block, static_cast<WORD>(4 + nameLength)};
  // The two extra bytes are the type word, so a four-byte text is reported with length 6.
  v.valueLength = static_cast<DWORD>(v.value.size() + 2);
  return v;
}

}  // namespace parvane::notesapi

using namespace parvane::notesapi;

namespace {

// Largest value NSFItemAppend accepts. It stays far enough below the top of a DWORD that adding
// the two bytes of the type word cannot wrap.
constexpr DWORD kMaxItemValue = 0xFFFFFFF0;

// The length is taken as given and no NUL is looked for. A null name becomes an empty one whatever
// its length says.
std::string_view nameOf(const char* name, WORD length) {
  if (name == nullptr) return {};
  return std::string_view(name, length);
}

// Shared end of the open calls, which have already checked that the database handle is valid. The
// note enters the table last, so a failure while loading leaves no handle behind and the blocks
// made so far are freed with the note.
STATUS openRecord(DBHANDLE dbHandle, const NoteRecord& record, NOTEHANDLE* retHandle) {
  DatabaseFile* db = databaseFile(dbHandle);
  if (record.deleted) return ERR_NOTE_DELETED;
  auto note = std::make_unique<NoteObject>();
  note->db = dbHandle;
  note->record = record;
  // Remembers where the stored objects lie, apart from db and record.id, which NSFNoteSetInfo can
  // change. NSFNoteUpdate compares the two to see whether the objects have to be copied.
  note->objectsDb = dbHandle;
  note->objectsNoteId = record.id;
  for (const ItemRecord& item : db->loadItems(record.id)) note->items.push_back(makeItemBlock(item));
  *retHandle = notes().add(std::move(note));
  return NOERROR;
}

// The position of the first item of that name after position `from`.
std::optional<size_t> findItem(const NoteObject& note, std::string_view name, size_t from) {
  // Position from is itself searched, so a caller looking for the next match passes the last
  // position plus one.
  for (size_t i = from; i < note.items.size(); ++i) {
    auto v = viewItem(note.items[i]);
    if (v && itemNameEquals(v->name, name)) return i;
  }
  return std::nullopt;
}

// Tells whether a BLOCKID given by a caller still belongs to this note; a block that was deleted
// or replaced is no longer in the list.
std::optional<size_t> positionOf(const NoteObject& note, DHANDLE block) {
  for (size_t i = 0; i < note.items.size(); ++i)
    if (note.items[i] == block) return i;
  return std::nullopt;
}

// Any of the results may be null when the caller does not want it.
void fillInfo(const ItemView& v, BLOCKID* retItem, WORD* retType, BLOCKID* retValue, DWORD* retLength) {
  if (retItem != nullptr) *retItem = v.itemId;
  if (retType != nullptr) *retType = v.type;
  if (retValue != nullptr) *retValue = v.valueId;
  if (retLength != nullptr) *retLength = v.valueLength;
}

// An invalid handle and a missing item look the same here, so callers that must tell them apart
// check the handle themselves.
std::optional<ItemView> firstItem(NOTEHANDLE handle, const char* name, WORD length) {
  NoteObject* note = notes().find(handle);
  if (note == nullptr) return std::nullopt;
  auto pos = findItem(*note, nameOf(name, length), 0);
  if (!pos) return std::nullopt;
  return viewItem(note->items[*pos]);
}

// Adds at the end without looking for the name, so a note can hold several items of one name.
// NSFItemInfoNext steps through them.
STATUS appendItem(NoteObject& note, WORD flags, std::string_view name, WORD type, std::string_view value) {
  note.items.push_back(makeItemBlock(ItemRecord{std::string(name), flags, type, std::string(value)}));
  return NOERROR;
}

// Replaces every item of the name with one new item.
STATUS replaceItem(NOTEHANDLE handle, std::string_view name, WORD flags, WORD type, std::string_view value) {
  NoteObject* note = notes().find(handle);
  if (note == nullptr) return ERR_INVALID_HANDLE;
  std::optional<size_t> first = findItem(*note, name, 0);
  // The new block is built before an old one is freed, so a value that points into the old item is
  // copied while it still exists.
  DHANDLE block = makeItemBlock(ItemRecord{std::string(name), flags, type, std::string(value)});
  if (!first) {
    note->items.push_back(block);
    return NOERROR;
  }
  OSMemFree(note->items[*first]);
  // The new item takes the place of the first old one and keeps the order of the others.
  note->items[*first] = block;
  // The search starts again behind the first position because erasing moves later items down. With
  // A, B, A, A the matches are found at 2 and again at 2, leaving A, B.
  while (auto next = findItem(*note, name, *first + 1)) {
    OSMemFree(note->items[*next]);
    note->items.erase(note->items.begin() + static_cast<std::ptrdiff_t>(*next));
  }
  return NOERROR;
}

// Cuts the text to size - 1 bytes and always ends it with a NUL: "hello" into 4 bytes gives "hel"
// and returns 3. A null buffer or a size of 0 returns 0 and writes nothing.
WORD copyOut(std::string_view text, char* buffer, WORD size) {
  if (buffer == nullptr || size == 0) return 0;
  size_t n = std::min<size_t>(text.size(), size - 1u);
  if (n > 0) std::memcpy(buffer, text.data(), n);  // an empty view may have no data at all
  buffer[n] = '\0';
  return static_cast<WORD>(n);
}

}  // namespace

extern "C" {

STATUS NSFNoteOpen(DBHANDLE db, NOTEID id, WORD flags, NOTEHANDLE* retHandle) {
  return NSFNoteOpenExt(db, id, flags, retHandle);
}

// The handle is cleared first, so it is NULLHANDLE after a failure past that point. An ID that is
// not there and a note that was deleted give different errors, the second from openRecord.
STATUS NSFNoteOpenExt(DBHANDLE dbHandle, NOTEID id, DWORD, NOTEHANDLE* retHandle) {
  if (retHandle == nullptr) return ERR_INVALID_PARAMETER;
  *retHandle = NULLHANDLE;
  DatabaseFile* db = databaseFile(dbHandle);
  if (db == nullptr) return ERR_INVALID_HANDLE;
  return guarded([&]() -> STATUS {
    auto record = db->findNote(id);
    if (!record) return ERR_NOTE_NOT_FOUND;
    return openRecord(dbHandle, *record, retHandle);
  });
}

STATUS NSFNoteOpenByUNID(DBHANDLE dbHandle, const UNID* unid, WORD, NOTEHANDLE* retHandle) {
  if (retHandle == nullptr || unid == nullptr) return ERR_INVALID_PARAMETER;
  *retHandle = NULLHANDLE;
  DatabaseFile* db = databaseFile(dbHandle);
  if (db == nullptr) return ERR_INVALID_HANDLE;
  return guarded([&]() -> STATUS {
    auto record = db->findNoteByUnid(*unid);
    if (!record) return ERR_NOTE_NOT_FOUND;
    return openRecord(dbHandle, *record, retHandle);
  });
}

// Nothing is written to the database here; the note exists in memory until NSFNoteUpdate saves it.
STATUS NSFNoteCreate(DBHANDLE dbHandle, NOTEHANDLE* retHandle) {
  if (retHandle == nullptr) return ERR_INVALID_PARAMETER;
  *retHandle = NULLHANDLE;
  if (databaseFile(dbHandle) == nullptr) return ERR_INVALID_HANDLE;
  auto note = std::make_unique<NoteObject>();
  note->db = dbHandle;
  *retHandle = notes().add(std::move(note));
  return NOERROR;
}

STATUS NSFNoteClose(NOTEHANDLE handle) { return notes().remove(handle) ? NOERROR : STATUS{ERR_INVALID_HANDLE}; }

// Works on copies of the record, items and new objects throughout, and changes the note only after
// saveNote has returned. A failed save therefore leaves the note as it was, ready for another try.
STATUS NSFNoteUpdate(NOTEHANDLE handle, WORD) {
  NoteObject* note = notes().find(handle);
  if (note == nullptr) return ERR_INVALID_HANDLE;
  DatabaseFile* db = databaseFile(note->db);
  if (db == nullptr) return ERR_DATABASE_CLOSED;
  return guarded([&]() -> STATUS {
    if (note->record.id != 0) {
      // Looks at the stored record again, because the note may have been deleted since it was
      // opened. An ID of 0 stands for a note not stored yet and has nothing to look up.
      auto stored = db->findNote(note->record.id);
      if (stored && stored->deleted) return ERR_NOTE_DELETED;
    }
    std::vector<ItemRecord> items;
    DatabaseFile::ObjectChanges objects;
    objects.added = note->pendingObjects;
    // The objects are enciphered in the copy; the pending ones in the note stay plain, so trying
    // again after a failed save does not encipher them twice.
    if (note->decrypted)
      for (auto& [name, bytes] : objects.added)
        sealCipher(note->sealKey, note->sealNonce, objectLabel(name), bytes.data(), bytes.size());
    for (DHANDLE h : note->items) {
      auto v = viewItem(h);
      if (!v) return ERR_INVALID_HANDLE;
      items.push_back(ItemRecord{std::string(v->name), v->flags, v->type, std::string(v->value)});
      if (v->type != TYPE_OBJECT) continue;
      auto file = decodeFileObject(v->value);
      if (!file) continue;
      bool pending = false;
      // An object waiting to be stored is already in the added list. Its descriptor must not also
      // mark it as kept or fetch older bytes of the same name.
      for (const auto& [name, bytes] : note->pendingObjects) pending = pending || name == file->name;
      if (pending) continue;
      DatabaseFile* source = databaseFile(note->objectsDb);
      // Same database and same ID: the bytes are in place already and only need to be named as
      // kept.
      if (note->objectsDb == note->db && note->objectsNoteId == note->record.id) {
        objects.kept.push_back(file->name);
      } else if (source != nullptr && note->objectsNoteId != 0) {
        // The note moves to another database or ID: its objects go with it.
        std::string bytes;
        if (source->readObject(note->objectsNoteId, file->name, [&](std::string_view piece) { bytes += piece; }))
          objects.added.emplace_back(file->name, std::move(bytes));
      }
    }
    // A decrypted sealed note is stored sealed again. Objects it brings from
    // another note are stored enciphered there already.
    if (note->decrypted) cipherItems(note->sealKey, note->sealNonce, items);
    NoteRecord record = note->record;
    db->saveNote(record, items, objects);
    note->record = record;  // only a saved note takes the new ID, times and sequence
    // From here the objects live with the saved note. Moving the source to it makes the next
    // update find them in place instead of adding or copying them again.
    note->pendingObjects.clear();
    note->objectsDb = note->db;
    note->objectsNoteId = record.id;
    return NOERROR;
  });
}

// The member decides the type that value must point to, for example a WORD for _NOTE_CLASS and a
// TIMEDATE for _NOTE_CREATED. An unknown member or an invalid handle leaves the target untouched,
// as there is no status to return.
void NSFNoteGetInfo(NOTEHANDLE handle, WORD member, void* value) {
  NoteObject* note = notes().find(handle);
  if (note == nullptr || value == nullptr) return;
  const NoteRecord& r = note->record;
  switch (member) {
    case _NOTE_DB: *static_cast<DBHANDLE*>(value) = note->db; break;
    case _NOTE_ID: *static_cast<NOTEID*>(value) = r.id; break;
    case _NOTE_OID: *static_cast<ORIGINATORID*>(value) = r.oid; break;
    case _NOTE_CLASS: *static_cast<WORD*>(value) = r.noteClass; break;
    case _NOTE_MODIFIED: *static_cast<TIMEDATE*>(value) = r.modified; break;
    case _NOTE_CREATED: *static_cast<TIMEDATE*>(value) = r.created; break;
    case _NOTE_ADDED_TO_FILE: *static_cast<TIMEDATE*>(value) = r.added; break;
    default: break;
  }
}

// Changes the note in memory only. A new database or ID redirects the next NSFNoteUpdate, while
// the place of the stored objects stays as it was; NSFDbCopyNote depends on that. The times can be
// read but not set.
void NSFNoteSetInfo(NOTEHANDLE handle, WORD member, const void* value) {
  NoteObject* note = notes().find(handle);
  if (note == nullptr || value == nullptr) return;
  NoteRecord& r = note->record;
  switch (member) {
    case _NOTE_DB: note->db = *static_cast<const DBHANDLE*>(value); break;
    case _NOTE_ID: r.id = *static_cast<const NOTEID*>(value); break;
    case _NOTE_OID: r.oid = *static_cast<const ORIGINATORID*>(value); break;
    case _NOTE_CLASS: r.noteClass = *static_cast<const WORD*>(value); break;
    default: break;
  }
}

// ---- Items ----

STATUS NSFItemInfo(NOTEHANDLE handle, const char* name, WORD nameLength, BLOCKID* retItem, WORD* retType,
                   BLOCKID* retValue, DWORD* retLength) {
  if (notes().find(handle) == nullptr) return ERR_INVALID_HANDLE;
  auto v = firstItem(handle, name, nameLength);
  if (!v) return ERR_ITEM_NOT_FOUND;
  fillInfo(*v, retItem, retType, retValue, retLength);
  return NOERROR;
}

// The previous item must still be in the note; once it was deleted or replaced its BLOCKID gives
// ERR_ITEM_NOT_FOUND. The search goes by the name passed in and not by that of the previous item.
STATUS NSFItemInfoNext(NOTEHANDLE handle, BLOCKID previous, const char* name, WORD nameLength, BLOCKID* retItem,
                       WORD* retType, BLOCKID* retValue, DWORD* retLength) {
  NoteObject* note = notes().find(handle);
  if (note == nullptr) return ERR_INVALID_HANDLE;
  auto from = positionOf(*note, previous.pool);
  if (!from) return ERR_ITEM_NOT_FOUND;
  auto pos = findItem(*note, nameOf(name, nameLength), *from + 1);
  if (!pos) return ERR_ITEM_NOT_FOUND;
  // The view can be taken without a check because findItem has just read this same block.
  fillInfo(*viewItem(note->items[*pos]), retItem, retType, retValue, retLength);
  return NOERROR;
}

// There is no status, so an item that is not in this note shows as a name length of 0 and an empty
// name, with the other results left unset.
void NSFItemQuery(NOTEHANDLE handle, BLOCKID item, char* retName, WORD nameSize, WORD* retNameLength, WORD* retFlags,
                  WORD* retType, BLOCKID* retValue, DWORD* retLength) {
  NoteObject* note = notes().find(handle);
  std::optional<ItemView> v;
  if (note != nullptr && positionOf(*note, item.pool)) v = viewItem(item.pool);
  if (!v) {
    if (retNameLength != nullptr) *retNameLength = 0;
    if (retName != nullptr && nameSize > 0) retName[0] = '\0';
    return;
  }
  WORD n = copyOut(v->name, retName, nameSize);
  // Without a name buffer the full length is reported, so a caller can ask for it first. For
  // "Subject" that is 7, while a buffer of 4 bytes gets "Sub" and 3.
  if (retNameLength != nullptr) *retNameLength = retName == nullptr ? static_cast<WORD>(v->name.size()) : n;
  if (retFlags != nullptr) *retFlags = v->flags;
  fillInfo(*v, nullptr, retType, retValue, retLength);
}

STATUS NSFItemScan(NOTEHANDLE handle, NSFITEMSCANPROC callback, void* context) {
  NoteObject* note = notes().find(handle);
  if (note == nullptr) return ERR_INVALID_HANDLE;
  if (callback == nullptr) return ERR_INVALID_PARAMETER;
  // A copy: the callback may change the note.
  std::vector<DHANDLE> items = note->items;
  for (DHANDLE h : items) {
    auto v = viewItem(h);
    // A block that can no longer be read, such as one the callback has freed, is passed over.
    if (!v) continue;
    // The block stays locked while the callback runs. The pointer is at the type word, and the
    // length passed counts that word.
    auto* value = static_cast<const char*>(OSLockBlock(v->valueId));
    STATUS s = callback(0, v->flags, v->name.data(), static_cast<WORD>(v->name.size()), value, v->valueLength, context);
    OSUnlockBlock(v->valueId);
    // The first status other than NOERROR ends the scan and becomes its result.
    if (s != NOERROR) return s;
  }
  return NOERROR;
}

STATUS NSFItemAppend(NOTEHANDLE handle, WORD flags, const char* name, WORD nameLength, WORD type, const void* value,
                     DWORD valueLength) {
  NoteObject* note = notes().find(handle);
  if (note == nullptr) return ERR_INVALID_HANDLE;
  if (name == nullptr || nameLength == 0 || (value == nullptr && valueLength > 0)) return ERR_INVALID_PARAMETER;
  if (valueLength > kMaxItemValue) return ERR_VALUE_TOO_LARGE;
  // A sealed note that was not decrypted holds enciphered values: a plain
  // value among them would be unreadable once stored.
  if ((flags & ITEM_SEAL) && note->record.sealed && !note->decrypted) return ERR_NOTE_NOT_DECRYPTED;
  return appendItem(*note, flags, nameOf(name, nameLength), type,
                    std::string_view(static_cast<const char*>(value), valueLength));
}

// Removes all items of the name. Each search starts at the front again, which is simple and
// correct because every round shortens the list. Objects the items describe are sorted out by the
// next NSFNoteUpdate.
STATUS NSFItemDelete(NOTEHANDLE handle, const char* name, WORD nameLength) {
  NoteObject* note = notes().find(handle);
  if (note == nullptr) return ERR_INVALID_HANDLE;
  bool found = false;
  while (auto pos = findItem(*note, nameOf(name, nameLength), 0)) {
    OSMemFree(note->items[*pos]);
    note->items.erase(note->items.begin() + static_cast<std::ptrdiff_t>(*pos));
    found = true;
  }
  return found ? NOERROR : STATUS{ERR_ITEM_NOT_FOUND};
}

// A text list gives its first entry only, while other types go through NSFItemConvertToText. A
// missing item gives an empty string and 0, the same as an item with empty text.
WORD NSFItemGetText(NOTEHANDLE handle, const char* name, char* buffer, WORD bufferLength) {
  auto v = firstItem(handle, name, name == nullptr ? 0 : static_cast<WORD>(std::strlen(name)));
  if (!v) return copyOut("", buffer, bufferLength);
  if (v->type == TYPE_TEXT) return copyOut(v->value, buffer, bufferLength);
  if (v->type == TYPE_TEXT_LIST) {
    auto entries = decodeTextList(v->value);
    return copyOut(entries && !entries->empty() ? (*entries)[0] : std::string(), buffer, bufferLength);
  }
  return NSFItemConvertToText(handle, name, buffer, bufferLength, ';');
}

// A plain text counts as a list of one, even when it is empty. Other types and a list that cannot
// be read count as 0.
WORD NSFItemGetTextListEntries(NOTEHANDLE handle, const char* name) {
  auto v = firstItem(handle, name, name == nullptr ? 0 : static_cast<WORD>(std::strlen(name)));
  if (!v) return 0;
  if (v->type == TYPE_TEXT) return 1;
  if (v->type != TYPE_TEXT_LIST) return 0;
  return textListCount(v->value).value_or(0);
}

// Entries count from 0. A plain text answers as entry 0, and an entry outside the list gives an
// empty string.
WORD NSFItemGetTextListEntry(NOTEHANDLE handle, const char* name, WORD entry, char* buffer, WORD bufferLength) {
  auto v = firstItem(handle, name, name == nullptr ? 0 : static_cast<WORD>(std::strlen(name)));
  if (!v) return copyOut("", buffer, bufferLength);
  if (v->type == TYPE_TEXT) return copyOut(entry == 0 ? v->value : std::string_view(), buffer, bufferLength);
  if (v->type != TYPE_TEXT_LIST) return copyOut("", buffer, bufferLength);
  return copyOut(textListEntry(v->value, entry).value_or(std::string_view()), buffer, bufferLength);
}

// A time range gives the first of its single times, and one without any counts as having no time.
// retTime is written only when the result is 1.
BOOL NSFItemGetTime(NOTEHANDLE handle, const char* name, TIMEDATE* retTime) {
  auto v = firstItem(handle, name, name == nullptr ? 0 : static_cast<WORD>(std::strlen(name)));
  if (!v || retTime == nullptr) return 0;
  std::optional<TIMEDATE> t;
  if (v->type == TYPE_TIME) t = decodeTime(v->value);
  if (v->type == TYPE_TIME_RANGE) {
    auto range = decodeTimeRange(v->value);
    if (range && !range->times.empty()) t = range->times[0];
  }
  if (!t) return 0;
  *retTime = *t;
  return 1;
}

// Like the other two setters, this leaves exactly one item of the name, flagged as summary,
// whatever types the old ones had.
STATUS NSFItemSetTime(NOTEHANDLE handle, const char* name, const TIMEDATE* time) {
  if (name == nullptr || time == nullptr) return ERR_INVALID_PARAMETER;
  return replaceItem(handle, name, ITEM_SUMMARY, TYPE_TIME, encodeTime(*time));
}

STATUS NSFItemSetNumber(NOTEHANDLE handle, const char* name, const double* number) {
  if (name == nullptr || number == nullptr) return ERR_INVALID_PARAMETER;
  return replaceItem(handle, name, ITEM_SUMMARY, TYPE_NUMBER, encodeNumber(*number));
}

STATUS NSFItemSetText(NOTEHANDLE handle, const char* name, const char* text, WORD textLength) {
  if (name == nullptr || (text == nullptr && textLength > 0)) return ERR_INVALID_PARAMETER;
  // MAXWORD stands for a NUL-terminated text. The check above has already refused a null text with
  // a length above 0, so strlen gets a real pointer.
  if (textLength == MAXWORD) textLength = static_cast<WORD>(std::strlen(text));
  return replaceItem(handle, name, ITEM_SUMMARY, TYPE_TEXT, std::string_view(text == nullptr ? "" : text, textLength));
}

}  // extern "C"

namespace {

// std::to_chars picks the shortest digits that read back as the same number, independent of the
// locale, and takes the exponent form where that is shorter: 0.1 gives "0.1", 100000 gives
// "1e+05".
std::string numberText(double n) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

std::string timeText(const TIMEDATE& t) {
  TIME local{};
  local.GM = t;
  if (TimeGMToLocal(&local)) return {};
  char buffer[40];
  // A negative hour marks a value with no time of day and a year of 0 one with no date, so just
  // the part that is present is written.
  if (local.hour < 0) {
    std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", local.year, local.month, local.day);
  } else if (local.year == 0) {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", local.hour, local.minute, local.second);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d", local.year, local.month, local.day,
                  local.hour, local.minute, local.second);
  }
  return buffer;
}

// Separators go between values only. An empty entry still keeps its place: "a", "", "b" with ';'
// gives "a;;b".
template <typename T, typename F>
std::string joined(const std::vector<T>& values, char separator, F&& text) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += separator;
    out += text(values[i]);
  }
  return out;
}

}  // namespace

namespace parvane::notesapi {

// The text form of a value: texts and list entries joined by the separator,
// numbers in their shortest exact form, times as YYYY/MM/DD hh:mm:ss in the
// writer's zone. Other types have no text.
std::string valueText(WORD type, std::string_view value, char separator) {
  switch (type) {
    case TYPE_TEXT: {
      std::string text(value);
      // A text value may hold NUL bytes. Turning them into the separator keeps a caller that reads
      // the result as a C string from stopping at the first one.
      for (char& c : text)
        if (c == '\0') c = separator;
      return text;
    }
    case TYPE_TEXT_LIST:
      return joined(decodeTextList(value).value_or(std::vector<std::string>{}), separator,
                    [](const std::string& s) { return s; });
    case TYPE_NUMBER:
      // A number that cannot be read comes out as "0", unlike a time, which comes out empty.
      return numberText(decodeNumber(value).value_or(0));
    case TYPE_NUMBER_RANGE:
      return joined(decodeNumberRange(value).value_or(NumberRange{}).numbers, separator, numberText);
    case TYPE_TIME: {
      auto t = decodeTime(value);
      return t ? timeText(*t) : std::string();
    }
    case TYPE_TIME_RANGE:
      return joined(decodeTimeRange(value).value_or(TimeRange{}).times, separator, timeText);
    default:
      return {};
  }
}

}  // namespace parvane::notesapi

// Converts the first item of the name only, then cuts the text to the buffer. A type without a
// text form gives an empty string and 0, just like a missing item.
extern "C" WORD NSFItemConvertToText(NOTEHANDLE handle, const char* name, char* buffer, WORD bufferLength,
                                     char separator) {
  auto v = firstItem(handle, name, name == nullptr ? 0 : static_cast<WORD>(std::strlen(name)));
  if (!v) return copyOut("", buffer, bufferLength);
  return copyOut(valueText(v->type, v->value, separator), buffer, bufferLength);
}

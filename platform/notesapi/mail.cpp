// Text lists in memory, mail items, bodies and file attachments.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/notesapi/composite.h"
#include "platform/notesapi/compositerecords.h"
#include "platform/notesapi/memory.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/objects.h"
#include "platform/notesapi/ods.h"
#include "platform/notesapi/timedate.h"
#include "platform/notesapi/values.h"
#include "platform/os/paths.h"
#include "platform/os/tempfiles.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

namespace parvane::notesapi {

// Packs a 36-byte header followed by the name, so "report.txt" gives 46 bytes. The type word is
// not part of it; NSFNoteAttachFile passes that separately. The field order must stay the same as
// in decodeFileObject.
std::string encodeFileObject(const FileObject& f) {
  std::string out;
  OdsWriter w(out);
  w.word(0);  // a file object
  w.dword(0);
  w.word(static_cast<WORD>(f.name.size()));
  w.word(f.hostType);
  w.word(0);  // not compressed
  w.word(f.attributes);
  w.word(0);
  w.dword(f.size);
  w.timedate(f.created);
  w.timedate(f.modified);
  w.bytes(f.name);
  return out;
}

// Fields that FileObject has no place for are still read, since each read moves the position to
// the next field. A value too short for the header or for the stated name length gives nothing;
// bytes after the name are ignored. The name is copied, so the result outlives the value.
std::optional<FileObject> decodeFileObject(std::string_view value) {
  OdsReader r(value);
  FileObject f;
  WORD objectType = 0, nameLength = 0, compression = 0, flags = 0;
  DWORD id = 0;
  std::string_view name;
  if (!r.word(objectType) || !r.dword(id) || !r.word(nameLength) || !r.word(f.hostType) || !r.word(compression) ||
      !r.word(f.attributes) || !r.word(flags) || !r.dword(f.size) || !r.timedate(f.created) ||
      !r.timedate(f.modified) || !r.bytes(nameLength, name))
    return std::nullopt;
  f.name = name;
  return f;
}

}  // namespace parvane::notesapi

using namespace parvane::notesapi;

namespace {

// The mail items by number.
const char* mailItemName(WORD number) {
  switch (number) {
    case MAIL_SENDTO_ITEM_NUM: return "SendTo";
    case MAIL_COPYTO_ITEM_NUM: return "CopyTo";
    case MAIL_FROM_ITEM_NUM: return "From";
    case MAIL_SUBJECT_ITEM_NUM: return "Subject";
    case MAIL_COMPOSEDDATE_ITEM_NUM: return "ComposedDate";
    case MAIL_POSTEDDATE_ITEM_NUM: return "PostedDate";
    case MAIL_BODY_ITEM_NUM: return "Body";
    case MAIL_DELIVEREDDATE_ITEM_NUM: return "DeliveredDate";
    case MAIL_RECIPIENTS_ITEM_NUM: return "Recipients";
    case MAIL_FORM_ITEM_NUM: return "Form";
    case MAIL_BLINDCOPYTO_ITEM_NUM: return "BlindCopyTo";
    // Callers answer an unknown number with ERR_INVALID_PARAMETER.
    default: return nullptr;
  }
}

// These items hold a time instead of text, so the header functions must treat them apart.
bool isDateItem(WORD number) {
  return number == MAIL_COMPOSEDDATE_ITEM_NUM || number == MAIL_POSTEDDATE_ITEM_NUM ||
         number == MAIL_DELIVEREDDATE_ITEM_NUM;
}

// The bytes up to and including the entry count: the count itself, and before it the type word if
// there is a prefix.
WORD headerSize(BOOL prefix) { return prefix ? 4 : 2; }

// Offsets count from the start of the memory, prefix included, and mean nothing for a list that
// has been rebuilt.
struct ListView {
  size_t base = 0;  // offset of the entry count
  std::vector<std::pair<size_t, WORD>> entries;  // offset of the text, its length
};

// Reads a list in memory; nothing when its lengths run past `size`.
std::optional<ListView> viewList(const char* list, size_t size, BOOL prefix) {
  ListView v;
  v.base = prefix ? 2 : 0;
  OdsReader r(list, size);
  WORD count = 0;
  if (!r.skip(v.base) || !r.word(count)) return std::nullopt;
  std::vector<WORD> lengths(count);
  for (WORD& l : lengths) r.word(l);
  // The texts begin right after the length table. For a prefixed list of "ab" and "c" that is 2 +
  // 2 + 4 = 8, so the entries lie at 8 and 10 and the list ends at 11.
  size_t at = r.position();
  for (WORD l : lengths) {
    v.entries.emplace_back(at, l);
    at += l;
  }
  // A failed read of a length shows up only here. Memory left over after the last text is allowed,
  // as ListAllocate reserves some.
  if (!r.ok() || at > size) return std::nullopt;
  return v;
}

// Fills a temporary file and renames it over the target, so a failure leaves an existing target as
// it was and removes the partial file. The temporary file is made in the target's folder because a
// rename does not work across file systems.
STATUS writeFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& fill) {
  std::string folder = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
  std::string temp;
  try {
    temp = parvane::os::createTempFile(folder.empty() ? "." : folder, ".nsfx");
  } catch (const std::exception&) {
    return ERR_DATABASE_IO;
  }
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  bool ok = f != nullptr && fill(f);
  // Closing writes out what is still buffered, so a full disk may show only now; it has to count
  // as a failure before the rename.
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return ERR_DATABASE_IO;
  }
  return NOERROR;
}

// Takes a NUL-terminated path that must not be null; both callers test that first.
std::string utf8Path(const char* lmbcs) {
  return parvane::os::resolvePath(
      parvane::text::utf16ToUtf8(parvane::text::lmbcsToUtf16(parvane::text::Lmbcs(std::string(lmbcs)))));
}

}  // namespace

extern "C" {

// ---- Lists ----

STATUS ListAllocate(WORD entries, WORD textSize, BOOL prefix, DHANDLE* retHandle, void** retPointer, WORD* retSize) {
  // Builds a list whose entries are all empty, with room for text behind them. Two entries, 10
  // bytes of text and a prefix give 2 + 2 + 4 + 10 = 18 bytes.
  if (retHandle == nullptr) return ERR_INVALID_PARAMETER;
  std::string list;
  OdsWriter w(list);
  if (prefix) w.word(TYPE_TEXT_LIST);
  w.word(entries);
  for (WORD i = 0; i < entries; ++i) w.word(0);
  list.append(textSize, '\0');
  *retHandle = allocBlock(list);
  // The block is left locked for a caller that asks for the pointer, so unlocking it is up to that
  // caller.
  if (retPointer != nullptr) *retPointer = OSLockObject(*retHandle);
  if (retSize != nullptr) *retSize = static_cast<WORD>(list.size());
  return NOERROR;
}

// Rebuilds the whole list, because a new entry lengthens the length table and shifts every text.
// Inserting "b" at 1 into "a", "c" gives "a", "b", "c"; a number past the end appends.
STATUS ListAddEntry(DHANDLE handle, BOOL prefix, WORD* size, WORD entryNumber, const char* text, WORD textLength) {
  auto bytes = blockBytes(handle);
  if (!bytes) return ERR_INVALID_HANDLE;
  if (text == nullptr && textLength > 0) return ERR_INVALID_PARAMETER;
  // Bytes of the block beyond the caller's size are not taken as part of the list.
  size_t used = size != nullptr ? std::min<size_t>(*size, bytes->size()) : bytes->size();
  auto view = viewList(bytes->data(), used, prefix);
  if (!view || view->entries.size() >= 0xFFFF) return ERR_BAD_VALUE;
  // The texts are copied out before the block is resized, as the view points into it.
  std::vector<std::string> entries;
  for (auto [at, length] : view->entries) entries.emplace_back(bytes->substr(at, length));
  size_t position = std::min<size_t>(entryNumber, entries.size());
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(position), std::string(text ? text : "", textLength));
  std::string list = prefix ? rawValue(TYPE_TEXT_LIST, encodeTextList(entries)) : encodeTextList(entries);
  // Sizes are handed back in a WORD, so a longer list is refused while the block is still
  // unchanged.
  if (list.size() > 0xFFFF) return ERR_VALUE_TOO_LARGE;
  if (STATUS s = OSMemRealloc(handle, static_cast<DWORD>(list.size()))) return s;
  std::memcpy(OSLockObject(handle), list.data(), list.size());
  OSUnlockObject(handle);
  if (size != nullptr) *size = static_cast<WORD>(list.size());
  return NOERROR;
}

WORD ListGetNumEntries(const void* list, BOOL prefix) {
  if (list == nullptr) return 0;
  OdsReader r(list, headerSize(prefix));
  WORD count = 0;
  r.skip(prefix ? 2 : 0);
  r.word(count);
  return count;
}

// Returns a pointer into the caller's list, not a copy. The text has no NUL after it, so the
// length is needed to read it.
STATUS ListGetText(const void* list, BOOL prefix, WORD entry, char** retText, WORD* retLength) {
  if (list == nullptr) return ERR_INVALID_PARAMETER;
  WORD count = ListGetNumEntries(list, prefix);
  if (entry >= count) return ERR_INVALID_PARAMETER;
  // The caller vouches for the list; only its own header and lengths are read.
  const auto* p = static_cast<const unsigned char*>(list) + headerSize(prefix);
  // Entry 0 starts after the length table, and each earlier entry's length is then added: for "ab"
  // and "c" with a prefix, entry 1 is at 8 + 2 = 10. Lengths are put together byte by byte, low
  // byte first, so the list needs no alignment.
  size_t at = headerSize(prefix) + 2u * count;
  for (WORD i = 0; i < entry; ++i) at += p[2 * i] | (p[2 * i + 1] << 8);
  if (retText != nullptr) *retText = const_cast<char*>(static_cast<const char*>(list)) + at;
  if (retLength != nullptr) *retLength = static_cast<WORD>(p[2 * entry] | (p[2 * entry + 1] << 8));
  return NOERROR;
}

// ---- Mail items ----

STATUS MailGetMessageItem(NOTEHANDLE note, WORD number, char* buffer, WORD bufferLength, WORD* retLength) {
  // The results are cleared before anything is checked, so a failed call leaves an empty string
  // and length 0.
  if (buffer != nullptr && bufferLength > 0) buffer[0] = '\0';
  if (retLength != nullptr) *retLength = 0;
  const char* name = mailItemName(number);
  if (name == nullptr) return ERR_INVALID_PARAMETER;
  // The handle is tested separately because every failure of NSFItemInfo below is reported as a
  // missing item.
  if (notes().find(note) == nullptr) return ERR_INVALID_HANDLE;
  if (NSFItemInfo(note, name, static_cast<WORD>(std::strlen(name)), nullptr, nullptr, nullptr, nullptr) != NOERROR)
    return ERR_ITEM_NOT_FOUND;
  WORD n = NSFItemConvertToText(note, name, buffer, bufferLength, ',');
  if (retLength != nullptr) *retLength = n;
  return NOERROR;
}

STATUS MailReplaceHeaderItem(NOTEHANDLE note, WORD number, const char* text, WORD length) {
  const char* name = mailItemName(number);
  // Date items are refused because this function can only store text, which would replace their
  // time value.
  if (name == nullptr || isDateItem(number)) return ERR_INVALID_PARAMETER;
  return NSFItemSetText(note, name, text == nullptr ? "" : text, text == nullptr ? 0 : length);
}

// What value points to depends on the number: text of the given length, or for a date item a
// TIMEDATE of exactly 8 bytes.
STATUS MailAddHeaderItem(NOTEHANDLE note, WORD number, const void* value, WORD length) {
  const char* name = mailItemName(number);
  if (name == nullptr || value == nullptr) return ERR_INVALID_PARAMETER;
  if (!isDateItem(number)) return NSFItemSetText(note, name, static_cast<const char*>(value), length);
  if (length != 8) return ERR_INVALID_PARAMETER;
  TIMEDATE t{};
  std::memcpy(&t, value, sizeof t);  // the caller's struct, as it lies in memory
  return NSFItemSetTime(note, name, &t);
}

// Takes a list with its type word. On success the list's memory is freed and the caller must not
// use the handle again; on an error the caller still owns it.
STATUS MailAddRecipientsItem(NOTEHANDLE note, DHANDLE list, WORD size) {
  auto bytes = blockBytes(list);
  if (!bytes) return ERR_INVALID_HANDLE;
  if (notes().find(note) == nullptr) return ERR_INVALID_HANDLE;
  std::string value(bytes->substr(0, std::min<size_t>(size, bytes->size())));
  // A valid prefixed list has at least 4 bytes, so taking off the 2-byte type word below cannot
  // underflow.
  if (!viewList(value.data(), value.size(), 1)) return ERR_BAD_VALUE;
  // Removes earlier recipients so that the append does not add a second item; having none to
  // remove is no error, so the status is not looked at.
  NSFItemDelete(note, "Recipients", 10);
  STATUS s = NSFItemAppend(note, ITEM_SUMMARY | ITEM_NAMES, "Recipients", 10, TYPE_TEXT_LIST, value.data() + 2,
                           static_cast<DWORD>(value.size() - 2));
  if (s == NOERROR) OSMemFree(list);  // the item took the list over
  return s;
}

// A body under construction is a memory block of lines, each followed by NUL.
STATUS MailCreateBodyItem(DHANDLE* retBody, DWORD* retSize) {
  if (retBody == nullptr) return ERR_INVALID_PARAMETER;
  *retBody = allocBlock("");
  if (retSize != nullptr) *retSize = 0;
  return NOERROR;
}

// Adds a line and its NUL at the caller's size, dropping whatever lies beyond it. Appending "Hi"
// and then an empty line to a new body makes the size 3 and then 4.
STATUS MailAppendBodyItemLine(DHANDLE body, DWORD* size, const char* line, WORD length) {
  auto bytes = blockBytes(body);
  if (!bytes) return ERR_INVALID_HANDLE;
  if (line == nullptr && length > 0) return ERR_INVALID_PARAMETER;
  size_t used = size != nullptr ? std::min<size_t>(*size, bytes->size()) : bytes->size();
  // Copied before the block is resized, since the old bytes may not stay where they are.
  std::string text(bytes->substr(0, used));
  text.append(line == nullptr ? "" : line, length);
  text.push_back('\0');
  if (STATUS s = OSMemRealloc(body, static_cast<DWORD>(text.size()))) return s;
  std::memcpy(OSLockObject(body), text.data(), text.size());
  OSUnlockObject(body);
  if (size != nullptr) *size = static_cast<DWORD>(text.size());
  return NOERROR;
}

STATUS MailAddBodyItem(NOTEHANDLE note, DHANDLE body, DWORD size, void*) {
  auto bytes = blockBytes(body);
  if (!bytes) return ERR_INVALID_HANDLE;
  if (notes().find(note) == nullptr) return ERR_INVALID_HANDLE;
  // The lines become rich text: a text run and a paragraph per line.
  std::string_view lines = bytes->substr(0, std::min<size_t>(size, bytes->size()));
  // The old body goes before the new one is built, so an error after this point leaves the note
  // without a Body.
  NSFItemDelete(note, "Body", 4);
  DHANDLE compound = NULLHANDLE;
  if (STATUS s = CompoundTextCreate(note, "Body", &compound)) return s;
  constexpr FONTID kDefaultFont = 0x0A000001;  // face 1, 10 points
  STATUS s = NOERROR;
  // Each NUL ends a line, so "a", NUL, NUL, "b", NUL becomes three paragraphs, the middle one
  // empty. A last line without its NUL is still taken.
  while (!lines.empty() && s == NOERROR) {
    size_t end = lines.find('\0');
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    s = CompoundTextAddText(compound, DEFAULT_STYLE, kDefaultFont, line.data(), static_cast<DWORD>(line.size()),
                            nullptr, 0, nullptr);
    if (s == NOERROR) s = CompoundTextAddText(compound, DEFAULT_STYLE, kDefaultFont, "\n", 1, "\n", 0, nullptr);
  }
  // A compound text that is not closed must be discarded, or its handle would stay open. The
  // body's own block is not freed here in either case.
  if (s != NOERROR) {
    CompoundTextDiscard(compound);
    return s;
  }
  return CompoundTextClose(compound, nullptr, nullptr, nullptr, 0);
}

// ---- Attachments ----

STATUS NSFNoteAttachFile(NOTEHANDLE note, const char* itemName, WORD itemNameLength, const char* path,
                         const char* originalName, WORD) {
  NoteObject* n = notes().find(note);
  if (n == nullptr) return ERR_INVALID_HANDLE;
  if (itemName == nullptr || path == nullptr) return ERR_INVALID_PARAMETER;
  std::string file = utf8Path(path);
  std::ifstream in(file, std::ios::binary);
  if (!in) return ERR_NO_SUCH_FILE;
  // The bytes are taken now: a later change to the file does not reach the note.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return ERR_DATABASE_IO;
  // The size is stored in a DWORD field of the file object.
  if (bytes.size() > 0xFFFFFFFEu) return ERR_VALUE_TOO_LARGE;
  FileObject object;
  if (originalName != nullptr && *originalName != '\0') {
    object.name = originalName;
  } else {
    // Without a given name the last part of the path is used, with either slash as separator:
    // C:\data\a.txt becomes a.txt.
    std::string_view p(path);
    size_t cut = p.find_last_of("/\\");
    object.name = std::string(cut == std::string_view::npos ? p : p.substr(cut + 1));
  }
  // Object names are unique in a note.
  for (DHANDLE h : n->items) {
    auto v = viewItem(h);
    if (!v || v->type != TYPE_OBJECT) continue;
    // Object items of whatever item name are compared, since the stored bytes are found by object
    // name alone.
    auto other = decodeFileObject(v->value);
    if (other && other->name == object.name) return ERR_ATTACHMENT_EXISTS;
  }
  object.size = static_cast<DWORD>(bytes.size());
  struct stat st {};
  // If stat fails, the file is still attached, with its times left at their defaults. The
  // modification time serves as the creation time too.
  if (::stat(file.c_str(), &st) == 0) {
    auto modified = std::chrono::sys_seconds{std::chrono::seconds{st.st_mtim.tv_sec}};
    object.modified = makeTimeDate(std::chrono::time_point_cast<std::chrono::milliseconds>(modified), 0, false);
    object.created = object.modified;
  }
  std::string value = encodeFileObject(object);
  // The item goes in first; if that fails, no bytes are queued that no item names.
  if (STATUS s = NSFItemAppend(note, ITEM_SIGN | ITEM_SEAL | ITEM_SUMMARY, itemName, itemNameLength, TYPE_OBJECT,
                               value.data(), static_cast<DWORD>(value.size())))
    return s;
  n->pendingObjects.emplace_back(object.name, std::move(bytes));
  return NOERROR;
}

STATUS NSFNoteExtractFile(NOTEHANDLE note, BLOCKID item, const char* fileName, void*) {
  NoteObject* n = notes().find(note);
  if (n == nullptr) return ERR_INVALID_HANDLE;
  if (fileName == nullptr) return ERR_INVALID_PARAMETER;
  auto v = viewItem(item.pool);
  // The handle must be among this note's own items; one that belongs to another note is answered
  // as not found.
  if (!v || std::find(n->items.begin(), n->items.end(), item.pool) == n->items.end()) return ERR_ITEM_NOT_FOUND;
  if (v->type != TYPE_OBJECT) return ERR_WRONG_ITEM_TYPE;
  auto object = decodeFileObject(v->value);
  if (!object) return ERR_BAD_VALUE;
  std::string target = utf8Path(fileName);
  // Attachments added since the note was read are served from memory, so they can be extracted
  // before the note is saved and without its database being open.
  for (const auto& pending : n->pendingObjects) {
    // Not a structured binding: clang before 16 cannot capture one in the lambda.
    const std::string& bytes = pending.second;
    if (pending.first != object->name) continue;
    return writeFileAtomically(target, [&](std::FILE* f) {
      return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    });
  }
  DatabaseFile* db = databaseFile(n->objectsDb);
  if (db == nullptr) return ERR_DATABASE_CLOSED;
  return guarded([&]() -> STATUS {
    // Starts as true because the callback does not run when the temporary file cannot be made;
    // that must come out as an I/O error, not as a missing object.
    bool found = true;
    STATUS s = writeFileAtomically(target, [&](std::FILE* f) {
      bool ok = true;
      found = db->readObject(n->objectsNoteId, object->name, [&](std::string_view piece) {
        // After one failed write the later pieces are skipped, so the file cannot end up with a
        // gap.
        ok = ok && std::fwrite(piece.data(), 1, piece.size(), f) == piece.size();
      });
      // A missing object also counts as a failed fill, which removes the temporary file instead of
      // leaving an empty target.
      return ok && found;
    });
    return found ? s : STATUS{ERR_NO_SUCH_OBJECT};
  });
}

BOOL MailGetMessageAttachmentInfo(NOTEHANDLE note, WORD number, BLOCKID* retItem, char* retName, DWORD* retSize,
                                  WORD* retAttributes, WORD* retHostType, TIMEDATE* retCreated, TIMEDATE* retModified) {
  NoteObject* n = notes().find(note);
  if (n == nullptr) return 0;
  WORD seen = 0;
  for (DHANDLE h : n->items) {
    auto v = viewItem(h);
    if (!v || v->type != TYPE_OBJECT || !itemNameEquals(v->name, "$FILE")) continue;
    // Numbers start at 0 and count only $FILE objects: for number 1 the first one found is passed
    // over with seen at 0, and the second is the answer.
    if (seen++ != number) continue;
    auto object = decodeFileObject(v->value);
    // An item that cannot be decoded keeps its number, so the numbers of those after it do not
    // shift.
    if (!object) return 0;
    if (retItem != nullptr) *retItem = v->itemId;
    if (retName != nullptr) {
      // The name buffer must hold MAXPATH bytes; a longer name is cut to leave room for the NUL.
      size_t len = std::min<size_t>(object->name.size(), MAXPATH - 1);
      std::memcpy(retName, object->name.data(), len);
      retName[len] = '\0';
    }
    if (retSize != nullptr) *retSize = object->size;
    if (retAttributes != nullptr) *retAttributes = object->attributes;
    if (retHostType != nullptr) *retHostType = object->hostType;
    if (retCreated != nullptr) *retCreated = object->created;
    if (retModified != nullptr) *retModified = object->modified;
    return 1;
  }
  return 0;
}

}  // extern "C"

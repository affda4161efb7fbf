#pragma once
// The objects behind database and note handles.
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/notesapi/handles.h"
#include "platform/notesapi/storage.h"

namespace parvane::notesapi {

struct DbObject {
  std::unique_ptr<DatabaseFile> file;
  std::string server;  // as opened, LMBCS; empty for a local database
};

// An open note: a copy of the stored note in memory. Each item lives in its own
// memory handle laid out as
//   WORD flags, WORD name length, the name, then the value (type word first)
// so the item's BLOCKID is {handle, 0} and its value's is {handle, 4 + name
// length}; OSLockBlock reaches both.
struct NoteObject {
  DBHANDLE db = NULLHANDLE;
  NoteRecord record;
  std::vector<DHANDLE> items;  // in order
  // Where the note's stored attachment objects are (the note it was read
  // from), and objects attached since, written at the next update.
  DBHANDLE objectsDb = NULLHANDLE;
  NOTEID objectsNoteId = 0;
  std::vector<std::pair<std::string, std::string>> pendingObjects;  // name (LMBCS), bytes
  // A sealed note after NSFNoteDecrypt: its items are plain in memory and
  // enciphered again with this key and nonce when it is stored.
  bool decrypted = false;
  std::string sealKey;
  std::string sealNonce;
  ~NoteObject();
};

HandleTable<DbObject>& databases();
HandleTable<NoteObject>& notes();

struct ItemView {
  WORD flags = 0;
  std::string_view name;
  WORD type = 0;
  std::string_view value;  // after the type word
  BLOCKID itemId{};
  BLOCKID valueId{};
  DWORD valueLength = 0;  // with the type word
};

// Reads an item's block; nothing for a stale handle.
std::optional<ItemView> viewItem(DHANDLE block);
DHANDLE makeItemBlock(const ItemRecord& item);

DatabaseFile* databaseFile(DBHANDLE h);

// A "$FILE" item's value (after the type word): the object descriptor
//   WORD object type, DWORD object id, WORD name length, WORD host type,
//   WORD compression, WORD attributes, WORD flags, DWORD size,
//   TIMEDATE created, TIMEDATE modified, then the name
// (so, counting the type word, the name length is at offset 8 and the name
// starts at offset 38).
struct FileObject {
  std::string name;  // LMBCS; also the name of the stored object
  DWORD size = 0;
  WORD attributes = 0;
  WORD hostType = 0;
  TIMEDATE created{};
  TIMEDATE modified{};
};
std::string encodeFileObject(const FileObject& f);
// The bytes of one of the note's attachment objects (attached since it was
// read, or stored), deciphered when the note is a decrypted sealed note;
// nothing when there is no such object.
std::optional<std::string> noteObjectBytes(const NoteObject& note, std::string_view name);
std::optional<FileObject> decodeFileObject(std::string_view value);
STATUS resolveDatabasePath(std::string_view path, std::string& file, std::string& server);

// Runs an API body, turning storage failures into their STATUS.
template <typename F>
STATUS guarded(F&& body) {
  try {
    return body();
  } catch (const StorageError& e) {
    return e.status();
  } catch (const std::bad_alloc&) {
    return STATUS{ERR_NO_MEMORY};
  }
}

}  // namespace parvane::notesapi

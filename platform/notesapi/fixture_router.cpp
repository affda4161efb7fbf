/*
 * Moves documents from a mail box database into a mail database by reading a note with its items
 * and attachment bytes, saving a copy in the target and then deleting the source. The handle
 * overload resolves both databases and passes them to the loop, which delivers one note at a time.
 * An exception ends the loop, leaving earlier notes delivered and later ones waiting.
 */
#include "platform/notesapi/fixture_router.h"

#include <algorithm>

#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/objects.h"
#include "platform/notesapi/status.h"
#include "platform/notesapi/timedate.h"
#include "platform/notesapi/values.h"

namespace parvane::notesapi::fixture {

NOTEID deliverNote(DatabaseFile& mailBox, NOTEID boxNote, DatabaseFile& mailDb) {
  const std::optional<NoteRecord> source = mailBox.findNote(boxNote);
  if (!source || source->deleted) throw StorageError(ERR_NOTE_NOT_FOUND, "no such note in the mail box");
  std::vector<ItemRecord> items = mailBox.loadItems(boxNote);

  // Attachment bytes live outside the items, so they are read here, while the box still holds the
  // note.
  DatabaseFile::ObjectChanges objects;
  for (const ItemRecord& item : items) {
    if (!itemNameEquals(item.name, "$FILE")) continue;
    const std::optional<FileObject> file = decodeFileObject(item.value);
    if (!file) continue;
    std::string bytes;
    if (mailBox.readObject(boxNote, file->name, [&](std::string_view piece) { bytes.append(piece); }))
      objects.added.emplace_back(file->name, std::move(bytes));
  }

  // A DeliveredDate that came with the note is dropped first, so the copy carries exactly one.
  std::erase_if(items, [](const ItemRecord& item) { return itemNameEquals(item.name, "DeliveredDate"); });
  items.push_back(ItemRecord{"DeliveredDate", ITEM_SUMMARY, TYPE_TIME, encodeTime(currentTimeDate())});

  NoteRecord delivered;
  delivered.noteClass = source->noteClass;
  const UNID unid{source->oid.File, source->oid.Note};
  if (!mailDb.findNoteByUnid(unid)) {
    delivered.oid.File = unid.File;
    delivered.oid.Note = unid.Note;
  }
  // Saving comes before deleting: if the save throws, the document is still in the mail box.
  mailDb.saveNote(delivered, items, objects);
  mailBox.deleteNote(boxNote);
  return delivered.id;
}

std::vector<NOTEID> deliverMailBox(DatabaseFile& mailBox, DatabaseFile& mailDb) {
  std::vector<NOTEID> delivered;
  for (NOTEID id : mailBox.noteIds(NOTE_CLASS_DOCUMENT)) delivered.push_back(deliverNote(mailBox, id, mailDb));
  return delivered;
}

std::vector<NOTEID> deliverMailBox(DBHANDLE mailBox, DBHANDLE mailDb) {
  DatabaseFile* box = databaseFile(mailBox);
  DatabaseFile* db = databaseFile(mailDb);
  if (box == nullptr || db == nullptr) throw StorageError(ERR_INVALID_HANDLE, "the database is not open");
  return deliverMailBox(*box, *db);
}

}  // namespace parvane::notesapi::fixture

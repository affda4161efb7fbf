#pragma once
// The router's part in tests: the stand-in has no router, so a test that
// sends a document into a server's mail box delivers it from there into a
// user's mail database itself.
//
// A delivered document keeps its items, its attachment objects and, unless
// the mail database already holds it, its universal ID; it gets a
// DeliveredDate, a new note ID and an unread mark for every reader of the
// mail database. The mail box keeps a deletion stub, as after a routed mail.
#include <vector>

#include "platform/notesapi/storage.h"
#include "platform/notesapi/types.h"

namespace parvane::notesapi::fixture {

// Delivers one document of the mail box; returns its note ID in the mail
// database. Throws StorageError (ERR_NOTE_NOT_FOUND) for a note the box does
// not hold.
NOTEID deliverNote(DatabaseFile& mailBox, NOTEID boxNote, DatabaseFile& mailDb);
// Delivers every document waiting in the mail box, in note-ID order.
std::vector<NOTEID> deliverMailBox(DatabaseFile& mailBox, DatabaseFile& mailDb);
// The same on databases opened through the API (NSFDbOpen).
std::vector<NOTEID> deliverMailBox(DBHANDLE mailBox, DBHANDLE mailDb);

}  // namespace parvane::notesapi::fixture

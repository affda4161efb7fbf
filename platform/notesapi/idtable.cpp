// ID tables and the unread tables built on them.
#include "platform/notesapi/idtable.h"

#include <algorithm>
#include <iterator>

#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/objects.h"

namespace parvane::notesapi {

// One table for the whole process, built on first use.
HandleTable<IdTable>& idTables() {
  static HandleTable<IdTable> table;
  return table;
}

}  // namespace parvane::notesapi

using namespace parvane::notesapi;

namespace {

// Both sets are walked in ascending order, as set_difference requires: {1, 2, 3} without {2, 4}
// gives {1, 3}.
std::vector<NOTEID> difference(const std::set<NOTEID>& a, const std::set<NOTEID>& b) {
  std::vector<NOTEID> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

}  // namespace

extern "C" {

STATUS IDCreateTable(DWORD, DHANDLE* retTable) {
  if (retTable == nullptr) return ERR_INVALID_PARAMETER;
  *retTable = idTables().add(std::make_unique<IdTable>());
  return NOERROR;
}

// The removed table is owned by the temporary result and is freed when this statement ends.
STATUS IDDestroyTable(DHANDLE table) { return idTables().remove(table) ? NOERROR : STATUS{ERR_INVALID_HANDLE}; }

// A duplicate leaves the table as it was and is reported twice over: ERR_ID_EXISTS as the status
// and 0 in the flag.
STATUS IDInsert(DHANDLE table, NOTEID id, BOOL* retInserted) {
  IdTable* t = idTables().find(table);
  if (t == nullptr) return ERR_INVALID_HANDLE;
  bool inserted = t->ids.insert(id).second;
  if (retInserted != nullptr) *retInserted = inserted ? 1 : 0;
  return inserted ? NOERROR : STATUS{ERR_ID_EXISTS};
}

STATUS IDDelete(DHANDLE table, NOTEID id, BOOL* retDeleted) {
  IdTable* t = idTables().find(table);
  if (t == nullptr) return ERR_INVALID_HANDLE;
  bool deleted = t->ids.erase(id) > 0;
  if (retDeleted != nullptr) *retDeleted = deleted ? 1 : 0;
  return deleted ? NOERROR : STATUS{ERR_ID_NOT_FOUND};
}

BOOL IDScan(DHANDLE table, BOOL first, NOTEID* retId) {
  IdTable* t = idTables().find(table);
  if (t == nullptr || retId == nullptr) return 0;
  if (!first && !t->scanPosition) return 0;  // a scan starts with `first`
  // upper_bound looks for the next greater ID, so the last one returned need not exist any more:
  // in {5, 9, 12}, after 5 was returned and 9 deleted, the next step gives 12.
  auto it = first ? t->ids.begin() : t->ids.upper_bound(*t->scanPosition);
  // The position is kept at the end of a scan, so an ID inserted beyond it later is still found by
  // another step.
  if (it == t->ids.end()) return 0;
  t->scanPosition = *it;
  *retId = *it;
  return 1;
}

// An unknown handle gives 0, the same as an empty table.
DWORD IDEntries(DHANDLE table) {
  IdTable* t = idTables().find(table);
  return t == nullptr ? 0 : static_cast<DWORD>(t->ids.size());
}

BOOL IDIsPresent(DHANDLE table, NOTEID id) {
  IdTable* t = idTables().find(table);
  return t != nullptr && t->ids.count(id) > 0;
}

STATUS IDTableCopy(DHANDLE table, DHANDLE* retCopy) {
  if (retCopy == nullptr) return ERR_INVALID_PARAMETER;
  *retCopy = NULLHANDLE;
  IdTable* t = idTables().find(table);
  if (t == nullptr) return ERR_INVALID_HANDLE;
  // The copy keeps the unread source as well as the IDs, so it can be updated like the original;
  // only its scan starts afresh.
  auto copy = std::make_unique<IdTable>(*t);
  copy->scanPosition.reset();
  *retCopy = idTables().add(std::move(copy));
  return NOERROR;
}

// ---- Unread tables ----

STATUS NSFDbGetUnreadNoteTable(DBHANDLE dbHandle, const char* user, WORD userLength, BOOL create, DHANDLE* retTable) {
  if (retTable == nullptr || user == nullptr || userLength == 0) return ERR_INVALID_PARAMETER;
  *retTable = NULLHANDLE;
  DatabaseFile* db = databaseFile(dbHandle);
  if (db == nullptr) return ERR_INVALID_HANDLE;
  std::string name(user, userLength);
  return guarded([&]() -> STATUS {
    if (!db->hasReader(name)) {
      // The caller gets NOERROR with a null handle here, so it must test the handle and not just
      // the status.
      if (!create) return NOERROR;  // no table, and none wanted
      db->addReader(name);
    }
    DatabaseFile::UnreadSnapshot snapshot = db->unreadIds(name);
    auto table = std::make_unique<IdTable>();
    table->ids.insert(snapshot.ids.begin(), snapshot.ids.end());
    // The change count belongs to the same snapshot as the IDs; NSFDbUpdateUnread continues from
    // it.
    table->unread = IdTable::UnreadSource{dbHandle, name, snapshot.seq};
    *retTable = idTables().add(std::move(table));
    return NOERROR;
  });
}

STATUS NSFDbUpdateUnread(DBHANDLE dbHandle, DHANDLE tableHandle) {
  DatabaseFile* db = databaseFile(dbHandle);
  IdTable* table = idTables().find(tableHandle);
  if (db == nullptr || table == nullptr) return ERR_INVALID_HANDLE;
  // Only tables made by NSFDbGetUnreadNoteTable, and copies of them, carry a source to update
  // from.
  if (!table->unread) return ERR_NOT_UNREAD_TABLE;
  return guarded([&]() -> STATUS {
    // New marks (documents that arrived since the table was read) come in,
    // deleted documents go; the caller's own changes to the table stay.
    DatabaseFile::UnreadSnapshot fresh = db->unreadIdsSince(table->unread->user, table->unread->seq);
    table->ids.insert(fresh.ids.begin(), fresh.ids.end());
    // Deletions are applied after additions, so a document that both arrived and was deleted since
    // the last update ends up outside the table. This still needs the old change count, which is
    // why it is advanced last.
    for (NOTEID id : db->deletedSince(table->unread->seq)) table->ids.erase(id);
    table->unread->seq = fresh.seq;
    return NOERROR;
  });
}

// Compares the table as first read with the caller's edited one. With {1, 2, 3} as original and
// {2, 3, 4} as changed, changeUnread gets {1} as the IDs that went and {4} as those that came.
// Neither table is altered, and plain ID tables are accepted too.
STATUS NSFDbSetUnreadNoteTable(DBHANDLE dbHandle, const char* user, WORD userLength, BOOL, DHANDLE original,
                               DHANDLE changed) {
  if (user == nullptr || userLength == 0) return ERR_INVALID_PARAMETER;
  DatabaseFile* db = databaseFile(dbHandle);
  IdTable* before = idTables().find(original);
  IdTable* after = idTables().find(changed);
  if (db == nullptr || before == nullptr || after == nullptr) return ERR_INVALID_HANDLE;
  std::string name(user, userLength);
  return guarded([&]() -> STATUS {
    // Only the difference is written: marks that others changed meanwhile on
    // other documents stay as they are.
    db->changeUnread(name, difference(before->ids, after->ids), difference(after->ids, before->ids));
    return NOERROR;
  });
}

}  // extern "C"

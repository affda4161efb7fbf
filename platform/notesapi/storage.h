#pragma once
// One database = one SQLite file (it keeps its ".nsf" name). WAL mode, so one
// process may write while others read; every change is one transaction.
//
// Schema (user_version 1, application_id 'PVNS'):
//   dbinfo     one row: the info text (title "\n" categories "\n" class
//              "\n" design class, LMBCS), replica ID and cut-off, build
//              version, the next note ID, the change counter
//   notes      note_id (a multiple of 4), unid, sequence, sequence_time, class,
//              created/modified/added TIMEDATEs, modified_key (UTC hundredths,
//              for since-time searches), deleted (a deletion stub keeps its ID
//              and UNID), sealed, profile_name/profile_user, change_seq
//   items      (note_id, ordinal): name (LMBCS), flags, type, value (the bytes
//              after the type word, values.h)
//   text_index (name, value, note_id): each entry of every summary TEXT and
//              TEXT_LIST item, case-folded UTF-8, so `Item = "literal"` is
//              an index lookup
//   objects    attachment bytes per note, read and written as BLOB streams
//   readers    users that have an unread table, with the change count at
//              which it was made
//   unread     (user, note_id, seq): the unread marks; seq is the change
//              count when the mark was set
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/notesapi/types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace parvane::notesapi {

// A prepared statement; reset on destruction.
class Statement {
 public:
  // A statement of its own, finalized on destruction.
  Statement(sqlite3* db, const char* sql);
  // A cached statement, borrowed: reset and cleared on destruction.
  Statement(sqlite3* db, sqlite3_stmt* cached) : db_(db), stmt_(cached), owned_(false) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, long long v);
  Statement& bind(int index, std::string_view blob);  // as a BLOB
  Statement& bindText(int index, std::string_view text);
  Statement& bindNull(int index);
  // True while there is a row; throws StorageError on failure.
  bool step();
  void run();  // step to the end
  long long integer(int column) const;
  std::string blob(int column) const;
  bool isNull(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  bool owned_ = true;
};

// A storage failure, carrying the STATUS it stands for.
class StorageError : public std::exception {
 public:
  StorageError(STATUS status, std::string detail) : status_(status), detail_(std::move(detail)) {}
  STATUS status() const { return status_; }
  const char* what() const noexcept override { return detail_.c_str(); }

 private:
  STATUS status_;
  std::string detail_;
};

struct NoteRecord {
  NOTEID id = 0;
  ORIGINATORID oid{};
  WORD noteClass = NOTE_CLASS_DOCUMENT;
  TIMEDATE created{};
  TIMEDATE modified{};
  TIMEDATE added{};
  bool deleted = false;
  bool sealed = false;
  std::optional<std::string> profileName;
  std::string profileUser;
};

struct ItemRecord {
  std::string name;  // LMBCS
  WORD flags = 0;
  WORD type = 0;
  std::string value;  // without the type word
};

struct DatabaseInfo {
  std::string info;  // LMBCS: title "\n" categories "\n" class "\n" design class
  TIMEDATE replicaId{};
  WORD replicaFlags = 0;
  WORD cutoffInterval = 0;
  TIMEDATE cutoff{};
  WORD buildVersion = 0;
};

class DatabaseFile {
 public:
  static constexpr int kSchemaVersion = 1;
  static constexpr int kApplicationId = 0x50564E53;  // "PVNS"
  static constexpr WORD kBuildVersion = 1;

  // Opens an existing database; throws StorageError (ERR_NO_SUCH_DATABASE,
  // ERR_NOT_A_DATABASE, ERR_DATABASE_TOO_NEW, ERR_DATABASE_IO).
  static std::unique_ptr<DatabaseFile> open(const std::string& path);
  // Creates a new database; an existing file is an error unless `replace`.
  static std::unique_ptr<DatabaseFile> create(const std::string& path, std::string_view title, bool replace);
  ~DatabaseFile();

  const std::string& path() const { return path_; }
  // Runs many writes as one transaction (each write inside is a savepoint).
  void batch(const std::function<void()>& writes);
  DatabaseInfo info();
  void setInfo(const DatabaseInfo& info);

  std::optional<NoteRecord> findNote(NOTEID id);
  std::optional<NoteRecord> findNoteByUnid(const UNID& unid);
  std::optional<NoteRecord> findProfile(std::string_view name, std::string_view user);
  std::vector<ItemRecord> loadItems(NOTEID id);
  // Writes the note and its items in one transaction. A note with ID 0 gets a
  // new ID, and is marked unread for every reader that has an unread table.
  // Its modified time and sequence are set here.
  // Attachment objects: `added` are written (replacing any of the same name),
  // `kept` stay; every other object of the note is removed.
  struct ObjectChanges {
    std::vector<std::pair<std::string, std::string>> added;  // name (LMBCS), bytes
    std::vector<std::string> kept;
  };
  void saveNote(NoteRecord& note, const std::vector<ItemRecord>& items, const ObjectChanges& objects = {});
  // Streams an object's bytes to `sink` in pieces; false when there is none.
  bool readObject(NOTEID id, std::string_view name, const std::function<void(std::string_view)>& sink);
  // Turns the note into a deletion stub: items and objects go, ID and UNID stay.
  void deleteNote(NOTEID id);
  // A new UNID, unique in this file.
  UNID newUnid();

  // Note IDs of live notes of the classes in `classMask`, ascending.
  std::vector<NOTEID> noteIds(WORD classMask);
  // Live notes of the classes, modified after `sinceKey` (UTC hundredths since
  // 1970; -1 for all), ascending by ID.
  std::vector<NoteRecord> notesSince(WORD classMask, long long sinceKey);
  // Note IDs whose summary text item `name` (LMBCS) has an entry equal to
  // `value` (LMBCS) ignoring case, ascending.
  std::vector<NOTEID> findByText(std::string_view name, std::string_view value);

  // Unread marks. `user` is the reader's name (LMBCS).
  bool hasReader(std::string_view user);
  // Makes the user a reader with every live document unread.
  void addReader(std::string_view user);
  // The user's unread note IDs, ascending, read in one snapshot with the
  // change count they are current at.
  struct UnreadSnapshot {
    long long seq = 0;
    std::vector<NOTEID> ids;
  };
  UnreadSnapshot unreadIds(std::string_view user);
  // Marks set, and notes deleted, after change count `sinceSeq`.
  UnreadSnapshot unreadIdsSince(std::string_view user, long long sinceSeq);
  std::vector<NOTEID> deletedSince(long long sinceSeq);
  void changeUnread(std::string_view user, const std::vector<NOTEID>& markRead, const std::vector<NOTEID>& markUnread);
  long long changeSeq();

  sqlite3* handle() { return db_; }

 private:
  DatabaseFile(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  void configure();
  long long bumpSeq();
  void writeObjects(NOTEID id, const ObjectChanges& objects);
  // A prepared statement from the cache (prepared once per connection); a
  // fresh one when the cached one is still in use further up the stack.
  Statement statement(const std::string& sql);

  sqlite3* db_;
  std::string path_;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace parvane::notesapi

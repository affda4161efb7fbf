#include "platform/notesapi/storage.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/ods.h"
#include "platform/notesapi/timedate.h"
#include "platform/notesapi/values.h"
#include "platform/text/casemap.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

namespace parvane::notesapi {
namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr NOTEID kFirstNoteId = 0x0904;

[[noreturn]] void fail(sqlite3* db, const char* what) {
  int code = db ? sqlite3_extended_errcode(db) & 0xFF : SQLITE_ERROR;
  STATUS status = ERR_DATABASE_IO;
  if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) status = ERR_NOT_A_DATABASE;
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) status = ERR_DATABASE_BUSY;
  throw StorageError(status, std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, sql);
}

std::string td(const TIMEDATE& t) {
  std::string out;
  OdsWriter(out).timedate(t);
  return out;
}

TIMEDATE tdFrom(std::string_view bytes) {
  TIMEDATE t{};
  OdsReader(bytes).timedate(t);
  return t;
}

std::string unidBytes(const UNID& u) {
  std::string out;
  OdsWriter(out).unid(u);
  return out;
}

long long modifiedKey(const TIMEDATE& t) { return hundredthsSinceEpoch(t); }

std::string indexKey(std::string_view lmbcs) { return textKey(lmbcs); }

// A profile is found by its name and user, both ignoring case.
std::string profileKey(std::string_view name, std::string_view user) {
  return textKey(name) + '\x01' + textKey(user);
}

const char* const kSchema = R"sql(
CREATE TABLE dbinfo (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  info BLOB NOT NULL,
  replica_id BLOB NOT NULL,
  replica_flags INTEGER NOT NULL,
  cutoff_interval INTEGER NOT NULL,
  cutoff BLOB NOT NULL,
  build_version INTEGER NOT NULL,
  next_note_id INTEGER NOT NULL,
  change_seq INTEGER NOT NULL);
CREATE TABLE notes (
  note_id INTEGER PRIMARY KEY,
  unid BLOB NOT NULL UNIQUE,
  sequence INTEGER NOT NULL,
  sequence_time BLOB NOT NULL,
  note_class INTEGER NOT NULL,
  created BLOB NOT NULL,
  modified BLOB NOT NULL,
  added BLOB NOT NULL,
  modified_key INTEGER NOT NULL,
  deleted INTEGER NOT NULL,
  sealed INTEGER NOT NULL,
  profile_name BLOB,
  profile_user BLOB,
  profile_key TEXT,
  change_seq INTEGER NOT NULL);
CREATE INDEX notes_change ON notes(change_seq);
CREATE UNIQUE INDEX notes_profile ON notes(profile_key) WHERE profile_key IS NOT NULL;
CREATE TABLE items (
  note_id INTEGER NOT NULL,
  ordinal INTEGER NOT NULL,
  name BLOB NOT NULL,
  flags INTEGER NOT NULL,
  type INTEGER NOT NULL,
  value BLOB NOT NULL,
  PRIMARY KEY (note_id, ordinal)) WITHOUT ROWID;
CREATE TABLE text_index (name TEXT NOT NULL, value TEXT NOT NULL, note_id INTEGER NOT NULL);
CREATE INDEX text_index_lookup ON text_index(name, value, note_id);
CREATE INDEX text_index_note ON text_index(note_id);
CREATE TABLE objects (
  object_id INTEGER PRIMARY KEY,
  note_id INTEGER NOT NULL,
  name BLOB NOT NULL,
  data BLOB NOT NULL);
CREATE INDEX objects_note ON objects(note_id);
CREATE TABLE readers (user BLOB PRIMARY KEY, created_seq INTEGER NOT NULL);
CREATE TABLE unread (
  user BLOB NOT NULL,
  note_id INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY (user, note_id)) WITHOUT ROWID;
CREATE INDEX unread_seq ON unread(user, seq);
)sql";

// A write transaction: BEGIN IMMEDIATE takes the write lock at once, so two
// writers wait on each other (busy timeout) instead of failing on upgrade.
// Inside a transaction that is already open (a batch) it is a savepoint.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db), nested_(sqlite3_get_autocommit(db) == 0) {
    exec(db_, nested_ ? "SAVEPOINT nsf_write" : "BEGIN IMMEDIATE");
  }
  ~Transaction() {
    if (done_) return;
    if (nested_) {
      sqlite3_exec(db_, "ROLLBACK TO nsf_write; RELEASE nsf_write", nullptr, nullptr, nullptr);
    } else {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  void commit() {
    exec(db_, nested_ ? "RELEASE nsf_write" : "COMMIT");
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool nested_;
  bool done_ = false;
};

NoteRecord readNote(Statement& s) {
  NoteRecord n;
  n.id = static_cast<NOTEID>(s.integer(0));
  UNID u{};
  std::string unid = s.blob(1);
  OdsReader(unid).unid(u);
  n.oid.File = u.File;
  n.oid.Note = u.Note;
  n.oid.Sequence = static_cast<DWORD>(s.integer(2));
  n.oid.SequenceTime = tdFrom(s.blob(3));
  n.noteClass = static_cast<WORD>(s.integer(4));
  n.created = tdFrom(s.blob(5));
  n.modified = tdFrom(s.blob(6));
  n.added = tdFrom(s.blob(7));
  n.deleted = s.integer(8) != 0;
  n.sealed = s.integer(9) != 0;
  if (!s.isNull(10)) n.profileName = s.blob(10);
  n.profileUser = s.blob(11);
  return n;
}

constexpr const char* kNoteColumns =
    "SELECT note_id, unid, sequence, sequence_time, note_class, created, modified, added, deleted, sealed, "
    "profile_name, coalesce(profile_user, x'') FROM notes ";

}  // namespace

// ---- Statement ----

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, sql);
}

Statement::~Statement() {
  if (owned_) {
    sqlite3_finalize(stmt_);
  } else {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

Statement& Statement::bind(int index, long long v) {
  sqlite3_bind_int64(stmt_, index, v);
  return *this;
}

Statement& Statement::bind(int index, std::string_view blob) {
  sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bindText(int index, std::string_view text) {
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::bindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  sqlite3_reset(stmt_);  // ready for new bindings
  if (rc == SQLITE_DONE) return false;
  fail(db_, sqlite3_sql(stmt_));
}

void Statement::run() {
  while (step()) {
  }
}

long long Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::blob(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// ---- DatabaseFile ----

std::unique_ptr<DatabaseFile> DatabaseFile::open(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw StorageError(ERR_NO_SUCH_DATABASE, path);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<DatabaseFile> file(new DatabaseFile(db, path));
  if (rc != SQLITE_OK) fail(db, "open");
  file->configure();
  Statement appId(db, "PRAGMA application_id");
  appId.step();
  if (appId.integer(0) != kApplicationId) throw StorageError(ERR_NOT_A_DATABASE, path);
  Statement version(db, "PRAGMA user_version");
  version.step();
  if (version.integer(0) > kSchemaVersion) throw StorageError(ERR_DATABASE_TOO_NEW, path);
  return file;
}

std::unique_ptr<DatabaseFile> DatabaseFile::create(const std::string& path, std::string_view title, bool replace) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!replace) throw StorageError(ERR_INVALID_PARAMETER, path + " exists");
    ::unlink(path.c_str());
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<DatabaseFile> file(new DatabaseFile(db, path));
  if (rc != SQLITE_OK) fail(db, "create");
  file->configure();
  Transaction t(db);
  exec(db, kSchema);
  exec(db, ("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
  exec(db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  TIMEDATE now = currentTimeDate();
  UNID replica = file->newUnid();
  Statement(db,
            "INSERT INTO dbinfo (id, info, replica_id, replica_flags, cutoff_interval, cutoff, build_version, "
            "next_note_id, change_seq) VALUES (1, ?, ?, 0, 0, ?, ?, ?, 0)")
      .bind(1, std::string(title))
      .bind(2, td(replica.File))
      .bind(3, td(now))
      .bind(4, kBuildVersion)
      .bind(5, kFirstNoteId)
      .run();
  t.commit();
  return file;
}

void DatabaseFile::batch(const std::function<void()>& writes) {
  Transaction t(db_);
  writes();
  t.commit();
}

DatabaseFile::~DatabaseFile() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

Statement DatabaseFile::statement(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
      fail(db_, sql.c_str());
    it = cache_.emplace(sql, stmt).first;
  }
  if (sqlite3_stmt_busy(it->second)) return Statement(db_, sql.c_str());
  return Statement(db_, it->second);
}

void DatabaseFile::configure() {
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  exec(db_, "PRAGMA journal_mode = WAL");
  exec(db_, "PRAGMA synchronous = NORMAL");
}

long long DatabaseFile::bumpSeq() {
  exec(db_, "UPDATE dbinfo SET change_seq = change_seq + 1");
  return changeSeq();
}

long long DatabaseFile::changeSeq() {
  Statement s = statement("SELECT change_seq FROM dbinfo");
  return s.step() ? s.integer(0) : 0;
}

DatabaseInfo DatabaseFile::info() {
  Statement s = statement("SELECT info, replica_id, replica_flags, cutoff_interval, cutoff, build_version FROM dbinfo");
  if (!s.step()) throw StorageError(ERR_NOT_A_DATABASE, "no dbinfo row");
  DatabaseInfo i;
  i.info = s.blob(0);
  i.replicaId = tdFrom(s.blob(1));
  i.replicaFlags = static_cast<WORD>(s.integer(2));
  i.cutoffInterval = static_cast<WORD>(s.integer(3));
  i.cutoff = tdFrom(s.blob(4));
  i.buildVersion = static_cast<WORD>(s.integer(5));
  return i;
}

void DatabaseFile::setInfo(const DatabaseInfo& i) {
  Transaction t(db_);
  statement("UPDATE dbinfo SET info = ?, replica_id = ?, replica_flags = ?, cutoff_interval = ?, cutoff = ?")
      .bind(1, i.info)
      .bind(2, td(i.replicaId))
      .bind(3, i.replicaFlags)
      .bind(4, i.cutoffInterval)
      .bind(5, td(i.cutoff))
      .run();
  t.commit();
}

std::optional<NoteRecord> DatabaseFile::findNote(NOTEID id) {
  Statement s = statement((std::string(kNoteColumns) + "WHERE note_id = ?").c_str());
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return readNote(s);
}

std::optional<NoteRecord> DatabaseFile::findNoteByUnid(const UNID& unid) {
  Statement s = statement((std::string(kNoteColumns) + "WHERE unid = ?").c_str());
  s.bind(1, unidBytes(unid));
  if (!s.step()) return std::nullopt;
  return readNote(s);
}

std::optional<NoteRecord> DatabaseFile::findProfile(std::string_view name, std::string_view user) {
  Statement s = statement((std::string(kNoteColumns) + "WHERE profile_key = ?").c_str());
  s.bindText(1, profileKey(name, user));
  if (!s.step()) return std::nullopt;
  return readNote(s);
}

std::vector<ItemRecord> DatabaseFile::loadItems(NOTEID id) {
  Statement s = statement("SELECT name, flags, type, value FROM items WHERE note_id = ? ORDER BY ordinal");
  s.bind(1, id);
  std::vector<ItemRecord> items;
  while (s.step()) items.push_back({s.blob(0), static_cast<WORD>(s.integer(1)), static_cast<WORD>(s.integer(2)), s.blob(3)});
  return items;
}

UNID DatabaseFile::newUnid() {
  static std::mt19937_64 random{std::random_device{}()};
  static std::mutex mutex;
  for (;;) {
    UNID u{};
    {
      std::lock_guard lock(mutex);
      std::uint64_t r = random();
      u.File.Innards[0] = static_cast<DWORD>(r);
      u.File.Innards[1] = static_cast<DWORD>(r >> 32);
    }
    u.Note = currentTimeDate();
    Statement s = statement("SELECT 1 FROM notes WHERE unid = ?");
    s.bind(1, unidBytes(u));
    if (!s.step()) return u;
  }
}

void DatabaseFile::saveNote(NoteRecord& note, const std::vector<ItemRecord>& items, const ObjectChanges& objects) {
  Transaction t(db_);
  long long seq = bumpSeq();
  TIMEDATE now = currentTimeDate();
  bool isNew = note.id == 0 || !findNote(note.id).has_value();
  if (note.id == 0) {
    Statement next = statement("SELECT next_note_id FROM dbinfo");
    next.step();
    note.id = static_cast<NOTEID>(next.integer(0));
    statement("UPDATE dbinfo SET next_note_id = next_note_id + 4").run();
  }
  if (isNew) {
    UNID none{};
    if (std::memcmp(&note.oid, &none, sizeof none) == 0) {
      UNID u = newUnid();
      note.oid.File = u.File;
      note.oid.Note = u.Note;
    }
    if (note.created.Innards[1] == 0) note.created = now;
    note.added = now;
  }
  note.modified = now;
  note.oid.Sequence += 1;
  note.oid.SequenceTime = now;
  {
    Statement s = statement("INSERT OR REPLACE INTO notes (note_id, unid, sequence, sequence_time, note_class, created, modified, "
                "added, modified_key, deleted, sealed, profile_name, profile_user, profile_key, change_seq) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?)");
    s.bind(1, note.id)
        .bind(2, unidBytes(UNID{note.oid.File, note.oid.Note}))
        .bind(3, note.oid.Sequence)
        .bind(4, td(note.oid.SequenceTime))
        .bind(5, note.noteClass)
        .bind(6, td(note.created))
        .bind(7, td(note.modified))
        .bind(8, td(note.added))
        .bind(9, modifiedKey(note.modified))
        .bind(10, note.sealed ? 1 : 0);
    if (note.profileName) {
      s.bind(11, *note.profileName).bind(12, note.profileUser).bindText(13, profileKey(*note.profileName, note.profileUser));
    } else {
      s.bindNull(11).bindNull(12).bindNull(13);
    }
    s.bind(14, seq).run();
  }
  statement("DELETE FROM items WHERE note_id = ?").bind(1, note.id).run();
  statement("DELETE FROM text_index WHERE note_id = ?").bind(1, note.id).run();
  Statement insertItem = statement("INSERT INTO items (note_id, ordinal, name, flags, type, value) VALUES (?, ?, ?, ?, ?, ?)");
  Statement insertText = statement("INSERT INTO text_index (name, value, note_id) VALUES (?, ?, ?)");
  long long ordinal = 0;
  for (const ItemRecord& item : items) {
    insertItem.bind(1, note.id).bind(2, ordinal++).bind(3, item.name).bind(4, item.flags).bind(5, item.type).bind(6, item.value);
    insertItem.run();
    if (!(item.flags & ITEM_SUMMARY)) continue;
    std::vector<std::string> entries;
    if (item.type == TYPE_TEXT) {
      entries.push_back(item.value);
    } else if (item.type == TYPE_TEXT_LIST) {
      entries = decodeTextList(item.value).value_or(std::vector<std::string>{});
    }
    std::string name = indexKey(item.name);
    for (const std::string& e : entries) {
      insertText.bindText(1, name).bindText(2, indexKey(e)).bind(3, note.id);
      insertText.run();
    }
  }
  writeObjects(note.id, objects);
  if (isNew && note.noteClass == NOTE_CLASS_DOCUMENT && !note.profileName) {
    statement("INSERT OR IGNORE INTO unread (user, note_id, seq) SELECT user, ?, ? FROM readers")
        .bind(1, note.id)
        .bind(2, seq)
        .run();
  }
  t.commit();
}

void DatabaseFile::writeObjects(NOTEID id, const ObjectChanges& objects) {
  std::vector<std::pair<long long, std::string>> existing;
  {
    Statement s = statement("SELECT object_id, name FROM objects WHERE note_id = ?");
    s.bind(1, id);
    while (s.step()) existing.emplace_back(s.integer(0), s.blob(1));
  }
  auto added = [&](const std::string& name) {
    return std::any_of(objects.added.begin(), objects.added.end(), [&](const auto& a) { return a.first == name; });
  };
  auto kept = [&](const std::string& name) {
    return std::find(objects.kept.begin(), objects.kept.end(), name) != objects.kept.end();
  };
  for (const auto& [rowid, name] : existing)
    if (added(name) || !kept(name)) statement("DELETE FROM objects WHERE object_id = ?").bind(1, rowid).run();
  constexpr size_t kChunk = 1 << 16;
  for (const auto& [name, bytes] : objects.added) {
    // The bytes go in through incremental BLOB I/O, a piece at a time.
    statement("INSERT INTO objects (note_id, name, data) VALUES (?, ?, zeroblob(?))")
        .bind(1, id)
        .bind(2, name)
        .bind(3, static_cast<long long>(bytes.size()))
        .run();
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db_, "main", "objects", "data", sqlite3_last_insert_rowid(db_), 1, &blob) != SQLITE_OK)
      fail(db_, "blob open");
    for (size_t at = 0; at < bytes.size(); at += kChunk) {
      size_t n = std::min(kChunk, bytes.size() - at);
      if (sqlite3_blob_write(blob, bytes.data() + at, static_cast<int>(n), static_cast<int>(at)) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        fail(db_, "blob write");
      }
    }
    sqlite3_blob_close(blob);
  }
}

bool DatabaseFile::readObject(NOTEID id, std::string_view name, const std::function<void(std::string_view)>& sink) {
  long long rowid = 0;
  {
    Statement s = statement("SELECT object_id FROM objects WHERE note_id = ? AND name = ?");
    s.bind(1, id).bind(2, name);
    if (!s.step()) return false;
    rowid = s.integer(0);
  }
  // An attachment's pages are read from a mapping of the file, not a read
  // call each (one of 64 MiB is 16,000 pages, and the calls cost more than
  // the copying). The mapping lasts for this read only, so that the pages of
  // items read elsewhere, a large body among them, do not stay mapped.
  exec(db_, "PRAGMA mmap_size = 1073741824");
  struct Unmap {
    sqlite3* db;
    ~Unmap() { sqlite3_exec(db, "PRAGMA mmap_size = 0", nullptr, nullptr, nullptr); }
  } unmap{db_};
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(db_, "main", "objects", "data", rowid, 0, &blob) != SQLITE_OK) fail(db_, "blob open");
  int size = sqlite3_blob_bytes(blob);
  std::string chunk;
  constexpr int kChunk = 1 << 16;
  for (int at = 0; at < size; at += kChunk) {
    int n = std::min(kChunk, size - at);
    chunk.resize(static_cast<size_t>(n));
    if (sqlite3_blob_read(blob, chunk.data(), n, at) != SQLITE_OK) {
      sqlite3_blob_close(blob);
      fail(db_, "blob read");
    }
    try {
      sink(chunk);
    } catch (...) {
      sqlite3_blob_close(blob);
      throw;
    }
  }
  sqlite3_blob_close(blob);
  return true;
}

void DatabaseFile::deleteNote(NOTEID id) {
  Transaction t(db_);
  if (!findNote(id)) throw StorageError(ERR_NOTE_NOT_FOUND, "no note " + std::to_string(id));
  long long seq = bumpSeq();
  TIMEDATE now = currentTimeDate();
  statement("UPDATE notes SET deleted = 1, sequence = sequence + 1, sequence_time = ?, modified = ?, modified_key = ?, "
            "profile_name = NULL, profile_user = NULL, profile_key = NULL, change_seq = ? WHERE note_id = ?")
      .bind(1, td(now))
      .bind(2, td(now))
      .bind(3, modifiedKey(now))
      .bind(4, seq)
      .bind(5, id)
      .run();
  for (const char* sql : {"DELETE FROM items WHERE note_id = ?", "DELETE FROM text_index WHERE note_id = ?",
                          "DELETE FROM objects WHERE note_id = ?", "DELETE FROM unread WHERE note_id = ?"})
    statement(sql).bind(1, id).run();
  t.commit();
}

std::vector<NOTEID> DatabaseFile::noteIds(WORD classMask) {
  Statement s = statement("SELECT note_id FROM notes WHERE deleted = 0 AND (note_class & ?) != 0 ORDER BY note_id");
  s.bind(1, classMask);
  std::vector<NOTEID> ids;
  while (s.step()) ids.push_back(static_cast<NOTEID>(s.integer(0)));
  return ids;
}

std::vector<NoteRecord> DatabaseFile::notesSince(WORD classMask, long long sinceKey) {
  Statement s = statement((std::string(kNoteColumns) +
                    "WHERE deleted = 0 AND profile_key IS NULL AND (note_class & ?) != 0 AND modified_key > ? "
                    "ORDER BY note_id")
                       .c_str());
  s.bind(1, classMask).bind(2, sinceKey);
  std::vector<NoteRecord> out;
  while (s.step()) out.push_back(readNote(s));
  return out;
}

std::vector<NOTEID> DatabaseFile::findByText(std::string_view name, std::string_view value) {
  Statement s = statement("SELECT DISTINCT note_id FROM text_index WHERE name = ? AND value = ? ORDER BY note_id");
  s.bindText(1, indexKey(name)).bindText(2, indexKey(value));
  std::vector<NOTEID> ids;
  while (s.step()) ids.push_back(static_cast<NOTEID>(s.integer(0)));
  return ids;
}

bool DatabaseFile::hasReader(std::string_view user) {
  Statement s = statement("SELECT 1 FROM readers WHERE user = ?");
  s.bind(1, indexKey(user));
  return s.step();
}

void DatabaseFile::addReader(std::string_view user) {
  Transaction t(db_);
  std::string key = indexKey(user);
  Statement exists = statement("SELECT 1 FROM readers WHERE user = ?");
  exists.bind(1, key);
  if (!exists.step()) {
    long long seq = bumpSeq();
    statement("INSERT INTO readers (user, created_seq) VALUES (?, ?)").bind(1, key).bind(2, seq).run();
    statement("INSERT OR IGNORE INTO unread (user, note_id, seq) SELECT ?, note_id, ? FROM notes "
              "WHERE deleted = 0 AND note_class = ? AND profile_name IS NULL")
        .bind(1, key)
        .bind(2, seq)
        .bind(3, NOTE_CLASS_DOCUMENT)
        .run();
  }
  t.commit();
}

DatabaseFile::UnreadSnapshot DatabaseFile::unreadIds(std::string_view user) { return unreadIdsSince(user, -1); }

DatabaseFile::UnreadSnapshot DatabaseFile::unreadIdsSince(std::string_view user, long long sinceSeq) {
  // One read transaction: the marks and the change count come from the same
  // snapshot, so a later update misses nothing written in between.
  bool nested = sqlite3_get_autocommit(db_) == 0;
  if (!nested) exec(db_, "BEGIN");
  UnreadSnapshot snapshot;
  try {
    snapshot.seq = changeSeq();
    // Asked for what changed since a sequence number, SQLite must walk the
    // sequence index: ordered by note ID it would walk every unread mark of
    // the user instead, and a pass that marks each document it forwards
    // would grow with the square of the unread table. The few rows are
    // sorted here.
    Statement s = statement(sinceSeq < 0 ? "SELECT note_id FROM unread WHERE user = ? AND seq > ? ORDER BY note_id"
                                         : "SELECT note_id FROM unread WHERE user = ? AND seq > ?");
    s.bind(1, indexKey(user)).bind(2, sinceSeq);
    while (s.step()) snapshot.ids.push_back(static_cast<NOTEID>(s.integer(0)));
    std::sort(snapshot.ids.begin(), snapshot.ids.end());
  } catch (...) {
    if (!nested) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  if (!nested) exec(db_, "COMMIT");
  return snapshot;
}

std::vector<NOTEID> DatabaseFile::deletedSince(long long sinceSeq) {
  // By the change index, not in note-ID order (see unreadIdsSince).
  Statement s = statement("SELECT note_id FROM notes WHERE change_seq > ? AND deleted = 1");
  s.bind(1, sinceSeq);
  std::vector<NOTEID> ids;
  while (s.step()) ids.push_back(static_cast<NOTEID>(s.integer(0)));
  std::sort(ids.begin(), ids.end());
  return ids;
}

void DatabaseFile::changeUnread(std::string_view user, const std::vector<NOTEID>& markRead,
                                const std::vector<NOTEID>& markUnread) {
  if (markRead.empty() && markUnread.empty()) return;
  Transaction t(db_);
  long long seq = bumpSeq();
  std::string key = indexKey(user);
  Statement del = statement("DELETE FROM unread WHERE user = ? AND note_id = ?");
  for (NOTEID id : markRead) {
    del.bind(1, key).bind(2, id);
    del.run();
  }
  // Only live documents can be unread.
  Statement add = statement("INSERT OR IGNORE INTO unread (user, note_id, seq) SELECT ?, note_id, ? FROM notes "
                "WHERE note_id = ? AND deleted = 0");
  for (NOTEID id : markUnread) {
    add.bind(1, key).bind(2, seq).bind(3, id);
    add.run();
  }
  t.commit();
}

}  // namespace parvane::notesapi

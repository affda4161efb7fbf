// Databases: opening by path or "server!!file", information and note IDs.
#include <cstring>

#include "platform/notesapi/extmgr.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/objects.h"
#include "platform/notesapi/session.h"
#include "platform/notesapi/timedate.h"
#include "platform/os/paths.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

namespace parvane::notesapi {

// Turns the paths callers give into Linux files, and serves database information, note IDs and
// note deletion through handles. NSFDbOpen resolves a path, opens the file and puts a DbObject in
// the one table shared by the whole process, which is built on first use. The calls that take a
// handle look it up there through databaseFile and answer ERR_INVALID_HANDLE when it is absent,
// until NSFDbClose removes the entry. NSFDbCreate works from a path and leaves no handle behind,
// so a new database still has to be opened.
HandleTable<DbObject>& databases() {
  static HandleTable<DbObject> table;
  return table;
}

namespace {

std::string lmbcsToUtf8(std::string_view lmbcs) {
  return text::utf16ToUtf8(text::lmbcsToUtf16(text::Lmbcs(std::string(lmbcs))));
}

// A server's folder in the data folder: its abbreviated name with "/" as "_"
// ("CN=Mail01/O=Acme" and "mail01/acme" both name "Mail01_Acme").
std::string serverFolderName(std::string_view server) {
  std::string out;
  size_t start = 0;
  // The bound includes size() so that a name ending in "/" still gets its last, empty part: "a/"
  // becomes "a_".
  while (start <= server.size()) {
    size_t slash = server.find('/', start);
    std::string_view part = server.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Drops everything up to the first "=" of the part, so "O=Acme" gives "Acme" and a part
    // without a label is kept whole.
    if (size_t eq = part.find('='); eq != std::string_view::npos) part.remove_prefix(eq + 1);
    if (!out.empty() || start > 0) out += '_';
    out += part;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

// The Linux path of a database path as callers write it (LMBCS, "\" or "/",
// any case, optionally "server!!file"); ERR_SERVER_NOT_RESPONDING when the
// server has no folder.
STATUS resolveDatabasePath(std::string_view path, std::string& file, std::string& server) {
  std::string utf8 = lmbcsToUtf8(path);
  server.clear();
  std::string folder = dataFolder();
  if (size_t bang = utf8.find("!!"); bang != std::string::npos) {
    // The server is kept in the caller's LMBCS bytes, while the folder lookup uses UTF-8. The
    // separator is searched in each form because its offset can differ between the two encodings.
    server = std::string(path.substr(0, path.find("!!")));
    std::string serverName = utf8.substr(0, bang);
    utf8 = utf8.substr(bang + 2);
    // An empty server name, as in "!!file", stays in the data folder.
    if (!serverName.empty()) {
      std::string serverFolder = os::resolvePath(os::joinPath(folder, serverFolderName(serverName)));
      if (!os::directoryExists(serverFolder)) return ERR_SERVER_NOT_RESPONDING;
      folder = serverFolder;
    }
  }
  // Tested after the server part is cut off, so "server!!" without a file is refused too.
  if (utf8.empty()) return ERR_INVALID_PARAMETER;
  for (char& c : utf8)
    if (c == '\\') c = '/';
  // An absolute path replaces the folder, even one chosen by a server name. The slashes are
  // converted first so that this test and the join see a single separator.
  file = os::resolvePath(os::isAbsolutePath(utf8) ? utf8 : os::joinPath(folder, utf8));
  return NOERROR;
}

// The DbObject keeps ownership, so the pointer should not be used after NSFDbClose.
DatabaseFile* databaseFile(DBHANDLE h) {
  DbObject* db = databases().find(h);
  return db == nullptr ? nullptr : db->file.get();
}

}  // namespace parvane::notesapi

using namespace parvane::notesapi;

namespace {

// Cuts text that does not fit and always ends it with a NUL: "Budget" in a 5-byte buffer becomes
// "Budg".
void copyText(std::string_view text, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

extern "C" {

STATUS NSFDbOpen(const char* path, DBHANDLE* retHandle) {
  // Cleared before any check, so every later failure leaves the caller with NULLHANDLE.
  if (retHandle != nullptr) *retHandle = NULLHANDLE;
  if (path == nullptr || retHandle == nullptr) return ERR_INVALID_PARAMETER;
  if (!sessionStarted()) return ERR_NOT_INITIALIZED;
  if (STATUS s = unlockSessionId()) return s;
  return guarded([&]() -> STATUS {
    std::string file, server;
    if (STATUS s = resolveDatabasePath(path, file, server)) return s;
    auto db = std::make_unique<DbObject>();
    db->file = DatabaseFile::open(file);
    db->server = server;
    *retHandle = databases().add(std::move(db));
    return NOERROR;
  });
}

STATUS NSFDbCreate(const char* path, const char* title, BOOL replace) {
  if (path == nullptr) return ERR_INVALID_PARAMETER;
  if (!sessionStarted()) return ERR_NOT_INITIALIZED;
  return guarded([&]() -> STATUS {
    std::string file, server;
    if (STATUS s = resolveDatabasePath(path, file, server)) return s;
    DatabaseFile::create(file, title == nullptr ? "" : title, replace != 0);
    return NOERROR;
  });
}

STATUS NSFDbClose(DBHANDLE handle) { return databases().remove(handle) ? NOERROR : STATUS{ERR_INVALID_HANDLE}; }

STATUS NSFDbInfoGet(DBHANDLE handle, char* retBuffer) {
  DatabaseFile* db = databaseFile(handle);
  if (db == nullptr) return ERR_INVALID_HANDLE;
  if (retBuffer == nullptr) return ERR_INVALID_PARAMETER;
  return guarded([&]() -> STATUS {
    // The caller's buffer must have room for NSF_INFO_SIZE bytes, the NUL included.
    copyText(db->info().info, retBuffer, NSF_INFO_SIZE);
    return NOERROR;
  });
}

// Picks line number `what`, counted from 0, of the info text: for "A\nB", 1 gives "B" and 2 gives
// an empty string.
void NSFDbInfoParse(const char* info, WORD what, char* buffer, WORD length) {
  if (buffer == nullptr || length == 0) return;
  buffer[0] = '\0';
  if (info == nullptr) return;
  // Bounds the read when the info buffer has no NUL.
  std::string_view rest(info, strnlen(info, NSF_INFO_SIZE));
  for (WORD field = 0; field < what; ++field) {
    size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return;
    rest.remove_prefix(nl + 1);
  }
  copyText(rest.substr(0, rest.find('\n')), buffer, length);
}

STATUS NSFDbReplicaInfoGet(DBHANDLE handle, DBREPLICAINFO* retInfo) {
  DatabaseFile* db = databaseFile(handle);
  if (db == nullptr) return ERR_INVALID_HANDLE;
  if (retInfo == nullptr) return ERR_INVALID_PARAMETER;
  return guarded([&]() -> STATUS {
    DatabaseInfo i = db->info();
    *retInfo = DBREPLICAINFO{i.replicaId, i.replicaFlags, i.cutoffInterval, i.cutoff};
    return NOERROR;
  });
}

STATUS NSFDbGetBuildVersion(DBHANDLE handle, WORD* retVersion) {
  DatabaseFile* db = databaseFile(handle);
  if (db == nullptr) return ERR_INVALID_HANDLE;
  return guarded([&]() -> STATUS {
    if (retVersion != nullptr) *retVersion = db->info().buildVersion;
    return NOERROR;
  });
}

STATUS NSFDbGetNoteInfo(DBHANDLE handle, NOTEID id, ORIGINATORID* retOid, TIMEDATE* retModified, WORD* retClass) {
  DatabaseFile* db = databaseFile(handle);
  if (db == nullptr) return ERR_INVALID_HANDLE;
  return guarded([&]() -> STATUS {
    auto note = db->findNote(id);
    if (!note) return ERR_NOTE_NOT_FOUND;
    if (retOid != nullptr) *retOid = note->oid;
    if (retModified != nullptr) *retModified = note->modified;
    if (retClass != nullptr) *retClass = note->noteClass;
    // A deleted note still fills the outputs; only the status tells it apart from a live one.
    return note->deleted ? STATUS{ERR_NOTE_DELETED} : NOERROR;
  });
}

STATUS NSFDbGenerateOID(DBHANDLE handle, ORIGINATORID* retOid) {
  DatabaseFile* db = databaseFile(handle);
  if (db == nullptr) return ERR_INVALID_HANDLE;
  if (retOid == nullptr) return ERR_INVALID_PARAMETER;
  return guarded([&]() -> STATUS {
    UNID u = db->newUnid();
    *retOid = ORIGINATORID{u.File, u.Note, 0, currentTimeDate()};
    return NOERROR;
  });
}

STATUS NSFNoteDelete(DBHANDLE handle, NOTEID id, WORD) {
  DatabaseFile* db = databaseFile(handle);
  if (db == nullptr) return ERR_INVALID_HANDLE;
  return guarded([&]() -> STATUS {
    auto note = db->findNote(id);
    if (!note) return ERR_NOTE_NOT_FOUND;
    // Deleting the same note twice reports ERR_NOTE_DELETED instead of reaching deleteNote again.
    if (note->deleted) return ERR_NOTE_DELETED;
    db->deleteNote(id);
    return NOERROR;
  });
}

}  // extern "C"

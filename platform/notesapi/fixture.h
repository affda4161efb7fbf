#pragma once
// Builds data folders and databases for tests, benchmarks and the nsfstub
// tool: notes.ini, users, servers, address books with Person documents, mail
// documents and unread marks. It writes through the storage layer directly,
// so it needs no running session.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notesapi/storage.h"
#include "platform/notesapi/types.h"

namespace parvane::notesapi::fixture {

// One item as it will be stored. Texts are given as UTF-16 and kept as LMBCS.
struct Item {
  std::string name;  // LMBCS (item names are ASCII in practice)
  WORD flags = ITEM_SUMMARY;
  WORD type = TYPE_TEXT;
  std::string value;  // without the type word

  static Item text(std::string name, std::u16string_view text, WORD flags = ITEM_SUMMARY);
  // Lines stored with NUL between them.
  static Item lines(std::string name, const std::vector<std::u16string>& lines, WORD flags = ITEM_SUMMARY);
  static Item textList(std::string name, const std::vector<std::u16string>& entries, WORD flags = ITEM_SUMMARY);
  static Item number(std::string name, double n);
  static Item numbers(std::string name, const std::vector<double>& n);
  static Item time(std::string name, const TIMEDATE& t);
  static Item times(std::string name, const std::vector<TIMEDATE>& t);
  static Item noteRefs(std::string name, const std::vector<UNID>& unids);
  static Item raw(std::string name, WORD type, std::string value, WORD flags = 0);
};

// A TIMEDATE from local fields in a zone (minutes east of UTC).
TIMEDATE timeDate(int year, int month, int day, int hour, int minute, int second, int zoneMinutes = 540,
                  bool dst = false);

struct Person {
  std::vector<std::u16string> fullNames;  // the first is the canonical name, e.g. "CN=Taro Yamada/O=Acme"
  std::u16string firstName;
  std::u16string lastName;
  std::u16string internetAddress;
  std::u16string mailAddress;
};

struct Mail {
  std::u16string from;
  std::vector<std::u16string> sendTo;
  std::vector<std::u16string> copyTo;
  std::vector<std::u16string> blindCopyTo;
  std::u16string subject;
  std::vector<std::u16string> body;  // plain text lines (a TEXT item)
  TIMEDATE posted{};                 // zero: not set
  TIMEDATE delivered{};
  std::u16string messageId;
  std::u16string form = u"Memo";
};

class DatabaseBuilder {
 public:
  explicit DatabaseBuilder(std::unique_ptr<DatabaseFile> file) : file_(std::move(file)) {}

  NOTEID addNote(const std::vector<Item>& items, WORD noteClass = NOTE_CLASS_DOCUMENT);
  NOTEID addPerson(const Person& person);
  NOTEID addMail(const Mail& mail);
  void deleteNote(NOTEID id);
  // Gives the user an unread table (all documents unread) and marks these read.
  void markRead(std::u16string_view user, const std::vector<NOTEID>& ids);
  void markUnread(std::u16string_view user, const std::vector<NOTEID>& ids);
  DatabaseFile& file() { return *file_; }

 private:
  std::unique_ptr<DatabaseFile> file_;
};

class DataFolder {
 public:
  // Makes the folder (when missing) with a notes.ini naming it as Directory.
  explicit DataFolder(std::string path);

  const std::string& path() const { return path_; }
  std::string iniPath() const;
  // CP932 values, written at once.
  void setIni(std::string_view key, std::string_view value);
  // Writes the ID file (an empty password: none) and names it as KeyFilename.
  void setUser(std::u16string_view canonicalName, std::u16string_view password = {},
               std::string_view idFile = "user.id");
  // A reachable server: a folder of its own for its databases.
  std::string addServer(std::u16string_view serverName);
  // A new database at a path relative to the data folder ("mail/taro.nsf", or
  // "Server!!mail.box" for a server's database).
  DatabaseBuilder createDatabase(std::string_view path, std::u16string_view title);

 private:
  std::string path_;
};

}  // namespace parvane::notesapi::fixture

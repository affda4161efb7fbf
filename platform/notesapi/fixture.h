#pragma once
// Builds data folders and databases for tests, benchmarks and the nsfstub
// tool: notes.ini, users, servers, address books with Person documents, mail
// documents and unread marks. It writes through the storage layer directly,
// so it needs no running session.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notesapi/richtext.h"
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
  std::u16string kanjiName{};  // the display name in Japanese
  std::u16string comment{};    // e.g. "E-MAIL=someone@example.com"
};

// An attachment as Notes keeps it: a "$FILE" item naming an object that
// holds the bytes.
struct Attachment {
  std::string objectName;  // LMBCS, e.g. "file0000"
  std::string bytes;
  WORD hostType = 0;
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
  std::u16string inReplyTo;                // In_Reply_To
  std::u16string references;               // References
  UNID ref{};                              // $REF (zero: none)
  bool returnReceipt = false;              // ReturnReceipt "1"
  std::vector<std::u16string> received;    // one Received item each
  // A rich-text Body instead of the plain lines, with its "$Fonts" and
  // "$Links" (written when not empty).
  std::optional<RichText> richBody;
  std::vector<FontFace> fonts;
  std::vector<NOTELINK> links;
  std::vector<Attachment> attachments;     // "$FILE" items and their objects
  // Principal: unset is the From; an empty text leaves the item out.
  std::optional<std::u16string> principal{};
  std::vector<std::u16string> replyTo{};     // ReplyTo
  std::u16string mailer{};                   // $Mailer
  std::u16string smtpOriginator{};           // SMTPOriginator
  std::u16string encrypt{};                  // Encrypt, e.g. "1"
  std::u16string failureReason{};            // FailureReason (a non-delivery report)
  std::vector<std::u16string> deliveryStatus{};  // SMTPDSNDeliveryStatus, one line each
  std::u16string intendedRecipient{};        // IntendedRecipient (a return receipt)
  TIMEDATE deliveryDate{};                 // DeliveryDate (a return receipt); zero: not set
  std::vector<std::u16string> footer{};      // a plain-text Footer
  std::optional<RichText> richFooter{};      // a rich-text Footer instead
  std::vector<Item> extraItems{};            // any further items, as given
};

class DatabaseBuilder {
 public:
  explicit DatabaseBuilder(std::unique_ptr<DatabaseFile> file) : file_(std::move(file)) {}

  NOTEID addNote(const std::vector<Item>& items, WORD noteClass = NOTE_CLASS_DOCUMENT,
                 const std::vector<Attachment>& attachments = {});
  NOTEID addPerson(const Person& person);
  NOTEID addMail(const Mail& mail);
  // A mail whose Body is a whole MIME message (CR LF lines) kept as
  // TYPE_MIME_PART items, with the header items of `mail`. With
  // `attachmentsInObjects` the body of each part with an attachment
  // disposition is kept as Notes keeps it: in a "$FILE" object (named by its
  // filename, else ATTnnnnn) that the part names (MIME_PART_BODY_IN_DBOBJECT).
  NOTEID addMimeMail(const Mail& mail, std::string_view message, bool attachmentsInObjects = false);
  // A Location document (Form "Location") with its SMTPRoute item.
  NOTEID addLocation(std::u16string_view name, int smtpRoute);
  void deleteNote(NOTEID id);
  // Seals the note for the user of the ID file: the values of its ITEM_SEAL
  // items and the bytes of its attachments are enciphered with the ID's seal
  // key; NSFNoteDecrypt with that ID reads them again.
  void seal(NOTEID id, const std::string& idFilePath);
  // Signs the note as NSFNoteSign does, as the user of the ID file.
  void sign(NOTEID id, const std::string& idFilePath);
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
  // notes.ini Location = "name,noteid,..." for a Location document in names.nsf.
  void setLocation(std::u16string_view name, NOTEID id);
  // A reachable server: a folder of its own for its databases. A server
  // without one is unreachable.
  std::string addServer(std::u16string_view serverName);
  // A new database at a path relative to the data folder ("mail/taro.nsf", or
  // "Server!!mail.box" for a server's database).
  DatabaseBuilder createDatabase(std::string_view path, std::u16string_view title);

 private:
  std::string path_;
};

// ---- Existing databases and many mails at once

// An existing database of the data folder, by the same kind of path as
// createDatabase takes (any letter case, "\\" or "/"); throws StorageError
// when there is none.
DatabaseBuilder openDatabase(const DataFolder& folder, std::string_view path);

// `count` mails in one transaction, for load and end-to-end tests: each a
// copy of `model` with " <n>" (n from 1) added to its Subject and a last Body
// line "No. <n>". The note IDs in order.
std::vector<NOTEID> addNumberedMails(DatabaseBuilder& db, const Mail& model, int count);

}  // namespace parvane::notesapi::fixture

/*
 * Writes Notes databases and the data folder around them from plain descriptions of notes, mails
 * and people. A DataFolder sets up notes.ini, the ID file and server folders and hands out a
 * DatabaseBuilder for a database file. The Item factories encode values to LMBCS or binary form,
 * addNote turns them and the attachments into records and objects, and DatabaseFile::saveNote
 * stores both. addMimeMail, seal and sign work on a note that is already saved: they load its
 * items, change the list and save it whole. They must therefore tell saveNote about the note's
 * attachment objects as well.
 */
#include "platform/notesapi/fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <filesystem>
#include <system_error>

#include "platform/notesapi/compositerecords.h"
#include "platform/notesapi/idfile.h"
#include "platform/notesapi/mime.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/objects.h"
#include "platform/notesapi/seal.h"
#include "platform/notesapi/values.h"
#include "platform/os/paths.h"
#include "platform/os/profile.h"
#include "platform/text/cp932.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

namespace parvane::notesapi::fixture {
namespace {

std::string lmbcs(std::u16string_view text) { return text::utf16ToLmbcs(text).bytes(); }

std::vector<std::string> lmbcsAll(const std::vector<std::u16string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(lmbcs(t));
  return out;
}

// An all-zero TIMEDATE stands for a time that was not given; addMail then writes no item for it.
bool isZero(const TIMEDATE& t) { return t.Innards[0] == 0 && t.Innards[1] == 0; }

// "CN=Mail01/O=Acme" -> "Mail01_Acme", as the stand-in looks server folders up.
std::string serverFolder(std::u16string_view server) {
  std::string utf8 = text::utf16ToUtf8(server);
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t slash = utf8.find('/', start);
    std::string part = utf8.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Only the text after "=" is kept, and a part without "=" stays whole, so "Mail01/Acme" gives
    // "Mail01_Acme" too.
    if (size_t eq = part.find('='); eq != std::string::npos) part.erase(0, eq + 1);
    if (start > 0) out += '_';
    out += part;
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

}  // namespace

Item Item::text(std::string name, std::u16string_view t, WORD flags) {
  return {std::move(name), flags, TYPE_TEXT, lmbcs(t)};
}

// Lines are joined with a zero byte inside one text value: "a" and "b" are stored as a, 0, b.
// There is no zero after the last line, and no lines at all give an empty value.
Item Item::lines(std::string name, const std::vector<std::u16string>& lines, WORD flags) {
  std::string value;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) value.push_back('\0');
    value += lmbcs(lines[i]);
  }
  return {std::move(name), flags, TYPE_TEXT, value};
}

Item Item::textList(std::string name, const std::vector<std::u16string>& entries, WORD flags) {
  return {std::move(name), flags, TYPE_TEXT_LIST, encodeTextList(lmbcsAll(entries))};
}

Item Item::number(std::string name, double n) { return {std::move(name), ITEM_SUMMARY, TYPE_NUMBER, encodeNumber(n)}; }

Item Item::numbers(std::string name, const std::vector<double>& n) {
  return {std::move(name), ITEM_SUMMARY, TYPE_NUMBER_RANGE, encodeNumberRange(n)};
}

Item Item::time(std::string name, const TIMEDATE& t) { return {std::move(name), ITEM_SUMMARY, TYPE_TIME, encodeTime(t)}; }

Item Item::times(std::string name, const std::vector<TIMEDATE>& t) {
  return {std::move(name), ITEM_SUMMARY, TYPE_TIME_RANGE, encodeTimeRange(t)};
}

Item Item::noteRefs(std::string name, const std::vector<UNID>& unids) {
  return {std::move(name), ITEM_SUMMARY, TYPE_NOTEREF_LIST, encodeNoteRefList(unids)};
}

Item Item::raw(std::string name, WORD type, std::string value, WORD flags) {
  return {std::move(name), flags, type, std::move(value)};
}

// zoneMinutes counts east of Greenwich, so EST is -300. TimeLocalToGM returns true when it fails;
// the exception thrown then is how parseMailDate learns that a day such as 31 Feb does not exist.
TIMEDATE timeDate(int year, int month, int day, int hour, int minute, int second, int zoneMinutes, bool dst) {
  TIME t{};
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute, t.second = second;
  t.zone = zoneMinutes, t.dst = dst ? 1 : 0;
  if (TimeLocalToGM(&t)) throw std::invalid_argument("invalid time fields");
  return t.GM;
}

// ---- DatabaseBuilder ----

NOTEID DatabaseBuilder::addNote(const std::vector<Item>& items, WORD noteClass,
                                const std::vector<Attachment>& attachments) {
  NoteRecord record;
  record.noteClass = noteClass;
  std::vector<ItemRecord> stored;
  for (const Item& i : items) stored.push_back({i.name, i.flags, i.type, i.value});
  DatabaseFile::ObjectChanges objects;
  // An attachment is stored in two places: a $FILE item that describes it and an object that holds
  // its bytes. The object name is the link between them, so both must get the same one.
  for (const Attachment& a : attachments) {
    FileObject object;
    object.name = a.objectName;
    object.size = static_cast<DWORD>(a.bytes.size());
    object.hostType = a.hostType;
    OSCurrentTIMEDATE(&object.created);
    object.modified = object.created;
    stored.push_back({"$FILE", ITEM_SIGN | ITEM_SEAL | ITEM_SUMMARY, TYPE_OBJECT, encodeFileObject(object)});
    objects.added.emplace_back(a.objectName, a.bytes);
  }
  file_->saveNote(record, stored, objects);
  // Read the ID only after the save: nothing here sets it in the new record beforehand.
  return record.id;
}

// The route is stored as text, not as a number: 1 becomes "1".
NOTEID DatabaseBuilder::addLocation(std::u16string_view name, int smtpRoute) {
  return addNote({Item::text("Form", u"Location"), Item::text("Type", u"Location"), Item::text("Name", name),
                  Item::text("SMTPRoute", text::utf8ToUtf16(std::to_string(smtpRoute)))});
}

namespace {
// Throws both when the ID file cannot be loaded and when it holds no seal key, so seal stops
// before it touches the note.
std::string sealKeyOf(const std::string& idFilePath) {
  auto id = loadIdFile(idFilePath);
  if (!id || id->sealKey.empty()) throw std::runtime_error("no seal key in " + idFilePath);
  return id->sealKey;
}
}  // namespace

// Encrypts a saved note in place with the seal key of the ID file. Attachment bytes are ciphered
// one object at a time, the items together, and the result replaces the old note in a single save.
// A note that is sealed already is refused.
void DatabaseBuilder::seal(NOTEID id, const std::string& idFilePath) {
  std::string key = sealKeyOf(idFilePath);
  auto record = file_->findNote(id);
  if (!record || record->sealed) throw std::invalid_argument("no such note, or sealed already");
  std::vector<ItemRecord> items = file_->loadItems(id);
  // One nonce serves the whole note. Each object is ciphered with a label made from its own name,
  // and the nonce is handed to encodeSeal for the seal item.
  std::string nonce = newNonce();
  DatabaseFile::ObjectChanges objects;
  for (ItemRecord& item : items) {
    // Body items get the flag before cipherItems sees the list. The $FILE items need no marking
    // here, as addNote and addMimeMail create them with ITEM_SEAL.
    if (itemNameEquals(item.name, "Body") && item.type != TYPE_OBJECT) item.flags |= ITEM_SEAL;
    if (item.type != TYPE_OBJECT) continue;
    auto object = decodeFileObject(item.value);
    if (!object) continue;
    std::string bytes;
    file_->readObject(id, object->name, [&](std::string_view piece) { bytes += piece; });
    sealCipher(key, nonce, objectLabel(object->name), bytes.data(), bytes.size());
    // The ciphered bytes are added under the old name, so the $FILE item still leads to them.
    objects.added.emplace_back(object->name, std::move(bytes));
  }
  cipherItems(key, nonce, items);
  // Appended after cipherItems has run, so that the seal item itself is not passed through the
  // cipher.
  items.push_back({kSealItem, 0, TYPE_SEAL, encodeSeal(key, nonce)});
  record->sealed = true;
  file_->saveNote(*record, items, objects);
}

// Signs the items as they are at the time of the call, so sign after the last change to the note.
// The ID file supplies only the user name; its password is not asked for.
void DatabaseBuilder::sign(NOTEID id, const std::string& idFilePath) {
  auto idFile = loadIdFile(idFilePath);
  if (!idFile) throw std::runtime_error("no ID file " + idFilePath);
  auto record = file_->findNote(id);
  if (!record) throw std::invalid_argument("no such note");
  std::vector<ItemRecord> items;
  DatabaseFile::ObjectChanges objects;
  for (ItemRecord& item : file_->loadItems(id)) {
    // An earlier signature is dropped, so signing again replaces it and the new value does not
    // cover the old one.
    if (itemNameEquals(item.name, kSignatureItem)) continue;
    // The attachment bytes do not change, so their objects are listed by name as kept instead of
    // being read and added again as in seal. The name has to be decoded before the item is moved
    // away below.
    if (item.type == TYPE_OBJECT)
      if (auto object = decodeFileObject(item.value)) objects.kept.push_back(object->name);
    items.push_back(std::move(item));
  }
  // The value is computed before push_back adds the new item, so the signature covers everything
  // but itself.
  items.push_back({kSignatureItem, 0, TYPE_SIGNATURE, signatureValue(idFile->userName, items)});
  file_->saveNote(*record, items, objects);
}

// FullName is written even when the list is empty; the other fields give an item only when they
// hold text.
NOTEID DatabaseBuilder::addPerson(const Person& p) {
  std::vector<Item> items{Item::text("Form", u"Person"), Item::text("Type", u"Person"),
                          Item::textList("FullName", p.fullNames, ITEM_SUMMARY | ITEM_NAMES)};
  if (!p.firstName.empty()) items.push_back(Item::text("FirstName", p.firstName));
  if (!p.lastName.empty()) items.push_back(Item::text("LastName", p.lastName));
  if (!p.internetAddress.empty()) items.push_back(Item::text("InternetAddress", p.internetAddress));
  if (!p.mailAddress.empty()) items.push_back(Item::text("MailAddress", p.mailAddress));
  if (!p.kanjiName.empty()) items.push_back(Item::text("KanjiName", p.kanjiName));
  if (!p.comment.empty()) items.push_back(Item::text("Comment", p.comment));
  return addNote(items);
}

namespace {

// Folds ASCII letters only and keeps every byte in its place, so an offset found in the folded
// text is valid in the original. filenameOf depends on this.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The filename parameter of a part's headers, or empty.
std::string filenameOf(std::string_view head) {
  // The search runs on the folded copy, but the name is cut from the original and keeps its case.
  std::string folded = lower(head);
  size_t at = folded.find("filename=");
  if (at == std::string::npos) return {};
  std::string_view rest = head.substr(at + 9);
  // A quoted name runs to the next quote, so it may hold blanks and semicolons; without a closing
  // quote the result is empty. An unquoted one ends at a semicolon, blank or line break:
  // "filename=a.txt; size=3" gives "a.txt".
  if (!rest.empty() && rest[0] == '"') {
    size_t end = rest.find('"', 1);
    return end == std::string_view::npos ? std::string() : std::string(rest.substr(1, end - 1));
  }
  return std::string(rest.substr(0, rest.find_first_of(";\r\n ")));
}

}  // namespace

// Works in two saves: addMail writes the header fields and attachments as a note of its own, then
// its items are loaded again, the MIME parts are added behind them and the note is saved once
// more. With attachmentsInObjects, the bodies of attachment parts move into objects and the parts
// only refer to them.
NOTEID DatabaseBuilder::addMimeMail(const Mail& m, std::string_view message, bool attachmentsInObjects) {
  Mail headers = m;
  headers.body.clear();  // the message is the body
  NOTEID id = addMail(headers);
  std::vector<ItemRecord> items = file_->loadItems(id);
  DatabaseFile::ObjectChanges objects;
  for (const ItemRecord& item : items)
    if (item.type == TYPE_OBJECT)
      if (auto object = decodeFileObject(item.value)) objects.kept.push_back(object->name);
  auto parts = splitMimeMessage(message);
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string text = parts[i];
    DWORD flags = 0;
    size_t headEnd = text.find("\r\n\r\n");
    // The first part is never moved to an object, as it is the prime part. A part without an empty
    // line after its headers stays in the item too.
    if (attachmentsInObjects && i > 0 && headEnd != std::string::npos &&
        lower(text.substr(0, headEnd)).find("content-disposition: attachment") != std::string::npos) {
      // The body runs to the closing delimiter of the last part, else to the end.
      size_t bodyStart = headEnd + 4;
      size_t bodyEnd = i + 1 == parts.size() ? text.rfind("\r\n--") : std::string::npos;
      if (bodyEnd == std::string::npos || bodyEnd < bodyStart) bodyEnd = text.size();
      std::string name = filenameOf(std::string_view(text).substr(0, headEnd));
      // A missing name, or one an earlier part has used, is replaced by a number taken from the
      // objects added so far. Of two parts named "a.txt", the first keeps its name and the second,
      // with one object added, becomes "ATT00001".
      bool taken = name.empty();
      for (const auto& o : objects.added) taken = taken || o.first == name;
      if (taken) {
        char generated[16];
        std::snprintf(generated, sizeof generated, "ATT%05zu", objects.added.size());
        name = generated;
      }
      // The body is stored as it stands in the message, still in its transfer encoding, and the
      // object size counts those bytes.
      std::string body = text.substr(bodyStart, bodyEnd - bodyStart);
      FileObject object;
      object.name = name;
      object.size = static_cast<DWORD>(body.size());
      OSCurrentTIMEDATE(&object.created);
      object.modified = object.created;
      items.push_back({"$FILE", ITEM_SIGN | ITEM_SEAL | ITEM_SUMMARY, TYPE_OBJECT, encodeFileObject(object)});
      objects.added.emplace_back(name, std::move(body));
      // The object's name and a zero byte take the place of the body. The part's headers before it
      // and a closing delimiter after it stay in the item, and the flag marks that the body lies
      // in an object.
      text = text.substr(0, bodyStart) + name + '\0' + text.substr(bodyEnd);
      flags = MIME_PART_BODY_IN_DBOBJECT;
    }
    // A part's byte count is a WORD: longer texts take several items.
    std::string_view rest = text;
    // A part of 70000 bytes gives pieces of 65535 and 4465 bytes with the same type and flags. The
    // test comes last so that an empty part still gets one item.
    do {
      std::string_view piece = rest.substr(0, 0xFFFF);
      rest.remove_prefix(piece.size());
      items.push_back({"Body", ITEM_SUMMARY, TYPE_MIME_PART,
                       mimePartValue(piece, i == 0 ? MIME_PART_PRIME : MIME_PART_BODY, flags)});
    } while (!rest.empty());
  }
  // The record is fetched by ID because addMail returns nothing else; the note is there, having
  // just been saved.
  NoteRecord record = *file_->findNote(id);
  file_->saveNote(record, items, objects);
  return id;
}

NOTEID DatabaseBuilder::addMail(const Mail& m) {
  std::vector<Item> items{Item::text("Form", m.form)};
  if (!m.from.empty()) {
    items.push_back(Item::text("From", m.from, ITEM_SUMMARY | ITEM_NAMES));
  }
  // A principal that is not set falls back to the sender, while one set to an empty text leaves
  // the item out.
  std::u16string principal = m.principal.value_or(m.from);
  if (!principal.empty()) items.push_back(Item::text("Principal", principal, ITEM_SUMMARY | ITEM_NAMES));
  if (!m.sendTo.empty()) items.push_back(Item::textList("SendTo", m.sendTo, ITEM_SUMMARY | ITEM_NAMES));
  if (!m.copyTo.empty()) items.push_back(Item::textList("CopyTo", m.copyTo, ITEM_SUMMARY | ITEM_NAMES));
  if (!m.blindCopyTo.empty()) items.push_back(Item::textList("BlindCopyTo", m.blindCopyTo, ITEM_SUMMARY | ITEM_NAMES));
  // Written even when empty, unlike the optional fields around it.
  items.push_back(Item::text("Subject", m.subject));
  if (!isZero(m.posted)) items.push_back(Item::time("PostedDate", m.posted));
  if (!isZero(m.delivered)) items.push_back(Item::time("DeliveredDate", m.delivered));
  if (!m.messageId.empty()) items.push_back(Item::text("$MessageID", m.messageId));
  if (!m.inReplyTo.empty()) items.push_back(Item::text("In_Reply_To", m.inReplyTo));
  if (!m.references.empty()) items.push_back(Item::text("References", m.references));
  // A mail is made a response when at least one of the four words of the reference is not zero; an
  // all-zero one means no parent.
  if (m.ref.File.Innards[0] != 0 || m.ref.File.Innards[1] != 0 || m.ref.Note.Innards[0] != 0 ||
      m.ref.Note.Innards[1] != 0)
    items.push_back(Item::noteRefs("$REF", {m.ref}));
  if (m.returnReceipt) items.push_back(Item::text("ReturnReceipt", u"1"));
  // Each line becomes an item of its own, so the note holds several items named Received in the
  // given order.
  for (const auto& line : m.received) items.push_back(Item::text("Received", line));
  // Rich text wins: when it is set, the plain body lines are ignored. Plain lines are saved with
  // no flags, so the body is not a summary item.
  if (m.richBody) {
    // Long rich text is kept in several Body items, cut at record boundaries.
    for (std::string_view piece : segments(m.richBody->records(), 40000))
      items.push_back(Item::raw("Body", TYPE_COMPOSITE, std::string(piece), ITEM_SIGN));
  } else if (!m.body.empty()) {
    items.push_back(Item::lines("Body", m.body, 0));
  }
  if (!m.fonts.empty()) items.push_back(Item::raw("$Fonts", TYPE_COMPOSITE, fontTableValue(m.fonts)));
  if (!m.links.empty()) items.push_back(Item::raw("$Links", TYPE_NOTELINK_LIST, linkTableValue(m.links)));
  if (!m.replyTo.empty()) items.push_back(Item::textList("ReplyTo", m.replyTo, ITEM_SUMMARY | ITEM_NAMES));
  if (!m.mailer.empty()) items.push_back(Item::text("$Mailer", m.mailer));
  if (!m.smtpOriginator.empty()) items.push_back(Item::text("SMTPOriginator", m.smtpOriginator));
  if (!m.encrypt.empty()) items.push_back(Item::text("Encrypt", m.encrypt));
  if (!m.failureReason.empty()) items.push_back(Item::text("FailureReason", m.failureReason));
  if (!m.deliveryStatus.empty()) items.push_back(Item::lines("SMTPDSNDeliveryStatus", m.deliveryStatus, 0));
  if (!m.intendedRecipient.empty())
    items.push_back(Item::text("IntendedRecipient", m.intendedRecipient, ITEM_SUMMARY | ITEM_NAMES));
  if (!isZero(m.deliveryDate)) items.push_back(Item::time("DeliveryDate", m.deliveryDate));
  if (m.richFooter) {
    for (std::string_view piece : segments(m.richFooter->records(), 40000))
      items.push_back(Item::raw("Footer", TYPE_COMPOSITE, std::string(piece), ITEM_SIGN));
  } else if (!m.footer.empty()) {
    items.push_back(Item::lines("Footer", m.footer, 0));
  }
  // Extra items go behind the ones built above and do not replace them, even when a name is the
  // same.
  items.insert(items.end(), m.extraItems.begin(), m.extraItems.end());
  return addNote(items, NOTE_CLASS_DOCUMENT, m.attachments);
}

void DatabaseBuilder::deleteNote(NOTEID id) { file_->deleteNote(id); }

// The user is added as a reader before the change is made. changeUnread takes the notes that
// become read first and those that become unread second; markUnread fills the other list.
void DatabaseBuilder::markRead(std::u16string_view user, const std::vector<NOTEID>& ids) {
  file_->addReader(lmbcs(user));
  file_->changeUnread(lmbcs(user), ids, {});
}

void DatabaseBuilder::markUnread(std::u16string_view user, const std::vector<NOTEID>& ids) {
  file_->addReader(lmbcs(user));
  file_->changeUnread(lmbcs(user), {}, ids);
}

// ---- DataFolder ----

DataFolder::DataFolder(std::string path) : path_(std::move(path)) {
  std::filesystem::create_directories(path_);
  // The defaults are written only for a folder without a notes.ini, so opening an existing one
  // keeps its settings. One test covers both values because the first setIni already creates the
  // file.
  if (!os::fileExists(iniPath())) {
    setIni("Directory", path_);
    // The picture import filter that is built into the stand-in.
    setIni("EDITIMP1", "Bitmap Image,0,_BMPIMP,,.BMP,.DIB,");
  }
}

std::string DataFolder::iniPath() const { return os::joinPath(path_, "notes.ini"); }

// Loads and saves the file on each call, so a value is on disk when this returns and the other
// settings are carried over.
void DataFolder::setIni(std::string_view key, std::string_view value) {
  os::ProfileFile ini = os::ProfileFile::load(iniPath());
  ini.setAnsiValue("Notes", key, value);
  ini.save(iniPath());
}

// The password is converted to LMBCS before it goes to writeIdFile, so a non-ASCII one must reach
// the check in those same bytes. The session finds the file through KeyFilename.
void DataFolder::setUser(std::u16string_view canonicalName, std::u16string_view password, std::string_view idFile) {
  writeIdFile(os::joinPath(path_, std::string(idFile)), canonicalName, lmbcs(password));
  setIni("KeyFilename", idFile);
}

void DataFolder::setLocation(std::u16string_view name, NOTEID id) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", id);
  // The note ID is written in hexadecimal without leading zeros: "Office" with ID 2298 becomes
  // "Office,8FA,,".
  setIni("Location", text::utf16ToCp932(name) + "," + hex + ",,");
}

// May be called again for the same server, as a folder that exists already is no error.
std::string DataFolder::addServer(std::u16string_view serverName) {
  std::string folder = os::joinPath(path_, serverFolder(serverName));
  std::filesystem::create_directories(folder);
  return folder;
}

namespace {
// The file of a database path relative to the data folder: "Server!!path"
// lies in the server's folder.
std::string databasePath(const std::string& dataPath, std::string_view path) {
  std::string relative(path);
  std::string folder = dataPath;
  // With the data folder "/data", "CN=Mail01/O=Acme!!mail\ann.nsf" gives
  // "/data/Mail01_Acme/mail/ann.nsf". The server part is taken off before backslashes are turned,
  // so only the path behind it is changed.
  if (size_t bang = relative.find("!!"); bang != std::string::npos) {
    folder = os::joinPath(dataPath, serverFolder(text::utf8ToUtf16(relative.substr(0, bang))));
    relative.erase(0, bang + 2);
  }
  for (char& c : relative)
    if (c == '\\') c = '/';
  return os::joinPath(folder, relative);
}
}  // namespace

// Makes the server folder and the folders of the path before the file, so a caller can name a
// database in a place that does not exist yet.
DatabaseBuilder DataFolder::createDatabase(std::string_view path, std::u16string_view title) {
  if (size_t bang = path.find("!!"); bang != std::string_view::npos)
    addServer(text::utf8ToUtf16(path.substr(0, bang)));
  std::string full = databasePath(path_, path);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  return DatabaseBuilder(DatabaseFile::create(full, lmbcs(title), true));
}

// ---- Existing databases and many mails at once

DatabaseBuilder openDatabase(const DataFolder& folder, std::string_view path) {
  // No folder is made here, and unlike in createDatabase the path goes through resolvePath first.
  return DatabaseBuilder(DatabaseFile::open(os::resolvePath(databasePath(folder.path(), path))));
}

std::vector<NOTEID> addNumberedMails(DatabaseBuilder& db, const Mail& model, int count) {
  std::vector<NOTEID> ids;
  // A negative count is taken as 0; cast to size_t it would ask for an impossible size.
  ids.reserve(static_cast<size_t>(std::max(count, 0)));
  db.file().batch([&] {
    Mail m = model;
    // This line is a placeholder that each round overwrites, so the model's own lines stay in
    // front. With the subject "Test" and a count of 2, the mails are "Test 1" ending in "No. 1"
    // and "Test 2" ending in "No. 2".
    m.body.push_back({});
    for (int n = 1; n <= count; ++n) {
      std::u16string number = text::utf8ToUtf16(std::to_string(n));
      m.subject = model.subject + u" " + number;
      m.body.back() = u"No. " + number;
      ids.push_back(db.addMail(m));
    }
  });
  return ids;
}

}  // namespace parvane::notesapi::fixture

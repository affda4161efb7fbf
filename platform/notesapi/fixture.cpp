#include "platform/notesapi/fixture.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/notesapi/idfile.h"
#include "platform/notesapi/notesapi.h"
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

bool isZero(const TIMEDATE& t) { return t.Innards[0] == 0 && t.Innards[1] == 0; }

// "CN=Mail01/O=Acme" -> "Mail01_Acme", as the stand-in looks server folders up.
std::string serverFolder(std::u16string_view server) {
  std::string utf8 = text::utf16ToUtf8(server);
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t slash = utf8.find('/', start);
    std::string part = utf8.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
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

TIMEDATE timeDate(int year, int month, int day, int hour, int minute, int second, int zoneMinutes, bool dst) {
  TIME t{};
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute, t.second = second;
  t.zone = zoneMinutes, t.dst = dst ? 1 : 0;
  if (TimeLocalToGM(&t)) throw std::invalid_argument("invalid time fields");
  return t.GM;
}

// ---- DatabaseBuilder ----

NOTEID DatabaseBuilder::addNote(const std::vector<Item>& items, WORD noteClass) {
  NoteRecord record;
  record.noteClass = noteClass;
  std::vector<ItemRecord> stored;
  for (const Item& i : items) stored.push_back({i.name, i.flags, i.type, i.value});
  file_->saveNote(record, stored);
  return record.id;
}

NOTEID DatabaseBuilder::addPerson(const Person& p) {
  std::vector<Item> items{Item::text("Form", u"Person"), Item::text("Type", u"Person"),
                          Item::textList("FullName", p.fullNames, ITEM_SUMMARY | ITEM_NAMES)};
  if (!p.firstName.empty()) items.push_back(Item::text("FirstName", p.firstName));
  if (!p.lastName.empty()) items.push_back(Item::text("LastName", p.lastName));
  if (!p.internetAddress.empty()) items.push_back(Item::text("InternetAddress", p.internetAddress));
  if (!p.mailAddress.empty()) items.push_back(Item::text("MailAddress", p.mailAddress));
  return addNote(items);
}

NOTEID DatabaseBuilder::addMail(const Mail& m) {
  std::vector<Item> items{Item::text("Form", m.form)};
  if (!m.from.empty()) {
    items.push_back(Item::text("From", m.from, ITEM_SUMMARY | ITEM_NAMES));
    items.push_back(Item::text("Principal", m.from, ITEM_SUMMARY | ITEM_NAMES));
  }
  if (!m.sendTo.empty()) items.push_back(Item::textList("SendTo", m.sendTo, ITEM_SUMMARY | ITEM_NAMES));
  if (!m.copyTo.empty()) items.push_back(Item::textList("CopyTo", m.copyTo, ITEM_SUMMARY | ITEM_NAMES));
  if (!m.blindCopyTo.empty()) items.push_back(Item::textList("BlindCopyTo", m.blindCopyTo, ITEM_SUMMARY | ITEM_NAMES));
  items.push_back(Item::text("Subject", m.subject));
  if (!isZero(m.posted)) items.push_back(Item::time("PostedDate", m.posted));
  if (!isZero(m.delivered)) items.push_back(Item::time("DeliveredDate", m.delivered));
  if (!m.messageId.empty()) items.push_back(Item::text("$MessageID", m.messageId));
  if (!m.body.empty()) items.push_back(Item::lines("Body", m.body, 0));
  return addNote(items);
}

void DatabaseBuilder::deleteNote(NOTEID id) { file_->deleteNote(id); }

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
  if (!os::fileExists(iniPath())) setIni("Directory", path_);
}

std::string DataFolder::iniPath() const { return os::joinPath(path_, "notes.ini"); }

void DataFolder::setIni(std::string_view key, std::string_view value) {
  os::ProfileFile ini = os::ProfileFile::load(iniPath());
  ini.setAnsiValue("Notes", key, value);
  ini.save(iniPath());
}

void DataFolder::setUser(std::u16string_view canonicalName, std::u16string_view password, std::string_view idFile) {
  writeIdFile(os::joinPath(path_, std::string(idFile)), canonicalName, lmbcs(password));
  setIni("KeyFilename", idFile);
}

std::string DataFolder::addServer(std::u16string_view serverName) {
  std::string folder = os::joinPath(path_, serverFolder(serverName));
  std::filesystem::create_directories(folder);
  return folder;
}

DatabaseBuilder DataFolder::createDatabase(std::string_view path, std::u16string_view title) {
  std::string relative(path);
  std::string folder = path_;
  if (size_t bang = relative.find("!!"); bang != std::string::npos) {
    folder = addServer(text::utf8ToUtf16(relative.substr(0, bang)));
    relative.erase(0, bang + 2);
  }
  for (char& c : relative)
    if (c == '\\') c = '/';
  std::string full = os::joinPath(folder, relative);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  return DatabaseBuilder(DatabaseFile::create(full, lmbcs(title), true));
}

}  // namespace parvane::notesapi::fixture

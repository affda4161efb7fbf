#include "notes/database.h"

#include <cstring>

#include "notes/errors.h"
#include "notes/name.h"
#include "notes/note.h"
#include "notes/session.h"
#include "platform/classlib/datetime.h"
#include "platform/text/cp932.h"

namespace parvane::notes {
namespace {

std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

Lmbcs iniValue(const char* key, WORD size) {
  std::string buffer(size + 1u, '\0');
  if (!OSGetEnvironmentString(key, buffer.data(), size)) return Lmbcs();
  buffer.resize(std::strlen(buffer.c_str()));
  return Lmbcs(buffer);
}

// Destroys an ID table when it goes out of scope.
struct TableGuard {
  DHANDLE h = NULLHANDLE;
  ~TableGuard() {
    if (h != NULLHANDLE) IDDestroyTable(h);
  }
};

}  // namespace

// ---- TNotesDatabase ------------------------------------------------------------------------

TNotesDatabase::~TNotesDatabase() {
  try {
    Close();
  } catch (const std::exception&) {
    // Nothing to do about a database that does not close at the end.
  }
}

bool TNotesDatabase::Open(std::string_view serverName, std::string_view fileName) {
  Close();
  std::string server(serverName), file(fileName);
  if (upperAscii(server) == "LOCAL") server.clear();
  bool mailFile = false;
  if (server.empty() && file.empty()) {
    server = LMBCSToNative(MailServer());
    file = LMBCSToNative(MailFile());
    mailFile = true;
  }
  std::string path = server.empty() ? file : NotesNetPath(TNotesName::ConvertName(server, false), file);
  DBHANDLE h = NULLHANDLE;
  STATUS s = NSFDbOpen(NativeToLMBCS(path).bytes().c_str(), &h);
  if (mailFile && s != NOERROR && s != ERR_PROMPT_CANCELLED && !server.empty()) {
    // The server cannot be reached: the local copy of the mail file.
    server.clear();
    h = NULLHANDLE;
    s = NSFDbOpen(NativeToLMBCS(file).bytes().c_str(), &h);
  }
  if ((h == NULLHANDLE && s == NOERROR) || s == ERR_PROMPT_CANCELLED) throw ELnUserCancel();
  CheckNotesStatus(s);
  handle_ = h;
  filePath_ = file;
  server_ = server;
  SharedHandle = false;
  return true;
}

bool TNotesDatabase::OpenAddressBook() {
  std::string names = LMBCSToNative(iniValue("NAMES", 254));
  std::string first = trimmed(std::string_view(names).substr(0, names.find(',')));
  if (first.empty()) first = "NAMES.NSF";
  Close();
  return Open("", first);
}

void TNotesDatabase::Close() {
  if (handle_ == NULLHANDLE) return;
  DBHANDLE h = handle_;
  handle_ = NULLHANDLE;
  unreadTableReady_ = NULLHANDLE;
  if (!SharedHandle) CheckNotesStatus(NSFDbClose(h));
}

Lmbcs TNotesDatabase::UserNameLMBCS() {
  std::string buffer(4096, '\0');
  CheckNotesStatus(SECKFMGetUserName(buffer.data()));
  buffer.resize(std::strlen(buffer.c_str()));
  return Lmbcs(buffer);
}

std::string TNotesDatabase::UserName() { return LMBCSToNative(UserNameLMBCS()); }
Lmbcs TNotesDatabase::MailServer() { return iniValue("MailServer", 256); }
Lmbcs TNotesDatabase::MailFile() { return iniValue("MailFile", 256); }

Lmbcs TNotesDatabase::CanonicalUserName() {
  Lmbcs name = UserNameLMBCS();
  if (TNotesName::IsCanonical(name.bytes())) return name;
  return Lmbcs(TNotesName::ConvertName(name.bytes(), true));
}

DHANDLE TNotesDatabase::readUnreadTable() {
  Lmbcs name = CanonicalUserName();
  DHANDLE table = NULLHANDLE;
  CheckNotesStatus(NSFDbGetUnreadNoteTable(handle_, name.bytes().data(), static_cast<WORD>(name.bytes().size()), 1,
                                           &table));
  return table;
}

std::unique_ptr<TNotesDocumentCollection> TNotesDatabase::UnreadDocuments() {
  auto collection = std::make_unique<TNotesDocumentCollection>(this);
  collection->FromUnreadTable = true;
  TableGuard table{readUnreadTable()};
  if (table.h != NULLHANDLE) {
    CheckNotesStatus(NSFDbUpdateUnread(handle_, table.h));
    NOTEID id = 0;
    for (BOOL more = IDScan(table.h, 1, &id); more; more = IDScan(table.h, 0, &id)) collection->AddNoteID(id);
  }
  return collection;
}

void TNotesDatabase::setRead(const std::vector<NOTEID>& ids, bool read) {
  // The user's unread table must exist before marks are written (made on the
  // first call, as the client does). After that only the difference is
  // handed over: the marks of `ids` before and after. Reading and copying
  // the whole table for each call made a pass that marks every document it
  // forwards grow with the square of the unread table. A mark that is
  // already as asked is written again, which changes nothing. The user is
  // the session's, so the name (read from the ID file) is kept with the
  // table for the life of the handle.
  if (unreadTableReady_ != handle_) {
    unreadUser_ = CanonicalUserName();
    const std::string& user = unreadUser_.bytes();
    TableGuard table;
    CheckNotesStatus(NSFDbGetUnreadNoteTable(handle_, user.data(), static_cast<WORD>(user.size()), 1, &table.h));
    unreadTableReady_ = handle_;
  }
  const std::string& user = unreadUser_.bytes();
  TableGuard before, after;
  CheckNotesStatus(IDCreateTable(sizeof(NOTEID), &before.h));
  CheckNotesStatus(IDCreateTable(sizeof(NOTEID), &after.h));
  for (NOTEID id : ids) {
    BOOL inserted = 0;
    CheckNotesStatus(IDInsert(read ? before.h : after.h, id, &inserted));
  }
  CheckNotesStatus(NSFDbSetUnreadNoteTable(handle_, user.data(), static_cast<WORD>(user.size()), 0, before.h, after.h));
}

void TNotesDatabase::SetNoteRead(NOTEID id, bool read) { setRead({id}, read); }

void TNotesDatabase::SetNotesRead(const TNotesDocumentCollection& collection, bool read) {
  std::vector<NOTEID> ids;
  for (int i = 0; i < collection.Count(); ++i) ids.push_back(collection.GetNoteID(i));
  setRead(ids, read);
}

std::unique_ptr<TNotesDocumentCollection> TNotesDatabase::SearchEx(std::string_view formula, WORD noteClass,
                                                                   bool withSummary, NSFSEARCHPROC callback,
                                                                   TDateTime since) {
  auto collection = std::make_unique<TNotesDocumentCollection>(this);
  std::string text = formula.empty() ? std::string("@All") : std::string(formula);
  TIMEDATE sinceTime{};
  if (since != 0) sinceTime = DateTimeToTIMEDATE(since);
  Lmbcs l = NativeToLMBCS(text);
  FORMULAHANDLE compiled = NULLHANDLE;
  WORD compiledLength = 0, line = 0, column = 0, offset = 0, length = 0;
  STATUS compileError = 0;
  CheckNotesStatus(NSFFormulaCompile(nullptr, 0, l.bytes().data(), static_cast<WORD>(l.bytes().size()), &compiled,
                                     &compiledLength, &compileError, &line, &column, &offset, &length));
  STATUS s = NSFSearch(handle_, compiled, nullptr, withSummary ? SEARCH_SUMMARY : 0, noteClass,
                       since != 0 ? &sinceTime : nullptr, callback, collection.get(), nullptr);
  OSMemFree(compiled);
  CheckNotesStatus(s);
  return collection;
}

std::unique_ptr<TNotesDocumentCollection> TNotesDatabase::SearchNotes(std::string_view formula, WORD noteClass,
                                                                      bool withSummary, TDateTime since) {
  return SearchEx(formula, noteClass, withSummary, CollectSearchMatch, since);
}

std::unique_ptr<TNotesDocumentCollection> TNotesDatabase::Search(std::string_view formula, TDateTime since) {
  return SearchNotes(formula, NOTE_CLASS_DOCUMENT, true, since);
}

STATUS CollectSearchMatch(void* context, const SEARCH_MATCH* match, const void* summary) {
  if ((match->SERetFlags & SE_FMATCH) == 0) return NOERROR;
  std::string lines;
  if (summary != nullptr) WalkSummaryBuffer(summary, AppendSummaryLine, &lines);
  static_cast<TNotesDocumentCollection*>(context)->AddNoteID(match->NoteID, std::move(lines));
  return NOERROR;
}

std::unique_ptr<TNotesDocument> TNotesDatabase::FindDocument(std::string_view formula) {
  auto collection = Search(formula, 0);
  if (collection->Count() == 0) return nullptr;
  return collection->GetDocument(0);
}

void TNotesDatabase::GetAddressBooks(std::string_view server, classlib::TStrings& list, bool withTitles) {
  Lmbcs s = NativeToLMBCS(server);
  WORD count = 0, length = 0;
  DHANDLE buffer = NULLHANDLE;
  CheckNotesStatus(NAMEGetAddressBooks(server.empty() ? nullptr : s.bytes().c_str(),
                                       withTitles ? NAME_GET_AB_TITLES | NAME_DEFAULT_TITLES : 0, &count, &length,
                                       &buffer));
  if (buffer == NULLHANDLE) return;
  auto p = static_cast<const char*>(OSLockObject(buffer));
  std::string_view all(p == nullptr ? "" : p, p == nullptr ? 0 : length);
  std::size_t pos = 0;
  auto next = [&]() {
    std::size_t end = all.find('\0', pos);
    if (end == std::string_view::npos) end = all.size();
    std::string piece(all.substr(pos, end - pos));
    pos = std::min(all.size(), end + 1);
    return LMBCSToNative(Lmbcs(piece));
  };
  for (WORD i = 0; i < count && pos < all.size(); ++i) {
    std::string file = next();
    if (withTitles) {
      std::string title = next();
      list.Add(file + "=" + title);
    } else {
      list.Add(file);
    }
  }
  OSUnlockObject(buffer);
  OSMemFree(buffer);
}

void TNotesDatabase::SendReturnReceipt(TNotesDocument& document) {
  if (!document.HasItem("DeliveredDate")) return;
  if (document.GetItem("ReturnReceipt").GetText() != u"1") return;
  auto reply = TNotesDocument::CreateReply(this, document);
  reply->SetMailItem(MAIL_FORM_ITEM_NUM, u"Return Receipt");
  reply->GetItem("IntendedRecipient").SetText(text::cp932ToUtf16(UserName()));
  reply->GetItem("DeliveryDate").SetAsDateTime(classlib::Now());
  reply->GetItem("Path_Info").SetText(document.GetItem("RouteServers").GetText());
  reply->SetMailItem(MAIL_SUBJECT_ITEM_NUM, document.GetMailItem(MAIL_SUBJECT_ITEM_NUM));
  reply->SetMailItem(MAIL_SENDTO_ITEM_NUM, document.GetMailItem(MAIL_FROM_ITEM_NUM));
  reply->Send(false, "");
}

std::string TNotesDatabase::GetInfo(WORD what) {
  char info[NSF_INFO_SIZE + 1] = {};
  CheckNotesStatus(NSFDbInfoGet(handle_, info));
  char field[256] = {};
  NSFDbInfoParse(info, what, field, 255);
  return LMBCSToNative(Lmbcs(field));
}

DBREPLICAINFO TNotesDatabase::GetReplicaInfo() {
  DBREPLICAINFO info{};
  CheckNotesStatus(NSFDbReplicaInfoGet(handle_, &info));
  return info;
}

WORD TNotesDatabase::GetBuildVersion() {
  if (!IsOpen()) OpenMail();
  WORD version = 0;
  CheckNotesStatus(NSFDbGetBuildVersion(handle_, &version));
  return version;
}

void TNotesDatabase::DeleteNote(NOTEID id) { CheckNotesStatus(NSFNoteDelete(handle_, id, UPDATE_NOCOMMIT)); }

std::optional<NOTEID> ParseLocationNoteId(std::string_view location) {
  std::string_view rest = location;
  if (std::size_t comma = rest.find(','); comma != std::string_view::npos) rest.remove_prefix(comma + 1);
  rest = rest.substr(0, rest.find(','));
  std::string digits = trimmed(rest);
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  NOTEID id = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    id = id * 16 + static_cast<NOTEID>(d);
  }
  return id;
}

std::unique_ptr<TNotesDocument> TNotesDatabase::GetLocationDocument() {
  auto id = ParseLocationNoteId(LMBCSToNative(iniValue("Location", 256)));
  if (!id) return nullptr;
  return TNotesDocument::CreateByID(this, *id);
}

int LocationUsesSMTPRoute() {
  TNotesDatabase book;
  book.OpenAddressBook();
  auto location = book.GetLocationDocument();
  if (!location || location->Deleted() || location->NotReadable()) return 0;
  std::string text = trimmed(text::utf16ToCp932(location->GetItem("SMTPRoute").GetText()));
  if (text.empty()) return 0;
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0') return 0;
  return n < 0 ? 0 : (n > 1 ? 1 : static_cast<int>(n));
}

// ---- TNotesDocumentCollection -----------------------------------------------------------------

TNotesDocumentCollection::TNotesDocumentCollection(TNotesDatabase* database)
    : DocumentClass(&TNotesDocument::CreateByID), database_(database) {}

std::unique_ptr<TNotesDocument> TNotesDocumentCollection::GetDocument(int index) const {
  const TIDInfo& info = Info(index);
  auto doc = DocumentClass(database_, info.NoteID);
  doc->Read = !FromUnreadTable;
  if (!doc->Deleted()) doc->SummaryLines().SetText(info.Summary);
  return doc;
}

const TIDInfo& TNotesDocumentCollection::Info(int index) const {
  if (index < 0 || index >= Count()) throw classlib::EStringListError(std::string("List index out of bounds (") +
                                                                      std::to_string(index) + ")");
  return *entries_[static_cast<std::size_t>(index)];
}

NOTEID TNotesDocumentCollection::GetNoteID(int index) const { return Info(index).NoteID; }

int TNotesDocumentCollection::AddNoteID(NOTEID id, std::string summary) {
  if (id == 0) return -1;
  entries_.push_back(std::make_unique<TIDInfo>(id, std::move(summary)));
  return Count() - 1;
}

void TNotesDocumentCollection::SetRead(bool read) { database_->SetNotesRead(*this, read); }

}  // namespace parvane::notes

/*
 * Opens, reads, changes, mails and stores notes through the Notes C API. An open first takes a
 * handle, then InitOpened decrypts a sealed note, lists its item names and rebuilds a MIME Body as
 * one message text; documents also collect their attachments. A note that cannot be decrypted
 * stays as an object without a handle, and requireReadable raises when its contents are asked for.
 * Item objects are made on demand by GetItem and owned by the name list. Changes stay in the open
 * note until Update or Send writes them.
 */
#include "notes/note.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>

#include "notes/database.h"
#include "notes/errors.h"
#include "notes/name.h"
#include "notes/richtext.h"
#include "platform/classlib/ansistr.h"
#include "platform/classlib/datetime.h"
#include "platform/mailsyntax/parameters.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::notes {
namespace {

constexpr DWORD kOpenRawMime = 0x3000000;
constexpr DWORD kMimeAttachmentFlag = 0x10;

WORD readWord(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// The object name (LMBCS) of a "$FILE" item's value (type word first).
std::string objectNameOf(const unsigned char* value, DWORD length) {
  // The object's name starts at offset 38 and its length is the word at offset 8. The length is
  // held to what the value contains: in a value of 50 bytes a stated length of 20 is cut to 12.
  if (length < 38) return {};
  std::size_t nameLength = std::min<std::size_t>(readWord(value + 8), length - 38);
  return std::string(reinterpret_cast<const char*>(value + 38), nameLength);
}

// The "$FILE" item of the note that holds the object of that name.
std::optional<BLOCKID> fileItemOf(NOTEHANDLE note, std::string_view objectName) {
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  for (STATUS s = NSFItemInfo(note, "$FILE", 5, &item, &type, &value, &length); s == NOERROR;
       s = NSFItemInfoNext(note, item, "$FILE", 5, &item, &type, &value, &length)) {
    auto p = static_cast<const unsigned char*>(LockBlockId(value));
    // `continue` still runs the loop's step, which moves on from `item`, so one block that cannot
    // be locked does not end the search.
    if (p == nullptr) continue;
    // Names are compared as LMBCS bytes, so callers pass the name as stored, not its native form.
    // The comparison is done before the unlock because it reads the locked value.
    bool found = type == TYPE_OBJECT && objectNameOf(p, length) == objectName;
    UnlockBlockId(value);
    if (found) return item;
  }
  return std::nullopt;
}

// Bytes written to a work file by `write` (given its LMBCS path), read back;
// the file is removed in every case.
template <typename Write>
std::string throughWorkFile(Write write) {
  // The extraction call can deliver only to a path, hence the detour through a file.
  std::string path = os::createTempFile(os::tempFolder(), "ndl");
  // The guard is declared before the stream below, so on leaving the stream is destroyed, and the
  // file closed, before the file is removed. It also runs when `write` raises.
  struct Remove {
    std::string p;
    ~Remove() { std::remove(p.c_str()); }
  } remove{path};
  write(WideToLMBCS(text::utf8ToUtf16(path)).bytes());
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ELotusNotes(-1, "cannot read the work file " + path);
  return bytes;
}

// The stored bytes of an attachment object of the note.
std::string objectBytes(NOTEHANDLE note, std::string_view objectName, ENCRYPTION_KEY* key) {
  auto item = fileItemOf(note, objectName);
  // CheckNotesStatus raises for this nonzero code, so the item is certain to hold a value below.
  if (!item) CheckNotesStatus(ERR_NO_SUCH_OBJECT);
  return throughWorkFile(
      [&](const std::string& path) { CheckNotesStatus(NSFNoteExtractFile(note, *item, path.c_str(), key)); });
}

// One TYPE_MIME_PART value (type word first): its flags and its text.
struct MimePartView {
  DWORD flags = 0;
  std::string_view text;
};
std::optional<MimePartView> mimePartOf(const unsigned char* value, DWORD length) {
  // The type word and the record's fixed fields take 22 bytes; the text follows. Flags are read
  // low word first from offset 4, the text length from offset 10.
  if (length < 22) return std::nullopt;
  DWORD flags = readWord(value + 4) | static_cast<DWORD>(readWord(value + 6)) << 16;
  std::size_t count = std::min<std::size_t>(readWord(value + 10), length - 22);
  // The text is a view into the item's value and is valid only while that block stays locked.
  return MimePartView{flags, std::string_view(reinterpret_cast<const char*>(value + 22), count)};
}

// A part whose body lies in an object: its headers, the object's name and a
// NUL, then what follows the body.
struct ObjectBodyPart {
  std::string_view head, objectName, tail;
};
// "Content-Type: image/png", a blank line, "ATT1", NUL and "--b" give the headers with their blank
// line as head, "ATT1" as objectName and "--b" as tail. Joining head, the object's bytes and tail
// restores the part.
std::optional<ObjectBodyPart> objectBodyPartOf(std::string_view text) {
  std::size_t headEnd = text.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return std::nullopt;
  // The search starts after the blank line, so a NUL among the headers is not taken for the end of
  // the object name.
  std::size_t nul = text.find('\0', headEnd + 4);
  if (nul == std::string_view::npos) return std::nullopt;
  return ObjectBodyPart{text.substr(0, headEnd + 4), text.substr(headEnd + 4, nul - headEnd - 4), text.substr(nul + 1)};
}

// Calls `action`(part) for every TYPE_MIME_PART "Body" item of the note, in order.
template <typename Action>
void forEachMimePart(NOTEHANDLE note, Action action) {
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  for (STATUS s = NSFItemInfo(note, "Body", 4, &item, &type, &value, &length); s == NOERROR;
       s = NSFItemInfoNext(note, item, "Body", 4, &item, &type, &value, &length)) {
    if (type != TYPE_MIME_PART) continue;
    auto p = static_cast<const unsigned char*>(LockBlockId(value));
    if (p == nullptr) continue;
    // Unlocks through a destructor because `action` may raise. An action that needs the text later
    // has to copy it.
    struct Unlock {
      BLOCKID v;
      ~Unlock() { UnlockBlockId(v); }
    } unlock{value};
    if (auto part = mimePartOf(p, length)) action(*part);
  }
}

// The note opened again with its Body as MIME parts; closed with the object.
class RawNote {
 public:
  RawNote(DBHANDLE db, NOTEID id, ENCRYPTION_KEY* key) {
    CheckNotesStatus(NSFNoteOpenExt(db, id, kOpenRawMime, &handle_));
    // The raw copy of a sealed note is as enciphered as the note was.
    if (key != nullptr) {
      STATUS s = NSFNoteDecrypt(handle_, 0, nullptr);
      if (s != NOERROR) {
        // A constructor that throws gets no destructor call, so the handle has to be closed here.
        NSFNoteClose(handle_);
        CheckNotesStatus(s);
      }
    }
  }
  ~RawNote() { NSFNoteClose(handle_); }
  RawNote(const RawNote&) = delete;
  RawNote& operator=(const RawNote&) = delete;
  NOTEHANDLE handle() const { return handle_; }

 private:
  NOTEHANDLE handle_ = NULLHANDLE;
};

// Callback of NSFItemScan with the vector of ReadItemNames as its context. The name comes with a
// length and is not assumed to end in NUL; returning NOERROR lets the scan go on.
STATUS collectItemName(WORD, WORD, const char* name, WORD nameLength, const void*, DWORD, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(LMBCSToNative(Lmbcs(std::string(name, nameLength))));
  return NOERROR;
}

// Removes blanks and control characters at both ends. The unsigned comparison keeps CP932 bytes
// from 0x80 up, which would count as negative in a signed char and be cut off.
std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// The entities of a MIME Body, root first, in a depth-first walk.
std::vector<MIMEENTITY> mimeEntities(DHANDLE directory) {
  std::vector<MIMEENTITY> out;
  MIMEENTITY root = 0;
  if (MIMEGetRootEntity(directory, &root) != NOERROR) throw ELotusNotes(-1, "the MIME Body cannot be read");
  // `next` is 0 before each step, so a step that finds nothing ends the walk. The position in this
  // vector identifies a part in UnlistedAttachment, so listing and extracting must both use this
  // walk.
  for (MIMEENTITY e = root; e != 0;) {
    out.push_back(e);
    MIMEENTITY next = 0;
    MIMEIterateNext(directory, root, e, &next);
    e = next;
  }
  return out;
}

// Owns the MIME directory of an open note. Declare it after the RawNote it reads from, so that it
// is freed before that note is closed.
class MimeDirectory {
 public:
  explicit MimeDirectory(NOTEHANDLE note) {
    if (STATUS s = MIMEOpenDirectory(note, &handle_)) CheckNotesStatus(s);
  }
  ~MimeDirectory() { MIMEFreeDirectory(handle_); }
  MimeDirectory(const MimeDirectory&) = delete;
  MimeDirectory& operator=(const MimeDirectory&) = delete;
  DHANDLE handle() const { return handle_; }

 private:
  DHANDLE handle_ = NULLHANDLE;
};

// The value of a header field of the entity, "" when it has none.
std::string entityHeader(MIMEENTITY entity, const char* name) {
  DHANDLE value = NULLHANDLE;
  DWORD length = 0;
  // A header that is missing and one that cannot be read both come back as an empty string.
  if (MIMEEntityGetHeader(entity, name, &value, &length) != NOERROR || value == NULLHANDLE) return {};
  std::string text(static_cast<const char*>(OSLockObject(value)), length);
  OSUnlockObject(value);
  OSMemFree(value);
  return text;
}

// The file name a part gives (mailsyntax::AttachmentFileName), native.
std::string partFileName(MIMEENTITY entity) {
  return text::utf16ToCp932(
      mailsyntax::AttachmentFileName(entityHeader(entity, "Content-Type"), entityHeader(entity, "Content-Disposition")));
}

// A MIME entity that goes out as a file when its message has no usable text:
// a part that is an attachment, names a file or is not text, also when its
// body is empty (an empty file is a file all the same).
bool isFilePart(NOTEHANDLE note, MIMEENTITY entity, const std::string& name) {
  // Multipart containers are never files; their children are judged one by one as the walk reaches
  // them.
  if (!MIMEEntityIsDiscretePart(entity)) return false;
  DWORD flags = 0;
  if (MIMEGetEntityPartFlags(note, entity, &flags) != NOERROR) return false;
  // One of the three signs is enough: an image without a name counts, and so does a text part that
  // names a file.
  return (flags & MIME_PART_ATTACHMENT) != 0 || !name.empty() || MIMEEntityContentType(entity) != MIME_TYPE_TEXT;
}

}  // namespace

// ---- TNotesNote -------------------------------------------------------------------------

TNotesNote::TNotesNote(TNotesDatabase* database) : database_(database) {}

TNotesNote::~TNotesNote() {
  // The list holds its item objects as bare pointers, so they are deleted here. Names that GetItem
  // was never asked for have a null object, which delete accepts.
  for (int i = 0; i < itemNames_.Count(); ++i) delete itemNames_.GetObject(i);
  itemNames_.Clear();
  closeHandle();
}

// A shared handle is only forgotten, not closed, because it is still in use elsewhere. Afterwards
// handle_ is null in both cases, which makes a second call harmless.
void TNotesNote::closeHandle() {
  if (handle_ != NULLHANDLE && !SharedHandle) NSFNoteClose(handle_);
  handle_ = NULLHANDLE;
}

// The returned object need not be usable: a deleted note has its flag set and no handle, and an
// undecryptable one raises only when it is read.
std::unique_ptr<TNotesNote> TNotesNote::CreateByID(TNotesDatabase* database, NOTEID id) {
  auto note = std::make_unique<TNotesNote>(database);
  note->OpenByID(id);
  return note;
}

std::unique_ptr<TNotesNote> TNotesNote::CreateByUNID(TNotesDatabase* database, const UNID& unid) {
  auto note = std::make_unique<TNotesNote>(database);
  note->OpenByUNID(unid);
  return note;
}

std::unique_ptr<TNotesNote> TNotesNote::CreateNew(TNotesDatabase* database) {
  auto note = std::make_unique<TNotesNote>(database);
  note->OpenNew();
  return note;
}

void TNotesNote::OpenByID(NOTEID id) {
  NOTEHANDLE h = NULLHANDLE;
  STATUS s = NSFNoteOpen(database_->Handle(), id, 0, &h);
  if (ERR(s) == ERR_NOTE_DELETED) {
    deleted_ = true;  // flagged, not raised: the caller skips it
    return;
  }
  CheckNotesStatus(s);
  // Stored before InitOpened, so that the destructor closes the note if the initialisation raises.
  handle_ = h;
  InitOpened(id);
}

void TNotesNote::OpenByUNID(const UNID& unid) {
  NOTEHANDLE h = NULLHANDLE;
  // Here a deleted note raises like any other failure; only OpenByID turns that case into a flag.
  CheckNotesStatus(NSFNoteOpenByUNID(database_->Handle(), &unid, 0, &h));
  handle_ = h;
  NOTEID id = 0;
  // The note ID is needed later, as the raw MIME copy is opened by ID.
  NSFNoteGetInfo(handle_, _NOTE_ID, &id);
  InitOpened(id);
}

void TNotesNote::OpenNew() {
  NOTEHANDLE h = NULLHANDLE;
  CheckNotesStatus(NSFNoteCreate(database_->Handle(), &h));
  handle_ = h;
  InitNew();
}

// ID 0 marks a note that is not stored yet. Update replaces it, and the steps that open the stored
// note again are skipped while it is 0.
void TNotesNote::InitNew() { noteId_ = 0; }

void TNotesNote::InitOpened(NOTEID id) {
  noteId_ = id;
  // Null means the note was not sealed. Once set, the pointer goes along to the calls that extract
  // objects and tells RawNote to decrypt its copy.
  decryptionKeyRef_ = nullptr;
  BOOL isSigned = 0, isSealed = 0;
  NSFNoteIsSignedOrSealed(handle_, &isSigned, &isSealed);
  // Decryption comes before the items are listed and the Body is read, both of which work on the
  // opened contents.
  if (isSealed) {
    STATUS s = NSFNoteDecrypt(handle_, 0, &decryptionKey_);
    if (s != NOERROR) {
      // Report it as unreadable rather than failing, so that one such
      // document does not stop the documents after it in every pass.
      char number[16];
      // Eight hex digits, so ID 0x8F6 appears as 000008F6; with the NUL that takes 9 of the 16
      // bytes.
      std::snprintf(number, sizeof number, "%08X", static_cast<unsigned>(id));
      notReadable_ = true;
      notReadableText_ = std::string("Document ") + number + " cannot be decrypted: " + NotesStatusMessage(s);
      // Without a handle HasItem answers false, GetDocLength gives 0 and GetUNID asks the database
      // instead.
      closeHandle();
      return;
    }
    decryptionKeyRef_ = &decryptionKey_;
  }
  ReadItemNames();
  if (noteId_ != 0) readRawMimeBody();  // a new profile note is not stored yet
}

void TNotesNote::ReadItemNames() {
  std::vector<std::string> names;
  // The scan fills a separate vector, so a failure leaves the old list untouched.
  CheckNotesStatus(NSFItemScan(handle_, collectItemName, &names));
  // References returned by GetItem earlier end here, since the item objects are deleted along with
  // the old names.
  for (int i = 0; i < itemNames_.Count(); ++i) delete itemNames_.GetObject(i);
  itemNames_.Clear();
  for (const auto& n : names) itemNames_.Add(n);
}

void TNotesNote::readRawMimeBody() {
  // An empty rawMimeBody_ is a result too: the Body is not MIME, or its files have to go as
  // separate attachments. unlistedAttachments relies on this to decide whether to list the parts.
  rawMimeBody_.clear();
  RawNote rawNote(database_->Handle(), noteId_, decryptionKeyRef_);
  NOTEHANDLE raw = rawNote.handle();
  if (!NSFNoteHasMIMEPart(raw)) return;

  // Is there a text part (not an attachment) with data? In a multipart Body
  // the first text part decides. A single-part Body always passes whole,
  // whatever it holds (text, HTML, a file, an enclosed message): the message
  // text is the only way its content reaches the mail as it was sent (the
  // Body items are MIME parts, not text).
  bool usable = false;
  DHANDLE directory = NULLHANDLE;
  MIMEENTITY root = 0;
  if (MIMEOpenDirectory(raw, &directory) != NOERROR) throw classlib::Exception(std::string("error"));
  // Declared after rawNote, so the directory is freed before the note it belongs to is closed,
  // also when a call below raises.
  struct DirectoryFree {
    DHANDLE d;
    ~DirectoryFree() { MIMEFreeDirectory(d); }
  } freeDirectory{directory};
  if (MIMEGetRootEntity(directory, &root) != NOERROR) throw classlib::Exception(std::string("error"));
  const bool multipart = MIMEEntityIsMultiPart(root);
  MIMEENTITY entity = root;
  // Entered only for a multipart Body. It steps before it tests, so the root container itself is
  // never examined.
  while (multipart) {
    MIMEENTITY next = 0;
    MIMEIterateNext(directory, root, entity, &next);
    entity = next;
    WORD type = MIMEEntityContentType(entity);
    // A content type of 0 ends the search with `usable` still false.
    if (type == 0) break;
    DWORD flags = 0;
    if (MIMEGetEntityPartFlags(raw, entity, &flags) != NOERROR) throw classlib::Exception(std::string("error"));
    // Attachments and parts other than text are passed over; the first part that gets beyond this
    // line decides, because the loop ends after it.
    if (type != MIME_TYPE_TEXT || (flags & kMimeAttachmentFlag) != 0) continue;
    DHANDLE param = NULLHANDLE;
    DWORD paramLength = 0;
    if (MIMEEntityGetTypeParam(entity, MIME_PARAM_CHARSET, &param, &paramLength) != NOERROR)
      throw classlib::Exception(std::string("error"));
    // Only the success of the query counts here; the charset itself is released unread.
    if (param != NULLHANDLE) OSMemFree(param);
    DHANDLE data = NULLHANDLE;
    DWORD dataLength = 0;
    // Decoding serves as a test for content, so the data is freed at once. "No data" means an
    // unusable text, while any other failure raises.
    STATUS s = MIMEGetDecodedEntityData(raw, entity, 0, 0x7FFFFFFF, &data, &dataLength);
    if (data != NULLHANDLE) OSMemFree(data);
    if (s == NOERROR)
      usable = true;
    else if (s != ERR_MIME_NO_DATA)
      CheckNotesStatus(s);
    break;
  }
  // Without usable text the files of the body go as attachments and the
  // document's text as the mail's; but a body with no file to carry (all its
  // parts empty text, say) would lose its structure that way, so it passes
  // whole.
  if (!usable && multipart) {
    const std::vector<MIMEENTITY> all = mimeEntities(directory);
    // Leaves rawMimeBody_ empty as soon as one part qualifies as a file; unlistedAttachments
    // applies the same isFilePart test when it lists those parts.
    if (std::any_of(all.begin(), all.end(),
                    [&](MIMEENTITY e) { return isFilePart(raw, e, partFileName(e)); }))
      return;
  }

  // The whole message: every "Body" part in order, attachment parts and the
  // closing delimiter included, with the bodies that lie in attachment
  // objects put back in place. A part that cannot be read raises: a message
  // cut short would end inside an open multipart.
  std::string message;
  forEachMimePart(raw, [&](const MimePartView& part) {
    if (!(part.flags & MIME_PART_BODY_IN_DBOBJECT)) {
      message += part.text;
      return;
    }
    auto split = objectBodyPartOf(part.text);
    if (!split) throw ELotusNotes(-1, "a MIME part of the Body names no attachment object");
    // Headers, the object's content and the rest go in this order; the name and its NUL are
    // dropped.
    message += split->head;
    message += objectBytes(raw, split->objectName, decryptionKeyRef_);
    message += split->tail;
  });
  rawMimeBody_ = std::move(message);
}

// Called by the readers of items before they touch the note. It repeats the text prepared in
// InitOpened, which names the document and the reason.
void TNotesNote::requireReadable() const {
  if (notReadable_) throw ELnNotReadable(-1, notReadableText_);
}

TNotesItem& TNotesNote::GetItem(std::string_view name) {
  requireReadable();
  int i = itemNames_.IndexOf(name);
  // An unknown name gets an item object that does not exist yet, ready to be written, and is
  // entered in the list. The list can therefore hold names the note does not have.
  if (i < 0) {
    auto item = TNotesItem::CreateNew(this, name);
    TNotesItem* p = item.release();
    itemNames_.AddObject(name, p);
    return *p;
  }
  auto* existing = static_cast<TNotesItem*>(itemNames_.GetObject(i));
  // Later calls return the same object. The reference stays valid until the item is removed or
  // replaced, the names are read again or the note is destroyed.
  if (existing != nullptr) return *existing;
  // A listed name may have no item in the note any more. Constructing it directly would raise, so
  // presence is asked first.
  std::unique_ptr<TNotesItem> item = ItemIsPresent(handle_, NativeToLMBCS(name))
                                         ? std::make_unique<TNotesItem>(this, name)
                                         : TNotesItem::CreateNew(this, name);
  // Ownership passes from the unique_ptr to the name list here.
  TNotesItem* p = item.release();
  itemNames_.PutObject(i, p);
  return *p;
}

bool TNotesNote::HasItem(std::string_view name) const {
  // Asks the note and not the name list, so an item that GetItem only prepared does not count.
  // Without a handle the answer is false.
  return handle_ != NULLHANDLE && ItemIsPresent(handle_, NativeToLMBCS(name));
}

void TNotesNote::RemoveItem(std::string_view name) {
  Lmbcs l = NativeToLMBCS(name);
  // Repeats until Notes reports a failure, normally that no item of the name is left, so a name
  // with several items is cleared completely.
  while (NSFItemDelete(handle_, l.bytes().data(), static_cast<WORD>(l.bytes().size())) == NOERROR) {
  }
  int i = itemNames_.IndexOf(name);
  if (i >= 0) {
    // Destroys the item object as well; references to it must not be used after the removal.
    delete itemNames_.GetObject(i);
    itemNames_.Delete(i);
  }
}

std::vector<std::unique_ptr<TNotesItem>> TNotesNote::GetItemList(std::string_view name) {
  requireReadable();
  std::vector<std::unique_ptr<TNotesItem>> list;
  // Raises when the note has no such item, so the list is never empty. The objects belong to the
  // caller and are separate from those GetItem keeps.
  list.push_back(std::make_unique<TNotesItem>(this, name));
  while (auto next = list.back()->NextItem()) list.push_back(std::move(next));
  return list;
}

void TNotesNote::CopyItemFrom(TNotesNote& source, std::string_view name) {
  if (HasItem(name)) RemoveItem(name);
  TNotesItem& from = source.GetItem(name);
  // Copies the first item of the name. The raw value is a copy with the type word in front, which
  // Replace does not want, hence the substr below.
  std::string raw = from.GetRawValue();
  std::unique_ptr<TNotesItem> item = from.ItemType() == TYPE_COMPOSITE
                                         ? std::unique_ptr<TNotesItem>(TNotesRichTextItem::CreateNew(this, name))
                                         : TNotesItem::CreateNew(this, name);
  item->Replace(from.ItemType(), from.Flags(), std::string_view(raw).substr(std::min<std::size_t>(2, raw.size())));
  TNotesItem* p = item.release();
  int i = itemNames_.IndexOf(name);
  // The name can still be listed although RemoveItem was not called: an item only prepared by
  // GetItem is in the list but not in the note. Its object is replaced here.
  if (i >= 0) {
    delete itemNames_.GetObject(i);
    itemNames_.Delete(i);
  }
  itemNames_.AddObject(name, p);
}

std::unique_ptr<TNotesDocument> TNotesNote::CopyToDatabase(TNotesDatabase& target) {
  NOTEID newId = 0;
  // Copies by note ID, that is the stored note: changes in the open handle that were not updated
  // yet do not go along.
  CheckNotesStatus(NSFDbCopyNote(database_->Handle(), nullptr, nullptr, noteId_, target.Handle(), nullptr, nullptr,
                                 &newId, nullptr));
  return TNotesDocument::CreateByID(&target, newId);
}

void TNotesNote::GetNoteInfo(ORIGINATORID& oid, TIMEDATE& modified, WORD& noteClass) {
  CheckNotesStatus(NSFDbGetNoteInfo(database_->Handle(), noteId_, &oid, &modified, &noteClass));
}

UNID TNotesNote::GetUNID() {
  ORIGINATORID oid{};
  // The database is asked by note ID when there is no handle, so deleted or undecryptable notes
  // can still be identified.
  if (handle_ != NULLHANDLE) {
    NSFNoteGetInfo(handle_, _NOTE_OID, &oid);
  } else {
    TIMEDATE modified{};
    WORD noteClass = 0;
    GetNoteInfo(oid, modified, noteClass);
  }
  // The UNID is the File and Note part of the originator ID; its sequence information is left out.
  return UNID{oid.File, oid.Note};
}

Variant TNotesNote::Evaluate(std::string_view formula) {
  Lmbcs text = NativeToLMBCS(formula);
  FORMULAHANDLE compiled = NULLHANDLE;
  WORD compiledLength = 0, line = 0, column = 0, offset = 0, length = 0;
  STATUS compileError = 0;
  STATUS s = NSFFormulaCompile(nullptr, 0, text.bytes().data(), static_cast<WORD>(text.bytes().size()), &compiled,
                               &compiledLength, &compileError, &line, &column, &offset, &length);
  // The status is turned into an exception first and then raised again with the compile error and
  // its place in the formula, which the plain status does not carry.
  try {
    CheckNotesStatus(s);
  } catch (const ELotusNotes& e) {
    throw ELnFormulaCompile(e.ErrorCode(), e.message(), compileError, offset, length);
  }
  HCOMPUTE compute = NULLHANDLE;
  DHANDLE result = NULLHANDLE;
  Variant value;
  try {
    // The compiled formula stays locked while the computation uses it. Both ways out therefore
    // stop the computation before they unlock and free the formula.
    CheckNotesStatus(NSFComputeStart(0, OSLockObject(compiled), &compute));
    WORD resultLength = 0;
    BOOL matches = 0, shouldDelete = 0, modified = 0;
    CheckNotesStatus(NSFComputeEvaluate(compute, handle_, &result, &resultLength, &matches, &shouldDelete, &modified));
    const void* p = OSLockObject(result);
    value = ItemValueToVariant(p, p == nullptr ? 0 : resultLength);
  } catch (...) {
    // Repeats the cleanup of the normal path for whatever had been acquired when the failure came;
    // the exception then goes on to the caller.
    if (result != NULLHANDLE) OSUnlockObject(result), OSMemFree(result);
    if (compute != NULLHANDLE) NSFComputeStop(compute);
    OSUnlockObject(compiled);
    OSMemFree(compiled);
    throw;
  }
  if (result != NULLHANDLE) OSUnlockObject(result), OSMemFree(result);
  if (compute != NULLHANDLE) NSFComputeStop(compute);
  OSUnlockObject(compiled);
  OSMemFree(compiled);
  return value;
}

int TNotesNote::GetDocLength() {
  if (handle_ == NULLHANDLE) return 0;
  try {
    // A result of 0 may mean an empty value, a missing handle or a failed evaluation, so callers
    // cannot tell a failure from a length of 0.
    Variant v = Evaluate("@DocLength");
    if (v.IsClear()) return 0;
    return v.AsInteger();
  } catch (const std::exception&) {
    return 0;
  }
}

// Signs the open note; the signature is stored with the next Update.
void TNotesNote::Sign() { CheckNotesStatus(NSFNoteSign(handle_)); }

void TNotesNote::Update() {
  CheckNotesStatus(NSFNoteUpdate(handle_, UPDATE_NOCOMMIT));
  // The first update of a new note gives it an ID, which the calls that work by note ID need from
  // then on.
  if (noteId_ == 0) NSFNoteGetInfo(handle_, _NOTE_ID, &noteId_);
}

// ---- TNotesDocument ------------------------------------------------------------------------

TNotesDocument::TNotesDocument(TNotesDatabase* database) : TNotesNote(database) {}

TNotesDocument::~TNotesDocument() {
  // The table owns the block IDs that InitOpened allocated for it.
  for (int i = 0; i < attachmentTable_.Count(); ++i) delete attachmentTable_.GetObject(i);
}

std::unique_ptr<TNotesDocument> TNotesDocument::CreateByID(TNotesDatabase* database, NOTEID id) {
  auto doc = std::make_unique<TNotesDocument>(database);
  doc->OpenByID(id);
  return doc;
}

std::unique_ptr<TNotesDocument> TNotesDocument::CreateByUNID(TNotesDatabase* database, const UNID& unid) {
  auto doc = std::make_unique<TNotesDocument>(database);
  doc->OpenByUNID(unid);
  return doc;
}

std::unique_ptr<TNotesDocument> TNotesDocument::CreateNew(TNotesDatabase* database) {
  auto doc = std::make_unique<TNotesDocument>(database);
  doc->OpenNew();
  return doc;
}

std::unique_ptr<TNotesDocument> TNotesDocument::CreateProfile(TNotesDatabase* database,
                                                              std::string_view profileName) {
  auto doc = std::make_unique<TNotesDocument>(database);
  Lmbcs name = NativeToLMBCS(profileName);
  NOTEHANDLE h = NULLHANDLE;
  // Opened without an owner name; Update has to pass the same for the stored profile to be found
  // again.
  CheckNotesStatus(NSFProfileOpen(database->Handle(), name.bytes().data(), static_cast<WORD>(name.bytes().size()),
                                  nullptr, 0, 1, &h));
  doc->handle_ = h;
  NOTEID id = 0;
  NSFNoteGetInfo(h, _NOTE_ID, &id);
  // A profile name that is not empty sends Update to the profile call instead of the ordinary note
  // update.
  doc->profileName_ = std::string(profileName);
  doc->InitOpened(id);
  return doc;
}

std::unique_ptr<TNotesDocument> TNotesDocument::CreateReply(TNotesDatabase* database, TNotesNote& source) {
  auto reply = CreateNew(database);
  // $REF holds the source's UNID and makes the new document a response to it. Nothing is stored
  // until Update or Send.
  reply->GetItem("$REF").SetAsUNID(source.GetUNID());
  if (source.HasItem("Subject")) reply->SetMailItem(MAIL_SUBJECT_ITEM_NUM, u"Re: " + source.GetItem("Subject").GetText());
  return reply;
}

void TNotesDocument::InitOpened(NOTEID id) {
  TNotesNote::InitOpened(id);
  // An undecryptable note has no handle by now, so its attachments cannot be asked for.
  if (notReadable_) return;
  for (WORD i = 0;; ++i) {
    BLOCKID item{};
    char name[MAXPATH + 1] = {};
    DWORD size = 0;
    // The number of attachments is not known beforehand; the first index that is refused ends the
    // loop.
    if (!MailGetMessageAttachmentInfo(handle_, i, &item, name, &size, nullptr, nullptr, nullptr, nullptr)) break;
    std::string native = LMBCSToNative(Lmbcs(name));
    if (native.empty()) continue;  // a nameless attachment is left out; the scan goes on
    // Keys are upper case, so a lookup has to convert the name in the same way. The table takes
    // ownership of the new block ID.
    attachmentTable_.AddObject(classlib::AnsiUpperCase(native), new BLOCKIDcl(item));
  }
}

// ---- Attachments that no rich text lists ------------------------------------------------

namespace {

// Writes the bytes to the path through a temporary file in its folder.
void writeFileInOneStep(const std::string& path, std::string_view bytes) {
  std::filesystem::path target(path);
  // The temporary file is put into the target's own folder, so that the rename stays within one
  // file system. A bare file name uses the current folder.
  std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
  std::string temporary;
  try {
    temporary = os::createTempFile(folder, "PV~");
  } catch (const std::system_error& e) {
    throw ELotusNotes(-1, "cannot write " + path + ": " + e.what());
  }
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last bytes, so the check after it also catches a write that fails only
    // then, for example on a full disk.
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      throw ELotusNotes(-1, "cannot write " + path);
    }
  }
  std::error_code error;
  // The target gets its new content only here, in one step; until then a file already there is
  // unchanged. On failure the temporary file is removed.
  std::filesystem::rename(temporary, target, error);
  if (error) {
    std::remove(temporary.c_str());
    throw ELotusNotes(-1, "cannot write " + path + ": " + error.message());
  }
}

}  // namespace

const std::vector<TNotesDocument::UnlistedAttachment>& TNotesDocument::unlistedAttachments() {
  // Determined once and kept, so the indexes of the three public methods always refer to the same
  // list.
  if (unlisted_) return *unlisted_;
  requireReadable();
  std::vector<UnlistedAttachment> list;
  // Objects that reach the mail another way: through the rich text...
  std::vector<std::string> taken;
  for (const char* name : {"Body", "Footer"}) {
    // Only rich text lists attachments of its own; a text or MIME Body has nothing to contribute
    // to this step.
    if (!HasItem(name) || GetItem(name).ItemType() != TYPE_COMPOSITE) continue;
    TNotesRichTextItem rich(this, name);
    for (int i = 0; i < rich.GetAttachmentCount(); ++i) {
      const TAttachInfo& info = rich.GetAttachmentInfo(i);
      taken.push_back(info.OleName.empty() ? info.FileObjectName : info.OleName);
    }
  }
  // ...or as the bodies of MIME parts (inside RawMimeBody, or as the parts below).
  bool mimeBody = false;
  if (noteId_ != 0) {  // a new note has nothing stored to open raw
    RawNote raw(database_->Handle(), noteId_, decryptionKeyRef_);
    forEachMimePart(raw.handle(), [&](const MimePartView& part) {
      mimeBody = true;
      if (!(part.flags & MIME_PART_BODY_IN_DBOBJECT)) return;
      // Copied into a string, because the part's text is gone once its block is unlocked.
      if (auto split = objectBodyPartOf(part.text)) taken.emplace_back(split->objectName);
    });
    // When the message text is present its files already travel inside it. Only when
    // readRawMimeBody left it empty are the file parts listed one by one.
    if (mimeBody && rawMimeBody_.empty()) {
      MimeDirectory directory(raw.handle());
      std::vector<MIMEENTITY> entities = mimeEntities(directory.handle());
      for (std::size_t i = 0; i < entities.size(); ++i) {
        std::string name = partFileName(entities[i]);
        if (!isFilePart(raw.handle(), entities[i], name)) continue;
        if (name.empty()) {
          char generated[32];
          // A part without a name is called after its place in the walk: the entity with index 3
          // becomes ATT00003.
          std::snprintf(generated, sizeof generated, "ATT%05zu", i);
          name = generated;
        }
        // The index leads ExtractUnlistedAttachment back to the part; files from $FILE items carry
        // -1 instead.
        list.push_back({name, {}, static_cast<int>(i)});
      }
    }
  }
  std::vector<UnlistedAttachment> files;
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  for (STATUS s = NSFItemInfo(handle_, "$FILE", 5, &item, &type, &value, &length); s == NOERROR;
       s = NSFItemInfoNext(handle_, item, "$FILE", 5, &item, &type, &value, &length)) {
    if (type != TYPE_OBJECT) continue;
    auto p = static_cast<const unsigned char*>(LockBlockId(value));
    if (p == nullptr) continue;
    std::string objectName = objectNameOf(p, length);
    UnlockBlockId(value);
    // An object without a name is a file all the same; only an item too
    // short to describe an object is none.
    if (length < 38 || std::find(taken.begin(), taken.end(), objectName) != taken.end()) continue;
    files.push_back({LMBCSToNative(Lmbcs(objectName)), objectName, -1});
  }
  // Attachment objects come before the MIME parts, which fixes the order of the indexes callers
  // use.
  list.insert(list.begin(), files.begin(), files.end());
  unlisted_ = std::move(list);
  return *unlisted_;
}

int TNotesDocument::GetUnlistedAttachmentCount() { return static_cast<int>(unlistedAttachments().size()); }

std::string TNotesDocument::GetUnlistedAttachmentName(int index) {
  // at() throws std::out_of_range for a bad index, also for a negative one, which turns into a
  // very large unsigned number.
  return unlistedAttachments().at(static_cast<std::size_t>(index)).name;
}

void TNotesDocument::ExtractUnlistedAttachment(int index, const std::string& path) {
  const UnlistedAttachment& a = unlistedAttachments().at(static_cast<std::size_t>(index));
  // A negative entity index marks an attachment object, which Notes writes to the path itself.
  // MIME parts are decoded and written below.
  if (a.mimeEntity < 0) {
    auto item = fileItemOf(handle_, a.objectName);
    if (!item) CheckNotesStatus(ERR_NO_SUCH_OBJECT);
    CheckNotesStatus(
        NSFNoteExtractFile(handle_, *item, WideToLMBCS(text::utf8ToUtf16(path)).bytes().c_str(), decryptionKeyRef_));
    return;
  }
  RawNote raw(database_->Handle(), noteId_, decryptionKeyRef_);
  MimeDirectory directory(raw.handle());
  std::vector<MIMEENTITY> entities = mimeEntities(directory.handle());
  // The Body is opened afresh, so it may have fewer parts than when the list was made.
  if (static_cast<std::size_t>(a.mimeEntity) >= entities.size())
    throw ELotusNotes(-1, "the MIME Body changed: " + a.name + " is gone");
  DHANDLE data = NULLHANDLE;
  DWORD length = 0;
  STATUS s = MIMEGetDecodedEntityData(raw.handle(), entities[static_cast<std::size_t>(a.mimeEntity)], 0, 0xFFFFFFFF,
                                      &data, &length);
  std::string bytes;
  if (data != NULLHANDLE) {
    bytes.assign(static_cast<const char*>(OSLockObject(data)), length);
    OSUnlockObject(data);
    OSMemFree(data);
  }
  // Checked after the memory is released, so that raising does not lose it. A part without data is
  // no failure here and gives an empty file.
  if (s != NOERROR && s != ERR_MIME_NO_DATA) CheckNotesStatus(s);
  writeFileInOneStep(path, bytes);
}

void TNotesDocument::InitNew() {
  // The base resets the note ID; a new document then also gets its composed date.
  TNotesNote::InitNew();
  TIMEDATE now{};
  OSCurrentTIMEDATE(&now);
  CheckNotesStatus(MailAddHeaderItem(handle_, MAIL_COMPOSEDDATE_ITEM_NUM, &now, sizeof now));
}

namespace {

// A mail item's text as MailGetMessageItem gives it (always NUL-terminated).
// The 64 KiB buffer is not cleared first: a pass reads several items of every
// document, and clearing it cost more than everything else the read does.
constexpr WORD kMailItemBufferSize = 0xFFFF;

STATUS ReadMailItemText(NOTEHANDLE note, WORD number, std::string& text) {
  constexpr WORD kSize = kMailItemBufferSize;
  // new char[] leaves the memory uninitialised, whereas std::make_unique<char[]> would clear it.
  const std::unique_ptr<char[]> buffer(new char[kSize]);
  // Makes a call that writes nothing read as an empty text instead of leftover memory.
  buffer[0] = '\0';
  WORD length = 0;
  const STATUS s = MailGetMessageItem(note, number, buffer.get(), kSize, &length);
  text.assign(buffer.get(), ::strnlen(buffer.get(), kSize));
  return s;
}

}  // namespace

std::u16string TNotesDocument::GetMailItem(WORD number) {
  requireReadable();
  std::string buffer;
  STATUS s = ReadMailItemText(handle_, number, buffer);
  // A missing item reads as empty; other failures raise.
  if (ERR(s) == ERR_ITEM_NOT_FOUND) return {};
  CheckNotesStatus(s);
  // With UnicodeItems the text goes straight to UTF-16. Otherwise it passes through CP932, and
  // characters outside that code page do not survive.
  if (UnicodeItems) return LMBCSToWide(Lmbcs(buffer));
  return text::cp932ToUtf16(LMBCSToNative(Lmbcs(buffer)));
}

TNotesDocument::MailItemList TNotesDocument::GetMailItemList(WORD number) {
  const char* name = number == MAIL_SENDTO_ITEM_NUM        ? "SendTo"
                     : number == MAIL_COPYTO_ITEM_NUM      ? "CopyTo"
                     : number == MAIL_BLINDCOPYTO_ITEM_NUM ? "BlindCopyTo"
                     : number == MAIL_RECIPIENTS_ITEM_NUM  ? "Recipients"
                                                           : nullptr;
  // Only the four address lists have an item name here, which the entry functions below need; any
  // other number raises.
  if (name == nullptr) throw ELotusNotes(ERR_INVALID_PARAMETER, "no list among the mail items");
  requireReadable();
  MailItemList list;
  std::string raw;
  const STATUS s = ReadMailItemText(handle_, number, raw);
  if (ERR(s) == ERR_ITEM_NOT_FOUND) return list;
  CheckNotesStatus(s);
  list.total = list.entries = NSFItemGetTextListEntries(handle_, name);
  // Only a text that filled the buffer can have been cut.
  if (list.total >= 2 && raw.size() >= kMailItemBufferSize - 1u) {
    raw.clear();
    list.entries = 0;
    std::vector<char> entry(kMailItemBufferSize);
    for (WORD i = 0; i < list.total; ++i) {
      const WORD length = NSFItemGetTextListEntry(handle_, name, i, entry.data(), kMailItemBufferSize);
      // Counts the comma as well: after 65000 bytes an entry of 533 still fits (65534), one of 534
      // does not. `entries` then stays below `total`, which shows the caller that the list is
      // incomplete.
      if (raw.size() + (i > 0 ? 1u : 0u) + length > kMailItemBufferSize - 1u) break;
      if (i > 0) raw += ',';
      raw.append(entry.data(), length);
      ++list.entries;
    }
  }
  list.text = UnicodeItems ? LMBCSToWide(Lmbcs(raw)) : text::cp932ToUtf16(LMBCSToNative(Lmbcs(raw)));
  return list;
}

void TNotesDocument::SetMailItem(WORD number, std::u16string_view value) {
  Lmbcs l = UnicodeItems ? WideToLMBCS(value) : NativeToLMBCS(text::utf16ToCp932(value));
  CheckNotesStatus(MailReplaceHeaderItem(handle_, number, l.bytes().data(), static_cast<WORD>(l.bytes().size())));
}

std::u16string TNotesDocument::GetRecipients() {
  std::string buffer;
  // Unlike GetMailItem, any failure gives an empty result, which Send takes as "no recipients set
  // yet".
  if (ReadMailItemText(handle_, MAIL_RECIPIENTS_ITEM_NUM, buffer) != NOERROR) return {};
  return LMBCSToWide(Lmbcs(buffer));
}

void TNotesDocument::SetRecipients(std::u16string_view names) {
  std::string native = text::utf16ToCp932(names);
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start <= native.size()) {
    // Searching CP932 bytes for a comma is sound, because the second byte of a double-byte
    // character is never 0x2C.
    std::size_t comma = native.find(',', start);
    if (comma == std::string::npos) comma = native.size();
    std::string entry = trimmed(std::string_view(native).substr(start, comma - start));
    // Empty entries are dropped: "a, ,b" gives "a" and "b".
    if (!entry.empty()) entries.push_back(std::move(entry));
    start = comma + 1;
  }
  // Without a single name the note keeps whatever Recipients it has.
  if (entries.empty()) return;
  DHANDLE list = NULLHANDLE;
  WORD size = 0;
  CheckNotesStatus(ListAllocate(0, 0, 1, &list, nullptr, &size));
  try {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Lmbcs l = NativeToLMBCS(entries[i]);
      CheckNotesStatus(ListAddEntry(list, 1, &size, static_cast<WORD>(i), l.bytes().data(),
                                    static_cast<WORD>(l.bytes().size())));
    }
    CheckNotesStatus(MailAddRecipientsItem(handle_, list, size));
  } catch (...) {
    OSMemFree(list);
    throw;
  }
}

void TNotesDocument::SetBody(std::u16string_view text) {
  // An empty text adds no Body, so this cannot be used to clear one.
  if (text.empty()) return;
  widestr::TUniStringList lines;
  lines.SetTextStr(text);
  SetBodyLines(lines);
}

void TNotesDocument::SetBodyLines(const widestr::TWideStrings& lines) {
  if (lines.GetCount() == 0) return;
  DHANDLE body = NULLHANDLE;
  DWORD size = 0;
  CheckNotesStatus(MailCreateBodyItem(&body, &size));
  try {
    for (int i = 0; i < lines.GetCount(); ++i) {
      Lmbcs l = WideToLMBCS(lines.Get(i));
      // Each call updates `size`, which the next line and the final MailAddBodyItem need.
      CheckNotesStatus(MailAppendBodyItemLine(body, &size, l.bytes().data(), static_cast<WORD>(l.bytes().size())));
    }
    CheckNotesStatus(MailAddBodyItem(handle_, body, size, nullptr));
  } catch (...) {
    OSMemFree(body);
    throw;
  }
  // The buffer remains this method's own after the Body was added, so it is freed on success as
  // well.
  OSMemFree(body);
}

void TNotesDocument::CopyForm(std::string_view formName) {
  // Forms are notes of their own class, found by title. FormulaQuote turns the name into a formula
  // string, and the first match is used.
  auto forms = database_->SearchNotes("$TITLE=" + FormulaQuote(formName), NOTE_CLASS_FORM, false, 0);
  if (forms->Count() == 0) throw ELotusNotes(-1, "Form " + std::string(formName) + " was not found");
  auto form = TNotesDocument::CreateByID(database_, forms->GetNoteID(0));
  std::vector<std::string> copied;
  for (int i = 0; i < form->ItemCount(); ++i) {
    std::string name = form->ItemName(i);
    std::string upper = classlib::AnsiUpperCase(name);
    // Only names starting with '$' are taken over; the ones excluded below are the form's own
    // bookkeeping and its address fields.
    if (upper.empty() || upper[0] != '$') continue;
    if (upper == "$FIELDS" || upper == "$SIGNATURE" || upper == "$UPDATEDBY" || upper == "$FLAGS" ||
        upper == "$REVISIONS")
      continue;
    if (upper.find("COPYTO") != std::string::npos || upper.find("SENDTO") != std::string::npos) continue;
    if (std::find(copied.begin(), copied.end(), upper) != copied.end()) continue;  // every item of it went already
    copied.push_back(upper);
    CopyItemFrom(*form, name);
  }
  // The document now carries its form itself, and a Form item would refer Notes to a form by name
  // instead.
  if (HasItem("Form")) RemoveItem("Form");
}

bool TNotesDocument::ComputeWithForm(bool raiseOnError) {
  STATUS s = NSFNoteComputeWithForm(handle_, NULLHANDLE, 0, nullptr, nullptr);
  if (raiseOnError) CheckNotesStatus(s);
  return s == NOERROR;
}

void TNotesDocument::Send(bool useForm, std::string_view recipients) {
  // Read before CopyForm, which removes the Form item; the name decides which form is copied.
  std::u16string form = GetMailItem(MAIL_FORM_ITEM_NUM);
  if (useForm) {
    CopyForm(form.empty() ? std::string("Memo") : text::utf16ToCp932(form));
  } else if (form.empty()) {
    SetMailItem(MAIL_FORM_ITEM_NUM, u"Memo");
  }
  if (GetMailItem(MAIL_FROM_ITEM_NUM).empty())
    SetMailItem(MAIL_FROM_ITEM_NUM, text::cp932ToUtf16(TNotesDatabase::UserName()));

  // Recipients given by the caller win, then those already in the note; only when both are missing
  // are they gathered from the address items.
  if (!recipients.empty()) {
    SetRecipients(text::cp932ToUtf16(recipients));
  } else if (GetRecipients().empty()) {
    auto itemOr = [&](WORD number, const char* name) {
      std::u16string v = GetMailItem(number);
      return v.empty() ? GetItem(name).GetText() : v;
    };
    std::u16string s = itemOr(MAIL_SENDTO_ITEM_NUM, "SendTo");
    std::u16string c = itemOr(MAIL_COPYTO_ITEM_NUM, "CopyTo");
    std::u16string b = itemOr(MAIL_BLINDCOPYTO_ITEM_NUM, "BlindCopyTo");
    // A missing SendTo leaves a comma at the start, which does no harm, as SetRecipients skips
    // empty entries.
    std::u16string list = s;
    if (!c.empty()) list += u"," + c;
    if (!b.empty()) list += u"," + b;
    SetRecipients(list);
  }
  TIMEDATE now{};
  OSCurrentTIMEDATE(&now);
  CheckNotesStatus(MailAddHeaderItem(handle_, MAIL_POSTEDDATE_ITEM_NUM, &now, sizeof now));
  GetItem("Principal").SetText(GetMailItem(MAIL_FROM_ITEM_NUM));

  // The router's mail box.
  Lmbcs server, box;
  if (LocationUsesSMTPRoute() == 1) {
    // The server stays empty here, which addresses the local machine; the other branch uses the
    // mail server's box.
    box = Lmbcs("smtp.box");
  } else {
    server = TNotesDatabase::MailServer();
    box = Lmbcs("mail.box");
  }
  char path[MAXPATH + 1] = {};
  CheckNotesStatus(OSPathNetConstruct(nullptr, server.bytes().c_str(), box.bytes().c_str(), path));
  DBHANDLE mailBox = NULLHANDLE;
  STATUS s = NSFDbOpen(path, &mailBox);
  // A success without a handle is treated like a cancelled password prompt.
  if (s == ERR_PROMPT_CANCELLED || (s == NOERROR && mailBox == NULLHANDLE)) throw ELnUserCancel();
  CheckNotesStatus(s);
  struct BoxCloser {
    DBHANDLE h;
    ~BoxCloser() { NSFDbClose(h); }
  } closeBox{mailBox};

  // The note's own database, ID and originator ID are kept, because the note is about to be
  // redirected to the mail box.
  DBHANDLE ownDb = NULLHANDLE;
  NOTEID ownId = 0;
  ORIGINATORID ownOid{}, newOid{};
  NSFNoteGetInfo(handle_, _NOTE_DB, &ownDb);
  NSFNoteGetInfo(handle_, _NOTE_ID, &ownId);
  NSFNoteGetInfo(handle_, _NOTE_OID, &ownOid);
  CheckNotesStatus(NSFDbGenerateOID(mailBox, &newOid));
  NOTEID zero = 0;
  // With the mail box as database, ID 0 and a fresh originator ID, the update below creates a new
  // note there instead of changing the original.
  NSFNoteSetInfo(handle_, _NOTE_DB, &mailBox);
  NSFNoteSetInfo(handle_, _NOTE_ID, &zero);
  NSFNoteSetInfo(handle_, _NOTE_OID, &newOid);
  CheckNotesStatus(NSFNoteUpdate(handle_, UPDATE_NOCOMMIT));
  if (database_->SaveCopyOnSend) {
    // Restores the original identity, so this second update stores the document in its own
    // database.
    NSFNoteSetInfo(handle_, _NOTE_DB, &ownDb);
    NSFNoteSetInfo(handle_, _NOTE_ID, &ownId);
    NSFNoteSetInfo(handle_, _NOTE_OID, &ownOid);
    CheckNotesStatus(NSFNoteUpdate(handle_, UPDATE_NOCOMMIT));
  }
}

void TNotesDocument::SetRead(bool read) {
  // An unchanged state saves the call to the database.
  if (read == Read) return;
  Read = read;
  database_->SetNoteRead(noteId_, read);
}

void TNotesDocument::LoadFontTable() {
  // Loaded once; an empty list also counts as loaded when the note has no $Fonts item.
  if (faceList_) return;
  faceList_.emplace();
  HighestFaceId = 4;
  if (!HasItem("$Fonts")) return;
  std::string raw = GetItem("$Fonts").GetRawValue();
  // Type word, then one font-table record: WSIG, face count, 34 bytes a face.
  if (raw.size() < 8) return;
  auto p = reinterpret_cast<const unsigned char*>(raw.data()) + 2;
  std::size_t left = raw.size() - 2;
  // The record's stated length is held to the bytes present, and the loop below accepts only faces
  // lying wholly inside it: a record of 74 bytes holds (74 - 6) / 34 = 2, whatever the count says.
  std::size_t recordLength = std::min<std::size_t>(readWord(p + 2), left);
  std::size_t count = readWord(p + 4);
  for (std::size_t i = 0; i < count && 6 + (i + 1) * 34 <= recordLength; ++i) {
    const unsigned char* face = p + 6 + i * 34;
    const char* name = reinterpret_cast<const char*>(face + 2);
    // A name may fill all 32 bytes without a NUL, so the length is bounded.
    std::size_t nameLength = strnlen(name, 32);
    // The first byte becomes the low byte of the value, the second goes to bits 16 to 23: 5 and 2
    // give 0x20005. SaveFontTable takes them apart in the same way.
    faceList_->push_back({LMBCSToNative(Lmbcs(std::string(name, nameLength))),
                          static_cast<DWORD>(face[0]) + static_cast<DWORD>(face[1]) * 65536});
    if (face[0] > HighestFaceId) HighestFaceId = face[0];
  }
}

void TNotesDocument::SaveFontTable() {
  if (!faceList_ || faceList_->empty()) return;
  std::size_t n = faceList_->size();
  std::size_t length = 6 + 34 * n;
  // Filled with zeros, so short names are padded and end in a NUL without further work.
  std::string record(length, '\0');
  record[0] = static_cast<char>(SIG_CD_FONTTABLE & 0xFF);
  record[1] = static_cast<char>(SIG_CD_FONTTABLE >> 8);
  record[2] = static_cast<char>(length & 0xFF);
  record[3] = static_cast<char>(length >> 8);
  record[4] = static_cast<char>(n & 0xFF);
  record[5] = static_cast<char>(n >> 8);
  for (std::size_t i = 0; i < n; ++i) {
    const FaceEntry& e = (*faceList_)[i];
    char* face = record.data() + 6 + i * 34;
    face[0] = static_cast<char>(e.value & 0xFF);
    face[1] = static_cast<char>((e.value >> 16) & 0xFF);
    // At most 31 bytes of whole characters, then the NUL.
    std::u16string wide = text::cp932ToUtf16(e.name);
    std::string name = WideToLMBCS(wide).bytes();
    // Shortens the UTF-16 text and converts again, since cutting the LMBCS bytes could split a
    // character.
    while (name.size() > 31 && !wide.empty()) {
      wide.pop_back();
      name = WideToLMBCS(wide).bytes();
    }
    std::memcpy(face + 2, name.data(), name.size());
  }
  // The old table is removed first, as appending would otherwise leave two $Fonts items.
  NSFItemDelete(handle_, "$Fonts", 6);
  CheckNotesStatus(NSFItemAppend(handle_, 0, "$Fonts", 6, TYPE_COMPOSITE, record.data(), static_cast<DWORD>(length)));
  // Keeps the name list in step with the note: a new name is added, and an item object already
  // handed out is pointed at the new item.
  int i = itemNames_.IndexOf("$Fonts");
  if (i < 0)
    itemNames_.Add("$Fonts");
  else if (auto* item = static_cast<TNotesItem*>(itemNames_.GetObject(i)); item != nullptr && item->Exists())
    item->ReadInfo(BLOCKID{});  // the old item is gone
}

void TNotesDocument::Update() {
  // Profiles have their own store call and return before the base Update.
  if (!profileName_.empty()) {
    // Stored under the same owner it was opened with (none), so that opening
    // the profile again finds what was written.
    Lmbcs name = NativeToLMBCS(profileName_);
    CheckNotesStatus(
        NSFProfileUpdate(handle_, name.bytes().data(), static_cast<WORD>(name.bytes().size()), nullptr, 0));
    return;
  }
  TNotesNote::Update();
}

}  // namespace parvane::notes

#pragma once
// An open note with its items, and the mail document built on it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notes/conversions.h"
#include "notes/item.h"
#include "platform/classlib/stringlist.h"
#include "platform/notesapi/notesapi.h"
#include "widestr/widestrings.h"

namespace parvane::notes {

class TNotesDatabase;
class TNotesDocument;

class TNotesNote : public classlib::TObject {
 public:
  // An object without a note; the factories below open or create one.
  explicit TNotesNote(TNotesDatabase* database);
  ~TNotesNote() override;
  TNotesNote(const TNotesNote&) = delete;
  TNotesNote& operator=(const TNotesNote&) = delete;

  // A deleted note, or a sealed one that cannot be decrypted, comes back
  // flagged (Deleted, NotReadable) instead of raising.
  static std::unique_ptr<TNotesNote> CreateByID(TNotesDatabase* database, NOTEID id);
  static std::unique_ptr<TNotesNote> CreateByUNID(TNotesDatabase* database, const UNID& unid);
  static std::unique_ptr<TNotesNote> CreateNew(TNotesDatabase* database);

  // The two-step forms behind the factories, for objects of derived classes.
  void OpenByID(NOTEID id);
  void OpenByUNID(const UNID& unid);
  void OpenNew();

  NOTEHANDLE Handle() const { return handle_; }
  NOTEID NoteID() const { return noteId_; }
  TNotesDatabase* Database() const { return database_; }
  bool Deleted() const { return deleted_; }
  // Sealed, and decrypting it failed (sealed for another ID, or nobody gave
  // the ID's password): nothing of it can be read and its handle is closed.
  bool NotReadable() const { return notReadable_; }
  // Why, for the log (CP932): the note ID and the Notes error; empty otherwise.
  const std::string& NotReadableText() const { return notReadableText_; }
  // The key of a decrypted sealed note, for extracting its attachments;
  // nullptr for a note that was not sealed.
  ENCRYPTION_KEY* DecryptionKeyRef() const { return decryptionKeyRef_; }
  bool SharedHandle = false;
  // The whole message text of a MIME Body that is single-part (whatever it
  // holds: text, HTML, a file, an enclosed message), whose first text part
  // has data, or that holds no file (no attachment, named or non-text part):
  // every part in order, attachment parts and every closing
  // delimiter included, the bodies kept in attachment objects put back in
  // place. Empty for any other note.
  const std::string& RawMimeBody() const { return rawMimeBody_; }

  // ---- Items
  // The item object of the name, kept by the note (a new, writable one when
  // the note has no such item; no Notes call until it is written).
  TNotesItem& GetItem(std::string_view name);
  bool HasItem(std::string_view name) const;
  void RemoveItem(std::string_view name);
  int ItemCount() const { return itemNames_.Count(); }
  std::string ItemName(int index) const { return itemNames_.Get(index); }
  void ReadItemNames();
  // Every item of the name, first to last (the caller owns them).
  std::vector<std::unique_ptr<TNotesItem>> GetItemList(std::string_view name);
  // Replaces this note's item of the name by a copy of the other note's.
  void CopyItemFrom(TNotesNote& source, std::string_view name);
  std::unique_ptr<TNotesDocument> CopyToDatabase(TNotesDatabase& target);

  void GetNoteInfo(ORIGINATORID& oid, TIMEDATE& modified, WORD& noteClass);
  UNID GetUNID();
  // Raises ELnFormulaCompile for a formula that does not compile.
  Variant Evaluate(std::string_view formula);
  int GetDocLength();
  void Sign();

  virtual void Update();

 protected:
  virtual void InitOpened(NOTEID id);
  virtual void InitNew();
  void readRawMimeBody();
  void closeHandle();
  // Raises ELnNotReadable for a note that could not be decrypted.
  void requireReadable() const;

  NOTEHANDLE handle_ = NULLHANDLE;
  NOTEID noteId_ = 0;
  classlib::TStringList itemNames_;  // objects: TNotesItem, owned
  TNotesDatabase* database_;
  bool deleted_ = false;
  bool notReadable_ = false;
  std::string notReadableText_;
  ENCRYPTION_KEY decryptionKey_{};
  ENCRYPTION_KEY* decryptionKeyRef_ = nullptr;
  std::string rawMimeBody_;
};

class TNotesDocument : public TNotesNote {
 public:
  explicit TNotesDocument(TNotesDatabase* database);
  ~TNotesDocument() override;

  static std::unique_ptr<TNotesDocument> CreateByID(TNotesDatabase* database, NOTEID id);
  static std::unique_ptr<TNotesDocument> CreateByUNID(TNotesDatabase* database, const UNID& unid);
  static std::unique_ptr<TNotesDocument> CreateNew(TNotesDatabase* database);
  static std::unique_ptr<TNotesDocument> CreateProfile(TNotesDatabase* database, std::string_view profileName);
  // A new memo referring to the source ("$REF"), Subject "Re: " + the source's.
  static std::unique_ptr<TNotesDocument> CreateReply(TNotesDatabase* database, TNotesNote& source);

  // Upper-case attachment names (native) with a BLOCKIDcl of their "$FILE" item.
  classlib::TStringList& AttachmentTable() { return attachmentTable_; }
  // Face names (native) and values: face id in the low byte, family in bits
  // 16-23 (a text run's whole FONTID for faces added by the rich-text writer).
  struct FaceEntry {
    std::string name;
    DWORD value;
  };
  std::vector<FaceEntry>* FaceList() { return faceList_ ? &*faceList_ : nullptr; }
  classlib::TStringList& SummaryLines() { return summaryLines_; }
  const std::string& ProfileName() const { return profileName_; }
  bool Read = false;
  bool UnicodeItems = false;
  WORD AttachmentCounter = 0;
  WORD HighestFaceId = 4;

  // Mail items by number (MAIL_..._ITEM_NUM): "" for a missing one.
  virtual std::u16string GetMailItem(WORD number);
  // A list of names among the mail items (SendTo, CopyTo, BlindCopyTo,
  // Recipients) as GetMailItem gives it, entries joined by ",". A list too
  // long for the mail-item buffer (64 KiB) is cut after its last whole entry,
  // where GetMailItem would cut it inside a name.
  struct MailItemList {
    std::u16string text;
    std::size_t entries = 0;  // entries in text
    std::size_t total = 0;    // entries in the item
    bool Cut() const { return entries < total; }
  };
  MailItemList GetMailItemList(WORD number);
  virtual void SetMailItem(WORD number, std::u16string_view text);
  virtual std::u16string GetRecipients();
  // Names separated by ","; each is trimmed and empty ones are skipped.
  virtual void SetRecipients(std::u16string_view names);
  virtual void SetBody(std::u16string_view text);
  virtual void SetBodyLines(const widestr::TWideStrings& lines);

  // Deposits the note in the router's mail box.
  void Send(bool useForm, std::string_view recipients = {});
  void CopyForm(std::string_view formName);
  bool ComputeWithForm(bool raiseOnError);
  void SetRead(bool read);
  int GetAttachmentCount() const { return attachmentTable_.Count(); }

  // ---- Attachments that no rich text lists
  // The mail text takes a document's attachments from its rich-text Body and
  // Footer (TNotesRichTextItem) and, for a MIME Body, inside RawMimeBody.
  // These are all the others, so that every attachment reaches the mail
  // exactly once: "$FILE" attachments of a plain-text Body, objects that no
  // file hot spot or OLE record of the Body or Footer names, and, when the
  // Body is MIME but RawMimeBody is empty (no usable text part, some file), the
  // attachment, named and non-text parts of that MIME Body, decoded (an
  // empty one too). Objects that
  // hold the bodies of MIME parts are never listed themselves. Listed on
  // first use, in note order (the MIME parts last).
  int GetUnlistedAttachmentCount();
  // The file name to show (native): the object's name, a MIME part's file
  // name (Content-Disposition filename, then Content-Type name, RFC 2231 and
  // encoded words read), else "ATTnnnnn".
  std::string GetUnlistedAttachmentName(int index);
  // Writes attachment `index` to the Linux path (UTF-8) through a temporary
  // file in the same folder; raises ELotusNotes when it cannot be read.
  void ExtractUnlistedAttachment(int index, const std::string& path);

  void LoadFontTable();
  void SaveFontTable();

  void Update() override;

 protected:
  void InitOpened(NOTEID id) override;
  void InitNew() override;

 private:
  struct UnlistedAttachment {
    std::string name;        // native
    std::string objectName;  // LMBCS; empty for a MIME part
    int mimeEntity = -1;     // a MIME part: its place in the walk of the MIME Body
  };
  const std::vector<UnlistedAttachment>& unlistedAttachments();

  std::optional<std::vector<UnlistedAttachment>> unlisted_;
  classlib::TStringList attachmentTable_;
  std::optional<std::vector<FaceEntry>> faceList_;
  classlib::TStringList summaryLines_;
  std::string profileName_;
};

}  // namespace parvane::notes

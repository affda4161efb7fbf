#pragma once
// An open Notes database, and the lists of note IDs (the unread table, search
// results) that hand out one document object per request.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notes/conversions.h"
#include "platform/classlib/stringlist.h"
#include "platform/notesapi/notesapi.h"
#include "widestr/widestrings.h"

namespace parvane::notes {

class TNotesDocument;
class TNotesDocumentCollection;

class TNotesDatabase : public classlib::TObject {
 public:
  TNotesDatabase() = default;
  ~TNotesDatabase() override;
  TNotesDatabase(const TNotesDatabase&) = delete;
  TNotesDatabase& operator=(const TNotesDatabase&) = delete;

  DBHANDLE Handle() const { return handle_; }
  const std::string& FilePath() const { return filePath_; }  // native, as opened
  const std::string& Server() const { return server_; }      // native; empty: local
  bool SaveCopyOnSend = false;  // Send also keeps the sent note in this database
  bool SharedHandle = false;    // Close forgets the handle without closing it

  // Server "local" (any case) means the local machine. An empty server and
  // file open the user's mail file (notes.ini MailServer and MailFile) and,
  // when the server fails for another reason than a cancelled password
  // prompt, the local copy of it. A cancelled prompt raises ELnUserCancel.
  bool Open(std::string_view server, std::string_view file);
  bool OpenMail() { return Open("", ""); }
  // The first book of notes.ini NAMES (default NAMES.NSF), always local.
  bool OpenAddressBook();
  void Close();
  bool IsOpen() const { return handle_ != NULLHANDLE; }

  // The user's unread documents (a table that does not exist yet is made).
  std::unique_ptr<TNotesDocumentCollection> UnreadDocuments();
  // Documents matching the formula ("" is @All), modified after `since` (0: any).
  std::unique_ptr<TNotesDocumentCollection> Search(std::string_view formula, TDateTime since = 0);
  std::unique_ptr<TNotesDocumentCollection> SearchNotes(std::string_view formula, WORD noteClass, bool withSummary,
                                                        TDateTime since = 0);
  std::unique_ptr<TNotesDocumentCollection> SearchEx(std::string_view formula, WORD noteClass, bool withSummary,
                                                     NSFSEARCHPROC callback, TDateTime since = 0);
  // The first matching document, or nullptr.
  std::unique_ptr<TNotesDocument> FindDocument(std::string_view formula);

  void SetNoteRead(NOTEID id, bool read);
  void SetNotesRead(const TNotesDocumentCollection& collection, bool read);

  // Appends "file" or "file=title" lines (native) of the server's address books.
  void GetAddressBooks(std::string_view server, classlib::TStrings& list, bool withTitles);
  // Only for a delivered document that asks for one ("ReturnReceipt" is "1").
  void SendReturnReceipt(TNotesDocument& document);

  std::string GetInfo(WORD what);
  DBREPLICAINFO GetReplicaInfo();
  WORD GetBuildVersion();
  void DeleteNote(NOTEID id);
  // The location document named by notes.ini Location, or nullptr.
  std::unique_ptr<TNotesDocument> GetLocationDocument();

  static Lmbcs UserNameLMBCS();
  static std::string UserName();  // native
  static Lmbcs MailServer();       // LMBCS as stored
  static Lmbcs MailFile();
  // The user's name in canonical form, as the unread tables know it.
  static Lmbcs CanonicalUserName();

 private:
  DHANDLE readUnreadTable();
  void setRead(const std::vector<NOTEID>& ids, bool read);

  DBHANDLE handle_ = NULLHANDLE;
  DBHANDLE unreadTableReady_ = NULLHANDLE;  // the handle for which the user's unread table was made
  Lmbcs unreadUser_;                         // and the user's canonical name (LMBCS)
  std::string filePath_;
  std::string server_;
};

// The note ID (in hexadecimal) that notes.ini Location names: the text after
// its first ",", up to the next ",", trimmed. Nothing when it is no number.
std::optional<NOTEID> ParseLocationNoteId(std::string_view location);

// 1 when the location document routes mail by SMTP, else 0.
int LocationUsesSMTPRoute();

class TIDInfo : public classlib::TObject {
 public:
  TIDInfo(NOTEID id, std::string summary) : NoteID(id), Summary(std::move(summary)) {}
  NOTEID NoteID;
  std::string Summary;  // search summary lines (CR LF name=value), native
};

// Makes the document objects of a collection.
using DocumentFactory = std::unique_ptr<TNotesDocument> (*)(TNotesDatabase* database, NOTEID id);

class TNotesDocumentCollection {
 public:
  explicit TNotesDocumentCollection(TNotesDatabase* database);

  TNotesDatabase* Database() const { return database_; }
  bool FromUnreadTable = false;
  DocumentFactory DocumentClass;

  int Count() const { return static_cast<int>(entries_.size()); }
  // A new document object (a deleted note comes back flagged, never raised).
  std::unique_ptr<TNotesDocument> GetDocument(int index) const;
  NOTEID GetNoteID(int index) const;
  const TIDInfo& Info(int index) const;
  // The new entry's index, or -1 (nothing added) for note ID 0.
  int AddNoteID(NOTEID id, std::string summary = {});
  void Clear() { entries_.clear(); }
  void SetRead(bool read);

 private:
  TNotesDatabase* database_;
  std::vector<std::unique_ptr<TIDInfo>> entries_;
};

// The search callback that collects matching notes with their summaries.
STATUS CollectSearchMatch(void* collection, const SEARCH_MATCH* match, const void* summary);

}  // namespace parvane::notes

#pragma once
// One item of an open note: its type, flags and value, read and written in
// the Notes data types. Several items of one name (a long Body) are reached by
// moving the object on (MoveNext) or by asking for the next one (NextItem).
#include <memory>
#include <string>
#include <string_view>

#include "notes/conversions.h"
#include "platform/classlib/object.h"
#include "platform/notesapi/types.h"
#include "widestr/unistrings.h"

namespace parvane::notes {

class TNotesNote;
class TNotesDocument;

class TNotesItem : public classlib::TObject {
 public:
  // The first item of that name; raises ELotusNotes when the note has none.
  TNotesItem(TNotesNote* note, std::string_view name);
  // An item to be written: no Notes call, summary flag set, not existing yet.
  static std::unique_ptr<TNotesItem> CreateNew(TNotesNote* note, std::string_view name);
  ~TNotesItem() override;
  TNotesItem(const TNotesItem&) = delete;
  TNotesItem& operator=(const TNotesItem&) = delete;

  TNotesNote* Note() const { return note_; }
  const std::string& Name() const { return name_; }  // native
  BLOCKID ItemBlockId() const { return itemBlockId_; }
  BLOCKID ValueBlockId() const { return valueBlockId_; }
  WORD Flags() const { return flags_; }
  WORD ItemType() const { return itemType_; }
  DWORD ValueLength() const { return valueLength_; }  // with the type word
  bool Exists() const { return exists_; }
  int Index() const { return index_; }

  // Reads the first item of the name (previous all zero) or the one after previous.
  virtual void ReadInfo(BLOCKID previous);

  // ---- Reading (an item that does not exist gives empty results, no Notes call)
  // Text and rich text as lines joined by CR LF; other types in their text
  // form, list entries separated by ";".
  std::u16string GetText();
  // The cached lines, holding GetText split at CR LF.
  virtual widestr::TUniStringList& GetLines();
  // The cached lines, one per list or range entry; a text is one entry.
  widestr::TUniStringList& GetValues();
  // Ranges and lists as arrays (Null otherwise).
  Variant GetValue();
  TDateTime GetAsDateTime();
  TIME GetAsTime();
  // The first entry of a note-reference list.
  UNID GetAsUNID();
  // The value with its type word.
  std::string GetRawValue();

  // ---- Writing (into the open note; saved when the note is updated)
  void SetText(std::u16string_view text);
  // Rich text with one paragraph per line.
  virtual void SetLines(const widestr::TWideStrings& lines);
  // A text list; nullptr does nothing, an empty list stores an empty text.
  void SetValues(const widestr::TWideStrings* list);
  void SetValue(const Variant& value);
  void SetVariantArray(const Variant& array);
  void SetNumber(double value);
  // 0 stores an empty text.
  void SetAsDateTime(TDateTime value);
  void SetAsUNID(const UNID& unid);
  // Replaces every item of the name by the value (given without type word).
  void Replace(WORD type, WORD flags, std::string_view value);
  void SetFlag(WORD flag, bool on);

  // ---- Items of one name
  bool HasNext();
  bool MoveNext();
  // A new object (of this object's class) on the next item, or nullptr.
  std::unique_ptr<TNotesItem> NextItem();

  // The owning note when it is a mail document.
  TNotesDocument* GetDocument() const;

 protected:
  struct NewTag {};
  TNotesItem(TNotesNote* note, std::string_view name, NewTag);
  // The item after `other` (CreateFromInfo).
  explicit TNotesItem(const TNotesItem& other, int);
  // Makes the object for the next item; rich-text items make rich-text items.
  virtual std::unique_ptr<TNotesItem> CreateFromInfo() const;

  NOTEHANDLE noteHandle() const;
  Lmbcs lmbcsName() const { return NativeToLMBCS(name_); }
  // After a write: the fields describe the (first) item of the name again.
  void refreshInfo();
  void deleteAll();

  TNotesNote* note_;
  std::string name_;
  BLOCKID itemBlockId_{};
  BLOCKID valueBlockId_{};
  WORD flags_ = 0;
  WORD itemType_ = 0;
  DWORD valueLength_ = 0;
  bool exists_ = false;
  std::unique_ptr<widestr::TUniStringList> cachedLines_;
  int index_ = 0;
};

}  // namespace parvane::notes

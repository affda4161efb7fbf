#pragma once
// Rich-text items: the attachments, OLE objects and links of a composite
// value, a record-by-record walk, and a writer of paragraphs, text runs and
// attachment hot spots appended to the note in segments.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notes/item.h"
#include "platform/classlib/stringlist.h"

namespace parvane::notes {

class TAttachInfo : public classlib::TObject {
 public:
  BLOCKID ItemBlockId{};       // of the "$FILE" item; zero for an OLE object
  std::string DisplayName;     // LMBCS; an OLE object's name + ".file"
  std::string FileObjectName;  // LMBCS
  std::string OleName;         // LMBCS; empty for a file
  std::string OleClass;        // the OLE object's class name
};

enum : BYTE { LINK_UNCLASSIFIED = 0, LINK_ANCHOR = 1, LINK_DOCUMENT = 2, LINK_DATABASE = 3, LINK_VIEW = 4 };

struct LinkDef {
  NOTELINK Link{};
  std::string Comment;     // native
  std::string ServerHint;  // native
  std::string Anchor;      // native
  BYTE Kind = LINK_UNCLASSIFIED;
};
struct LinkDefI : LinkDef {
  std::int32_t LinkIndex = -1;  // into "$Links"; -1 for a link that carries its own NOTELINK
};

// Where a buffer of records is cut into items: pieces of whole records, each
// cut after the record that reaches `limit` while more than `limit` bytes remain.
std::vector<std::size_t> CompositeSegments(std::string_view records, std::size_t limit = 40000);

class TNotesRichTextItem : public TNotesItem {
 public:
  // An existing rich-text item; raises ELotusNotes (code 0)
  // "This item is not Rich-text: " + name for an item of another type.
  TNotesRichTextItem(TNotesNote* note, std::string_view name);
  static std::unique_ptr<TNotesRichTextItem> CreateNew(TNotesNote* note, std::string_view name);

  // ---- Reading
  int GetAttachmentCount() const { return attachments_.Count(); }
  std::string GetAttachmentName(int index) const { return attachments_.Get(index); }  // native
  const TAttachInfo& GetAttachmentInfo(int index) const;
  // Writes attachment `index` to the Linux path (UTF-8); an empty path is the
  // attachment's own name. An OLE object is written as its stored bytes.
  void ExtractAttachment(int index, const std::string& fileName);
  int GetLinkCount() const { return static_cast<int>(links_.size()); }
  // A copy of link `index`; an empty link for an index out of range.
  LinkDef GetLink(int index) const;
  using RecordCallback =
      std::function<STATUS(TNotesRichTextItem& item, const char* record, WORD signature, DWORD length)>;
  // Hands every record of this item's own value to the callback; a non-zero
  // result ends the walk and is returned.
  STATUS EnumRecords(RecordCallback callback);

  // ---- Writing
  void Clear();
  void AddText(std::string_view native);
  void AddWideText(std::u16string_view text);
  // Each line ending in CR LF is a text run and a paragraph; a rest without
  // CR LF a text run alone.
  void AddLines(std::u16string_view text);
  void NewParagraph();
  // A file hot spot (the file's icon picture, or "<name>") for a Linux path
  // (UTF-8); the file is attached at the next Update.
  void AddAttachment(const std::string& path, bool withIcon);
  void SetAlignment(BYTE alignment);
  void SetParagraphValue(int index, std::int32_t value);
  std::int32_t GetParagraphValue(int index) const { return paragraphValues_.at(static_cast<std::size_t>(index)); }
  // Appends what was written to the note as items of this name.
  void Update();
  // Writes out what is pending, then the records that the bitmap import
  // filter makes of the picture file.
  void ImportFile(const std::string& file);

  widestr::TUniStringList& GetLines() override;
  void SetLines(const widestr::TWideStrings& lines) override;

  // The current style: switches 0-14 (see the flag table), style flags bold,
  // italic, underline, strikeout, superscript, subscript, shadow, emboss, extrude.
  std::uint16_t ParagraphFlags = 0;  // bit i: switch i
  std::array<bool, 9> StyleFlags{};
  std::uint16_t FontColor = 0;
  BYTE StandardFace = 1;  // 0 Roman, 1 Swiss, 2 Typewriter
  std::string FontName;   // native; empty: the standard face
  std::int32_t FontSize = 10;
  bool PlainText = true;
  bool FontsChanged() const { return fontsChanged_; }
  // The records written since the last Update (for inspection).
  const std::string& PendingRecords() const { return buffer_; }

 protected:
  TNotesRichTextItem(const TNotesRichTextItem& other, int);
  std::unique_ptr<TNotesItem> CreateFromInfo() const override;

 private:
  TNotesRichTextItem(TNotesNote* note, std::string_view name, NewTag);
  void initWriter();
  void readAttachments();
  void readLinks();
  void ensureBuffer();
  void writeRecord(const std::string& record);
  void writeParagraphStyle();
  void writeTextRun(const std::string& lmbcs, FONTID font);
  FONTID currentFont();
  // Puts the file's icon picture through the bitmap import filter; false when
  // no picture could be made.
  bool importIcon(const std::string& path);

  classlib::TStringList attachments_;  // objects: TAttachInfo, owned
  std::string buffer_;
  bool hasBuffer_ = false;
  std::int32_t pabCount_ = 0;
  bool pabChanged_ = true;
  BYTE alignment_ = 0;
  std::array<std::int32_t, 6> paragraphValues_{0, 0, 1440, 1440, 0, 0};
  bool fontsChanged_ = false;
  std::vector<std::pair<std::string, std::string>> pendingFiles_;  // path, attachment name
  std::vector<LinkDefI> links_;
  WORD ownAttachmentCounter_ = 0;  // when the note is no mail document

 public:
  ~TNotesRichTextItem() override;
};

// An import filter named in notes.ini (EDITIMPn: name, ?, library, second
// library, file types).
struct ImportFilter {
  std::string library;  // with the Notes program folder when it names no folder
  std::string secondLibrary;
};
// The first EDITIMPn entry whose file types hold `fileType` (".BMP"); raises
// ELotusNotes(-1, "Filter was not found for file " + file) when none does.
ImportFilter FindImportFilter(std::string_view fileType, const std::string& file);

// What an import filter's entry point gets: the file it writes its
// composite records into, and the font of any text.
struct IMPORT_RECORD {
  char OutputFile[96];
  FONTID Font;
  DWORD Reserved;
};
static_assert(sizeof(IMPORT_RECORD) == 104);
typedef STATUS (*IMPORTPROC)(IMPORT_RECORD* record, WORD mode, WORD flags, const char* secondLibrary,
                             const char* file);

// Appends the composite records of a file to the note as items of the name,
// in pieces cut at record starts (a record larger than the read buffer goes
// alone). Returns 0, a Notes status, or -7 (no note), -8 (no file), -9
// (cannot open), -13 (seek), -14 (read).
int AppendCompositeFile(NOTEHANDLE note, const Lmbcs& itemName, const std::string& path);

// The library of the rich-text-format export filter: the EDITEXPn entry named
// "MicrosoftWord RTF", else "Microsoft RTF", else NXRTF.DLL. (With PlainText
// off, GetLines and SetLines report such a filter as not found.)
std::string FindRtfExportLibrary();

// The icon picture of a file for its hot spot: a generic document icon with
// the file's name below it, as an 8-bit BMP. Empty for a missing file.
std::string FileIconBitmap(const std::string& path);

}  // namespace parvane::notes

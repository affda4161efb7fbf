#pragma once
// Notes rich text rendered as HTML: the renderer is the record callback of
// the rich-text walk. Text runs become styled HTML, hot spots and links
// anchors (links as "[ParvaneLink:n]" placeholders that the mail text
// replaces, also collected into a link list for the text part), tables are
// built cell by cell and written out when they end, and the pictures are
// collected with their raw data for SavePicture.
//
// The records are outside input (the composite records of received mail):
// every fixed offset is checked against the record's length, records too
// short for what they carry and records out of order are skipped and
// counted, and a damaged picture fails only that picture.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forwarder/notesbitmap.h"
#include "forwarder/richtextrenderer.h"
#include "platform/classlib/exception.h"
#include "platform/notesapi/types.h"

namespace parvane::notes {
class TNotesRichTextItem;
}

namespace parvane::forwarder {

// A rich text the renderer cannot go on with: a second picture header for
// one graphic ("2つ目のBITMAPHEADER"), or a nested table end without any
// table ("Assertion failure").
PARVANE_DECLARE_EXCEPTION(EAssertionFailed, Exception);

// "&" "\"" "<" ">" and blanks as HTML entities.
std::u16string HtmlEscape(std::u16string_view text);
// LMBCS bytes as escaped HTML. The text is converted first and cut after:
// U+00A0 becomes a blank, U+0000 cuts it, and in line mode so do CR and LF,
// each such cut adding "<BR>" CR LF; outside line mode CR LF pairs are
// dropped.
std::u16string LmbcsToHtml(std::string_view data, bool lineMode);
// The run in the style of its FONTID and the text effect in force: tags for
// underline, bold, italic, strike-out, superscript, subscript, shadow,
// extrude, and a colour span for the sixteen standard colours. A run that
// is blank after trimming comes back unchanged.
std::u16string StyleTextRun(FONTID font, FONTID effect, std::u16string_view text);

struct TNCell {
  std::uint8_t Flags = 0;  // 0x04, 0x08 covered by a span; 0x20 middle; 0x80 bottom
  std::uint8_t RowSpan = 0;
  std::uint8_t ColumnSpan = 0;
  std::uint16_t Value = 0;  // carried along with the spans, not written
  std::u16string Html;
};

class TNTable {
 public:
  TNTable() = default;
  ~TNTable();
  TNTable(const TNTable&) = delete;
  TNTable& operator=(const TNTable&) = delete;

  // Creates the row and every missing cell up to (row, column).
  TNCell& EnsureCell(int row, int column);
  // The table element; empty when no written cell holds any HTML.
  std::u16string ToHtml() const;

  std::vector<std::vector<TNCell>> Rows;
  std::uint8_t CurrentRow = 0;
  std::uint8_t CurrentColumn = 0;
  std::unique_ptr<TNTable> Child;  // the nested table being built inside it
  TNTable* Parent = nullptr;

  TNCell& CurrentCell() { return EnsureCell(CurrentRow, CurrentColumn); }
};

struct TNGraphic {
  std::string FileName;            // "pic00001.png"
  std::unique_ptr<TNBitmap> Data;  // nil until a picture header arrives
};

class TNRichText {
 public:
  TNRichText();
  ~TNRichText();
  TNRichText(const TNRichText&) = delete;
  TNRichText& operator=(const TNRichText&) = delete;

  // The callback of the rich-text walk: one record with its header, its
  // signature and its length (with the header). Always 0, so the walk goes
  // on; raises EAssertionFailed for the two states it cannot go on from.
  STATUS AddCDRecord(notes::TNotesRichTextItem* item, const char* record, WORD signature, DWORD length);
  // Closes an open table into the HTML and an open link; the HTML is then
  // whole.
  void Finish();

  void AddGraphic();
  void EmitHtml(std::u16string_view text);

  const std::u16string& Html() const { return html_; }
  const std::u16string& LinkList() const { return linkList_; }
  std::vector<std::unique_ptr<TNGraphic>>& Graphics() { return graphics_; }
  // Records skipped as too short, out of order or unexpected.
  int SkippedRecords() const { return skipped_; }
  void CountSkipped() { ++skipped_; }

 private:
  class Record;
  void text(const Record& r);
  void paragraph();
  void hotspotBegin(const Record& r);
  void link(const Record& r, std::size_t textOffset, bool bracketed);
  void button(const Record& r);
  void sectionBar(const Record& r);
  void graphicRecord();
  void imageHeader(const Record& r);
  void imageSegment(const Record& r);
  void bitmapHeader(const Record& r);
  void bitmapSegment(const Record& r);
  void bitmapTable(const Record& r, bool colours);
  void tableBegin();
  void tableCell(const Record& r);
  void tableEnd();
  void nestedTableBegin();
  void nestedTableEnd();
  void addToLinkList(std::u16string_view target, std::u16string_view title);
  // The last graphic when it is still waiting for its picture header.
  TNGraphic* graphicForHeader();
  template <class T>
  T* lastPictureOf();
  // The innermost nested table into its parent's cell.
  void closeInnermostTable();
  // The table with every nested table still open into the HTML.
  void writeOutermostTable();

  static constexpr int kMaxNesting = 64;

  bool inLink_ = false;
  bool inTable_ = false;
  int linkCounter_ = 0;
  std::u16string html_;
  std::u16string linkList_;
  FONTID effectFont_ = 0;
  std::vector<std::unique_ptr<TNGraphic>> graphics_;
  std::unique_ptr<TNTable> outermost_;
  // A nested table begun outside every table: it has no place in the HTML
  // and is only kept to be filled and freed.
  std::unique_ptr<TNTable> detached_;
  TNTable* current_ = nullptr;
  int ignoredNesting_ = 0;  // nested tables begun past kMaxNesting and not ended yet
  int skipped_ = 0;
};

// Writes the graphic as a PNG file into the folder under its file name and
// returns the path. A graphic without picture data writes nothing; one
// without segments writes an empty file. When the picture library cannot
// convert the data, its raw bytes are written under that name instead.
// Frees the picture data after a successful save.
std::string SavePicture(TNGraphic& graphic, const std::string& folder);

// The renderer of the mail text: every Body item of a document through one
// TNRichText.
class RichHtmlRenderer : public RichTextRenderer {
 public:
  std::unique_ptr<RichTextRendering> Render(notes::TNotesDocument& document) override;
};

// The finished rendering of one renderer (the renderer is finished when
// the rendering is made).
class RichHtmlRendering : public RichTextRendering {
 public:
  explicit RichHtmlRendering(std::unique_ptr<TNRichText> renderer);
  const std::u16string& Html() const override { return renderer_->Html(); }
  const std::u16string& LinkList() const override { return renderer_->LinkList(); }
  int PictureCount() const override;
  std::string PictureFileName(int index) const override;
  std::string SavePicture(int index, const std::string& folder) override;
  int SkippedRecordCount() const override { return renderer_->SkippedRecords(); }

 private:
  TNGraphic& graphic(int index) const;
  std::unique_ptr<TNRichText> renderer_;
};

}  // namespace parvane::forwarder

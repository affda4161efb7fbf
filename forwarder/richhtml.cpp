/*
 * Renders the composite records of a document's Body items as HTML and saves the pictures they
 * carry. RichHtmlRenderer feeds the records to one TNRichText, whose AddCDRecord checks the length
 * and picks the handler. Output lands in the current table cell or in the main text, so order
 * matters: a graphic comes before its header, a header before its segments, a table before its
 * cells. The pending text effect, open tables and the link counter carry over from record to
 * record. Finish must run before the HTML is read; RichHtmlRendering does that when it is made.
 */
#include "forwarder/richhtml.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "notes/conversions.h"
#include "notes/note.h"
#include "notes/richtext.h"
#include "pictures/linearbitmap.h"
#include "platform/notesapi/compositerecords.h"
#include "platform/os/paths.h"

namespace parvane::forwarder {

// ---- Text ---------------------------------------------------------------------------------

std::u16string HtmlEscape(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u' ':
        // HTML would fold a run of plain blanks into one; as entities they all keep their width.
        out += u"&nbsp;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

void appendPiece(std::u16string& out, std::u16string_view piece, bool lineMode) {
  if (lineMode) {
    out += HtmlEscape(piece);
    return;
  }
  std::u16string joined;
  joined.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i) {
    // Only a whole CR LF pair is dropped; a CR or LF standing alone stays in the text.
    if (piece[i] == u'\r' && i + 1 < piece.size() && piece[i + 1] == u'\n') {
      ++i;
      continue;
    }
    joined += piece[i];
  }
  out += HtmlEscape(joined);
}

}  // namespace

// Conversion comes before any cutting, so a multibyte character whose bytes
// include 0x0A, 0x0D or 0xFF is never split.
std::u16string LmbcsToHtml(std::string_view data, bool lineMode) {
  // Printable ASCII, NUL, CR and LF are the same in LMBCS; most runs hold
  // nothing else, and they skip the code-page converter.
  bool ascii = true;
  // A single byte outside this set, a tab for instance, sends the whole run through the converter.
  for (char c : data) ascii = ascii && ((c >= 0x20 && c < 0x7F) || c == '\0' || c == '\r' || c == '\n');
  std::u16string text =
      ascii ? std::u16string(data.begin(), data.end()) : notes::LMBCSToWide(notes::Lmbcs(std::string(data)));
  std::u16string out;
  out.reserve(text.size() + 16);
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\u00A0') {
      // Replaced in place before the piece is cut, so HtmlEscape then treats it like any other
      // blank.
      text[i] = u' ';
      continue;
    }
    // In line mode CR and LF each cut on their own: "a" CR LF "b" gives "a", a break, an empty
    // piece, a second break and "b". A NUL cuts in both modes but adds a break only in line mode.
    if (c != u'\0' && !(lineMode && (c == u'\r' || c == u'\n'))) continue;
    appendPiece(out, std::u16string_view(text).substr(start, i - start), lineMode);
    if (lineMode) out += u"<BR>\r\n";
    start = i + 1;
  }
  // What follows the last cut gets no break of its own; when the text ends in a cut, nothing is
  // left here.
  if (start < text.size()) appendPiece(out, std::u16string_view(text).substr(start), lineMode);
  return out;
}

namespace {

constexpr const char16_t* kStandardColours[16] = {u"000000", u"FFFFFF", u"FF0000", u"00FF00", u"0000FF", u"FF00FF",
                                                  u"FFFF00", u"00FFFF", u"800000", u"008000", u"000080", u"800080",
                                                  u"808000", u"008080", u"808080", u"C0C0C0"};

std::u16string decimal(int n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

bool isBlank(std::u16string_view text) {
  for (char16_t c : text)
    if (c > u' ') return false;
  return true;
}

}  // namespace

std::u16string StyleTextRun(FONTID font, FONTID effect, std::u16string_view text) {
  // The callers pass text that is already escaped, so a run of spaces arrives as "&nbsp;" and is
  // styled like any word. Empty text, or text of control characters alone, comes back without
  // tags.
  if (isBlank(text)) return std::u16string(text);
  const WORD low = static_cast<WORD>(font);
  const WORD effectLow = static_cast<WORD>(effect);
  struct Tag {
    bool on;
    const char16_t* open;
    const char16_t* close;
  };
  // Underline, bold, italic and strike-out are read from the run's own font, the other four from
  // the pending effect. The order here is the order of opening, outermost first.
  const Tag tags[] = {
      {notes::FontIsUnderline(low), u"<U>", u"</U>"},
      {notes::FontIsBold(low), u"<STRONG>", u"</STRONG>"},
      {notes::FontIsItalic(low), u"<EM>", u"</EM>"},
      {notes::FontIsStrikeout(low), u"<STRIKE>", u"</STRIKE>"},
      {notes::FontIsSuperscript(effectLow), u"<SUP>", u"</SUP>"},
      {notes::FontIsSubscript(effectLow), u"<SUB>", u"</SUB>"},
      {notes::FontIsShadow(effectLow), u"<BIG>", u"</BIG>"},
      {notes::FontIsExtrude(effectLow), u"<BIG>", u"</BIG>"},
  };
  std::u16string out;
  for (const Tag& t : tags)
    if (t.on) out += t.open;
  const BYTE colour = notes::FontGetColor(font);
  // Colour 2 gives "#FF0000"; an index of 16 or more has no entry in the table, and the run is
  // written without a span.
  const bool span = colour < 16;
  if (span) out += std::u16string(u"<SPAN STYLE=\"color: #") + kStandardColours[colour] + u"\">";
  out += text;
  if (span) out += u"</SPAN>";
  // Closing in reverse order keeps the tags properly nested: bold and italic open as STRONG, EM
  // and close as EM, STRONG.
  for (auto t = std::rbegin(tags); t != std::rend(tags); ++t)
    if (t->on) out += t->close;
  return out;
}

// ---- Tables -------------------------------------------------------------------------------

TNTable::~TNTable() {
  // Nested tables can be arbitrarily deep in damaged input: free the chain
  // iteratively rather than by recursion.
  std::unique_ptr<TNTable> next = std::move(Child);
  while (next) next = std::move(next->Child);
}

// Only the asked row is widened, so rows may differ in length. Growing Rows or a row can move the
// cells, so a reference returned earlier must not be used after another call; tableCell copies its
// anchor for this reason.
TNCell& TNTable::EnsureCell(int row, int column) {
  if (Rows.size() < static_cast<std::size_t>(row) + 1) Rows.resize(static_cast<std::size_t>(row) + 1);
  auto& cells = Rows[static_cast<std::size_t>(row)];
  if (cells.size() < static_cast<std::size_t>(column) + 1) cells.resize(static_cast<std::size_t>(column) + 1);
  return cells[static_cast<std::size_t>(column)];
}

std::u16string TNTable::ToHtml() const {
  // A table without text is dropped; finding that out first spares building
  // the markup of large empty tables.
  bool anyText = false;
  for (const auto& row : Rows)
    for (const TNCell& cell : row) anyText = anyText || (!(cell.Flags & (0x04 | 0x08)) && !cell.Html.empty());
  if (!anyText) return {};
  std::u16string out = u"<TABLE BORDER=\"1\">";
  for (const auto& row : Rows) {
    out += u"<TR>";
    for (const TNCell& cell : row) {
      // A covered cell gets no TD, because the spanning cell already fills its place and a further
      // one would push the row out of line. Text in a covered cell is not written.
      if (cell.Flags & (0x04 | 0x08)) continue;
      out += u"<TD";
      // A span of 0, the value of a cell that no record described, is treated like 1 and writes no
      // attribute.
      if (cell.RowSpan > 1) out += u" ROWSPAN=\"" + decimal(cell.RowSpan) + u"\"";
      if (cell.ColumnSpan > 1) out += u" COLSPAN=\"" + decimal(cell.ColumnSpan) + u"\"";
      // The middle flag is tested first and wins when 0x80 is set as well; with neither flag the
      // cell is aligned to the top.
      if (cell.Flags & 0x20) {
        out += u" VALIGN=\"middle\"";
      } else if (cell.Flags & 0x80) {
        out += u" VALIGN=\"bottom\"";
      } else {
        out += u" VALIGN=\"top\"";
      }
      out += u">";
      out += cell.Html;
      out += u"</TD>";
    }
    out += u"</TR>";
  }
  out += u"</TABLE>";
  return out;
}

// ---- The renderer -------------------------------------------------------------------------

// A record's fields; AddCDRecord has checked that the record holds them.
class TNRichText::Record {
 public:
  Record(const char* data, DWORD length) : p_(reinterpret_cast<const std::uint8_t*>(data)), length_(length) {}
  std::uint8_t Byte(std::size_t at) const { return p_[at]; }
  // Words are stored low byte first: the bytes 0x34 0x12 read as 0x1234. Reading byte by byte also
  // works at odd addresses.
  WORD Word(std::size_t at) const { return static_cast<WORD>(p_[at] | p_[at + 1] << 8); }
  // The low word comes first, as the low byte does in Word.
  DWORD Dword(std::size_t at) const { return Word(at) | static_cast<DWORD>(Word(at + 2)) << 16; }
  // The bytes from `at` to the record's end (empty when it ends before).
  std::string_view From(std::size_t at) const {
    if (at >= length_) return {};
    return std::string_view(reinterpret_cast<const char*>(p_) + at, length_ - at);
  }

 private:
  const std::uint8_t* p_;
  DWORD length_;
};

TNRichText::TNRichText() = default;
TNRichText::~TNRichText() = default;

// The number is the graphic's position plus one, so the first is "pic00001.png". Names stay
// distinct because graphics are only appended, and later header and segment records go to the last
// one.
void TNRichText::AddGraphic() {
  char name[32];
  std::snprintf(name, sizeof name, "pic%05zu.png", graphics_.size() + 1);
  auto graphic = std::make_unique<TNGraphic>();
  graphic->FileName = name;
  graphics_.push_back(std::move(graphic));
}

// Inside a table the text joins the current cell and reaches html_ only when the table is written.
// A detached nested table leaves inTable_ false, so text met during it goes straight to html_.
void TNRichText::EmitHtml(std::u16string_view text) {
  if (inTable_ && current_ != nullptr) {
    current_->CurrentCell().Html += text;
  } else {
    html_ += text;
  }
}

STATUS TNRichText::AddCDRecord(notes::TNotesRichTextItem*, const char* record, WORD signature, DWORD length) {
  // The fixed part each record kind needs; shorter records are skipped.
  struct Need {
    WORD signature;
    DWORD bytes;
  };
  static constexpr Need kNeeds[] = {
      {SIG_CD_TEXT, 8},
      {SIG_CD_TEXTEFFECT, 8},
      {SIG_CD_HOTSPOTBEGIN, 12},
      {SIG_CD_V4HOTSPOTBEGIN, 12},
      {SIG_CD_V6HOTSPOTBEGIN, 12},
      {SIG_CD_V5HOTSPOTBEGIN, 12},
      {SIG_CD_LINK2, 6},
      {SIG_CD_LINKEXPORT2, 44},
      {SIG_CD_BUTTON, 16},
      {SIG_CD_BAR, 14},
      {SIG_CD_IMAGEHEADER, 28},
      {SIG_CD_IMAGESEGMENT, 10},
      {SIG_CD_BITMAPHEADER, 38},
      {SIG_CD_BITMAPSEGMENT, 18},
      {SIG_CD_COLORTABLE, 6},
      {SIG_CD_PATTERNTABLE, 6},
      {SIG_CD_TABLECELL, 18},
      {SIG_CD_NESTEDTABLECELL, 18},
  };
  // The handlers read fixed offsets without checking them again, so each size here must cover the
  // last field its handler reads: the bitmap header reads a word at 36 and needs 38 bytes. Kinds
  // not listed have handlers that read no fields. A handler that reads further needs its entry
  // raised.
  for (const Need& n : kNeeds) {
    if (n.signature == signature && length < n.bytes) {
      ++skipped_;
      return NOERROR;
    }
  }
  Record r(record, length);
  switch (signature) {
    case SIG_CD_TEXT:
      text(r);
      break;
    case SIG_CD_PARAGRAPH:
      paragraph();
      break;
    case SIG_CD_TEXTEFFECT:
      // The effect is only remembered here; the next text record applies it and clears it.
      effectFont_ = r.Dword(4);
      break;
    case SIG_CD_HOTSPOTBEGIN:
    case SIG_CD_V4HOTSPOTBEGIN:
    case SIG_CD_V6HOTSPOTBEGIN:
    case SIG_CD_V5HOTSPOTBEGIN:
      hotspotBegin(r);
      break;
    case SIG_CD_HOTSPOTEND:
    case SIG_CD_V4HOTSPOTEND:
    case SIG_CD_V5HOTSPOTEND:
      EmitHtml(u"</A>");
      inLink_ = false;
      break;
    case SIG_CD_LINK2:
      link(r, 6, true);
      break;
    case SIG_CD_LINKEXPORT2:
      link(r, 44, false);
      break;
    case SIG_CD_BUTTON:
      button(r);
      break;
    case SIG_CD_BAR:
      sectionBar(r);
      break;
    case SIG_CD_GRAPHIC:
      graphicRecord();
      break;
    case SIG_CD_IMAGEHEADER:
      imageHeader(r);
      break;
    case SIG_CD_IMAGESEGMENT:
      imageSegment(r);
      break;
    case SIG_CD_BITMAPHEADER:
      bitmapHeader(r);
      break;
    case SIG_CD_BITMAPSEGMENT:
      bitmapSegment(r);
      break;
    case SIG_CD_COLORTABLE:
      bitmapTable(r, true);
      break;
    case SIG_CD_PATTERNTABLE:
      bitmapTable(r, false);
      break;
    case SIG_CD_TABLEBEGIN:
      tableBegin();
      break;
    case SIG_CD_TABLECELL:
    case SIG_CD_NESTEDTABLECELL:
      tableCell(r);
      break;
    case SIG_CD_TABLEEND:
      tableEnd();
      break;
    case SIG_CD_NESTEDTABLEBEGIN:
      nestedTableBegin();
      break;
    case SIG_CD_NESTEDTABLEEND:
      nestedTableEnd();
      break;
    default:
      // Kinds without a handler are passed over and do not count as skipped.
      break;
  }
  return NOERROR;
}

void TNRichText::text(const Record& r) {
  FONTID font = r.Dword(4);
  EmitHtml(StyleTextRun(font, effectFont_, LmbcsToHtml(r.From(8), true)));
  // An effect holds for one run only; without this reset every later run would carry it too.
  effectFont_ = 0;
}

void TNRichText::paragraph() {
  if (inTable_ && current_ != nullptr) {
    TNCell& cell = current_->CurrentCell();
    // The break goes in front of a paragraph, and only when something is already there, so neither
    // a cell nor the main text begins with an empty line.
    if (!cell.Html.empty()) cell.Html += u"<BR>\r\n";
  } else if (!html_.empty()) {
    html_ += u"<BR>\r\n";
  }
}

namespace {

// The lines of line-mode HTML, each without its "<BR>" breaks.
std::vector<std::u16string> htmlLines(const std::u16string& html) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // The strings "a" NUL "b" NUL come from LmbcsToHtml as "a", break, "b", break and give the two
  // lines "a" and "b". After the last line start lies past the end, which stops the loop.
  while (start < html.size()) {
    std::size_t end = html.find(u"\r\n", start);
    if (end == std::u16string::npos) end = html.size();
    std::u16string line = html.substr(start, end - start);
    // Only the breaks of LmbcsToHtml remain: the text itself is escaped.
    for (std::size_t at; (at = line.find(u"<BR>")) != std::u16string::npos;) line.erase(at, 4);
    lines.push_back(std::move(line));
    start = end + 2;
  }
  return lines;
}

// An index past the last line gives an empty string, so a record with too few strings still yields
// an anchor, with an empty name or target.
std::u16string lineOf(const std::u16string& html, std::size_t index) {
  std::vector<std::u16string> lines = htmlLines(html);
  return index < lines.size() ? lines[index] : std::u16string();
}

}  // namespace

void TNRichText::hotspotBegin(const Record& r) {
  WORD type = r.Word(4);
  std::u16string data = LmbcsToHtml(r.From(12), true);
  if (type == HOTSPOTREC_TYPE_FILE) {
    // The name is the second string of the data, hence index 1, and the anchor points at itself.
    // Quotes in it are already "&quot;" and do not end the attribute. Hot spots of other types
    // open no anchor and leave inLink_ as it is.
    std::u16string name = lineOf(data, 1);
    EmitHtml(u"<A NAME=\"" + name + u"\" HREF=\"#" + name + u"\">");
    inLink_ = true;
  } else if (type == HOTSPOTREC_TYPE_URL) {
    EmitHtml(u"<A HREF=\"" + lineOf(data, 0) + u"\">");
    inLink_ = true;
  }
}

void TNRichText::addToLinkList(std::u16string_view target, std::u16string_view title) {
  // The separator goes before each entry but the first, so the list neither begins nor ends with
  // an empty line.
  if (!linkList_.empty()) linkList_ += u"\r\n\r\n";
  linkList_ += target;
  linkList_ += u"\r\n[";
  linkList_ += title;
  linkList_ += u"]";
}

void TNRichText::link(const Record& r, std::size_t textOffset, bool bracketed) {
  std::u16string title = lineOf(LmbcsToHtml(r.From(textOffset), true), 0);
  // The same placeholder goes into the HTML and the link list, so the two can be matched.
  // Numbering starts at 0 and follows the order of the records; the counter moves on only after
  // both uses.
  std::u16string target = u"[ParvaneLink:" + decimal(linkCounter_) + u"]";
  addToLinkList(target, title);
  if (bracketed) {
    // The anchor is opened and closed in one go, so inLink_ is not touched and Finish has nothing
    // to close for it.
    EmitHtml(u"<A HREF=\"" + target + u"\">[" + title + u"]</A>");
  } else {
    EmitHtml(u"<A HREF=\"" + target + u"\">" + title + u"</A>");
  }
  ++linkCounter_;
}

void TNRichText::button(const Record& r) {
  std::u16string label = LmbcsToHtml(r.From(16), true);
  // A button's placeholder has no number and leaves linkCounter_ alone, so the numbered links stay
  // consecutive.
  addToLinkList(u"[ParvaneLink:DOC]", label);
  EmitHtml(u"<FORM ACTION=\"[ParvaneLink:DOC]\"><BUTTON TYPE=\"submit\">" + label + u"</BUTTON></FORM>");
}

void TNRichText::sectionBar(const Record& r) {
  // Line mode is off, so CR LF pairs and NULs vanish from the title instead of becoming breaks.
  std::u16string title = StyleTextRun(r.Dword(8), effectFont_, LmbcsToHtml(r.From(14), false));
  EmitHtml(u"<HR>\r\n<SPAN STYLE=\"color: #000000\">&gt;" + title + u"<HR>\r\n");
}

void TNRichText::graphicRecord() {
  // The entry is made first because the tag needs its file name. The tag is written before any
  // picture data has arrived, and it stays even if none follows.
  AddGraphic();
  std::string name = graphics_.back()->FileName;
  EmitHtml(u"<IMG BORDER=\"0\" SRC=\"" + std::u16string(name.begin(), name.end()) + u"\">");
}

TNGraphic* TNRichText::graphicForHeader() {
  if (graphics_.empty()) {
    // A picture header with no graphic before it has nowhere to go.
    ++skipped_;
    return nullptr;
  }
  TNGraphic* g = graphics_.back().get();
  // Data is set once a header has been taken, so a second header for the same graphic ends up here
  // instead of replacing the picture and its segments.
  if (g->Data) throw EAssertionFailed(u"2つ目のBITMAPHEADER");
  return g;
}

template <class T>
T* TNRichText::lastPictureOf() {
  // The cast yields null when there is no graphic, when its header has not arrived, or when the
  // header was of the other kind, such as an image segment after a bitmap header. The record is
  // then counted as skipped.
  T* picture = graphics_.empty() ? nullptr : dynamic_cast<T*>(graphics_.back()->Data.get());
  if (picture == nullptr) ++skipped_;
  return picture;
}

void TNRichText::imageHeader(const Record& r) {
  TNGraphic* g = graphicForHeader();
  if (g == nullptr) return;
  auto image = std::make_unique<TNBitmapIMG>();
  image->ImageType = r.Word(6);
  image->Width = r.Word(8);
  image->Height = r.Word(10);
  image->ImageDataSize = r.Dword(12);
  image->SegCount = r.Dword(16);
  image->Flags = r.Dword(20);
  image->Reserved = r.Dword(24);
  // The picture is attached only now; from here on imageSegment can find it.
  g->Data = std::move(image);
}

void TNRichText::imageSegment(const Record& r) {
  auto* image = lastPictureOf<TNBitmapIMG>();
  if (image == nullptr) return;
  // The bytes are copied, so the record's buffer need not outlive the call. Segments are kept in
  // the order of arrival.
  image->Segments.push_back({r.Word(6), std::string(r.From(10))});
}

void TNRichText::bitmapHeader(const Record& r) {
  TNGraphic* g = graphicForHeader();
  if (g == nullptr) return;
  auto bitmap = std::make_unique<TNBitmapBMP>();
  bitmap->Dest = r.Dword(6);
  bitmap->Crop = r.Dword(10);
  bitmap->Flags = r.Word(14);
  bitmap->Width = r.Word(22);
  bitmap->Height = r.Word(24);
  bitmap->BitsPerPixel = r.Word(26);
  bitmap->SamplesPerPixel = r.Word(28);
  bitmap->BitsPerSample = r.Word(30);
  bitmap->HeaderSegmentCount = r.Word(32);
  bitmap->ColorCount = r.Word(34);
  bitmap->PatternCount = r.Word(36);
  // Until this line bitmapSegment and bitmapTable find no bitmap and skip their records.
  g->Data = std::move(bitmap);
}

void TNRichText::bitmapSegment(const Record& r) {
  auto* bitmap = lastPictureOf<TNBitmapBMP>();
  if (bitmap == nullptr) return;
  bitmap->Segments.push_back({r.Word(14), r.Word(16), std::string(r.From(18))});
}

void TNRichText::bitmapTable(const Record& r, bool colours) {
  auto* bitmap = lastPictureOf<TNBitmapBMP>();
  if (bitmap == nullptr) return;
  (colours ? bitmap->ColorTable : bitmap->PatternTable) = std::string(r.From(6));
}

void TNRichText::closeInnermostTable() {
  TNTable* parent = current_->Parent;
  // The nested table is taken out of its parent first and lives until this function returns, so
  // current_ can move up before it is freed. The caller must make sure that current_ has a parent.
  std::unique_ptr<TNTable> nested = std::move(parent->Child);
  current_ = parent;
  parent->CurrentCell().Html += nested->ToHtml();
}

void TNRichText::writeOutermostTable() {
  // Nested tables still open go into their parents' cells, not lost.
  while (current_ != nullptr && current_->Parent != nullptr) closeInnermostTable();
  // By now every nested table sits as HTML in a cell of its parent, so this one call writes the
  // whole tree.
  html_ += outermost_->ToHtml();
  outermost_.reset();
  // It pointed into the table just freed. Clearing ignoredNesting_ as well keeps leftover levels
  // from swallowing the nested ends of the next table.
  current_ = nullptr;
  inTable_ = false;
  ignoredNesting_ = 0;
}

void TNRichText::tableBegin() {
  // A table that never ended is written out rather than lost.
  if (outermost_) writeOutermostTable();
  outermost_ = std::make_unique<TNTable>();
  // current_ may still point into the detached table; it is set anew on the next line before
  // anyone uses it.
  detached_.reset();
  current_ = outermost_.get();
  inTable_ = true;
}

void TNRichText::tableCell(const Record& r) {
  if (current_ == nullptr) {
    ++skipped_;
    return;
  }
  TNTable& t = *current_;
  int row = r.Byte(2), column = r.Byte(3);
  int rowSpan = r.Byte(14), columnSpan = r.Byte(15);
  // The cell is created even if no text follows, so an empty cell still gets its TD and the
  // columns stay aligned.
  t.EnsureCell(row, column);
  t.CurrentRow = static_cast<std::uint8_t>(row);
  t.CurrentColumn = static_cast<std::uint8_t>(column);
  if (rowSpan > 1 || columnSpan > 1) {
    // The record names the last cell of its span: row 2, column 3 with spans of 2 rows and 3
    // columns is anchored at row 1, column 1.
    int anchorRow = row - rowSpan + 1, anchorColumn = column - columnSpan + 1;
    // A span reaching outside the table is anchored at the record's own cell.
    if (anchorRow < 0 || anchorColumn < 0) {
      anchorRow = row;
      anchorColumn = column;
    }
    // A copy, not a reference, because the next EnsureCell may move the cells.
    TNCell anchor = t.EnsureCell(anchorRow, anchorColumn);
    TNCell& here = t.EnsureCell(row, column);
    // The anchor's earlier attributes move to this cell. If the anchor had been marked as covered,
    // ToHtml now skips this cell and writes the anchor instead.
    here.Flags = anchor.Flags;
    here.RowSpan = anchor.RowSpan;
    here.ColumnSpan = anchor.ColumnSpan;
    here.Value = anchor.Value;
    // From here on the anchor is the current cell: it takes the record's attributes below and the
    // text that follows.
    t.CurrentRow = static_cast<std::uint8_t>(anchorRow);
    t.CurrentColumn = static_cast<std::uint8_t>(anchorColumn);
  }
  TNCell& cell = t.CurrentCell();
  cell.Flags = r.Byte(11);
  cell.RowSpan = static_cast<std::uint8_t>(rowSpan);
  cell.ColumnSpan = static_cast<std::uint8_t>(columnSpan);
  cell.Value = r.Word(16);
}

void TNRichText::tableEnd() {
  if (!outermost_) {
    ++skipped_;
    return;
  }
  writeOutermostTable();
}

void TNRichText::nestedTableBegin() {
  if (!outermost_) {
    // inTable_ stays false, so this table gathers cells but no text. One left from before is freed
    // by the assignment.
    detached_ = std::make_unique<TNTable>();
    current_ = detached_.get();
    return;
  }
  // Each level's HTML is copied into the level above it, so unbounded
  // nesting would cost time in the square of its depth: deeper levels are
  // skipped (their text stays in the deepest kept table).
  int depth = 0;
  // The outermost table has depth 0, so 64 nested levels fit inside it and the next one is
  // ignored.
  for (const TNTable* t = current_; t->Parent != nullptr; t = t->Parent) ++depth;
  if (depth >= kMaxNesting) {
    ++ignoredNesting_;
    ++skipped_;
    return;
  }
  current_->Child = std::make_unique<TNTable>();
  current_->Child->Parent = current_;
  // current_ is always the innermost open table, so the table left behind had no child that the
  // assignment could replace.
  current_ = current_->Child.get();
}

void TNRichText::nestedTableEnd() {
  // Ignored levels are the innermost ones, so their ends come first; without this count such an
  // end would close a table that is still in use.
  if (ignoredNesting_ > 0) {
    --ignoredNesting_;
    return;
  }
  if (current_ == nullptr) throw EAssertionFailed(std::string("Assertion failure"));
  // An end met in the outermost or a detached table closes nothing; those are left to tableEnd,
  // tableBegin or Finish.
  if (current_->Parent != nullptr) closeInnermostTable();
}

void TNRichText::Finish() {
  // The table goes first, so the closing tag of an open link lands after it. A second call finds
  // nothing open and changes nothing.
  if (outermost_) writeOutermostTable();
  detached_.reset();
  current_ = nullptr;
  if (inLink_) {
    html_ += u"</A>";
    inLink_ = false;
  }
}

// ---- Pictures -----------------------------------------------------------------------------

std::string SavePicture(TNGraphic& graphic, const std::string& folder) {
  std::string path = os::joinPath(folder, graphic.FileName);
  // The path is returned all the same, so a returned path does not prove that a file exists.
  if (!graphic.Data) return path;
  if (graphic.Data->SegmentCount() < 1) {
    // Creating the stream is enough to leave an empty file under the name.
    classlib::TFileStream empty(path, classlib::fmCreate);
    graphic.Data.reset();
    return path;
  }
  classlib::TMemoryStream stream;
  graphic.Data->WriteToStream(stream);
  // The leading dot is dropped, and the rest tells the picture library which format the stream
  // holds.
  const std::string extension = graphic.Data->Extension().substr(1);
  auto convert = [&] {
    // WriteToStream leaves the position at the end of the data, and a failed attempt may leave it
    // anywhere, so each attempt starts by rewinding.
    stream.SetPosition(0);
    pictures::TLinearBitmap bitmap;
    bitmap.LoadFromStream(stream, extension);
    bitmap.SaveToFile(path);
  };
  try {
    convert();
  } catch (const std::exception&) {
    // Data the picture library cannot read still reaches the recipient as
    // it was stored.
    try {
      stream.SetPosition(0);
      classlib::TFileStream raw(path, classlib::fmCreate);
      stream.SaveToStream(raw);
    } catch (const std::exception&) {
      // If the raw copy fails too, the conversion is run once more so that its own error reaches
      // the caller. The picture data is then still held, because the reset below is not reached.
      convert();
    }
  }
  graphic.Data.reset();
  return path;
}

// ---- The mail text's renderer -------------------------------------------------------------

RichHtmlRendering::RichHtmlRendering(std::unique_ptr<TNRichText> renderer) : renderer_(std::move(renderer)) {
  // Done here so that Html and the picture count are final from the first call on.
  renderer_->Finish();
}

int RichHtmlRendering::PictureCount() const { return static_cast<int>(renderer_->Graphics().size()); }

TNGraphic& RichHtmlRendering::graphic(int index) const {
  auto& graphics = renderer_->Graphics();
  // The sign is tested before the cast, which would turn a negative index into a huge one.
  if (index < 0 || static_cast<std::size_t>(index) >= graphics.size())
    throw std::out_of_range("picture index out of range");
  return *graphics[static_cast<std::size_t>(index)];
}

std::string RichHtmlRendering::PictureFileName(int index) const { return graphic(index).FileName; }

std::string RichHtmlRendering::SavePicture(int index, const std::string& folder) {
  // The qualified name is needed: the member of the same name hides the free function.
  return forwarder::SavePicture(graphic(index), folder);
}

std::unique_ptr<RichTextRendering> RichHtmlRenderer::Render(notes::TNotesDocument& document) {
  // One renderer serves all Body items, so link numbers, picture names and a table left open carry
  // on from one item to the next.
  auto renderer = std::make_unique<TNRichText>();
  // A document without a rich-text Body skips the walk and gives an empty rendering, not an error.
  if (document.HasItem("Body") && document.GetItem("Body").ItemType() == TYPE_COMPOSITE) {
    notes::TNotesRichTextItem body(&document, "Body");
    auto callback = [&renderer](notes::TNotesRichTextItem& item, const char* record, WORD signature, DWORD length) {
      return renderer->AddCDRecord(&item, record, signature, length);
    };
    do {
      // A walk that stops at a damaged record has rendered those before it.
      if (body.ItemType() == TYPE_COMPOSITE && body.EnumRecords(callback) != NOERROR) renderer->CountSkipped();
    } while (body.MoveNext());
  }
  return std::make_unique<RichHtmlRendering>(std::move(renderer));
}

}  // namespace parvane::forwarder

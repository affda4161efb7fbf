// The rich-text renderer: record sequences in, exact HTML and link list out;
// damaged and out-of-order records are skipped and counted, never crash.
#include "forwarder/richhtml.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/notesapi/compositerecords.h"
#include "platform/notesapi/fixture_richtext.h"
#include "platform/notesapi/ods.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

namespace {

using namespace parvane;
using namespace parvane::forwarder;
using notesapi::fixture::fontId;
using notesapi::fixture::RichText;
namespace fx = notesapi::fixture;

// Feeds hand-built rich-text records to TNRichText and compares the resulting HTML, link list and
// skip count with exact expectations. A RichText builder makes the record bytes, compositeRecords
// cuts them into spans, AddCDRecord takes them one by one in stored order, and RichHtmlRendering
// takes over the renderer and gives the results that are kept here. Well-formed input goes through
// runCases, which allows no skipped record; the damage tests state how many skips they expect. The
// picture tests build the rendering themselves, since they also ask it for picture counts and
// names.
struct Rendered {
  std::string html;
  std::string links;
  int skipped = 0;
};

// Walks the records as the rich-text item does and finishes the rendering.
Rendered render(const RichText& rt) {
  auto renderer = std::make_unique<TNRichText>();
  // The spans hold offsets into this buffer, so it has to stay alive and unchanged during the
  // whole walk.
  const std::string& records = rt.records();
  auto spans = notesapi::compositeRecords(records);
  EXPECT_TRUE(spans.has_value());
  for (const auto& s : *spans) renderer->AddCDRecord(nullptr, records.data() + s.offset, s.signature, s.length);
  RichHtmlRendering rendering(std::move(renderer));
  return {text::utf16ToUtf8(rendering.Html()), text::utf16ToUtf8(rendering.LinkList()), rendering.SkippedRecordCount()};
}

// Colour 0 still gets a span of its own, so nearly every expected text run is wrapped by this
// helper; blue is the same for colour 4, which link labels use.
std::string black(const std::string& s) { return "<SPAN STYLE=\"color: #000000\">" + s + "</SPAN>"; }
std::string blue(const std::string& s) { return "<SPAN STYLE=\"color: #0000FF\">" + s + "</SPAN>"; }

// A text run of raw LMBCS bytes.
RichText& rawText(RichText& rt, std::string_view lmbcs, FONTID font = fontId(1)) {
  // The record's data is the four-byte font followed by the text. The bytes go in without
  // conversion, so a case can hold a NUL or a lone 0xFF; the string_view carries the length, and a
  // NUL does not end it.
  std::string d;
  notesapi::OdsWriter(d).dword(font);
  return rt.record(SIG_CD_TEXT, d + std::string(lmbcs));
}

std::string lmbcs(std::u16string_view s) { return text::utf16ToLmbcs(s).bytes(); }

// A case that names no links expects an empty link list, since runCases compares that field too.
struct Case {
  const char* name;
  std::function<void(RichText&)> build;
  std::string html;
  std::string links = {};
};

// Each case gets a fresh RichText, so no open table or link number carries over. The check for
// zero skips means that even the odd sequences listed in these tables must be accepted, not
// dropped as damage.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RichText rt;
    c.build(rt);
    Rendered r = render(rt);
    EXPECT_EQ(r.html, c.html);
    EXPECT_EQ(r.links, c.links);
    EXPECT_EQ(r.skipped, 0);
  }
}

TEST(RichHtmlText, StyledRunsEscapesAndLineMode) {
  using namespace fx;
  // Tags nest in a fixed order, from the outside U, STRONG, EM, STRIKE and then the colour span.
  // Colour 15 still has a span and colour 16 has none. CR and LF each count as a break, so a CR LF
  // pair gives two. A run of one blank becomes an nbsp entity and is styled, while a lone tab
  // passes through bare.
  runCases({
      {"plain black text gets a black span", [](RichText& rt) { rt.text(u"Hello"); }, black("Hello")},
      {"escapes, blanks as nbsp", [](RichText& rt) { rt.text(u"a<b & \"c\">"); },
       black("a&lt;b&nbsp;&amp;&nbsp;&quot;c&quot;&gt;")},
      {"all four font styles in order with colour 2",
       [](RichText& rt) { rt.text(u"x", fontId(1, FONT_BOLD | FONT_ITALIC | FONT_UNDERLINE | FONT_STRIKEOUT, 2)); },
       "<U><STRONG><EM><STRIKE><SPAN STYLE=\"color: #FF0000\">x</SPAN></STRIKE></EM></STRONG></U>"},
      {"colour 15 and colour 16", [](RichText& rt) { rt.text(u"s", fontId(1, 0, 15)).text(u"n", fontId(1, 0, 16)); },
       "<SPAN STYLE=\"color: #C0C0C0\">s</SPAN>n"},
      {"a blank run stays without tags", [](RichText& rt) { rt.text(u"\t").text(u""); }, "\t"},
      {"a single blank is not blank after escaping", [](RichText& rt) { rt.text(u" "); }, black("&nbsp;")},
      {"a text effect styles the next run only",
       [](RichText& rt) { rt.textEffect(fontId(0, FONT_SUPERSCRIPT)).text(u"2").text(u"x"); },
       "<SUP>" + black("2") + "</SUP>" + black("x")},
      {"subscript, shadow and extrude effects",
       [](RichText& rt) {
         // An effect lasts for one run only, so it is set again before each text. Shadow and
         // extrude both come out as BIG, and the run's own bold goes outside the effect's tag.
         rt.textEffect(fontId(0, FONT_SUBSCRIPT)).text(u"a");
         rt.textEffect(fontId(0, FONT_SHADOW)).text(u"b");
         rt.textEffect(fontId(0, FONT_EXTRUDE)).text(u"c", fontId(1, FONT_BOLD));
       },
       "<SUB>" + black("a") + "</SUB><BIG>" + black("b") + "</BIG><STRONG><BIG>" + black("c") + "</BIG></STRONG>"},
      {"CR LF inside a run gives two breaks", [](RichText& rt) { rt.text(u"a\r\nb"); }, black("a<BR>\r\n<BR>\r\nb")},
      {"a run ending in a line break", [](RichText& rt) { rt.text(u"a\n"); }, black("a<BR>\r\n")},
      {"NUL cuts like a line break", [](RichText& rt) { rawText(rt, std::string("a\0b", 3)); }, black("a<BR>\r\nb")},
      {"a lone 0xFF byte is a blank",
       [](RichText& rt) {
         // The literal is split in two because b is a hex digit and would otherwise be read as
         // part of the escape.
         rawText(rt,
                 "a\xFF"
                 "b");
       },
       black("a&nbsp;b")},
      {"characters outside CP932 survive", [](RichText& rt) { rt.text(u"caf\u00E9 \U0001F600 \u00E9t\u00E9"); },
       black("caf\u00E9&nbsp;\U0001F600&nbsp;\u00E9t\u00E9")},
      {"multibyte characters holding 0x0A, 0x0D and 0xFF bytes are not cut",
       [](RichText& rt) { rt.text(u"\u0A05\u0D05\uFFE8"); }, black("\u0A05\u0D05\uFFE8")},
      {"paragraphs add breaks only after some HTML",
       [](RichText& rt) { rt.paragraph().text(u"a").paragraph().paragraph(); }, black("a") + "<BR>\r\n<BR>\r\n"},
  });
}

// Builds strings that each end in a NUL: hotspotData("u") is the two bytes u and NUL. An empty
// second string adds nothing, not even its terminator.
std::string hotspotData(std::string_view first, std::u16string_view second = {}) {
  std::string d = std::string(first) + '\0';
  if (!second.empty()) d += lmbcs(second) + '\0';
  return d;
}

TEST(RichHtmlText, HotSpotsLinksButtonsAndSectionBars) {
  using namespace fx;
  // The label as urlLink and the hand-built hot spots write it: underlined text in colour 4.
  const std::string label = "<U>" + blue("page") + "</U>";
  NOTELINK none{};
  // Titles are cleaned in two ways: a link title is cut at its first line break, so only Other
  // remains of the exported link, while a section title just loses its breaks and Part CR LF 1
  // becomes Part1.
  runCases({
      {"URL hot spot, its URL escaped", [](RichText& rt) { rt.urlLink("https://example.com/?a=1&b=2", u"page"); },
       "<A HREF=\"https://example.com/?a=1&amp;b=2\">" + label + "</A>"},
      {"file hot spot names its display name", [](RichText& rt) { rt.fileHotspot("file0000", u"read me.txt"); },
       "<A NAME=\"read&nbsp;me.txt\" HREF=\"#read&nbsp;me.txt\"><U>" + blue("&lt;read&nbsp;me.txt&gt;") + "</U></A>"},
      {"later hot spot records read alike",
       [&](RichText& rt) {
         // The WORD braces give the list a single element type. The three signatures must all lead
         // to the same HTML, so the expected link appears three times.
         for (WORD sig : {WORD{SIG_CD_V4HOTSPOTBEGIN}, WORD{SIG_CD_V5HOTSPOTBEGIN}, WORD{SIG_CD_V6HOTSPOTBEGIN}}) {
           hotspot(rt, sig, HOTSPOTREC_TYPE_URL, hotspotData("u"));
           rt.text(u"page", fontId(1, FONT_UNDERLINE, 4));
           hotspotEnd(rt, sig);
         }
       },
       "<A HREF=\"u\">" + label + "</A><A HREF=\"u\">" + label + "</A><A HREF=\"u\">" + label + "</A>"},
      {"other hot spot types open nothing",
       [](RichText& rt) {
         // Type 7 writes nothing at its begin record, but the end record still writes a closing A
         // tag, which the expected HTML includes.
         hotspot(rt, SIG_CD_HOTSPOTBEGIN, 7, hotspotData("x"));
         rt.text(u"t");
         hotspotEnd(rt, SIG_CD_HOTSPOTBEGIN);
       },
       black("t") + "</A>"},
      {"an open link is closed at the end",
       [](RichText& rt) { hotspot(rt, SIG_CD_HOTSPOTBEGIN, HOTSPOTREC_TYPE_URL, hotspotData("u")).text(u"t"); },
       "<A HREF=\"u\">" + black("t") + "</A>"},
      {"doc links are numbered and listed",
       [&](RichText& rt) {
         // Both kinds of link draw on one counter, in the order they appear: the doc link is 0 and
         // the exported link 1. In the link list each entry is the reference, then the title in
         // brackets, with a blank line between entries.
         rt.docLink(0, u"This document", u"CN=Mail01/O=Acme", u"anchor").exportedLink(none, u"Other\r\nsecond line");
       },
       "<A HREF=\"[ParvaneLink:0]\">[This&nbsp;document]</A><A HREF=\"[ParvaneLink:1]\">Other</A>",
       "[ParvaneLink:0]\r\n[This&nbsp;document]\r\n\r\n[ParvaneLink:1]\r\n[Other]"},
      {"a button points at the document itself", [](RichText& rt) { rt.button(u"Go <now>"); },
       "<FORM ACTION=\"[ParvaneLink:DOC]\"><BUTTON TYPE=\"submit\">Go&nbsp;&lt;now&gt;</BUTTON></FORM>",
       "[ParvaneLink:DOC]\r\n[Go&nbsp;&lt;now&gt;]"},
      {"a section bar with its styled title", [](RichText& rt) { rt.sectionBar(u"Part\r\n1", fontId(1, FONT_BOLD)); },
       "<HR>\r\n<SPAN STYLE=\"color: #000000\">&gt;<STRONG>" + black("Part1") + "</STRONG><HR>\r\n"},
  });
}

TEST(RichHtmlTables, CellsSpansNestingAndAlignment) {
  using namespace fx;
  // A cell with no alignment flag is still written with VALIGN top, so this opening is shared by
  // most of the expectations.
  const std::string top = "<TD VALIGN=\"top\">";
  // Missing cells are made only to the left of a cell that exists: with a single cell at row 1,
  // column 2, row 0 stays without cells and row 1 gets two empty ones before it. A nested table
  // begun outside any table leaves only its text, and none of its records count as skipped.
  runCases({
      {"a table without text is dropped",
       [](RichText& rt) { rt.tableBegin().cell(0, 0).cell(0, 1).cell(1, 0).tableEnd(); }, ""},
      {"two by two",
       [](RichText& rt) {
         // The last cell has no text but is written as an empty cell, because other cells of the
         // table have some.
         rt.tableBegin().cell(0, 0).text(u"a").cell(0, 1).text(u"b").cell(1, 0).text(u"c").cell(1, 1).tableEnd();
       },
       "<TABLE BORDER=\"1\"><TR>" + top + black("a") + "</TD>" + top + black("b") + "</TD></TR><TR>" + top +
           black("c") + "</TD>" + top + "</TD></TR></TABLE>"},
      {"paragraphs inside a cell",
       [](RichText& rt) {
         // A paragraph adds a break only once its own cell has content. The x before the table
         // does not count, so the first paragraph gives nothing and the second gives one break.
         rt.text(u"x").tableBegin().cell(0, 0).paragraph().text(u"a").paragraph().text(u"b").tableEnd();
       },
       black("x") + "<TABLE BORDER=\"1\"><TR>" + top + black("a") + "<BR>\r\n" + black("b") + "</TD></TR></TABLE>"},
      {"vertical alignment flags",
       [](RichText& rt) {
         // 0x20 is middle and 0x80 is bottom; with both bits set, 0xA0, middle wins.
         rt.tableBegin().cell(0, 0, 1, 1, 0x20).text(u"m").cell(0, 1, 1, 1, 0x80).text(u"b");
         rt.cell(0, 2, 1, 1, 0xA0).text(u"both").tableEnd();
       },
       "<TABLE BORDER=\"1\"><TR><TD VALIGN=\"middle\">" + black("m") + "</TD><TD VALIGN=\"bottom\">" + black("b") +
           "</TD><TD VALIGN=\"middle\">" + black("both") + "</TD></TR></TABLE>"},
      {"a column span read from its bottom-right cell",
       [](RichText& rt) {
         rt.tableBegin();
         // The span is one row by two columns from row 0, column 0, and must be written once, at
         // its top-left place, with the alignment it was given.
         spannedCell(rt, 0, 0, 1, 2, 0x20).text(u"wide");
         rt.cell(1, 0).text(u"l").cell(1, 1).text(u"r").tableEnd();
       },
       "<TABLE BORDER=\"1\"><TR><TD COLSPAN=\"2\" VALIGN=\"middle\">" + black("wide") + "</TD></TR><TR>" + top +
           black("l") + "</TD>" + top + black("r") + "</TD></TR></TABLE>"},
      {"a block spanning two rows and two columns",
       [](RichText& rt) {
         rt.tableBegin().cell(0, 0).text(u"a");
         // The block covers columns 1 and 2 of rows 0 and 1. Row 1 therefore writes only its cell
         // in column 0, and no empty cells are made for the covered places.
         spannedCell(rt, 0, 1, 2, 2).text(u"big");
         rt.cell(1, 0).text(u"c").tableEnd();
       },
       "<TABLE BORDER=\"1\"><TR>" + top + black("a") + "</TD><TD ROWSPAN=\"2\" COLSPAN=\"2\" VALIGN=\"top\">" +
           black("big") + "</TD></TR><TR>" + top + black("c") + "</TD></TR></TABLE>"},
      {"a span reaching outside the table is anchored at its own cell",
       [](RichText& rt) {
         // Read as a bottom-right corner, a two-column span at column 0 would begin at column -1.
         // It is kept at its own cell instead, and the following cell with flag 0x04 writes
         // nothing.
         rt.tableBegin().cell(0, 0, 1, 2).text(u"wide").cell(0, 1, 1, 1, 0x04).cell(1, 0).text(u"l").tableEnd();
       },
       "<TABLE BORDER=\"1\"><TR><TD COLSPAN=\"2\" VALIGN=\"top\">" + black("wide") + "</TD></TR><TR>" + top +
           black("l") + "</TD></TR></TABLE>"},
      {"a nested table inside a cell",
       [](RichText& rt) {
         // The last argument marks a cell as the nested table's. Once that table ends, text goes
         // on in the outer cell that holds it, so after follows the inner table inside the same
         // TD.
         rt.tableBegin().cell(0, 0).text(u"out").cell(0, 1).tableBegin(true).cell(0, 0, 1, 1, 0, true).text(u"in");
         rt.cell(1, 0, 1, 1, 0, true).text(u"in2").tableEnd(true).text(u"after").tableEnd();
       },
       "<TABLE BORDER=\"1\"><TR>" + top + black("out") + "</TD>" + top + "<TABLE BORDER=\"1\"><TR>" + top +
           black("in") + "</TD></TR><TR>" + top + black("in2") + "</TD></TR></TABLE>" + black("after") +
           "</TD></TR></TABLE>"},
      {"text before the first cell goes to the first cell",
       [](RichText& rt) { rt.tableBegin().text(u"early").cell(0, 0).text(u"a").tableEnd(); },
       "<TABLE BORDER=\"1\"><TR>" + top + black("early") + black("a") + "</TD></TR></TABLE>"},
      {"missing cells of a row are made empty", [](RichText& rt) { rt.tableBegin().cell(1, 2).text(u"z").tableEnd(); },
       "<TABLE BORDER=\"1\"><TR></TR><TR>" + top + "</TD>" + top + "</TD>" + top + black("z") + "</TD></TR></TABLE>"},
      {"a table begun while one is open closes the open one first",
       [](RichText& rt) { rt.tableBegin().cell(0, 0).text(u"1").tableBegin().cell(0, 0).text(u"2").tableEnd(); },
       "<TABLE BORDER=\"1\"><TR>" + top + black("1") + "</TD></TR></TABLE><TABLE BORDER=\"1\"><TR>" + top + black("2") +
           "</TD></TR></TABLE>"},
      {"a nested table still open at the table end is kept",
       [](RichText& rt) {
         // The outer end arrives while the nested table is open; it closes both, and the inner
         // table lands in the outer cell.
         rt.tableBegin().cell(0, 0).tableBegin(true).cell(0, 0, 1, 1, 0, true).text(u"in").tableEnd();
       },
       "<TABLE BORDER=\"1\"><TR>" + top + "<TABLE BORDER=\"1\"><TR>" + top + black("in") +
           "</TD></TR></TABLE></TD></TR></TABLE>"},
      {"an open table is closed at the end, with text outside it kept before",
       [](RichText& rt) { rt.text(u"t").tableBegin().cell(0, 0).text(u"a"); },
       black("t") + "<TABLE BORDER=\"1\"><TR>" + top + black("a") + "</TD></TR></TABLE>"},
      {"characters outside CP932 survive in cells",
       [](RichText& rt) { rt.tableBegin().cell(0, 0).text(u"\u00E9\U0001F600").tableEnd(); },
       "<TABLE BORDER=\"1\"><TR>" + top + black("\u00E9\U0001F600") + "</TD></TR></TABLE>"},
      {"a nested table begun outside any table flows into the HTML",
       [](RichText& rt) { rt.tableBegin(true).cell(0, 0, 1, 1, 0, true).text(u"x").tableEnd(true).text(u"y"); },
       black("x") + black("y")},
  });
}

TEST(RichHtmlPictures, GraphicsAreNumberedInOrder) {
  RichText rt;
  // A graphic with no picture data after it still takes a number and an IMG tag, so the GIF that
  // follows is the second picture.
  fx::graphicOnly(rt, 2, 2);
  rt.image(1, 1, 1, "GIF89a");
  fx::NotesBitmap b;
  b.width = 8;
  b.height = 1;
  b.colours = {{0, 0, 0}};
  b.pixels.assign(8, 0);
  // This table holds no text, yet its picture is enough to keep it; the table of empty cells in
  // the table cases is dropped.
  rt.tableBegin().cell(0, 0).bitmap(b).tableEnd();
  auto renderer = std::make_unique<TNRichText>();
  auto spans = notesapi::compositeRecords(rt.records());
  for (const auto& s : *spans) renderer->AddCDRecord(nullptr, rt.records().data() + s.offset, s.signature, s.length);
  RichHtmlRendering rendering(std::move(renderer));
  EXPECT_EQ(text::utf16ToUtf8(rendering.Html()),
            "<IMG BORDER=\"0\" SRC=\"pic00001.png\"><IMG BORDER=\"0\" SRC=\"pic00002.png\">"
            "<TABLE BORDER=\"1\"><TR><TD VALIGN=\"top\"><IMG BORDER=\"0\" SRC=\"pic00003.png\"></TD></TR></TABLE>");
  ASSERT_EQ(rendering.PictureCount(), 3);
  // The index counts from 0 and the file names from 1, so index 2 is pic00003.
  EXPECT_EQ(rendering.PictureFileName(2), "pic00003.png");
  EXPECT_EQ(rendering.SkippedRecordCount(), 0);
}

// Records cut short, out of order or in impossible states: each is skipped
// and counted, and what came before stays rendered.
TEST(RichHtmlDamage, ShortAndOutOfOrderRecordsAreSkippedAndCounted) {
  struct Damage {
    const char* name;
    std::function<void(RichText&)> build;
    std::string html;
    int skipped;
  };
  // Puts a record of the given number of data bytes, header not counted, between two good runs.
  // Finding both a and b in the result shows that the walk went on after the skip. The inner
  // lambda copies its values because it outlives this call.
  auto shortRecord = [](WORD sig, size_t dataBytes) {
    return [sig, dataBytes](RichText& rt) { rt.text(u"a").record(sig, std::string(dataBytes, '\x01')).text(u"b"); };
  };
  const std::string ab = black("a") + black("b");
  // Each size stops inside the record's fixed part: the text record has 2 bytes where its font
  // alone needs 4. In the case without a table the outer and the nested cell are counted
  // separately, which makes 2.
  std::vector<Damage> cases = {
      {"text record without its font", shortRecord(SIG_CD_TEXT, 2), ab, 1},
      {"text effect cut", shortRecord(SIG_CD_TEXTEFFECT, 3), ab, 1},
      {"hot spot without its data length", shortRecord(SIG_CD_HOTSPOTBEGIN, 7), ab, 1},
      {"later hot spot cut", shortRecord(SIG_CD_V5HOTSPOTBEGIN, 2), ab, 1},
      {"link without its index", shortRecord(SIG_CD_LINK2, 1), ab, 1},
      {"exported link inside its NOTELINK", shortRecord(SIG_CD_LINKEXPORT2, 30), ab, 1},
      {"button cut", shortRecord(SIG_CD_BUTTON, 10), ab, 1},
      {"section bar cut", shortRecord(SIG_CD_BAR, 8), ab, 1},
      {"image header cut", shortRecord(SIG_CD_IMAGEHEADER, 10), ab, 1},
      {"bitmap header cut", shortRecord(SIG_CD_BITMAPHEADER, 20), ab, 1},
      {"bitmap segment cut", shortRecord(SIG_CD_BITMAPSEGMENT, 8), ab, 1},
      {"image segment cut", shortRecord(SIG_CD_IMAGESEGMENT, 2), ab, 1},
      {"table cell cut",
       [](RichText& rt) { rt.tableBegin().cell(0, 0).text(u"a").record(SIG_CD_TABLECELL, "\x01\x01").tableEnd(); },
       "<TABLE BORDER=\"1\"><TR><TD VALIGN=\"top\">" + black("a") + "</TD></TR></TABLE>", 1},
      {"cell without a table", [](RichText& rt) { rt.cell(3, 3).text(u"a").cell(1, 1, 0, 0, 0, true); }, black("a"), 2},
      {"table end without a table", [](RichText& rt) { rt.text(u"a").tableEnd(); }, black("a"), 1},
      {"segments and tables with no header",
       [](RichText& rt) {
         fx::NotesBitmap b;
         b.width = 8;
         b.height = 1;
         b.colours = {{0, 0, 0}};
         b.pixels.assign(8, 0);
         RichText pic;
         pic.bitmap(b).image(1, 1, 1, "GIF");
         // Every picture record without the graphic and headers before it.
         auto spans = notesapi::compositeRecords(pic.records());
         // Keeps only the records that depend on a header, so each reaches the renderer with
         // nothing to belong to; three skips are expected.
         for (const auto& s : *spans) {
           if (s.signature == SIG_CD_GRAPHIC || s.signature == SIG_CD_BITMAPHEADER || s.signature == SIG_CD_IMAGEHEADER)
             continue;
           // Picture records start with a six-byte header, a two-byte signature and a four-byte
           // length. It is cut off here because record() writes a new one.
           rt.record(s.signature, std::string_view(pic.records()).substr(s.offset + 6, s.length - 6));
         }
         rt.text(u"a");
       },
       black("a"), 3},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    RichText rt;
    d.build(rt);
    Rendered r = render(rt);
    EXPECT_EQ(r.html, d.html);
    EXPECT_EQ(r.skipped, d.skipped);
  }
}

// Nesting deeper than any real table stops at a fixed depth, so a crafted
// Body cannot make the rendering take time in the square of its depth.
TEST(RichHtmlDamage, DeepNestingStopsAtAFixedDepth) {
  RichText rt;
  rt.tableBegin().cell(0, 0);
  const int depth = 20000;
  // Each nested table is opened inside the first cell of the one before, so the depth grows by one
  // per turn.
  for (int i = 0; i < depth; ++i) rt.tableBegin(true).cell(0, 0, 1, 1, 0, true);
  rt.text(u"deep");
  for (int i = 0; i < depth; ++i) rt.tableEnd(true);
  rt.text(u"outer").tableEnd().text(u"after");
  Rendered r = render(rt);
  std::size_t tables = 0;
  // Stepping one character on keeps the same tag from being found twice, and closing tags do not
  // match because of their slash.
  for (std::size_t at = 0; (at = r.html.find("<TABLE", at)) != std::string::npos; ++at) ++tables;
  // The outer table and 64 nested ones.
  EXPECT_EQ(tables, 65u);
  // Text from below the limit is not lost; it ends up in the deepest table that was kept.
  EXPECT_NE(r.html.find(black("deep") + "</TD></TR></TABLE>"), std::string::npos);
  // The ends of the refused tables must be matched with their begins. If they closed kept tables
  // instead, outer would no longer stand in the outer table's cell.
  EXPECT_NE(r.html.find(black("outer") + "</TD></TR></TABLE>" + black("after")), std::string::npos);
  // A refused table counts once, for 20000 - 64 = 19936 skips; its cell and its end add nothing.
  EXPECT_EQ(r.skipped, depth - 64);
}

TEST(RichHtmlDamage, PictureHeaderWithoutGraphicIsIgnored) {
  RichText rt;
  rt.image(1, 1, 1, "GIF");
  std::string records = rt.records();
  // Drop the graphic record: the header and segment have nothing to belong to.
  auto spans = notesapi::compositeRecords(records);
  auto renderer = std::make_unique<TNRichText>();
  for (const auto& s : *spans)
    if (s.signature != SIG_CD_GRAPHIC) renderer->AddCDRecord(nullptr, records.data() + s.offset, s.signature, s.length);
  RichHtmlRendering rendering(std::move(renderer));
  EXPECT_EQ(rendering.PictureCount(), 0);
  // The image header and its one segment, as the three bytes of data fit in a single segment.
  EXPECT_EQ(rendering.SkippedRecordCount(), 2);
}

// Unlike the damage above, these two states are not skipped: EAssertionFailed passes out of
// render. The exception is caught by hand so that its message can be compared.
TEST(RichHtmlDamage, TheTwoStatesThatStopTheRendering) {
  // The returned callable holds a reference, so the RichText must outlive it; both are named
  // locals and the call follows at once.
  auto renderOf = [](const RichText& rt) { return [&rt] { render(rt); }; };
  RichText twoHeaders;
  // The image has already given the graphic its header, so the bitmap header added below is the
  // second one for the same graphic.
  twoHeaders.image(1, 1, 1, "GIF");
  {
    std::string h;
    notesapi::OdsWriter w(h);
    // Eleven words and 16 more bytes make 38, enough for the record not to be skipped as cut
    // short, as the 20-byte bitmap header in the damage cases is.
    for (int i = 0; i < 11; ++i) w.word(0);
    twoHeaders.record(SIG_CD_BITMAPHEADER, h + std::string(16, '\0'));
  }
  try {
    renderOf(twoHeaders)();
    ADD_FAILURE() << "no exception";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.wideMessage(), u"2つ目のBITMAPHEADER");
  }
  RichText strayNestedEnd;
  // A nested table end with no table open raises the assertion, whereas an ordinary table end in
  // the same place is only counted as skipped.
  strayNestedEnd.text(u"a").tableEnd(true);
  try {
    renderOf(strayNestedEnd)();
    ADD_FAILURE() << "no exception";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.message(), "Assertion failure");
  }
}

}  // namespace

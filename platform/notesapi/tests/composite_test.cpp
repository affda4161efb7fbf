// Composite records: walking, layouts, the plain-text writer and conversion to text.
#include <cstring>
#include <functional>

#include "platform/notesapi/compositerecords.h"
#include "platform/notesapi/fixture_richtext.h"
#include "platform/notesapi/memory.h"
#include "platform/notesapi/values.h"
#include "tests/api_fixture.h"

using namespace parvane::notesapi;

namespace {

// What one callback call received. The bytes are a copy of the whole record, header included, so a
// test skips 2, 4 or 6 bytes to reach the body.
struct Seen {
  WORD signature;
  DWORD length;
  std::string bytes;
};

// The context is the caller's vector, and NOERROR lets the walk go on to the next record.
STATUS collect(const char* record, WORD signature, DWORD length, void* context) {
  static_cast<std::vector<Seen>*>(context)->push_back({signature, length, std::string(record, length)});
  return NOERROR;
}

// Walks a composite value given without its type word.
STATUS walk(const std::string& records, std::vector<Seen>& seen, DWORD extraLength = 0) {
  // rawValue puts the two-byte type word in front, hence the 2 added to the length below. A
  // nonzero extraLength claims more bytes than the block holds.
  DHANDLE h = allocBlock(rawValue(TYPE_COMPOSITE, records));
  STATUS s = EnumCompositeBuffer(BLOCKID{h, 0}, static_cast<DWORD>(records.size() + 2 + extraLength), collect, &seen);
  // The block can go before the results are looked at, because each Seen owns its bytes.
  OSMemFree(h);
  return s;
}

// Takes integers so that zero bytes are kept, where a plain string literal would end at the first
// one.
std::string bytes(std::initializer_list<int> b) {
  std::string out;
  for (int v : b) out.push_back(static_cast<char>(v));
  return out;
}

}  // namespace

TEST(CompositeWalk, HeadersOfAllThreeKindsAndPadding) {
  std::string records;
  appendRecord(records, SIG_CD_PARAGRAPH, {});
  // The length counts the four header bytes, the four font bytes and "odd", 11 in all, but not the
  // pad byte. The record starts at 2, so the pad is at 13 and the next record starts on the even
  // offset 14.
  appendRecord(records, SIG_CD_TEXT, std::string("\x0A\x01\x00\x0A", 4) + "odd");  // 11 bytes + pad
  appendRecord(records, SIG_CD_GRAPHIC, "xy");
  appendRecord(records, SIG_CD_TABLECELL, std::string(14, '\0'));
  EXPECT_EQ(records.substr(0, 2), bytes({0x81, 0x02}));
  EXPECT_EQ(records.substr(2, 4), bytes({0x85, 0xFF, 11, 0}));
  EXPECT_EQ(records[13], '\0');  // pad byte
  // A zero after the signature byte announces a four-byte length: 6 header bytes plus "xy" make 8.
  // The text record above has 0xFF there and a two-byte length.
  EXPECT_EQ(records.substr(14, 6), bytes({0x99, 0, 8, 0, 0, 0}));
  std::vector<Seen> seen;
  ASSERT_EQ(walk(records, seen), NOERROR);
  ASSERT_EQ(seen.size(), 4u);
  // The short header keeps its length in the high byte of the signature word: 0x0281 is length 2
  // and signature 0x0081.
  EXPECT_EQ(seen[0].signature, 0x0081);  // the length byte cleared
  EXPECT_EQ(seen[0].length, 2u);
  EXPECT_EQ(seen[1].signature, SIG_CD_TEXT);
  EXPECT_EQ(seen[1].bytes.substr(8), "odd");
  EXPECT_EQ(seen[2].signature, SIG_CD_GRAPHIC);
  EXPECT_EQ(seen[2].bytes.substr(6), "xy");
  EXPECT_EQ(seen[3].signature, SIG_CD_TABLECELL);
  EXPECT_EQ(seen[3].length, 16u);
  // An odd last record may end without its pad byte.
  std::string odd;
  appendRecord(odd, SIG_CD_TEXT, std::string(5, 'a'));
  // Four header bytes and five letters make 9. Dropping the pad leaves the value ending exactly
  // where the record's own length says, which the walk must accept.
  odd.pop_back();
  seen.clear();
  EXPECT_EQ(walk(odd, seen), NOERROR);
  EXPECT_EQ(seen.size(), 1u);
}

TEST(CompositeWalk, MalformedRecordsAreRejectedAfterTheGoodOnes) {
  std::string good;
  appendRecord(good, SIG_CD_PARAGRAPH, {});
  // Each tail is put after one valid paragraph record. The lengths miss narrowly: 9 is claimed
  // where 8 bytes are present, or 5 where the header alone takes 6. The huge one would wrap a
  // 32-bit position if it were simply added to it.
  struct Case {
    const char* what;
    std::string tail;
  } cases[] = {
      {"one byte left", bytes({0x81})},
      {"BSIG length 0", bytes({0x81, 0x00})},  // high byte 0: an LSIG header cut short
      {"BSIG length 1", bytes({0x81, 0x01})},
      {"BSIG past the end", bytes({0x81, 0x04, 0x00})},
      {"WSIG header cut", bytes({0x85, 0xFF, 0x08})},
      {"WSIG shorter than its header", bytes({0x85, 0xFF, 0x02, 0x00})},
      {"WSIG past the end", bytes({0x85, 0xFF, 0x09, 0x00, 1, 2, 3, 4})},
      {"LSIG shorter than its header", bytes({0x99, 0x00, 0x05, 0, 0, 0})},
      {"LSIG huge", bytes({0x99, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) {
    std::vector<Seen> seen;
    EXPECT_EQ(walk(good + c.tail, seen), ERR_BAD_COMPOSITE) << c.what;
    // Records are handed out as the walk reaches them, so the callback has already seen the good
    // one when the error is returned. Callers can't take an error to mean that nothing was
    // delivered.
    EXPECT_EQ(seen.size(), 1u) << c.what;
  }
  // A length beyond the block, and one shorter than the type word.
  std::vector<Seen> seen;
  // The block holds 4 bytes, the type word and one paragraph record, and the call claims 5.
  EXPECT_EQ(walk(good, seen, 1), ERR_BAD_COMPOSITE);
  DHANDLE h = allocBlock(std::string("\x01", 1));
  EXPECT_EQ(EnumCompositeBuffer(BLOCKID{h, 0}, 1, collect, &seen), ERR_BAD_COMPOSITE);
  // Offset 5 lies outside the one-byte block, and a length of 0 doesn't excuse it.
  EXPECT_EQ(EnumCompositeBuffer(BLOCKID{h, 5}, 0, collect, &seen), ERR_BAD_COMPOSITE);
  // With a callback the same block and length give ERR_BAD_COMPOSITE, so the missing callback is
  // reported ahead of the bad length.
  EXPECT_EQ(EnumCompositeBuffer(BLOCKID{h, 0}, 1, nullptr, nullptr), ERR_INVALID_PARAMETER);
  OSMemFree(h);
  EXPECT_EQ(EnumCompositeBuffer(BLOCKID{h, 0}, 2, collect, &seen), ERR_INVALID_HANDLE);
}

TEST(CompositeWalk, ACallbackStatusEndsTheWalk) {
  std::string records;
  for (int i = 0; i < 3; ++i) appendRecord(records, SIG_CD_PARAGRAPH, {});
  DHANDLE h = allocBlock(rawValue(TYPE_COMPOSITE, records));
  int calls = 0;
  // The callback counts its calls through the context and returns 99 on the second. That status
  // must come back unchanged, and the third record must not be visited.
  STATUS s = EnumCompositeBuffer(
      BLOCKID{h, 0}, static_cast<DWORD>(records.size() + 2),
      [](const char*, WORD, DWORD, void* ctx) -> STATUS { return ++*static_cast<int*>(ctx) == 2 ? 99 : 0; }, &calls);
  EXPECT_EQ(s, 99);
  EXPECT_EQ(calls, 2);
  OSMemFree(h);
}

TEST(CompositeLayouts, WrittenFieldByFieldAndReadBack) {
  CDPABDEFINITION pab{};
  pab.Header = WSIG{SIG_CD_PABDEFINITION, ODSLength(_CDPABDEFINITION)};
  pab.PABID = 7;
  pab.LeftMargin = 1800;
  // A value near the end of the structure, like Flags2 below, comes back wrong if any earlier
  // field is written and read with different widths.
  pab.Tab[19] = -1;
  pab.Flags2 = 0xBEEF;
  CDTEXT text{WSIG{SIG_CD_TEXT, 10}, 0x0A010004};
  // All ten numbers differ, so two swapped fields would show in the memcmp at the end.
  NOTELINK link{{{1, 2}}, {{{3, 4}}, {{5, 6}}}, {{{7, 8}}, {{9, 10}}}};
  std::string buffer(200, '\0');
  void* p = buffer.data();
  // Each call moves p past what it wrote, so the three structures lie back to back and the
  // distance from the start is the total written.
  ODSWriteMemory(&p, _CDPABDEFINITION, &pab, 1);
  ODSWriteMemory(&p, _CDTEXT, &text, 1);
  ODSWriteMemory(&p, _NOTELINK, &link, 1);
  size_t written = static_cast<size_t>(static_cast<char*>(p) - buffer.data());
  EXPECT_EQ(written, size_t{ODSLength(_CDPABDEFINITION)} + ODSLength(_CDTEXT) + ODSLength(_NOTELINK));
  EXPECT_EQ(ODSLength(_CDPABDEFINITION), 70);
  // The text record follows the 70 bytes of the first structure directly. Its font ID 0x0A010004
  // is stored low byte first, as 04 00 01 0A.
  EXPECT_EQ(buffer.substr(70, 8), bytes({0x85, 0xFF, 10, 0, 0x04, 0x00, 0x01, 0x0A}));
  CDPABDEFINITION pab2{};
  CDTEXT text2{};
  NOTELINK link2{};
  const void* q = buffer.data();
  // Reading moves q in the same way, so the structures must be read in the order they were
  // written.
  ODSReadMemory(&q, _CDPABDEFINITION, &pab2, 1);
  ODSReadMemory(&q, _CDTEXT, &text2, 1);
  ODSReadMemory(&q, _NOTELINK, &link2, 1);
  EXPECT_EQ(pab2.PABID, 7);
  EXPECT_EQ(pab2.LeftMargin, 1800);
  EXPECT_EQ(pab2.Tab[19], -1);
  EXPECT_EQ(pab2.Flags2, 0xBEEF);
  EXPECT_EQ(text2.FontID, 0x0A010004u);
  EXPECT_EQ(std::memcmp(&link, &link2, sizeof link), 0);
  // An unknown structure type has length 0.
  EXPECT_EQ(ODSLength(999), 0);
}

TEST(CompositeSegments, CutAtRecordBoundaries) {
  // Totals must be even: an odd one would gain a pad byte and come out one byte longer than asked.
  auto recordsOf = [](size_t total) {
    // Records of 1000 bytes, the last one (up to 1004 bytes) making up the total.
    std::string records;
    while (total - records.size() > 1004) appendRecord(records, SIG_CD_TEXT, std::string(996, 'x'));
    // The 4 taken off is the record's own header. For 40002, 39 records of 1000 bytes leave 1002,
    // so this body is 998 bytes.
    appendRecord(records, SIG_CD_TEXT, std::string(total - records.size() - 4, 'y'));
    return records;
  };
  std::string exact = recordsOf(40000);
  // A value of exactly the limit stays in one piece.
  EXPECT_EQ(segments(exact, 40000).size(), 1u);
  std::string over = recordsOf(40002);
  auto pieces = segments(over, 40000);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].size(), 39000u);  // the next record would pass the limit
  // Joined again, the pieces give the original bytes, so a cut neither drops nor adds anything.
  EXPECT_EQ(std::string(pieces[0]) + std::string(pieces[1]), over);
  for (auto piece : pieces) EXPECT_TRUE(compositeRecords(piece).has_value());
}

namespace {
class CompoundTextTest : public DataFolderTest {};
}  // namespace

TEST_F(CompoundTextTest, LinesBecomeParagraphsAndConvertBackToText) {
  data().createDatabase("rt.nsf", u"rt");
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("rt.nsf", &db), NOERROR);
  NOTEHANDLE note = NULLHANDLE;
  NSFNoteCreate(db, &note);
  DHANDLE compound = NULLHANDLE;
  ASSERT_EQ(CompoundTextCreate(note, "Body", &compound), NOERROR);
  // Three lines, the middle one empty.
  std::string text = "first line\r\n\r\nthird";
  FONTID font = 0x0A000001;
  ASSERT_EQ(CompoundTextAddText(compound, DEFAULT_STYLE, font, text.data(), static_cast<DWORD>(text.size()), "\r\n",
                                2, nullptr),
            NOERROR);
  ASSERT_EQ(CompoundTextClose(compound, nullptr, nullptr, nullptr, 0), NOERROR);
  BLOCKID value{};
  DWORD length = 0;
  WORD type = 0;
  // The item can be found once the compound text is closed. The length returned includes the type
  // word, as EnumCompositeBuffer expects.
  ASSERT_EQ(NSFItemInfo(note, "Body", 4, nullptr, &type, &value, &length), NOERROR);
  EXPECT_EQ(type, TYPE_COMPOSITE);
  std::vector<Seen> seen;
  ASSERT_EQ(EnumCompositeBuffer(value, length, collect, &seen), NOERROR);
  std::vector<WORD> signatures;
  for (const Seen& s : seen) signatures.push_back(s.signature);
  // The two paragraph records in a row are the two line breaks; the empty line between them gets
  // no text record. The paragraph style is defined and referenced once, ahead of the text.
  EXPECT_EQ(signatures, (std::vector<WORD>{SIG_CD_PABDEFINITION, SIG_CD_PABREFERENCE, SIG_CD_TEXT, SIG_CD_PARAGRAPH,
                                           SIG_CD_PARAGRAPH, SIG_CD_TEXT}));
  EXPECT_EQ(seen[2].bytes.substr(4, 4), bytes({0x01, 0x00, 0x00, 0x0A}));

  DHANDLE converted = NULLHANDLE;
  DWORD convertedLength = 0;
  ASSERT_EQ(ConvertItemToText(value, length, "\r\n", 0xFFFF, &converted, &convertedLength, 0), NOERROR);
  EXPECT_EQ(std::string(static_cast<const char*>(OSLockObject(converted)), convertedLength), text);
  OSUnlockObject(converted);
  OSMemFree(converted);

  // A long text is appended as several items, none above 40000 bytes.
  ASSERT_EQ(CompoundTextCreate(note, "Long", &compound), NOERROR);
  std::string line(999, 'z');
  // Each line takes 999 letters, 99900 in all, so with at most 40000 bytes an item at least three
  // items are needed.
  for (int i = 0; i < 100; ++i) {
    std::string withBreak = line + "\r\n";
    CompoundTextAddText(compound, DEFAULT_STYLE, font, withBreak.data(), static_cast<DWORD>(withBreak.size()), "\r\n",
                        2, nullptr);
  }
  ASSERT_EQ(CompoundTextClose(compound, nullptr, nullptr, nullptr, 0), NOERROR);
  BLOCKID item{};
  int items = 0;
  std::string all;
  // The item found last is where the next search starts, and each call overwrites item, value and
  // length together.
  for (STATUS s = NSFItemInfo(note, "Long", 4, &item, nullptr, &value, &length); s == NOERROR;
       s = NSFItemInfoNext(note, item, "Long", 4, &item, nullptr, &value, &length)) {
    ++items;
    // The limit applies to the records alone, so the type word is taken off.
    EXPECT_LE(length - 2, 40000u);
    ASSERT_EQ(ConvertItemToText(value, length, "\n", 0, &converted, &convertedLength, 0), NOERROR);
    all += std::string(static_cast<const char*>(OSLockObject(converted)), convertedLength);
    OSUnlockObject(converted);
    OSMemFree(converted);
  }
  EXPECT_GT(items, 2);
  // Each line is 999 letters and a one-byte "\n". The exact total shows that no line end is lost
  // or doubled where one item stops and the next starts.
  EXPECT_EQ(all.size(), 100u * 1000);
  EXPECT_EQ(CompoundTextCreate(db, "Body", &compound), ERR_INVALID_HANDLE);  // a database is not a note
  NSFNoteClose(note);
  NSFDbClose(db);
}

namespace {

std::string convertedText(const fixture::RichText& rt, const char* delimiter = "\r\n", BOOL stripTabs = 0) {
  DHANDLE h = allocBlock(rawValue(TYPE_COMPOSITE, rt.records()));
  DHANDLE text = NULLHANDLE;
  DWORD length = 0;
  // A failed conversion returns this marker, so it can't pass for a value that converts to empty
  // text.
  std::string out = "(failed)";
  if (ConvertItemToText(BLOCKID{h, 0}, static_cast<DWORD>(rt.records().size() + 2), delimiter, 0xFFFF, &text,
                        &length, stripTabs) == NOERROR) {
    out.assign(static_cast<const char*>(OSLockObject(text)), length);
    OSUnlockObject(text);
    OSMemFree(text);
  }
  OSMemFree(h);
  return out;
}

// The first sample's table between text before and after it.
fixture::RichText firstSampleTable() {
  fixture::RichText rt;
  fixture::firstSampleTable(rt.text(u"before"));
  fixture::graphicOnly(rt, 2, 2).paragraph().text(u"after");
  return rt;
}

}  // namespace

// A table's cells are separated by a tab and each row ends its line, so the
// words of neighbouring cells never run together; a spanned cell's text is
// its top-left cell's, a covered cell adds nothing; a nested table's rows
// are lines inside its cell.
TEST(CompositeText, TablesAreLaidOutRowByRow) {
  struct Case {
    const char* what;
    std::function<fixture::RichText()> build;
    std::string text;
  } cases[] = {
      {"a column span and a nested table", firstSampleTable,
       "before\r\nA cell two columns wide\r\nleft\tnested\r\nafter"},
      {"text around a nested table of two rows, paragraphs closing cells",
       [] {
         fixture::RichText rt;
         // The nested rows n1 and n2 become lines of the first cell, between intro and outro. The
         // paragraph closing a cell adds no line of its own, so outro is followed directly by the
         // tab and "right".
         rt.tableBegin()
             .cell(0, 0)
             .text(u"intro")
             .tableBegin(true)
             .cell(0, 0, 1, 1, 0, true)
             .text(u"n1")
             .cell(1, 0, 1, 1, 0, true)
             .text(u"n2")
             .tableEnd(true)
             .text(u"outro")
             .paragraph()
             .cell(0, 1)
             .text(u"right")
             .paragraph()
             .tableEnd();
         return rt;
       },
       "intro\r\nn1\r\nn2\r\noutro\tright\r\n"},
      {"empty cells: inner ones kept, trailing ones and empty rows left out",
       [] {
         fixture::RichText rt;
         // The empty second cell keeps its tab, giving "a", two tabs and "c", while the empty
         // fourth adds none. Row 1 has no text and yields no line, so "z" comes next.
         rt.tableBegin().cell(0, 0).text(u"a").cell(0, 1).cell(0, 2).text(u"c").cell(0, 3);
         rt.cell(1, 0).cell(1, 1).cell(2, 0).text(u"z").tableEnd();
         return rt;
       },
       "a\t\tc\r\nz\r\n"},
      {"a table without text leaves nothing",
       [] {
         fixture::RichText rt;
         // The line break before "b" comes from the paragraph after "a"; the table adds none.
         rt.text(u"a").paragraph().tableBegin().cell(0, 0).cell(0, 1).tableEnd().text(u"b");
         return rt;
       },
       "a\r\nb"},
      {"a table left open at the end is still laid out; a cell outside a table is ignored",
       [] {
         fixture::RichText rt;
         rt.cell(0, 0).text(u"x").paragraph().tableBegin().cell(0, 0).text(u"p").cell(0, 1).text(u"q");
         return rt;
       },
       "x\r\np\tq\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(convertedText(c.build()), c.text);
  }
  // The second sample's table: a span over two rows and two columns, a
  // nested row of two cells, a paragraph after the table.
  const std::string sample2 = convertedText(fixture::sample2Body(NOTELINK{}));
  // Of the two line ends after "last row", the first closes the table row and the second is the
  // paragraph after the table.
  EXPECT_NE(sample2.find("Inside the section\r\ntop left\tspans two rows and two columns, centred\r\n"
                         "nested\tbottom\r\nlast row\r\n\r\n"),
            std::string::npos)
      << sample2;
}

// Stripped tabs leave a blank between cells, and the delimiter asked for
// ends the rows.
TEST(CompositeText, StrippedTabsAndOtherDelimiters) {
  fixture::RichText rt = firstSampleTable();
  // The paragraph ends the line with "after", and the first cell has a tab inside its own text.
  rt.paragraph().tableBegin().cell(0, 0).text(u"tab\there").cell(0, 1).text(u"next").tableEnd();
  // Stripping treats the two kinds of tab differently: the one inside the text vanishes, giving
  // "tabhere", while the one between cells becomes a blank.
  EXPECT_EQ(convertedText(rt, "\n", 1), "before\nA cell two columns wide\nleft nested\nafter\ntabhere next\n");
  EXPECT_EQ(convertedText(rt, "\n", 0), "before\nA cell two columns wide\nleft\tnested\nafter\ntab\there\tnext\n");
}

// Rich text: segments, the writer's byte layout, fonts, attachments, links
// and the record walk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "notes/database.h"
#include "notes/errors.h"
#include "notes/note.h"
#include "notes/richtext.h"
#include "platform/notesapi/compositerecords.h"
#include "platform/notesapi/values.h"
#include "platform/text/cp932.h"
#include "tests/notes_fixture.h"

using namespace parvane::notes;
using parvane::notesapi::appendRecord;
using parvane::notesapi::fixture::Item;

namespace {

// Checks the composite records that TNotesRichTextItem writes and reads, in places byte by byte.
// Text added to an item gathers in PendingRecords(), and the item's Update() moves it into the
// item's value. saved() then stores the shared document doc_ and opens it again by id, so that
// later checks see what is in the database. The tests of links, OLE objects and damaged records go
// round the writer and put notes with hand-made items straight into the database file.
std::string wsigRecord(WORD signature, std::size_t total) {
  std::string r(total, 'x');
  // Signature and length are stored low byte first, and the length includes these four bytes:
  // 0xFF85 with 4000 (0x0FA0) begins 85 FF A0 0F.
  r[0] = static_cast<char>(signature & 0xFF), r[1] = static_cast<char>(signature >> 8);
  r[2] = static_cast<char>(total & 0xFF), r[3] = static_cast<char>(total >> 8);
  return r;
}

std::string repeat(const std::string& record, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += record;
  return out;
}

// Reads two bytes, low byte first. Without the casts a byte of 0x80 or more could be sign-extended
// and spoil the upper half.
WORD word(const std::string& s, std::size_t offset) {
  return static_cast<WORD>(static_cast<unsigned char>(s[offset]) | (static_cast<unsigned char>(s[offset + 1]) << 8));
}

// A file that cannot be opened reads as an empty string, so a comparison with the expected bytes
// fails.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(CompositeSegments, CutAfterTheRecordThatReachesTheLimit) {
  // pieces lists the expected lengths in order. Records are not split: three of 15000 go 15000,
  // 30000, 45000, and the third is the first to reach 40000, so all stay together. Of 41 records
  // of 2000, twenty fill a piece, twice, and the last stands alone.
  struct Case {
    std::string records;
    std::vector<std::size_t> pieces;
  } cases[] = {
      {repeat(wsigRecord(0xFF85, 4000), 10), {40000}},                                 // exactly the limit: one
      {repeat(wsigRecord(0xFF85, 4000), 10) + std::string("\x81\x02", 2), {40000, 2}},  // one record more
      {repeat(wsigRecord(0xFF85, 15000), 3), {45000}},  // the record that reaches it goes along
      {repeat(wsigRecord(0xFF85, 2000), 30), {40000, 20000}},
      {repeat(wsigRecord(0xFF85, 2000), 41), {40000, 40000, 2000}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CompositeSegments(c.records), c.pieces) << c.records.size();
  // A damaged length never loops: the rest is one piece.
  std::string damaged = repeat(wsigRecord(0xFF85, 30000), 2);
  damaged[2] = damaged[3] = 0;  // length 0 counts as the header
  // Two pieces for 60000 bytes show that the walk got past the zero length.
  EXPECT_EQ(CompositeSegments(damaged, 40000).size(), 2u);
}

namespace {

class RichTextTest : public NotesTest {
 protected:
  void SetUp() override {
    NotesTest::SetUp();
    // Written before the session starts. Its Subject is a text item, which the attachment test
    // uses as an item of the wrong type.
    auto db = data().createDatabase("d.nsf", u"D");
    plain_ = db.addNote({Item::text("Subject", u"x")});
    start();
    db_.Open("", "d.nsf");
    doc_ = TNotesDocument::CreateNew(&db_);
  }
  void TearDown() override {
    // The document was created on db_, so it goes first.
    doc_.reset();
    db_.Close();
    NotesTest::TearDown();
  }
  // Returns a second object read from the database, so the checks do not see what doc_ merely
  // holds in memory.
  std::unique_ptr<TNotesDocument> saved() {
    doc_->Update();
    return TNotesDocument::CreateByID(&db_, doc_->NoteID());
  }
  std::string writeFile(const std::string& name, const std::string& bytes) {
    std::string path = root_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  TNotesDatabase db_;
  std::unique_ptr<TNotesDocument> doc_;
  NOTEID plain_ = 0;
};

}  // namespace

TEST_F(RichTextTest, LinesThenUpdateByteLayout) {
  auto rt = TNotesRichTextItem::CreateNew(doc_.get(), "Body");
  rt->AddLines(u"ab\r\nc");
  const std::string& r = rt->PendingRecords();
  // Style definition, its reference, "ab", a paragraph, "c" (padded).
  ASSERT_EQ(r.size(), 70u + 4 + 10 + 2 + 10);
  // The definition fills offsets 0 to 69, its reference 70 to 73, the run "ab" 74 to 83, the
  // paragraph 84 and 85, and the run "c" 86 to 95.
  EXPECT_EQ(word(r, 0), 0xFF82);
  EXPECT_EQ(word(r, 2), 70);
  EXPECT_EQ(word(r, 4), 1);          // PAB id
  EXPECT_EQ(word(r, 6), 4);          // no alignment
  EXPECT_EQ(word(r, 14), 1440);      // left margin
  EXPECT_EQ(word(r, 18), 1440);      // first-line margin
  EXPECT_EQ(word(r, 22), 720);       // first tab
  EXPECT_EQ(static_cast<unsigned char>(r[70]), 0x83);
  EXPECT_EQ(r[71], 4);
  EXPECT_EQ(word(r, 72), 1);
  EXPECT_EQ(word(r, 74), 0xFF85);
  EXPECT_EQ(word(r, 76), 10);
  EXPECT_EQ(word(r, 78), 0x0001);    // face 1 (Swiss), no attributes
  EXPECT_EQ(word(r, 80), 0x0A00);    // size 10, colour 0
  EXPECT_EQ(r.substr(82, 2), "ab");
  EXPECT_EQ(static_cast<unsigned char>(r[84]), 0x81);
  // A run's length is 4 bytes of header, 4 of font and its characters: 10 for "ab", 9 for "c". The
  // NUL that brings the next record to an even offset is written but not counted.
  EXPECT_EQ(word(r, 88), 9);        // a run of one character: length 9, written padded
  EXPECT_EQ(r.substr(94, 2), std::string("c\0", 2));
  // A copy is needed because r refers to the item's own string, which Update() empties.
  const std::string written = r;
  rt->Update();
  EXPECT_TRUE(rt->PendingRecords().empty());
  // The value is the two-byte item type, the records unchanged, and a closing run without
  // characters. That run has length 8, header and font alone, and repeats the font of the text.
  EXPECT_EQ(rt->GetRawValue(), std::string("\x01\x00", 2) + written + std::string("\x85\xFF\x08\x00\x01\x00\x00\x0A", 8));

  auto stored = saved();
  TNotesRichTextItem read(stored.get(), "Body");
  // The paragraph record comes back as a line break, and the empty closing run adds nothing.
  EXPECT_EQ(read.GetText(), u"ab\r\nc");

  auto ending = TNotesRichTextItem::CreateNew(doc_.get(), "E");
  ending->AddLines(u"x\r\n");
  // The paragraph record is two bytes long, so when it comes last its signature is the last byte
  // but one.
  EXPECT_EQ(static_cast<unsigned char>(ending->PendingRecords()[ending->PendingRecords().size() - 2]), 0x81);
  auto single = TNotesRichTextItem::CreateNew(doc_.get(), "S");
  single->AddLines(u"no break");
  // The run is 8 bytes of header and font plus 8 characters, already even, so there is no padding.
  EXPECT_EQ(single->PendingRecords().size(), 70u + 4 + 16);  // one run, no paragraph
}

TEST_F(RichTextTest, IndentedParagraphsWidenOnlyTheDefaultMargins) {
  // left and first are what the caller sets, the other two what the record must hold. With bit 9
  // or 11 set, a margin of 1440 grows by 360 to 1800, and each margin is judged by itself: 720 and
  // 2000 stay as given while the other one widens.
  struct Case {
    std::uint16_t switches;
    std::int32_t left, first;
    WORD storedLeft, storedFirst;
  } cases[] = {
      {0, 1440, 1440, 1440, 1440},
      {1u << 9, 1440, 1440, 1800, 1800},  // 0x0400
      {1u << 11, 1440, 720, 1800, 720},   // 0x1000
      {1u << 9, 2000, 1440, 2000, 1800},
      {1u << 8, 1440, 1440, 1440, 1440},  // 0x0200 is no indent
  };
  for (const auto& c : cases) {
    auto rt = TNotesRichTextItem::CreateNew(doc_.get(), "P");
    rt->ParagraphFlags = c.switches;
    // Value 3 is the left margin, found at offset 14 of the definition, and value 2 the first-line
    // margin at offset 18.
    rt->SetParagraphValue(3, c.left);
    rt->SetParagraphValue(2, c.first);
    // Alignment 2 is stored as 3; an item without an alignment stores 4 in the same place.
    rt->SetAlignment(2);
    rt->AddText("t");
    const std::string& r = rt->PendingRecords();
    // Looks for the definition's signature 0xFF82 and its length 70 (0x46). The search runs from
    // the end because a changed style may leave more than one definition.
    std::size_t last = r.rfind(std::string("\x82\xFF\x46\x00", 4));  // the style in force for the text
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(word(r, last + 14), c.storedLeft) << c.switches;
    EXPECT_EQ(word(r, last + 18), c.storedFirst) << c.switches;
    EXPECT_EQ(word(r, last + 6), 3) << c.switches;  // centred
  }
}

TEST_F(RichTextTest, FontNamesShareFaceIds) {
  auto rt = TNotesRichTextItem::CreateNew(doc_.get(), "Body");
  rt->FontName = "Arial";
  rt->AddText("a");
  rt->AddText("b");
  rt->FontSize = 12;
  rt->AddText("c");
  rt->FontName.clear();
  rt->AddText("d");
  std::vector<FONTID> fonts;
  // Writes the closing empty run, which is the fifth font collected below.
  rt->Update();
  rt->EnumRecords([&](TNotesRichTextItem&, const char* record, WORD signature, DWORD) -> STATUS {
    if (signature == SIG_CD_TEXT) {
      FONTID f;
      // The font follows the four-byte header. memcpy is used because the record need not be
      // aligned for a FONTID.
      std::memcpy(&f, record + 4, 4);
      fonts.push_back(f);
    }
    // Any other value would end the walk.
    return NOERROR;
  });
  ASSERT_EQ(fonts.size(), 5u);  // four runs and the closing empty one
  // The low byte of a font is its face, the top byte its size. "a" and "b" share face 5, the first
  // after the starting 4. "c" has the same name but size 12 and takes face 6. "d" has no name and
  // falls back to face 1.
  EXPECT_EQ(fonts[0] & 0xFF, 5u);
  EXPECT_EQ(fonts[1], fonts[0]);
  EXPECT_EQ(fonts[2] & 0xFF, 6u);
  EXPECT_EQ(fonts[2] >> 24, 12u);
  EXPECT_EQ(fonts[3] & 0xFF, 1u);
  auto stored = saved();
  stored->LoadFontTable();
  // One entry for face 5 and one for face 6; face 1 adds none.
  ASSERT_EQ(stored->FaceList()->size(), 2u);
  EXPECT_EQ((*stored->FaceList())[0].name, "Arial");
  EXPECT_EQ((*stored->FaceList())[0].value & 0xFF, 5u);
  EXPECT_EQ(stored->HighestFaceId, 6);
}

TEST_F(RichTextTest, AttachmentsAreNumberedAcrossTheDocumentAndExtractIdentically) {
  std::string bytes;
  // The cast keeps the low byte of i * 7. As 7 is odd, the values run through all 256 bytes, NUL
  // and line ends included, so a change made on the way by text handling would show.
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 7));
  std::string first = writeFile("報告.bin", bytes);
  std::string second = writeFile("b.txt", "hello");
  auto body = TNotesRichTextItem::CreateNew(doc_.get(), "Body");
  body->AddText("see:");
  body->AddAttachment(first, false);
  auto other = TNotesRichTextItem::CreateNew(doc_.get(), "Other");
  other->AddAttachment(second, false);
  // The counter belongs to the document and not to the item, so the second item goes on with
  // file0001.
  EXPECT_EQ(doc_->AttachmentCounter, 2);
  EXPECT_THROW(other->AddAttachment(root_ + "/missing.txt", false), ELotusNotes);
  EXPECT_TRUE(other->PendingRecords().empty());  // nothing written for it
  // An attachment that no hot spot of the item refers to.
  ASSERT_EQ(NSFNoteAttachFile(doc_->Handle(), "$FILE", 5, second.c_str(), "loose", 0), NOERROR);

  auto stored = saved();
  // The document counts all three files, the loose one too, while each item counts only the files
  // its own hot spots refer to.
  EXPECT_EQ(stored->GetAttachmentCount(), 3);
  TNotesRichTextItem read(stored.get(), "Body");
  ASSERT_EQ(read.GetAttachmentCount(), 1);
  // The name comes back in CP932, whatever the encoding of the path it was attached from.
  EXPECT_EQ(read.GetAttachmentName(0), parvane::text::cp932(u"報告.bin"));
  EXPECT_EQ(read.GetAttachmentInfo(0).FileObjectName, "file0000");
  std::string out = root_ + "/out.bin";
  read.ExtractAttachment(0, out);
  EXPECT_EQ(readFile(out), bytes);
  TNotesRichTextItem otherRead(stored.get(), "Other");
  ASSERT_EQ(otherRead.GetAttachmentCount(), 1);
  EXPECT_EQ(otherRead.GetAttachmentInfo(0).FileObjectName, "file0001");
  try {
    auto plain = TNotesDocument::CreateByID(&db_, plain_);
    // The constructor itself checks the type, so the exception must come from this line.
    TNotesRichTextItem wrong(plain.get(), "Subject");
    ADD_FAILURE();
  } catch (const ELotusNotes& e) {
    EXPECT_EQ(e.ErrorCode(), 0);
    EXPECT_EQ(e.message(), "This item is not Rich-text: Subject");
  }
}

TEST_F(RichTextTest, LinksWithHintsAnchorsAndKinds) {
  NOTELINK docLink{}, viewLink{}, dbLink{};
  // Each link has one nonzero field at a different level: note, view or database.
  docLink.Note.File.Innards[0] = 1;
  viewLink.View.File.Innards[0] = 2;
  dbLink.File.Innards[0] = 3;
  // Data of a LINK2 record: the position in $Links as a two-byte number, then comment, server hint
  // and anchor, each ended by a NUL. Trailing strings may be left out.
  auto link2 = [](WORD index, std::vector<std::string> parts) {
    std::string data(2, '\0');
    data[0] = static_cast<char>(index);
    for (auto& p : parts) data += p + '\0';
    return data;
  };
  // This record carries the 40-byte link itself in place of a position. ODSWriteMemory takes the
  // address of the write pointer, hence the separate variable p.
  auto export2 = [](const NOTELINK& l, std::vector<std::string> parts) {
    std::string data(40, '\0');
    void* p = data.data();
    ODSWriteMemory(&p, _NOTELINK, &l, 1);
    for (auto& s : parts) data += s + '\0';
    return data;
  };
  std::string records;
  appendRecord(records, SIG_CD_LINK2, link2(0, {"to a doc", "CN=Mail01/O=Acme"}));
  appendRecord(records, SIG_CD_LINK2, link2(1, {"anchor", "", "top"}));
  // A database link: neither the hint nor the anchor text given here comes back.
  appendRecord(records, SIG_CD_LINK2, link2(2, {"hint-less", "Mail01/Acme", "ignored"}));
  // $Links has three entries, so position 9 finds none. The link is still counted and keeps its
  // comment, but gets no kind.
  appendRecord(records, SIG_CD_LINK2, link2(9, {"beyond $Links"}));
  appendRecord(records, SIG_CD_LINKEXPORT2, export2(dbLink, {"a database"}));
  appendRecord(records, SIG_CD_LINKEXPORT2, export2(docLink, {"exported", "CN=S/O=A", "mark"}));
  std::string links(2, '\0');
  // The item begins with the number of links as two bytes. The order that follows gives the
  // positions used above: 0 document, 1 view, 2 database.
  links[0] = 3;
  for (const NOTELINK* l : {&docLink, &viewLink, &dbLink}) {
    std::string one(40, '\0');
    void* p = one.data();
    ODSWriteMemory(&p, _NOTELINK, l, 1);
    links += one;
  }
  auto db = parvane::notesapi::fixture::DatabaseBuilder(parvane::notesapi::DatabaseFile::open(data().path() + "/d.nsf"));
  NOTEID id = db.addNote({Item::raw("Body", TYPE_COMPOSITE, records), Item::raw("$Links", TYPE_NOTEREF_LIST, links)});
  auto note = TNotesDocument::CreateByID(&db_, id);
  TNotesRichTextItem rt(note.get(), "Body");
  ASSERT_EQ(rt.GetLinkCount(), 6);
  struct Expect {
    const char* comment;
    const char* hint;
    const char* anchor;
    BYTE kind;
  } expect[] = {
      {"to a doc", "CN=Mail01/O=Acme", "", LINK_DOCUMENT}, {"anchor", "", "top", LINK_ANCHOR},
      {"hint-less", "", "", LINK_DATABASE},               {"beyond $Links", "", "", LINK_UNCLASSIFIED},
      {"a database", "", "", LINK_DATABASE},              {"exported", "CN=S/O=A", "mark", LINK_ANCHOR},
  };
  for (int i = 0; i < 6; ++i) {
    LinkDef l = rt.GetLink(i);
    EXPECT_EQ(l.Comment, expect[i].comment) << i;
    EXPECT_EQ(l.ServerHint, expect[i].hint) << i;
    EXPECT_EQ(l.Anchor, expect[i].anchor) << i;
    EXPECT_EQ(l.Kind, expect[i].kind) << i;
  }
  EXPECT_EQ(rt.GetLink(1).Link.View.File.Innards[0], 2u);  // the $Links entry, though classified as anchor
  EXPECT_EQ(rt.GetLink(6).Kind, LINK_UNCLASSIFIED);          // out of range: an empty link
  EXPECT_EQ(rt.GetLink(-1).Comment, "");

  // The first four records are LINK2. The fifth is the first LINKEXPORT2, where the callback
  // returns 42: this ends the walk, becomes the result, and leaves the sixth record unseen.
  int seen = 0;
  STATUS s = rt.EnumRecords([&](TNotesRichTextItem& item, const char*, WORD signature, DWORD) -> STATUS {
    EXPECT_EQ(&item, &rt);
    ++seen;
    return signature == SIG_CD_LINKEXPORT2 ? STATUS{42} : NOERROR;
  });
  EXPECT_EQ(s, 42);
  EXPECT_EQ(seen, 5);
}

TEST_F(RichTextTest, OleObjectsAreListedAndExtractedAsStored) {
  // After the 4-byte header: the name's length at record offset 12, the
  // class name's at 14, both names from 18.
  std::string ole(14, '\0');
  std::string name = "Sheet", cls = "Excel.Sheet.8";
  // The string starts after the header, so record offsets 12, 14 and 18 are 8, 10 and 14 here.
  ole[8] = static_cast<char>(name.size());
  ole[10] = static_cast<char>(cls.size());
  ole += name + cls;
  std::string records;
  appendRecord(records, SIG_CD_OLEBEGIN, ole);
  // Notes keeps the object's bytes as an object of the attachment's name.
  std::string stored("\xD0\xCF\x11\xE0 stored object\0\x01\xFF", 21);
  auto db = parvane::notesapi::fixture::DatabaseBuilder(parvane::notesapi::DatabaseFile::open(data().path() + "/d.nsf"));
  // The object is stored under the plain name "Sheet", the same name the record holds. The next
  // note has the same record but no object.
  NOTEID id = db.addNote({Item::raw("Body", TYPE_COMPOSITE, records)}, NOTE_CLASS_DOCUMENT, {{"Sheet", stored}});
  NOTEID missing = db.addNote({Item::raw("Body", TYPE_COMPOSITE, records)});
  auto note = TNotesDocument::CreateByID(&db_, id);
  TNotesRichTextItem rt(note.get(), "Body");
  ASSERT_EQ(rt.GetAttachmentCount(), 1);
  // The listed name is made from the object's name, in capitals and with .FILE added, so it
  // differs from the name the object is stored under.
  EXPECT_EQ(rt.GetAttachmentName(0), "SHEET.FILE");
  EXPECT_EQ(rt.GetAttachmentInfo(0).OleClass, "Excel.Sheet.8");
  std::string out = root_ + "/sheet.out";
  rt.ExtractAttachment(0, out);
  EXPECT_EQ(readFile(out), stored);

  // An OLE record whose object is not stored raises and writes nothing.
  auto without = TNotesDocument::CreateByID(&db_, missing);
  TNotesRichTextItem lost(without.get(), "Body");
  // The list is built from the record alone, so the missing object shows only on extraction.
  ASSERT_EQ(lost.GetAttachmentCount(), 1);
  std::string none = root_ + "/none.out";
  try {
    lost.ExtractAttachment(0, none);
    ADD_FAILURE() << "extracted an object that is not there";
  } catch (const ELotusNotes& e) {
    EXPECT_EQ(e.ErrorCode(), ERR_NO_SUCH_OBJECT);
  }
  EXPECT_FALSE(std::filesystem::exists(none));
}

TEST_F(RichTextTest, DamagedRecordsAreSkippedAndTheRtfFilterIsNotFound) {
  std::string records;
  // A hot spot whose strings run to the record's end without NUL, an OLE
  // record whose name lengths reach past it, a link without strings.
  appendRecord(records, SIG_CD_HOTSPOTBEGIN, std::string("\x04\x00\x01\x00\x00\x00\x03\x00", 8) + "abc");
  std::string ole(14, '\0');
  // Claims a name of 100 bytes where a single one follows.
  ole[8] = 100;
  appendRecord(records, SIG_CD_OLEBEGIN, ole + "x");
  // One byte, too short even for the position that begins the data.
  appendRecord(records, SIG_CD_LINK2, std::string("\x05", 1));
  auto db = parvane::notesapi::fixture::DatabaseBuilder(parvane::notesapi::DatabaseFile::open(data().path() + "/d.nsf"));
  NOTEID id = db.addNote({Item::raw("Body", TYPE_COMPOSITE, records)});
  auto note = TNotesDocument::CreateByID(&db_, id);
  TNotesRichTextItem rt(note.get(), "Body");
  // The three records are passed over without an exception, and none is counted.
  EXPECT_EQ(rt.GetAttachmentCount(), 0);
  EXPECT_EQ(rt.GetLinkCount(), 0);

  // The default while the ini has no EDITEXP entry.
  EXPECT_EQ(FindRtfExportLibrary(), "NXRTF.DLL");
  data().setIni("EDITEXP2", "Microsoft RTF,2,_XRTF,,.RTF");
  data().setIni("EDITEXP5", "MicrosoftWord RTF,2,_XWRD,,.RTF");
  // The MicrosoftWord entry wins although the other one has the lower number. Its third field,
  // _XWRD, becomes the library name with N in place of the underscore.
  EXPECT_EQ(FindRtfExportLibrary(), "NXWRD");
  // With PlainText off, GetLines() goes through the export filter, which cannot be found here.
  // With it on, no filter is needed, and the item simply has no lines.
  rt.PlainText = false;
  try {
    rt.GetLines();
    ADD_FAILURE() << "exported without a filter";
  } catch (const ELotusNotes& e) {
    EXPECT_EQ(e.ErrorCode(), -1);
    EXPECT_EQ(e.message(), "Filter was not found for file Body");
  }
  rt.PlainText = true;
  EXPECT_EQ(rt.GetLines().GetCount(), 0);
}

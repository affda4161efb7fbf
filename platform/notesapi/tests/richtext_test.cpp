// Rich-text bodies made by the fixture builder, read back through the API:
// each record where a reader of the Body looks for its fields.
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "platform/notesapi/bmpimport.h"
#include "platform/notesapi/compositerecords.h"
#include "platform/notesapi/memory.h"
#include "platform/notesapi/richtext.h"
#include "platform/text/lmbcs.h"
#include "tests/api_fixture.h"

using namespace parvane::notesapi;
using namespace parvane::notesapi::fixture;

namespace {

// One composite record as the API reports it. The bytes begin with the record's own header, so the
// offsets in the tests count from there and not from the first data field.
struct Record {
  WORD signature;
  std::string bytes;  // with the header
};

// Callback for EnumCompositeBuffer, with the result vector as its context. It copies the bytes, so
// the records stay usable after the note is closed or the buffer freed. Returning NOERROR lets the
// walk go on.
STATUS collect(const char* record, WORD signature, DWORD length, void* context) {
  static_cast<std::vector<Record>*>(context)->push_back({signature, std::string(record, length)});
  return NOERROR;
}

// Reads a little-endian word: bytes 82 FF give 0xFF82. The casts keep bytes above 0x7F from being
// sign-extended, and at() throws on a record that is too short instead of reading past its end.
WORD word(const std::string& b, size_t at) {
  return static_cast<WORD>(static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8);
}
DWORD dword(const std::string& b, size_t at) { return word(b, at) | DWORD{word(b, at + 2)} << 16; }
BYTE byteAt(const std::string& b, size_t at) { return static_cast<BYTE>(b.at(at)); }

// A reader's decoding of a Notes bitmap segment, written from the format's
// description rather than from the encoder: pixel values in order.
std::vector<WORD> decodeSegment(const std::string& d, WORD bitsPerPixel, const std::vector<std::array<BYTE, 24>>& patterns,
                                std::set<unsigned>& kinds) {
  std::vector<WORD> out;
  size_t i = 0;
  // Takes the next pixel value and moves i past it. A 16-bit value is stored to base 255, not 256:
  // bytes 2 and 10 give 2 * 255 + 10 = 520. Other depths use one byte per value.
  auto value = [&]() -> WORD {
    if (bitsPerPixel == 16) {
      WORD v = static_cast<WORD>(static_cast<unsigned char>(d.at(i)) * 255 + static_cast<unsigned char>(d.at(i + 1)));
      i += 2;
      return v;
    }
    return static_cast<unsigned char>(d.at(i++));
  };
  while (i < d.size()) {
    unsigned b = static_cast<unsigned char>(d[i++]);
    // The top two bits of a control byte choose the kind and the low six hold a count: 0xC5 is
    // kind 3 with count 5. The kinds seen are gathered in the caller's set, which may span several
    // segments.
    unsigned n = b & 63;
    kinds.insert(b >> 6);
    switch (b >> 6) {
      case 0:
        // The count is the number of values that follow, so one control byte covers at most 63 of
        // them.
        for (unsigned k = 0; k < n; ++k) out.push_back(value());
        break;
      case 1: {
        // The count is of whole patterns, not pixels, and is split to base 255 like a 16-bit
        // value. With n = 0 and a second byte of 37 it stands for 37 patterns, or 296 pixels.
        unsigned count = n * 255 + static_cast<unsigned char>(d.at(i++));
        unsigned p = static_cast<unsigned char>(d.at(i++));
        for (unsigned c = 0; c < count; ++c)
          for (int k = 0; k < 8; ++k) out.push_back(patterns.at(p)[k]);
        break;
      }
      case 2: {
        // A run of 300 has n = 1 and a second byte of 45, since 255 + 45 = 300. The value to
        // repeat comes after the count.
        unsigned count = n * 255 + static_cast<unsigned char>(d.at(i++));
        WORD v = value();
        out.insert(out.end(), count, v);
        break;
      }
      default: {
        // With no second count byte, a short run ends at 63 values.
        WORD v = value();
        out.insert(out.end(), n, v);
        break;
      }
    }
  }
  return out;
}

// Both helpers open mail.nsf by name, so a test must create that database before it calls them.
class RichTextTest : public DataFolderTest {
 protected:
  // Collects the records of every item with the given name, in order, because a long body may be
  // split over several items. A missing item gives an empty list. The checks are EXPECTs since an
  // ASSERT can't be used in a function that returns a value.
  std::vector<Record> body(NOTEID id, const char* item = "Body") {
    DBHANDLE db = NULLHANDLE;
    EXPECT_EQ(NSFDbOpen("mail.nsf", &db), NOERROR);
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    std::vector<Record> records;
    BLOCKID itemId{}, value{};
    WORD type = 0;
    DWORD length = 0;
    STATUS s = NSFItemInfo(note, item, static_cast<WORD>(std::strlen(item)), &itemId, &type, &value, &length);
    while (s == NOERROR) {
      EXPECT_EQ(type, TYPE_COMPOSITE);
      EXPECT_EQ(EnumCompositeBuffer(value, length, collect, &records), NOERROR);
      // itemId is both the item to continue from and the place where the next one is stored.
      s = NSFItemInfoNext(note, itemId, item, static_cast<WORD>(std::strlen(item)), &itemId, &type, &value, &length);
    }
    NSFNoteClose(note);
    NSFDbClose(db);
    return records;
  }
  // Returns the stored value of the first such item unparsed, with its type word in front, or an
  // empty string if there is none. It serves items that are not composite, such as "$Links".
  std::string itemValue(NOTEID id, const char* item) {
    DBHANDLE db = NULLHANDLE;
    NSFDbOpen("mail.nsf", &db);
    NOTEHANDLE note = NULLHANDLE;
    NSFNoteOpen(db, id, 0, &note);
    BLOCKID itemId{}, value{};
    WORD type = 0;
    DWORD length = 0;
    std::string out;
    if (NSFItemInfo(note, item, static_cast<WORD>(std::strlen(item)), &itemId, &type, &value, &length) == NOERROR)
      out.assign(static_cast<const char*>(OSLockBlock(value)), length);
    OSUnlockBlock(value);
    NSFNoteClose(note);
    NSFDbClose(db);
    return out;
  }
};

}  // namespace

TEST_F(RichTextTest, TextRunsParagraphsHotspotsAndLinksSitWhereReadersLook) {
  auto db = data().createDatabase("mail.nsf", u"Mail");
  NOTELINK exported{};
  // A marked value in the note's UNID shows later whether the link was written at the right offset
  // inside its record.
  exported.Note.File.Innards[0] = 7;
  Mail mail;
  mail.subject = u"Rich";
  RichText rt;
  rt.paragraphStyle(1, 2)
      .text(u"太字 bold", fontId(5, FONT_BOLD | FONT_UNDERLINE, 2, 12))
      .paragraph()
      .textEffect(fontId(1, FONT_SUPERSCRIPT))
      .urlLink("http://example.com/a?b=1", u"site")
      .fileHotspot("file0000", u"報告.txt")
      .docLink(1, u"See this", u"CN=Mail01/O=Acme", u"anchor1")
      .exportedLink(exported, u"Exported")
      .button(u"Press")
      .sectionBar(u"Section");
  mail.richBody = rt;
  // Face 5 is the one the first text run names in its font ID; the table ties that number to a
  // name.
  mail.fonts = {{5, 0x22, "Acme Gothic"}};
  NOTELINK first{}, second{};
  // Only the second link is marked, so a list written in the wrong order would be noticed.
  second.View.File.Innards[0] = 3;
  mail.links = {first, second};
  mail.attachments = {{"file0000", "report bytes"}};
  NOTEID id = db.addMail(mail);

  auto records = body(id);
  std::vector<WORD> signatures;
  for (const Record& r : records) signatures.push_back(r.signature);
  // A URL or file hot spot takes three records: 0xFFA9 begins it, 0xFF85 holds the visible text
  // and 0x00AA ends it. Here, records with 0xFF in the high byte have a four-byte header, while
  // the paragraph reference 0x0083 has two bytes, which is why its id is read at 2.
  EXPECT_EQ(signatures, (std::vector<WORD>{0xFF82, 0x0083, 0xFF85, 0x0081, 0xFFC3, 0xFFA9, 0xFF85, 0x00AA, 0xFFA9,
                                           0xFF85, 0x00AA, 0xFF91, 0xFF92, 0xFFAB, 0xFFAC}));
  // Paragraph style: PAB id, justification; reference to it.
  EXPECT_EQ(word(records[0].bytes, 4), 1);
  EXPECT_EQ(word(records[0].bytes, 6), 2);
  EXPECT_EQ(word(records[1].bytes, 2), 1);
  // Text run: FONTID at 4, LMBCS text at 8, the length counting both.
  const std::string& run = records[2].bytes;
  EXPECT_EQ(dword(run, 4), fontId(5, FONT_BOLD | FONT_UNDERLINE, 2, 12));
  EXPECT_EQ(run.substr(8), parvane::text::utf16ToLmbcs(u"太字 bold").bytes());
  EXPECT_EQ(word(run, 2), run.size());
  EXPECT_EQ(dword(records[4].bytes, 4), fontId(1, FONT_SUPERSCRIPT));
  // URL hot spot: type 11, data from 12 of the length at 10.
  const std::string& url = records[5].bytes;
  EXPECT_EQ(word(url, 4), HOTSPOTREC_TYPE_URL);
  // The stored length counts the final NUL, so the expected string has one too.
  EXPECT_EQ(url.substr(12, word(url, 10)), std::string("http://example.com/a?b=1") + '\0');
  // File hot spot: attachment name NUL display NUL, then "<display>".
  const std::string& file = records[8].bytes;
  EXPECT_EQ(word(file, 4), HOTSPOTREC_TYPE_FILE);
  EXPECT_EQ(file.substr(12), "file0000" + std::string(1, '\0') + parvane::text::utf16ToLmbcs(u"報告.txt").bytes() + '\0');
  EXPECT_EQ(records[9].bytes.substr(8), parvane::text::utf16ToLmbcs(u"<報告.txt>").bytes());
  // Links: index at 4 and strings at 6; an exported link's NOTELINK at 4, strings at 44.
  EXPECT_EQ(word(records[11].bytes, 4), 1);
  // The length is given because the literal contains NULs: 9 + 17 + 8 = 34 bytes for the three
  // strings with their terminators.
  EXPECT_EQ(records[11].bytes.substr(6), std::string("See this\0CN=Mail01/O=Acme\0anchor1\0", 34));
  // Within a NOTELINK the file ID takes 8 bytes and the view UNID 16, so the note UNID starts at
  // 24, after the four-byte header.
  EXPECT_EQ(dword(records[12].bytes, 4 + 24), 7u);  // the note UNID's first DWORD
  EXPECT_EQ(records[12].bytes.substr(44), std::string("Exported\0", 9));
  EXPECT_EQ(records[13].bytes.substr(16), "Press");
  EXPECT_EQ(dword(records[14].bytes, 8), fontId(1, FONT_BOLD));
  EXPECT_EQ(records[14].bytes.substr(14), "Section");

  // "$Links": type word, count, 40-byte NOTELINKs.
  std::string links = itemValue(id, "$Links");
  ASSERT_EQ(links.size(), 2u + 2 + 80);
  EXPECT_EQ(word(links, 0), TYPE_NOTELINK_LIST);
  EXPECT_EQ(word(links, 2), 2);
  // Skips the type and count words (4), the whole first link (40) and the second link's file ID
  // (8), which leads to offset 52.
  EXPECT_EQ(dword(links, 4 + 40 + 8), 3u);  // second link's view UNID
  // "$Fonts": one record FF8B, 6 + 34 per face.
  auto fonts = body(id, "$Fonts");
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].signature, SIG_CD_FONTTABLE);
  EXPECT_EQ(word(fonts[0].bytes, 2), 6 + 34);
  EXPECT_EQ(word(fonts[0].bytes, 4), 1);
  EXPECT_EQ(byteAt(fonts[0].bytes, 6), 5);
  EXPECT_EQ(byteAt(fonts[0].bytes, 7), 0x22);
  // Twelve bytes are the eleven letters of the name and its NUL; the rest of the 34-byte entry is
  // not compared.
  EXPECT_EQ(fonts[0].bytes.substr(8, 12), std::string("Acme Gothic\0", 12));

  // The attachment is a "$FILE" object the hot spot names.
  DBHANDLE h = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail.nsf", &h), NOERROR);
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(h, id, 0, &note), NOERROR);
  BLOCKID item{};
  char name[MAXPATH];
  DWORD size = 0;
  ASSERT_TRUE(MailGetMessageAttachmentInfo(note, 0, &item, name, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ(name, "file0000");
  EXPECT_EQ(size, 12u);
  std::string out = root_ + "/out.txt";
  ASSERT_EQ(NSFNoteExtractFile(note, item, out.c_str(), nullptr), NOERROR);
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "report bytes");
  NSFNoteClose(note);
  NSFDbClose(h);
}

// Builds a 2 by 2 table whose cell (1, 0) holds another table. Nested tables use their own
// signatures, 0x00CF, 0x00D0 and 0x00D1, where the outer one uses 0x00A3, 0x00A4 and 0x00A5.
TEST_F(RichTextTest, TablesWithSpansAndNestedTables) {
  auto db = data().createDatabase("mail.nsf", u"Mail");
  Mail mail;
  RichText rt;
  rt.tableBegin()
      .cell(0, 0, 1, 2, 0x20).text(u"wide")
      .cell(0, 1, 1, 1, 0x04)
      .cell(1, 0).tableBegin(true).cell(0, 0, 1, 1, 0, true).text(u"inner").tableEnd(true)
      .cell(1, 1, 1, 1, 0x80).text(u"x")
      .tableEnd();
  mail.richBody = rt;
  auto records = body(db.addMail(mail));
  std::vector<WORD> signatures;
  for (const Record& r : records) signatures.push_back(r.signature);
  EXPECT_EQ(signatures, (std::vector<WORD>{0x00A3, 0x00A4, 0xFF85, 0x00A4, 0x00A4, 0x00CF, 0x00D0, 0xFF85, 0x00D1,
                                           0x00A4, 0xFF85, 0x00A5}));
  // The expected fields of one cell, with the index of its record in the list above.
  struct CellCase {
    size_t record;
    BYTE row, column, flags, rowSpan, columnSpan;
  };
  // Record 3 is the cell without text, so the next cell record follows it directly. It has its own
  // record although the cell before it spans both columns.
  for (CellCase c : {CellCase{1, 0, 0, 0x20, 1, 2}, CellCase{3, 0, 1, 0x04, 1, 1}, CellCase{4, 1, 0, 0, 1, 1},
                     CellCase{6, 0, 0, 0, 1, 1}, CellCase{9, 1, 1, 0x80, 1, 1}}) {
    const std::string& cell = records[c.record].bytes;
    SCOPED_TRACE(c.record);
    // Stops before the reads below, which would throw on a shorter record.
    ASSERT_GE(cell.size(), 18u);
    EXPECT_EQ(byteAt(cell, 2), c.row);
    EXPECT_EQ(byteAt(cell, 3), c.column);
    EXPECT_EQ(byteAt(cell, 11), c.flags);
    EXPECT_EQ(byteAt(cell, 14), c.rowSpan);
    EXPECT_EQ(byteAt(cell, 15), c.columnSpan);
  }
}

// Cuts pictures into segments and joins them again. The 11 GIF bytes at 4 per segment make three
// segments, the last with 3 bytes; the 25003 BMP bytes at 10240 also make three; the JPEG fits
// into one.
TEST_F(RichTextTest, ImagesKeepTheirFileBytesAcrossSegments) {
  auto db = data().createDatabase("mail.nsf", u"Mail");
  struct ImageCase {
    WORD type;
    std::string bytes;
    size_t segment;
  };
  std::string big(25001, '\0');
  // As 7 is odd, the bytes pass through all 256 values before they repeat, NULs included, so code
  // that treats the picture as text would lose data.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  std::vector<ImageCase> cases{{1, "GIF89a....;", 4}, {2, "\xFF\xD8\xFF\xE0 jpeg \xFF\xD9", 10240}, {3, "BM" + big, 10240}};
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.type);
    Mail mail;
    RichText rt;
    rt.image(c.type, 16, 9, c.bytes, c.segment);
    mail.richBody = rt;
    auto records = body(db.addMail(mail));
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0].signature, SIG_CD_GRAPHIC);
    const std::string& header = records[1].bytes;
    ASSERT_EQ(records[1].signature, SIG_CD_IMAGEHEADER);
    EXPECT_EQ(word(header, 6), c.type);
    EXPECT_EQ(word(header, 8), 16);
    EXPECT_EQ(word(header, 10), 9);
    EXPECT_EQ(dword(header, 12), c.bytes.size());
    // Rounds up: (11 + 4 - 1) / 4 = 3.
    size_t segments = (c.bytes.size() + c.segment - 1) / c.segment;
    EXPECT_EQ(dword(header, 16), segments);
    ASSERT_EQ(records.size(), 2 + segments);
    std::string joined;
    for (size_t i = 2; i < records.size(); ++i) {
      ASSERT_EQ(records[i].signature, SIG_CD_IMAGESEGMENT);
      // The word at 6 says how many of the bytes from 10 on belong to the picture, so bytes after
      // them in the record are left out.
      joined += records[i].bytes.substr(10, word(records[i].bytes, 6));
    }
    EXPECT_EQ(joined, c.bytes);
  }
}

// Encodes one artificial picture in each encoding and depth, stores it in a note and decodes it
// with decodeSegment. Besides the pixels it checks which kinds of control bytes were used, since a
// picture can decode correctly although the wrong encoding was chosen.
TEST_F(RichTextTest, NotesBitmapsDecodeToTheirPixelsInEverySegmentEncoding) {
  auto db = data().createDatabase("mail.nsf", u"Mail");
  using E = NotesBitmap::Encoding;
  struct BitmapCase {
    const char* name;
    WORD bitsPerPixel;
    E encoding;
    WORD rowsPerSegment;
  };
  const BitmapCase cases[] = {
      {"8-bit literal", 8, E::Literal, 0},   {"8-bit short runs", 8, E::ShortRun, 3},
      {"8-bit long runs", 8, E::LongRun, 0}, {"8-bit patterns", 8, E::Pattern, 5},
      {"8-bit mixed", 8, E::Mixed, 2},       {"16-bit mixed", 16, E::Mixed, 0},
      {"16-bit short runs", 16, E::ShortRun, 4}, {"1-bit mixed", 1, E::Mixed, 0},
      {"1-bit short runs fall back to long", 1, E::ShortRun, 0},
  };
  for (const BitmapCase& c : cases) {
    SCOPED_TRACE(c.name);
    NotesBitmap b;
    b.width = 300;  // runs longer than 255 need the two-byte count
    b.height = 11;
    b.bitsPerPixel = c.bitsPerPixel;
    b.encoding = c.encoding;
    b.rowsPerSegment = c.rowsPerSegment;
    if (c.bitsPerPixel == 8) {
      // The components differ in every entry, so a swapped component or entry shows: colour 2 has
      // red 2 * 16 = 32, which is checked below.
      for (int i = 0; i < 16; ++i) b.colours.push_back({BYTE(i * 16), BYTE(255 - i), BYTE(i)});
      std::array<BYTE, 24> pattern{};
      // Alternating 9 and 3 matches the pixels of each third row in a group of four, so the
      // pattern encoding has something to find there.
      for (int k = 0; k < 8; ++k) pattern[k] = static_cast<BYTE>(k % 2 ? 3 : 9);
      b.patterns.push_back(pattern);
    }
    // This can differ from the width: at one bit per pixel a value is a byte that holds several
    // pixels.
    size_t perRow = b.valuesPerRow();
    for (WORD y = 0; y < b.height; ++y)
      for (size_t x = 0; x < perRow; ++x) {
        // Rows come in groups of four, one for each kind of content, so every picture offers
        // material for literals, long runs, patterns and short runs.
        WORD v;
        if (y % 4 == 0) v = static_cast<WORD>(x * 5 + y);  // no runs
        else if (y % 4 == 1) v = static_cast<WORD>(x < perRow / 2 ? 1 : 2);  // long runs
        else if (y % 4 == 2) v = static_cast<WORD>(x % 2 ? 3 : 9);  // the pattern
        else v = static_cast<WORD>(x / 5);  // short runs
        // Keeps the values below 16, the number of colours in the table.
        if (c.bitsPerPixel == 8) v %= 16;
        if (c.bitsPerPixel == 1) v &= 0xFF;
        // Stays within 15 bits, five per component, and spreads the values so that both stored
        // bytes are used: 3 becomes 291.
        if (c.bitsPerPixel == 16) v = static_cast<WORD>(v * 97 % 32768);
        b.pixels.push_back(v);
      }
    Mail mail;
    RichText rt;
    rt.bitmap(b);
    mail.richBody = rt;
    auto records = body(db.addMail(mail));
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0].signature, SIG_CD_GRAPHIC);
    const std::string& header = records[1].bytes;
    ASSERT_EQ(records[1].signature, SIG_CD_BITMAPHEADER);
    EXPECT_EQ(word(header, 22), b.width);
    EXPECT_EQ(word(header, 24), b.height);
    EXPECT_EQ(word(header, 26), b.bitsPerPixel);
    EXPECT_EQ(word(header, 28), c.bitsPerPixel == 16 ? 3 : 1);
    EXPECT_EQ(word(header, 34), b.colours.size());
    EXPECT_EQ(word(header, 36), b.patterns.size());
    // The tables are optional and come between header and segments, colours before patterns. Only
    // the 8-bit cases have them, so the first segment isn't at a fixed index.
    size_t next = 2;
    if (!b.colours.empty()) {
      ASSERT_EQ(records[next].signature, SIG_CD_COLORTABLE);
      EXPECT_EQ(records[next].bytes.size(), 6 + 3 * b.colours.size());
      EXPECT_EQ(byteAt(records[next].bytes, 6 + 3 * 2), 32);  // red of colour 2
      ++next;
    }
    if (!b.patterns.empty()) {
      ASSERT_EQ(records[next].signature, SIG_CD_PATTERNTABLE);
      EXPECT_EQ(records[next].bytes.size(), 6u + 24);
      ++next;
    }
    std::vector<WORD> pixels;
    size_t rows = 0, segments = 0;
    std::set<unsigned> kinds;
    for (; next < records.size(); ++next) {
      const std::string& seg = records[next].bytes;
      ASSERT_EQ(records[next].signature, SIG_CD_BITMAPSEGMENT);
      ++segments;
      rows += word(seg, 14);
      // The last segment may be shorter: 11 rows at 3 per segment make 3, 3, 3 and 2.
      if (c.rowsPerSegment != 0 && next + 1 < records.size()) {
        EXPECT_EQ(word(seg, 14), c.rowsPerSegment);
      }
      std::string data = seg.substr(18, word(seg, 16));
      EXPECT_EQ(data.size() + 18, seg.size());
      auto decoded = decodeSegment(data, b.bitsPerPixel, b.patterns, kinds);
      // Each segment must decode to whole rows by itself, so no run may continue from one segment
      // into the next.
      EXPECT_EQ(decoded.size(), word(seg, 14) * perRow);
      pixels.insert(pixels.end(), decoded.begin(), decoded.end());
    }
    EXPECT_EQ(word(header, 32), segments);
    EXPECT_EQ(rows, b.height);
    EXPECT_EQ(pixels, b.pixels);
    // Each encoding shows in its control bytes (0 literal, 1 pattern, 2 long
    // run, 3 short run); a short run's value is never a monochrome byte.
    const std::map<E, std::set<unsigned>> expected{{E::Literal, {0}}, {E::ShortRun, {3}}, {E::LongRun, {2}},
                                                   {E::Pattern, {0, 1}}, {E::Mixed, {0, 1, 2, 3}}};
    // The pattern encoding is expected to contain literals as well, because most rows don't match
    // the pattern. Mixed 16-bit pictures have no pattern table and so no kind 1.
    std::set<unsigned> want = expected.at(c.encoding);
    if (c.bitsPerPixel == 1 && c.encoding == E::ShortRun) want = {2};
    if (c.bitsPerPixel == 1 && c.encoding == E::Mixed) want = {0, 2};
    if (c.bitsPerPixel == 16 && c.encoding == E::Mixed) want = {0, 2, 3};
    EXPECT_EQ(kinds, want);
  }
}

namespace {

// A bottom-up BMP with a BITMAPINFOHEADER, written field by field.
std::string makeBmp(int width, int height, int bits, const std::vector<std::array<BYTE, 3>>& palette,
                    const std::vector<std::vector<unsigned>>& rows /* top first: indexes or 0xRRGGBB */) {
  // Appends the low n bytes of v, lowest first, as BMP headers store their numbers.
  auto le = [](std::string& s, unsigned v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  // BMP rows are padded to a multiple of four bytes: 9 pixels of 1 bit take 4 bytes, and 2 pixels
  // of 24 bits take 8, not 6.
  size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  std::string pixels;
  // The file starts with the bottom row, so the rows are written from the last to the first.
  for (int y = height - 1; y >= 0; --y) {
    std::string row(stride, '\0');
    for (int x = 0; x < width; ++x) {
      unsigned v = rows[y][x];
      if (bits == 24) {
        // The components of a 24-bit pixel are stored blue, green, red, the reverse of 0xRRGGBB.
        row[x * 3] = static_cast<char>(v & 0xFF), row[x * 3 + 1] = static_cast<char>(v >> 8),
        row[x * 3 + 2] = static_cast<char>(v >> 16);
      } else {
        size_t bit = static_cast<size_t>(x) * bits;
        // The leftmost pixel takes the highest bits. At 4 bits, pixel 0 is shifted by 4 and pixel
        // 1 by 0, so both share a byte.
        row[bit / 8] = static_cast<char>(row[bit / 8] | v << (8 - bits - bit % 8));
      }
    }
    pixels += row;
  }
  std::string out = "BM";
  // The pixels begin after the 14-byte file header, the 40-byte info header and four bytes for
  // each palette entry.
  size_t offset = 54 + palette.size() * 4;
  le(out, static_cast<unsigned>(offset + pixels.size()), 4);
  le(out, 0, 4);
  le(out, static_cast<unsigned>(offset), 4);
  le(out, 40, 4);
  le(out, width, 4);
  le(out, height, 4);
  le(out, 1, 2);
  le(out, bits, 2);
  le(out, 0, 4);
  le(out, static_cast<unsigned>(pixels.size()), 4);
  le(out, 2835, 4);
  le(out, 2835, 4);
  // The palette may be shorter than the depth allows, as in the 4-bit case with three colours, so
  // its size is written out.
  le(out, static_cast<unsigned>(palette.size()), 4);
  le(out, 0, 4);
  for (const auto& c : palette) out += std::string{char(c[2]), char(c[1]), char(c[0]), 0};
  return out + pixels;
}

}  // namespace

// Runs the import filter on small BMP files and compares each pixel of the resulting records with
// the source. The path goes from makeBmp through the loaded library to a file of composite
// records, which collect and decodeSegment take apart.
TEST_F(RichTextTest, TheBuiltInImportFilterTurnsABmpIntoANotesBitmap) {
  // Found as a caller finds it: the EDITIMP entry whose extensions hold .BMP.
  char entry[256];
  ASSERT_TRUE(OSGetEnvironmentString("EDITIMP1", entry, sizeof entry));
  std::string fields(entry);
  std::vector<std::string> parts;
  // Splits off the first four comma-separated fields; the third one names the library.
  for (size_t start = 0, comma; parts.size() < 4; start = comma + 1) {
    comma = fields.find(',', start);
    parts.push_back(fields.substr(start, comma - start));
  }
  ASSERT_NE(fields.find(".BMP"), std::string::npos);
  std::string library = parts[2];
  // A leading underscore stands for the platform's letter, which the caller has to put in before
  // loading.
  if (library[0] == '_') library[0] = 'N';
  library = root_ + "/program/" + library;  // a program folder in front

  struct BmpCase {
    const char* name;
    int bits;
    std::vector<std::array<BYTE, 3>> palette;
    std::vector<std::vector<unsigned>> rows;
  };
  // The mask clears the low three bits of each component. A 16-bit bitmap keeps just five bits per
  // component, so these colours survive it exactly and can be compared without a tolerance.
  std::vector<std::vector<unsigned>> wide(3, std::vector<unsigned>(300));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 300; ++x) wide[y][x] = static_cast<unsigned>((x * 2654435761u + y) & 0xF8F8F8);
  const BmpCase cases[] = {
      {"1 bit", 1, {{0, 0, 0}, {255, 255, 255}}, {{0, 1, 1, 0, 1, 0, 0, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 0}}},
      {"4 bits", 4, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{0, 1, 2}, {2, 2, 2}, {1, 0, 1}}},
      {"8 bits", 8, {{10, 20, 30}, {40, 50, 60}}, {{0, 0, 0, 0, 1}, {1, 1, 1, 1, 0}}},
      {"24 bits, few colours", 24, {}, {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFF0000}}},
      {"24 bits, many colours", 24, {}, wide},
  };
  for (const BmpCase& c : cases) {
    SCOPED_TRACE(c.name);
    int width = static_cast<int>(c.rows[0].size()), height = static_cast<int>(c.rows.size());
    std::string picture = root_ + "/picture.bmp";
    std::ofstream(picture, std::ios::binary) << makeBmp(width, height, c.bits, c.palette, c.rows);

    HMODULE module = nullptr;
    void* entryPoint = nullptr;
    ASSERT_EQ(OSLoadLibrary(library.c_str(), 0, &module, &entryPoint), NOERROR);
    ASSERT_NE(entryPoint, nullptr);
    // The record starts zeroed and the copy below leaves out the last byte, so the file name is
    // always terminated.
    EDIT_IMPORT_RECORD record{};
    std::string output = root_ + "/out.cd";
    std::strncpy(record.OutputFileName, output.c_str(), sizeof record.OutputFileName - 1);
    auto import = reinterpret_cast<EDITIMPORTPROC>(entryPoint);
    ASSERT_EQ(import(&record, 0, 0, "", picture.c_str()), NOERROR);
    OSFreeLibrary(module);

    std::ifstream in(output, std::ios::binary);
    std::string records = std::string(2, '\x01') + std::string(std::istreambuf_iterator<char>(in), {});
    // The file has records only, but EnumCompositeBuffer expects an item value with its type word
    // first. The bytes 1 and 0 form that word, 0x0001.
    records[1] = 0;  // the type word TYPE_COMPOSITE in front
    DHANDLE h = allocBlock(records);
    std::vector<Record> walked;
    ASSERT_EQ(EnumCompositeBuffer(BLOCKID{h, 0}, static_cast<DWORD>(records.size()), collect, &walked), NOERROR);
    // The block can go now, since collect has copied the records.
    OSMemFree(h);
    ASSERT_GE(walked.size(), 3u);
    EXPECT_EQ(walked[0].signature, SIG_CD_GRAPHIC);
    const std::string& header = walked[1].bytes;
    EXPECT_EQ(word(header, 22), width);
    EXPECT_EQ(word(header, 24), height);
    WORD bpp = word(header, 26);
    std::vector<std::array<BYTE, 3>> colours;
    std::vector<WORD> pixels;
    std::set<unsigned> kinds;
    for (size_t i = 2; i < walked.size(); ++i) {
      const std::string& r = walked[i].bytes;
      if (walked[i].signature == SIG_CD_COLORTABLE) {
        for (size_t at = 6; at + 3 <= r.size(); at += 3) colours.push_back({byteAt(r, at), byteAt(r, at + 1), byteAt(r, at + 2)});
      } else if (walked[i].signature == SIG_CD_BITMAPSEGMENT) {
        // No patterns are passed in, so a pattern control byte would throw and fail the test.
        auto d = decodeSegment(r.substr(18, word(r, 16)), bpp, {}, kinds);
        pixels.insert(pixels.end(), d.begin(), d.end());
      }
    }
    // Must hold before the loops below, which index pixels by row and column.
    ASSERT_EQ(pixels.size(), static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Both sides are brought to 0xRRGGBB. For indexed pictures the source palette is applied
        // first: {10, 20, 30} becomes 0x0A141E.
        unsigned want = c.bits == 24 ? c.rows[y][x]
                                     : unsigned(c.palette[c.rows[y][x]][0]) << 16 |
                                           unsigned(c.palette[c.rows[y][x]][1]) << 8 | c.palette[c.rows[y][x]][2];
        // The result runs from the top row down, although the BMP was stored from the bottom up.
        WORD v = pixels[static_cast<size_t>(y * width + x)];
        unsigned got;
        if (bpp == 8) {
          got = unsigned(colours.at(v)[0]) << 16 | unsigned(colours.at(v)[1]) << 8 | colours.at(v)[2];
        } else {
          ASSERT_EQ(bpp, 16);
          // Spreads the three five-bit components over the high bits of their bytes: 0x7C00 gives
          // 31 << 19 = 0xF80000, pure red without its low three bits.
          got = ((v >> 10) & 31u) << 19 | ((v >> 5) & 31u) << 11 | (v & 31u) << 3;
        }
        ASSERT_EQ(got, want) << x << "," << y;
      }
  }
  // Not a BMP, and a missing file.
  std::string text = root_ + "/note.txt";
  std::ofstream(text) << "hello";
  HMODULE module = nullptr;
  void* entryPoint = nullptr;
  // Loaded by its bare name in lower case this time, without a folder in front.
  ASSERT_EQ(OSLoadLibrary("nbmpimp.dll", 0, &module, &entryPoint), NOERROR);
  EDIT_IMPORT_RECORD record{};
  std::strcpy(record.OutputFileName, (root_ + "/x.cd").c_str());
  auto import = reinterpret_cast<EDITIMPORTPROC>(entryPoint);
  // A readable file of the wrong kind and a file that doesn't exist must give different errors.
  EXPECT_EQ(import(&record, 0, 0, "", text.c_str()), ERR_NO_IMPORT_FILTER);
  EXPECT_EQ(import(&record, 0, 0, "", (root_ + "/missing.bmp").c_str()), ERR_NO_SUCH_FILE);
  OSFreeLibrary(module);
}

TEST(RichTextBuilder, RefusesRecordsLongerThanTheirHeaderCanSay) {
  RichText rt;
  // The word length also counts the four-byte header and the FONTID, so 0xFFFF - 8 = 65527
  // one-byte characters just fit and one more is refused.
  EXPECT_THROW(rt.text(std::u16string(0xFFFF - 8 + 1, u'a')), std::length_error);  // WSIG: 16-bit length
  EXPECT_NO_THROW(rt.text(std::u16string(0xFFFF - 8, u'a')));
  // With its two-byte header the record would be 256 bytes long, one more than a byte can hold.
  EXPECT_THROW(rt.record(SIG_CD_PARAGRAPH, std::string(254, 'x')), std::length_error);  // BSIG: one byte
  EXPECT_NO_THROW(rt.record(SIG_CD_BITMAPSEGMENT, std::string(70000, 'x')));             // LSIG
  auto spans = compositeRecords(rt.records());
  ASSERT_TRUE(spans.has_value());
  // Just the two accepted records are there, so a refused one leaves nothing behind in the buffer.
  EXPECT_EQ(spans->size(), 2u);
}

TEST(RichTextBuilder, BitmapSegmentsNeverPassAWordOfData) {
  NotesBitmap b;
  // At 63 values per control byte a row needs 524 of them, so it takes 33524 bytes. Two rows would
  // come to 67048, past the limit of 65535.
  b.width = 33000;  // a literal 8-bit row: 33000 values and their control bytes
  b.height = 3;
  b.colours = {{0, 0, 0}, {255, 255, 255}};
  b.encoding = NotesBitmap::Encoding::Literal;
  b.rowsPerSegment = 3;
  for (size_t i = 0; i < size_t{33000} * 3; ++i) b.pixels.push_back(static_cast<WORD>(i % 2));
  auto segments = b.encodeSegments();
  EXPECT_EQ(segments.size(), 3u);  // one row each, whatever rowsPerSegment asks
  for (const auto& s : segments) EXPECT_LE(s.first.size(), 0xFFFFu);
  b.width = 65000;
  b.height = 1;
  b.pixels.assign(65000, 1);
  // 65000 literals need 1032 control bytes, 66032 bytes together, and a row is not split between
  // segments.
  EXPECT_THROW(b.encodeSegments(), std::length_error);  // one row alone is too big
}

// File icons, the import filter lookup and appending filter output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "notes/database.h"
#include "notes/errors.h"
#include "notes/note.h"
#include "notes/richtext.h"
#include "platform/classlib/bitmap.h"
#include "platform/classlib/stream.h"
#include "platform/notesapi/compositerecords.h"
#include "tests/notes_fixture.h"

using namespace parvane::notes;

namespace {

// The header is the signature word and a 32-bit total, low byte first, so 1000 is stored as E8 03
// 00 00. The total includes these six bytes and must not be smaller than 6.
std::string lsig(WORD signature, std::size_t total, char fill) {
  std::string r(total, fill);
  r[0] = static_cast<char>(signature & 0xFF), r[1] = static_cast<char>(signature >> 8);
  for (int i = 0; i < 4; ++i) r[2 + static_cast<std::size_t>(i)] = static_cast<char>((total >> (8 * i)) & 0xFF);
  return r;
}

// The tests share an open database and a new document in it. The document is released before the
// database is closed, because it was created on that database.
class FilterTest : public NotesTest {
 protected:
  void SetUp() override {
    NotesTest::SetUp();
    data().createDatabase("d.nsf", u"D");
    start();
    db_.Open("", "d.nsf");
    doc_ = TNotesDocument::CreateNew(&db_);
  }
  void TearDown() override {
    doc_.reset();
    db_.Close();
    NotesTest::TearDown();
  }
  std::string writeFile(const std::string& name, const std::string& bytes) {
    std::string path = root_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is used.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The values of every item of the name, without type words, joined.
  std::string joinedValues(const char* name, int* count = nullptr) {
    std::string all;
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    int n = 0;
    STATUS s = NSFItemInfo(doc_->Handle(), name, static_cast<WORD>(std::strlen(name)), &item, &type, &value, &length);
    while (s == NOERROR) {
      auto p = static_cast<const char*>(OSLockBlock(value));
      all.append(p + 2, length - 2);
      OSUnlockBlock(value);
      ++n;
      s = NSFItemInfoNext(doc_->Handle(), item, name, static_cast<WORD>(std::strlen(name)), &item, &type, &value,
                          &length);
    }
    if (count != nullptr) *count = n;
    return all;
  }
  TNotesDatabase db_;
  std::unique_ptr<TNotesDocument> doc_;
};

}  // namespace

TEST_F(FilterTest, FileIconIsAnEightBitBitmapWithTheName) {
  EXPECT_EQ(FileIconBitmap(root_ + "/missing.pdf"), "");
  std::string bmp = FileIconBitmap(writeFile("quarterly-report.pdf", "x"));
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(bmp[28], 8);  // bits per pixel
  parvane::classlib::TBitmap bitmap;
  parvane::classlib::TMemoryStream stream;
  stream.Write(bmp.data(), bmp.size());
  // Writing leaves the position at the end, so the stream is rewound before the bitmap is loaded
  // from it.
  stream.Seek(0, parvane::classlib::soBeginning);
  bitmap.LoadFromStream(stream);
  // The gap after the last character is dropped: 20 * 4 - 1 = 79, and four pixels of margin make
  // the bitmap 83 wide.
  int textWidth = 20 * 4 - 1;  // twenty characters of four pixels
  EXPECT_EQ(bitmap.Width(), textWidth + 4);
  EXPECT_EQ(bitmap.Height(), 32 + 5 + 4);
  int black = 0;
  // Only the five text rows below the icon are counted, so that black pixels of the icon itself do
  // not add to the sum.
  for (int y = 34; y < 39; ++y)
    for (int x = 0; x < bitmap.Width(); ++x) black += bitmap.GetPixel(x, y) == parvane::classlib::clBlack;
  EXPECT_GT(black, 40);  // the name is drawn
  // A short name keeps the icon's width.
  parvane::classlib::TBitmap small;
  std::string smallBmp = FileIconBitmap(writeFile("a", "x"));
  parvane::classlib::TMemoryStream s2;
  s2.Write(smallBmp.data(), smallBmp.size());
  s2.Seek(0, parvane::classlib::soBeginning);
  small.LoadFromStream(s2);
  // The text is just 3 pixels wide, so the icon decides: 32 + 4.
  EXPECT_EQ(small.Width(), 36);
}

TEST_F(FilterTest, ImportFilterLookup) {
  data().setIni("EDITIMP1", "");  // every data folder names the built-in bitmap filter
  try {
    FindImportFilter(".BMP", "pic.bmp");
    ADD_FAILURE() << "found a filter without EDITIMP entries";
  } catch (const ELotusNotes& e) {
    EXPECT_EQ(e.ErrorCode(), -1);
    EXPECT_EQ(e.message(), "Filter was not found for file pic.bmp");
  }
  data().setIni("EDITIMP1", "Word,0,_IW4W,,.DOC");
  // Blanks around the fields are trimmed, the extension may stand at any place in the list at the
  // end, and its case is ignored. The leading underscore becomes N, so _IBMP is NIBMP in the
  // program folder.
  data().setIni("EDITIMP2", " Bitmap , 0 , _IBMP , , .gif,.bmp");
  ImportFilter f = FindImportFilter(".BMP", "pic.bmp");
  EXPECT_EQ(f.library, NotesProgramFolder() + "NIBMP");
  EXPECT_EQ(f.secondLibrary, "");
  data().setIni("EDITIMP2", "");
  // The emptied EDITIMP2 does not end the search. With niw4w in the library field the second
  // library takes its place, which leaves the second name empty.
  data().setIni("EDITIMP7", "Graphics,0,niw4w,_XBMP,.BMP");
  f = FindImportFilter(".BMP", "pic.bmp");
  EXPECT_EQ(f.library, NotesProgramFolder() + "NXBMP");
  EXPECT_EQ(f.secondLibrary, "");
  // A full path is kept as it stands. The second library gets its N but no folder.
  data().setIni("EDITIMP7", "Graphics,0,/opt/filters/bmp.so,_SUB,.BMP");
  f = FindImportFilter(".BMP", "pic.bmp");
  EXPECT_EQ(f.library, "/opt/filters/bmp.so");
  EXPECT_EQ(f.secondLibrary, "NSUB");
}

TEST_F(FilterTest, AppendingFilterOutputCutsAtRecordStarts) {
  Lmbcs name("Body");
  EXPECT_EQ(AppendCompositeFile(NULLHANDLE, name, root_ + "/x"), -7);
  EXPECT_EQ(AppendCompositeFile(doc_->Handle(), name, root_ + "/missing"), -8);

  std::string small = lsig(0x0096, 1000, 's');
  EXPECT_EQ(AppendCompositeFile(doc_->Handle(), Lmbcs("Small"), writeFile("small", small)), 0);
  EXPECT_EQ(joinedValues("Small"), small);

  std::string many;
  // The fill letter changes from record to record, so that lost or reordered records would show in
  // the joined bytes.
  for (int i = 0; i < 100; ++i) many += lsig(0x0096, 1000, static_cast<char>('a' + i % 26));
  int items = 0;
  EXPECT_EQ(AppendCompositeFile(doc_->Handle(), Lmbcs("Many"), writeFile("many", many)), 0);
  EXPECT_EQ(joinedValues("Many", &items), many);
  EXPECT_GE(items, 3);

  // A record larger than the read buffer goes alone instead of stalling.
  std::string huge = lsig(0x0096, 70000, 'h') + lsig(0x0096, 100, 't');
  EXPECT_EQ(AppendCompositeFile(doc_->Handle(), Lmbcs("Huge"), writeFile("huge", huge)), 0);
  EXPECT_EQ(joinedValues("Huge", &items), huge);
  EXPECT_EQ(items, 2);
}

TEST_F(FilterTest, AttachmentWithIconThroughTheFilter) {
  data().setIni("EDITIMP4", std::string("Bitmap,0,") + BMP_FILTER_PATH + ",,.BMP");
  std::string path = writeFile("memo.txt", "attached text");
  auto body = TNotesRichTextItem::CreateNew(doc_.get(), "Body");
  body->AddText("see ");
  body->AddAttachment(path, true);
  doc_->Update();
  // The document is read back by its id, so the checks see what Update stored.
  auto stored = TNotesDocument::CreateByID(&db_, doc_->NoteID());
  TNotesRichTextItem read(stored.get(), "Body");
  ASSERT_EQ(read.GetAttachmentCount(), 1);
  EXPECT_EQ(read.GetAttachmentName(0), "memo.txt");
  // Walk every item of the name: the picture records sit between the hot spot's ends.
  std::vector<WORD> signatures;
  // Rich text may be spread over several items of one name; EnumRecords covers the current one and
  // MoveNext goes on to the next.
  do {
    read.EnumRecords([&](TNotesRichTextItem&, const char*, WORD signature, DWORD) -> STATUS {
      signatures.push_back(signature);
      return NOERROR;
    });
  } while (read.MoveNext());
  // A signature that was not found gives the size of the list. The comparisons form a rising chain
  // whose last member must be below that size, so together they prove that all four records exist
  // and stand in this order.
  auto at = [&](WORD s) { return std::find(signatures.begin(), signatures.end(), s) - signatures.begin(); };
  EXPECT_LT(at(SIG_CD_HOTSPOTBEGIN), at(0x0095));
  EXPECT_LT(at(0x0095), at(0x0096));
  EXPECT_LT(at(0x0096), at(SIG_CD_HOTSPOTEND));
  EXPECT_LT(at(SIG_CD_HOTSPOTEND), static_cast<long>(signatures.size()));

  // The data folder's own entry names the stand-in's built-in bitmap filter.
  data().setIni("EDITIMP4", "");
  auto builtIn = TNotesRichTextItem::CreateNew(doc_.get(), "BuiltIn");
  EXPECT_NO_THROW(builtIn->AddAttachment(path, true));

  // Without a filter the icon cannot be made into rich text.
  data().setIni("EDITIMP1", "");
  auto other = TNotesRichTextItem::CreateNew(doc_.get(), "Other");
  EXPECT_THROW(other->AddAttachment(path, true), ELotusNotes);
}

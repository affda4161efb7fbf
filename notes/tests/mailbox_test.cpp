// A whole pass over a fixture mailbox: the unread table, every mail item, a
// rich-text body with a table, a link and a picture, an attachment, sealed
// mail (one decrypted, one for another ID skipped), a reply sent into the
// router's mail box, and read marks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "notes/database.h"
#include "notes/note.h"
#include "notes/richtext.h"
#include "platform/notesapi/compositerecords.h"
#include "platform/text/cp932.h"
#include "tests/notes_fixture.h"

using namespace parvane::notes;
using parvane::notesapi::appendRecord;
using parvane::notesapi::fixture::Item;
using parvane::notesapi::fixture::Mail;

namespace {

// Fills a mail file with four mails, makes one pass over its unread table, then follows single
// mails through rich text, attachments, decryption, a reply and read marks. SetUp stores the mails
// and keeps their note IDs, using a helper that puts four bytes of font data before a record's
// text. The test files each readable mail in a map by subject, and the later checks take their
// documents from it. Read marks come last because they change the counts that the pass relies on.
std::string text(const std::u16string& s) {
  std::string data(4, '\0');
  data[0] = 1;   // face 1
  data[3] = 10;  // size 10
  return data + parvane::text::utf16ToLmbcs(s).bytes();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class MailboxTest : public NotesTest {
 protected:
  void SetUp() override {
    NotesTest::SetUp();
    auto mail = data().createDatabase("Mail01/Acme!!mail/taro.nsf", u"Taro");
    Mail m;
    m.from = u"CN=Hanako Sato/O=Acme";
    m.sendTo = {u"CN=Taro Yamada/O=Acme", u"jiro@example.com"};
    m.copyTo = {u"CN=Saburo/O=Acme"};
    m.subject = u"週報";
    m.body = {u"plain body"};
    m.posted = parvane::notesapi::fixture::timeDate(2024, 4, 1, 9, 0, 0, 540);
    m.delivered = parvane::notesapi::fixture::timeDate(2024, 4, 1, 9, 1, 0, 540);
    m.messageId = u"<1@acme>";
    plain_ = mail.addMail(m);

    // A rich body: text, a one-cell table, a document link and a picture.
    std::string records;
    appendRecord(records, SIG_CD_TEXT, text(u"表と図:"));
    appendRecord(records, SIG_CD_PARAGRAPH, "");
    // Table and picture records carry filler bytes, since the test only counts them. Their order
    // matters for the cell text, which must come out after the text before the table.
    appendRecord(records, SIG_CD_TABLEBEGIN, std::string(10, '\0'));
    appendRecord(records, SIG_CD_TABLECELL, std::string(6, '\0'));
    appendRecord(records, SIG_CD_TEXT, text(u"セル"));
    appendRecord(records, SIG_CD_TABLEEND, std::string(2, '\0'));
    // A two-byte link index of 0 comes first, then the comment and the server hint, each closed by
    // a NUL. The NULs are added by hand because appending a literal drops its own.
    appendRecord(records, SIG_CD_LINK2, std::string("\0\0", 2) + "the plan" + '\0' + "CN=Mail01/O=Acme" + '\0');
    appendRecord(records, SIG_CD_IMAGEHEADER, std::string(24, '\0'));
    appendRecord(records, SIG_CD_IMAGESEGMENT, std::string(300, 'i'));
    NOTELINK target{};
    // Setting part of the note's UNID makes this a document link, the kind expected from
    // GetLink(0).
    target.Note.Note.Innards[0] = 77;
    std::string links("\x01\x00", 2);
    // A NOTELINK takes 40 bytes on disk: 8 for the file and 16 each for the view and the note.
    // ODSWriteMemory advances the pointer it is given, hence the separate p.
    std::string one(40, '\0');
    void* p = one.data();
    ODSWriteMemory(&p, _NOTELINK, &target, 1);
    links += one;
    m.body.clear();
    m.subject = u"図入り";
    rich_ = mail.addMail(m);
    // The mail is stored first, then its items are loaded, extended and saved back under the same
    // record, so the mail's other items stay beside the new Body and $Links.
    auto items = mail.file().loadItems(rich_);
    items.push_back({"Body", 0, TYPE_COMPOSITE, records});
    items.push_back({"$Links", 0, TYPE_NOTEREF_LIST, links});
    auto record = *mail.file().findNote(rich_);
    mail.file().saveNote(record, items);

    // Two sealed mails: one for this user with an attachment, one for another ID.
    data().setUser(u"CN=Hanako Sato/O=Acme", {}, "other.id");
    // Set after the setUser call that names other.id, so that the test runs with user.id: the mail
    // sealed with that file reads, the one sealed with other.id does not.
    data().setIni("KeyFilename", "user.id");
    // As 31 is odd, every 256 steps give each byte value once, so NULs, line ends and high bytes
    // all go through sealing and extraction.
    for (int i = 0; i < 9000; ++i) sealedBytes_ += static_cast<char>((i * 31) % 256);
    Mail sealed;
    sealed.from = u"CN=Hanako Sato/O=Acme";
    sealed.sendTo = {u"CN=Taro Yamada/O=Acme"};
    sealed.subject = u"親展";
    parvane::notesapi::fixture::RichText rt;
    // The hot spot ties the object name file0000 to the shown name, so the attachment below must
    // carry the same object name.
    rt.text(u"親展の本文").paragraph().fileHotspot("file0000", u"明細.csv");
    sealed.richBody = rt;
    sealed.attachments = {{"file0000", sealedBytes_}};
    sealed_ = mail.addMail(sealed);
    mail.seal(sealed_, data().path() + "/user.id");
    sealed.subject = u"宛先違い";
    // The struct is used again, so the attachment and rich body must go before the second mail is
    // stored.
    sealed.attachments.clear();
    sealed.richBody.reset();
    sealed.body = {u"for Hanako only"};
    notForMe_ = mail.addMail(sealed);
    mail.seal(notForMe_, data().path() + "/other.id");
  }
  NOTEID plain_ = 0, rich_ = 0, sealed_ = 0, notForMe_ = 0;
  std::string sealedBytes_;
};

}  // namespace

TEST_F(MailboxTest, OnePassOverTheUnreadMail) {
  // The attachment is added through the API, as a client would.
  std::string bytes;
  // The pattern repeats every 251 bytes, so data shifted by a block of 256 or 4096 would not
  // match.
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i % 251);
  std::string attachment = root_ + "/資料.bin";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // AddAttachment reads it.
  std::ofstream(attachment, std::ios::binary) << bytes;
  start();
  TNotesDatabase db;
  ASSERT_TRUE(db.OpenMail());
  {
    // The inner scope releases this document, once updated, before the pass opens the same note
    // again.
    auto doc = TNotesDocument::CreateByID(&db, rich_);
    auto body = TNotesRichTextItem::CreateNew(doc.get(), "Body");
    body->AddAttachment(attachment, false);
    doc->Update();
  }

  auto unread = db.UnreadDocuments();
  ASSERT_EQ(unread->Count(), 4);
  std::map<std::u16string, std::unique_ptr<TNotesDocument>> docs;
  std::vector<NOTEID> notReadable;
  for (int i = 0; i < unread->Count(); ++i) {
    auto doc = unread->GetDocument(i);
    ASSERT_FALSE(doc->Deleted());
    if (doc->NotReadable()) {  // skipped, and the pass goes on
      notReadable.push_back(unread->GetNoteID(i));
      continue;
    }
    EXPECT_FALSE(doc->Read);
    // SetUp gives no mail a blind copy and the sealed one no CopyTo; such fields must still read
    // without raising.
    for (WORD number : {MAIL_SENDTO_ITEM_NUM, MAIL_COPYTO_ITEM_NUM, MAIL_FROM_ITEM_NUM, MAIL_SUBJECT_ITEM_NUM,
                        MAIL_COMPOSEDDATE_ITEM_NUM, MAIL_POSTEDDATE_ITEM_NUM, MAIL_RECIPIENTS_ITEM_NUM,
                        MAIL_FORM_ITEM_NUM, MAIL_BLINDCOPYTO_ITEM_NUM})
      EXPECT_NO_THROW(doc->GetMailItem(number)) << number;
    // The pointer leaves doc only inside the assignment, after the subject has been read as the
    // key. Two equal subjects would overwrite each other and fail the size check below.
    docs[doc->GetMailItem(MAIL_SUBJECT_ITEM_NUM)] = std::move(doc);
  }
  EXPECT_EQ(notReadable, std::vector<NOTEID>{notForMe_});
  ASSERT_EQ(docs.size(), 3u);

  auto& plain = docs.at(u"週報");
  EXPECT_EQ(plain->GetMailItem(MAIL_SENDTO_ITEM_NUM), u"CN=Taro Yamada/O=Acme,jiro@example.com");
  EXPECT_EQ(plain->GetMailItem(MAIL_COPYTO_ITEM_NUM), u"CN=Saburo/O=Acme");
  EXPECT_EQ(plain->GetItem("$MessageID").GetText(), u"<1@acme>");
  EXPECT_EQ(plain->GetItem("Body").GetText(), u"plain body");
  EXPECT_GT(plain->GetItem("PostedDate").GetAsDateTime(), 0);

  auto& rich = docs.at(u"図入り");
  EXPECT_EQ(rich->GetAttachmentCount(), 1);
  TNotesRichTextItem body(rich.get(), "Body");
  std::map<WORD, int> seen;
  std::u16string texts;
  // The item already stands on the first Body, so its records are read before MoveNext. Counts and
  // texts add up over however many Body items there are.
  do {
    body.EnumRecords([&](TNotesRichTextItem&, const char* record, WORD signature, DWORD length) -> STATUS {
      ++seen[signature];
      // The length includes a 4-byte record header and 4 bytes of font, so the text starts at byte
      // 8 and a record of 8 bytes has none.
      if (signature == SIG_CD_TEXT && length > 8)
        texts += LMBCSToWide(Lmbcs(std::string(record + 8, length - 8)));
      return NOERROR;
    });
  } while (body.MoveNext());
  EXPECT_EQ(seen[SIG_CD_TABLEBEGIN], 1);
  EXPECT_EQ(seen[SIG_CD_TABLECELL], 1);
  EXPECT_EQ(seen[SIG_CD_TABLEEND], 1);
  EXPECT_EQ(seen[SIG_CD_LINK2], 1);
  EXPECT_EQ(seen[SIG_CD_IMAGEHEADER], 1);
  EXPECT_EQ(seen[SIG_CD_IMAGESEGMENT], 1);
  // SetUp stored no hot spot in this mail; this one comes from AddAttachment, as does the
  // bracketed file name at the end of the texts.
  EXPECT_EQ(seen[SIG_CD_HOTSPOTBEGIN], 1);
  EXPECT_EQ(texts, u"表と図:セル<資料.bin>");

  // A new object is needed because the walk has left body on the last item of that name.
  TNotesRichTextItem first(rich.get(), "Body");
  ASSERT_EQ(first.GetLinkCount(), 1);
  EXPECT_EQ(first.GetLink(0).Comment, "the plan");
  EXPECT_EQ(first.GetLink(0).ServerHint, "CN=Mail01/O=Acme");
  EXPECT_EQ(first.GetLink(0).Kind, LINK_DOCUMENT);
  ASSERT_EQ(first.GetAttachmentCount(), 1);
  // Attachment names come back in CP932, so the expected name is converted before the compare.
  EXPECT_EQ(first.GetAttachmentName(0), parvane::text::cp932(u"資料.bin"));
  std::string out = root_ + "/extracted.bin";
  first.ExtractAttachment(0, out);
  EXPECT_EQ(readFile(out), bytes);

  // The sealed mail reads decrypted, its attachment byte for byte.
  auto& sealed = docs.at(u"親展");
  TNotesRichTextItem sealedBody(sealed.get(), "Body");
  std::u16string sealedTexts;
  sealedBody.EnumRecords([&](TNotesRichTextItem&, const char* record, WORD signature, DWORD length) -> STATUS {
    if (signature == SIG_CD_TEXT && length > 8)
      sealedTexts += LMBCSToWide(Lmbcs(std::string(record + 8, length - 8)));
    return NOERROR;
  });
  EXPECT_EQ(sealedTexts, u"親展の本文<明細.csv>");
  ASSERT_EQ(sealedBody.GetAttachmentCount(), 1);
  std::string sealedOut = root_ + "/明細.csv";
  sealedBody.ExtractAttachment(0, sealedOut);
  EXPECT_EQ(readFile(sealedOut), sealedBytes_);

  // A reply into the router's mail box.
  auto reply = TNotesDocument::CreateReply(&db, *plain);
  reply->SetMailItem(MAIL_SENDTO_ITEM_NUM, plain->GetMailItem(MAIL_FROM_ITEM_NUM));
  reply->SetBody(u"了解しました");
  reply->Send(false);
  TNotesDatabase box;
  box.Open("Mail01/Acme", "mail.box");
  auto sent = box.Search("");
  ASSERT_EQ(sent->Count(), 1);
  auto deposited = sent->GetDocument(0);
  EXPECT_EQ(deposited->GetMailItem(MAIL_SUBJECT_ITEM_NUM), u"Re: 週報");
  // The test set only SendTo on the reply; Recipients was filled in before the mail reached the
  // box.
  EXPECT_EQ(deposited->GetMailItem(MAIL_RECIPIENTS_ITEM_NUM), u"CN=Hanako Sato/O=Acme");
  UNID ref = deposited->GetItem("$REF").GetAsUNID(), unid = plain->GetUNID();
  EXPECT_EQ(std::memcmp(&ref, &unid, sizeof ref), 0);

  // Read marks change the unread table.
  plain->SetRead(true);
  EXPECT_EQ(db.UnreadDocuments()->Count(), 3);
  // This table was taken before the pass and still lists all four mails, so the call also marks
  // the one that could not be read and the count drops from 3 to 0.
  unread->SetRead(true);
  EXPECT_EQ(db.UnreadDocuments()->Count(), 0);
}

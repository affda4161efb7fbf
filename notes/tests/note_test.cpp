// Notes and mail documents: opening, MIME bodies, items, formulas, forms,
// sending, replies, receipts, profiles and the font table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "notes/database.h"
#include "notes/errors.h"
#include "notes/note.h"
#include "platform/notesapi/storage.h"
#include "platform/notesapi/values.h"
#include "platform/text/cp932.h"
#include "tests/notes_fixture.h"

using namespace parvane::notes;
using parvane::notesapi::fixture::Item;
using parvane::notesapi::fixture::Mail;

namespace {

// Runs documents and databases against a mail file that the fixture writes to disk before the
// session starts. The builder returns note ids, and the NoteTest tests use them to open documents
// through db_, or create new documents there. Tests of sending and receipts read the result back
// from the router's mail.box through a second database object, so they check the deposited note
// and not the sender's object in memory. The last test uses the base fixture directly, and
// therefore builds its own mail file, starts the session and closes its database itself.
const char* kMultipart =
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"XX\"\r\n"
    "\r\n"
    "--XX\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "Hello there\r\n"
    "--XX\r\n"
    "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAEC\r\n"
    "--XX--\r\n";

const char* kSinglePart =
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "Just text\r\n";

// Documents are created with the address of db_. They are locals of a test body, so they are
// destroyed before TearDown closes the database. The ids stay 0 until SetUp has added the notes.
class NoteTest : public NotesTest {
 protected:
  // The order counts: the base SetUp makes the data folder, the notes are then written while no
  // session runs, and start() and OpenMail() come last.
  void SetUp() override {
    NotesTest::SetUp();
    // OpenMail() gets no path. It has to reach this file through the MailServer and MailFile
    // entries of the base fixture, which name the same server and mail\taro.nsf.
    auto mail = data().createDatabase("Mail01/Acme!!mail/taro.nsf", u"Taro");
    Mail m;
    m.from = u"CN=Hanako Sato/O=Acme";
    m.sendTo = {u"CN=Taro Yamada/O=Acme"};
    m.subject = u"会議の件";
    m.body = {u"line 1", u"line 2"};
    m.delivered = parvane::notesapi::fixture::timeDate(2024, 3, 1, 10, 0, 0, 540);
    plain_ = mail.addMail(m);
    multipart_ = mail.addMimeMail(m, kMultipart);
    single_ = mail.addMimeMail(m, kSinglePart);
    // Material for the CopyForm test: two items that must be copied, then three that must not. Two
    // of those three also begin with $, so a leading $ alone does not decide.
    form_ = mail.addNote({Item::text("$TITLE", u"Memo"), Item::text("$Info", u"design"),
                          Item::text("$SENDTO_X", u"no"), Item::text("$Fields", u"no"), Item::text("Plain", u"no")},
                         NOTE_CLASS_FORM);
    parvane::notesapi::NoteRecord sealed;
    // The same record is saved twice, first as an ordinary note and then with the sealed flag set.
    // The id is read after the second save.
    mail.file().saveNote(sealed, {{"Subject", ITEM_SUMMARY, TYPE_TEXT, "secret"}});
    sealed.sealed = true;
    mail.file().saveNote(sealed, {{"Subject", ITEM_SUMMARY, TYPE_TEXT, "secret"}});
    sealed_ = sealed.id;
    start();
    db_.OpenMail();
  }
  // Closes db_ while the session still runs, because the base TearDown ends the session and
  // deletes the folder.
  void TearDown() override {
    db_.Close();
    NotesTest::TearDown();
  }
  // The documents in the router's mail box.
  std::vector<std::unique_ptr<TNotesDocument>> mailBox() {
    // Opens the member again on each call, so a later call also sees notes deposited since the
    // earlier one. mailBox_ is a member and not a local because the returned documents still
    // belong to it.
    mailBox_.Open("CN=Mail01/O=Acme", "mail.box");
    // The empty formula selects all documents, so the size of the returned vector is the number of
    // deposited notes.
    auto all = mailBox_.Search("");
    std::vector<std::unique_ptr<TNotesDocument>> docs;
    for (int i = 0; i < all->Count(); ++i) docs.push_back(all->GetDocument(i));
    return docs;
  }

  TNotesDatabase db_, mailBox_;
  NOTEID plain_ = 0, multipart_ = 0, single_ = 0, form_ = 0, sealed_ = 0;
};

}  // namespace

TEST_F(NoteTest, RawMimeBodyOfMimeBodiesWithText) {
  auto multi = TNotesDocument::CreateByID(&db_, multipart_);
  EXPECT_NE(multi->RawMimeBody().find("Hello there"), std::string::npos);
  EXPECT_NE(multi->RawMimeBody().find("multipart/mixed"), std::string::npos);
  // The whole message: the attachment part and the closing delimiter too.
  EXPECT_EQ(multi->RawMimeBody(), kMultipart);
  // A single-part text Body: its text reaches the mail through this text only.
  EXPECT_EQ(TNotesDocument::CreateByID(&db_, single_)->RawMimeBody(), kSinglePart);
  // A note without a MIME body gives an empty string, not an exception.
  EXPECT_EQ(TNotesDocument::CreateByID(&db_, plain_)->RawMimeBody(), "");
}

TEST_F(NoteTest, MailItemsAndItemNames) {
  auto doc = TNotesDocument::CreateByID(&db_, plain_);
  EXPECT_FALSE(doc->Deleted());
  EXPECT_EQ(doc->GetMailItem(MAIL_SUBJECT_ITEM_NUM), u"会議の件");
  // Reads the same item a second time with the switch on: it must not change the value that comes
  // back.
  doc->UnicodeItems = true;
  EXPECT_EQ(doc->GetMailItem(MAIL_SUBJECT_ITEM_NUM), u"会議の件");
  EXPECT_EQ(doc->GetMailItem(MAIL_COPYTO_ITEM_NUM), u"");  // missing: no exception
  // The lookup ignores case: the item is stored as "Subject", as the loop below confirms.
  EXPECT_TRUE(doc->HasItem("subject"));
  int subjects = 0;
  // Each comparison adds 0 or 1, so a total of 1 means the item is listed once and under its
  // stored spelling.
  for (int i = 0; i < doc->ItemCount(); ++i) subjects += doc->ItemName(i) == "Subject";
  EXPECT_EQ(subjects, 1);
  EXPECT_EQ(doc->GetAttachmentCount(), 0);
  EXPECT_GT(doc->GetDocLength(), 0);
  // A comparison formula yields a number, 0 for false here and 1 for the matching text below.
  EXPECT_EQ(doc->Evaluate("Subject = \"x\"").AsDouble(), 0);
  // A native formula with Japanese text reaches Notes in its own character set.
  EXPECT_EQ(doc->Evaluate("Subject = " + FormulaQuote(parvane::text::cp932(u"会議の件"))).AsDouble(), 1);
  try {
    // This must fail while compiling. ADD_FAILURE reports the case where no exception comes.
    doc->Evaluate("@Bogus(");
    ADD_FAILURE() << "compiled";
  } catch (const ELnFormulaCompile& e) {
    // The position of the error is part of the message, after " (at ", while CompileErrorText()
    // gives the compiler's text separately.
    EXPECT_NE(e.message().find(" (at "), std::string::npos);
    EXPECT_FALSE(e.CompileErrorText().empty());
  }
  // The removal shows at once in the open document, without Update(), and the item then reads like
  // one that was missing from the start.
  doc->RemoveItem("Subject");
  EXPECT_FALSE(doc->HasItem("Subject"));
  EXPECT_EQ(doc->GetMailItem(MAIL_SUBJECT_ITEM_NUM), u"");
}

TEST_F(NoteTest, ASealedDocumentIsReportedUnreadable) {
  // Opening does not throw for a note that cannot be decrypted: the caller gets an object and has
  // to ask NotReadable().
  auto doc = TNotesDocument::CreateByID(&db_, sealed_);
  EXPECT_TRUE(doc->NotReadable());
  // Its seal is missing altogether: flagged like any note that cannot be decrypted.
  EXPECT_NE(doc->NotReadableText().find("cannot be decrypted: Error $0310:"), std::string::npos)
      << doc->NotReadableText();
  // Unreadable is kept apart from deleted. There are no items and no note handle, so code that
  // passes Handle() on must check NotReadable() first.
  EXPECT_FALSE(doc->Deleted());
  EXPECT_EQ(doc->ItemCount(), 0);
  EXPECT_EQ(doc->Handle(), NULLHANDLE);
}

TEST_F(NoteTest, RecipientsAreTrimmedAndEmptyOnesSkipped) {
  auto doc = TNotesDocument::CreateNew(&db_);
  EXPECT_TRUE(doc->HasItem("ComposedDate"));
  doc->SetRecipients(u" a@example.com ,, b/Acme , ");
  EXPECT_EQ(doc->GetMailItem(MAIL_RECIPIENTS_ITEM_NUM), u"a@example.com,b/Acme");
  auto other = TNotesDocument::CreateNew(&db_);
  // Both entries are blank, so nothing is left and the item is not written at all, instead of
  // being written empty.
  other->SetRecipients(u" , ");
  EXPECT_FALSE(other->HasItem("Recipients"));
}

TEST_F(NoteTest, SendDepositsTheNoteInTheMailBox) {
  auto doc = TNotesDocument::CreateNew(&db_);
  doc->SetMailItem(MAIL_SUBJECT_ITEM_NUM, u"送信テスト");
  doc->GetItem("CopyTo").SetText(u"Jiro/Acme");
  doc->SetBody(u"first\r\nsecond");
  // No recipients are passed, so they come from the document's own items. The sender, the form and
  // the posting date checked below were not set by this test either.
  doc->Send(false);
  auto box = mailBox();
  ASSERT_EQ(box.size(), 1u);
  auto& sent = box[0];
  EXPECT_EQ(sent->GetMailItem(MAIL_FORM_ITEM_NUM), u"Memo");
  EXPECT_EQ(sent->GetMailItem(MAIL_FROM_ITEM_NUM), u"CN=Taro Yamada/O=Acme");
  EXPECT_EQ(sent->GetItem("Principal").GetText(), u"CN=Taro Yamada/O=Acme");
  EXPECT_EQ(sent->GetMailItem(MAIL_RECIPIENTS_ITEM_NUM), u"Jiro/Acme");  // SendTo empty: CopyTo's entry
  EXPECT_TRUE(sent->HasItem("PostedDate"));
  // The body given had no final line break; the stored one ends with one.
  EXPECT_EQ(sent->GetItem("Body").GetText(), u"first\r\nsecond\r\n");
  EXPECT_EQ(sent->GetMailItem(MAIL_SUBJECT_ITEM_NUM), u"送信テスト");
  EXPECT_EQ(db_.Search("Subject = \"送信テスト\"")->Count(), 0);  // no copy kept
}

TEST_F(NoteTest, SendWithGivenRecipientsAndACopy) {
  // The switch belongs to the database, not to the document or the call to Send(). The search at
  // the end finds the copy in the sender's own mail file.
  db_.SaveCopyOnSend = true;
  auto doc = TNotesDocument::CreateNew(&db_);
  doc->SetMailItem(MAIL_SUBJECT_ITEM_NUM, u"kept");
  // The document has neither SendTo nor CopyTo, so the argument alone supplies the recipients. The
  // blank after its comma does not reach the item.
  doc->Send(false, "x@example.com, y@example.com");
  // at() throws if nothing was deposited, where [] would read past the vector. The temporary
  // vector lives to the end of the statement and keeps the document alive while it is read.
  EXPECT_EQ(mailBox().at(0)->GetMailItem(MAIL_RECIPIENTS_ITEM_NUM), u"x@example.com,y@example.com");
  EXPECT_EQ(db_.Search("Subject = \"kept\"")->Count(), 1);
}

TEST_F(NoteTest, FormsAreCopiedWithoutTheirExcludedItems) {
  auto doc = TNotesDocument::CreateNew(&db_);
  doc->SetMailItem(MAIL_FORM_ITEM_NUM, u"Memo");
  // "Memo" matches the $TITLE of the form note added in SetUp.
  doc->CopyForm("Memo");
  EXPECT_EQ(doc->GetItem("$Info").GetText(), u"design");
  EXPECT_TRUE(doc->HasItem("$TITLE"));
  EXPECT_FALSE(doc->HasItem("$SENDTO_X"));
  EXPECT_FALSE(doc->HasItem("$Fields"));
  EXPECT_FALSE(doc->HasItem("Plain"));
  // Form was set to "Memo" before the copy. Copying the form into the document takes that item
  // away again.
  EXPECT_FALSE(doc->HasItem("Form"));
  try {
    // The quotes belong to the name: the search has to take them as text, and the message repeats
    // them unchanged.
    doc->CopyForm("Nothing \"here\"");
    ADD_FAILURE() << "copied a missing form";
  } catch (const ELotusNotes& e) {
    EXPECT_EQ(e.ErrorCode(), -1);
    EXPECT_EQ(e.message(), "Form Nothing \"here\" was not found");
  }
}

TEST_F(NoteTest, RepliesAndReturnReceipts) {
  auto source = TNotesDocument::CreateByID(&db_, plain_);
  auto reply = TNotesDocument::CreateReply(&db_, *source);
  EXPECT_EQ(reply->GetMailItem(MAIL_SUBJECT_ITEM_NUM), u"Re: 会議の件");
  UNID ref = reply->GetItem("$REF").GetAsUNID(), unid = source->GetUNID();
  // $REF holds the parent's universal id, and all bytes of the two structures must agree.
  EXPECT_EQ(std::memcmp(&ref, &unid, sizeof ref), 0);
  auto bare = TNotesDocument::CreateNew(&db_);
  // A parent without a subject gives a reply without the item, not one that reads "Re: ".
  EXPECT_FALSE(TNotesDocument::CreateReply(&db_, *bare)->HasItem("Subject"));

  // No receipt without the request, nor for an undelivered document.
  db_.SendReturnReceipt(*source);
  EXPECT_TRUE(mailBox().empty());
  auto undelivered = TNotesDocument::CreateNew(&db_);
  undelivered->GetItem("ReturnReceipt").SetText(u"1");
  db_.SendReturnReceipt(*undelivered);
  EXPECT_TRUE(mailBox().empty());

  // Both items are set on the open document without Update(), so SendReturnReceipt has to read the
  // object it is given. The delivery date is already there from SetUp.
  source->GetItem("ReturnReceipt").SetText(u"1");
  source->GetItem("RouteServers").SetText(u"CN=Mail01/O=Acme");
  db_.SendReturnReceipt(*source);
  auto box = mailBox();
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(box[0]->GetMailItem(MAIL_FORM_ITEM_NUM), u"Return Receipt");
  // The subject is taken over without a prefix. The receipt goes to the sender of the source,
  // names the user of the mail file as the intended recipient, and takes its path from
  // RouteServers.
  EXPECT_EQ(box[0]->GetMailItem(MAIL_SUBJECT_ITEM_NUM), u"会議の件");
  EXPECT_EQ(box[0]->GetMailItem(MAIL_SENDTO_ITEM_NUM), u"CN=Hanako Sato/O=Acme");
  EXPECT_EQ(box[0]->GetItem("IntendedRecipient").GetText(), u"CN=Taro Yamada/O=Acme");
  EXPECT_EQ(box[0]->GetItem("Path_Info").GetText(), u"CN=Mail01/O=Acme");
  EXPECT_TRUE(box[0]->HasItem("DeliveryDate"));
}

TEST_F(NoteTest, FontTableFaceIds) {
  auto doc = TNotesDocument::CreateNew(&db_);
  doc->LoadFontTable();
  ASSERT_NE(doc->FaceList(), nullptr);
  EXPECT_TRUE(doc->FaceList()->empty());
  // An empty table starts the count at 4, so the first free face id is 5.
  EXPECT_EQ(doc->HighestFaceId, 4);
  // The value holds the face id in its low part and more above it: 5 + 65536 = 65541. It must be
  // stored whole, yet only the low part counts towards HighestFaceId, which is 9 after reloading
  // and not 65541.
  doc->FaceList()->push_back({"Arial", 5 + 1 * 65536});
  doc->FaceList()->push_back({parvane::text::cp932(u"ＭＳ 明朝"), 9});
  doc->SaveFontTable();
  doc->LoadFontTable();  // nothing once the list exists
  EXPECT_EQ(doc->FaceList()->size(), 2u);
  // The font table reaches the database with this call; the note is then opened a second time by
  // its id, so the checks below read stored bytes.
  doc->Update();

  auto stored = TNotesDocument::CreateByID(&db_, doc->NoteID());
  std::string raw = stored->GetItem("$Fonts").GetRawValue();
  // Two bytes of item type, a header of 6 and 34 bytes for each face: 2 + 6 + 68 = 76. The header
  // has its signature at offset 2, its length at 4 and the number of faces at 6.
  ASSERT_EQ(raw.size(), 2u + 6 + 2 * 34);
  EXPECT_EQ(static_cast<unsigned char>(raw[2]), 0x8B);
  EXPECT_EQ(static_cast<unsigned char>(raw[3]), 0xFF);
  // The length, 74, leaves out the two type bytes. It is below 128, so plain char compares
  // correctly without the cast that 0x8B and 0xFF need.
  EXPECT_EQ(raw[4], 6 + 2 * 34);
  EXPECT_EQ(raw[6], 2);
  stored->LoadFontTable();
  ASSERT_EQ(stored->FaceList()->size(), 2u);
  EXPECT_EQ((*stored->FaceList())[0].name, "Arial");
  EXPECT_EQ((*stored->FaceList())[0].value, 5u + 65536u);
  EXPECT_EQ((*stored->FaceList())[1].name, parvane::text::cp932(u"ＭＳ 明朝"));
  EXPECT_EQ(stored->HighestFaceId, 9);
}

TEST_F(NoteTest, ProfilesAndCopies) {
  auto profile = TNotesDocument::CreateProfile(&db_, "CalendarProfile");
  EXPECT_EQ(profile->ProfileName(), "CalendarProfile");
  profile->GetItem("Setting").SetText(u"on");
  // Without this the second CreateProfile would have no stored Setting to find under the profile's
  // name.
  profile->Update();
  auto again = TNotesDocument::CreateProfile(&db_, "CalendarProfile");
  EXPECT_EQ(again->GetItem("Setting").GetText(), u"on");

  // Declared before the copy, so it is destroyed after the document that points to it.
  TNotesDatabase local;
  local.Open("", "names.nsf");
  auto source = TNotesDocument::CreateByID(&db_, plain_);
  auto copy = source->CopyToDatabase(local);
  EXPECT_EQ(copy->Database(), &local);
  EXPECT_EQ(copy->GetMailItem(MAIL_SUBJECT_ITEM_NUM), u"会議の件");
}

TEST_F(NoteTest, LongMailItemsAndRichTextCopies) {
  auto doc = TNotesDocument::CreateNew(&db_);
  std::u16string subject(5000, u'長');  // 15000 bytes of LMBCS: past any small buffer
  doc->SetMailItem(MAIL_SUBJECT_ITEM_NUM, subject);
  EXPECT_EQ(doc->GetMailItem(MAIL_SUBJECT_ITEM_NUM), subject);

  auto source = TNotesDocument::CreateByID(&db_, plain_);
  // The copy has to keep the type as well as the text, so both are compared with the source.
  doc->CopyItemFrom(*source, "Body");
  EXPECT_EQ(doc->GetItem("Body").ItemType(), source->GetItem("Body").ItemType());
  EXPECT_EQ(doc->GetItem("Body").GetText(), source->GetItem("Body").GetText());
  doc->CopyItemFrom(*source, "Subject");  // replaces the item there
  EXPECT_EQ(doc->GetMailItem(MAIL_SUBJECT_ITEM_NUM), u"会議の件");
}

// A list of names longer than the 64 KiB mail-item buffer: GetMailItem cuts
// inside a name, the list reader only between names and says so.
TEST_F(NotesTest, LongNameListsAreCutBetweenNames) {
  auto mail = data().createDatabase("mail/taro.nsf", u"Taro");
  Mail m;
  m.from = u"CN=Hanako Sato/O=Acme";
  m.subject = u"many";
  std::u16string whole;
  for (int i = 0; i < 10000; ++i) {
    m.sendTo.push_back(u"user" + parvane::text::cp932ToUtf16(std::to_string(i)) + u"@example.com");
    whole += (i > 0 ? u"," : u"") + m.sendTo.back();
  }
  m.copyTo = {u"CN=Taro Yamada/O=Acme", u"jiro@example.com"};
  const NOTEID many = mail.addMail(m);
  start();
  TNotesDatabase db;
  ASSERT_TRUE(db.Open("", "mail/taro.nsf"));
  auto doc = TNotesDocument::CreateByID(&db, many);

  const std::u16string raw = doc->GetMailItem(MAIL_SENDTO_ITEM_NUM);
  ASSERT_EQ(raw.size(), 0xFFFEu);  // the buffer, cut inside a name
  // The first 1000 names and their commas take 19890 characters, and each later name takes 21 with
  // its comma. 65534 - 19890 = 45644 leaves room for 2173 more and 11 characters, so the text ends
  // in "user3173@ex" and the next character is no comma.
  EXPECT_NE(whole.substr(0, raw.size() + 1).back(), u',');

  const TNotesDocument::MailItemList list = doc->GetMailItemList(MAIL_SENDTO_ITEM_NUM);
  EXPECT_TRUE(list.Cut());
  EXPECT_EQ(list.total, 10000u);
  EXPECT_LE(list.text.size(), 0xFFFEu);
  EXPECT_GT(list.text.size(), 0xFFFEu - 20);
  EXPECT_EQ(whole.substr(0, list.text.size() + 1), list.text + u",");  // whole names only
  // Names are one more than the commas between them, 3173 here, while total still counts all
  // 10000.
  EXPECT_EQ(std::count(list.text.begin(), list.text.end(), u',') + 1, static_cast<long>(list.entries));

  // Short lists and missing items come back as GetMailItem gives them.
  const TNotesDocument::MailItemList shortList = doc->GetMailItemList(MAIL_COPYTO_ITEM_NUM);
  EXPECT_FALSE(shortList.Cut());
  EXPECT_EQ(shortList.text, u"CN=Taro Yamada/O=Acme,jiro@example.com");
  EXPECT_EQ(doc->GetMailItemList(MAIL_BLINDCOPYTO_ITEM_NUM).text, u"");
  EXPECT_FALSE(doc->GetMailItemList(MAIL_BLINDCOPYTO_ITEM_NUM).Cut());
  // This database is a local of the test, so no TearDown closes it.
  db.Close();
}

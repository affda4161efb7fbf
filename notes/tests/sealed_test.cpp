// Sealed mail: decrypted for the user it was sealed for (items, rich text,
// attachments and OLE objects read as they were written), reported as not
// readable otherwise without stopping the documents after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "notes/database.h"
#include "notes/errors.h"
#include "notes/note.h"
#include "notes/richtext.h"
#include "platform/notesapi/richtext.h"
#include "platform/text/cp932.h"
#include "tests/notes_fixture.h"

using namespace parvane::notes;
using parvane::notesapi::fixture::Mail;
using parvane::notesapi::fixture::RichText;

namespace {

const char* kMultipart =
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"XX\"\r\n"
    "\r\n"
    "--XX\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "Sealed hello\r\n"
    "--XX\r\n"
    "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAEC\r\n"
    "--XX--\r\n";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

STATUS answerSecret(EMRECORD* record) {
  auto* args = static_cast<EM_GETPASSWORD_ARGS*>(record->Arguments);
  std::memcpy(args->RetPassword, "secret", 6);
  *args->RetLength = 6;
  return ERR_BSAFE_EXTERNAL_PASSWORD;
}

class SealedTest : public NotesTest {
 protected:
  void SetUp() override {
    NotesTest::SetUp();
    // Two more IDs: another user's, and the user's own with a password. The
    // session keeps using user.id.
    data().setUser(u"CN=Hanako Sato/O=Acme", {}, "other.id");
    data().setUser(u"CN=Taro Yamada/O=Acme", u"secret", "locked.id");
    data().setIni("KeyFilename", "user.id");

    // Bytes of every value, long enough to run over several key-stream blocks.
    for (int i = 0; i < 70000; ++i) attachment_ += static_cast<char>((i * 7 + i / 256) % 256);
    for (int i = 0; i < 3000; ++i) oleObject_ += static_cast<char>(255 - i % 256);

    auto mail = data().createDatabase("Mail01/Acme!!mail/taro.nsf", u"Taro");
    Mail m;
    m.from = u"CN=Hanako Sato/O=Acme";
    m.sendTo = {u"CN=Taro Yamada/O=Acme"};
    m.subject = u"他人宛";
    m.body = {u"not for Taro"};
    forOther_ = mail.addMail(m);
    mail.seal(forOther_, data().path() + "/other.id");

    m.subject = u"機密";
    m.body.clear();
    RichText rt;
    rt.text(u"機密の本文").paragraph().fileHotspot("file0000", u"計画.bin").ole("EXT00001", "Acme.Sheet.1");
    m.richBody = rt;
    m.attachments = {{"file0000", attachment_}, {"EXT00001", oleObject_}};
    forMe_ = mail.addMail(m);
    mail.seal(forMe_, data().path() + "/user.id");

    Mail locked;
    locked.subject = u"Locked";
    locked.body = {u"sealed with the locked ID"};
    forLockedId_ = mail.addMail(locked);
    mail.seal(forLockedId_, data().path() + "/locked.id");

    Mail mime;
    mime.subject = u"MIME";
    mimeSealed_ = mail.addMimeMail(mime, kMultipart);
    mail.seal(mimeSealed_, data().path() + "/user.id");

    Mail plain;
    plain.subject = u"Plain";
    plain.body = {u"nothing secret"};
    plain_ = mail.addMail(plain);

    start();
    ASSERT_TRUE(db_.OpenMail());
  }
  void TearDown() override {
    db_.Close();
    NotesTest::TearDown();
  }

  // The texts of the Body's text runs.
  static std::u16string bodyTexts(TNotesNote& note) {
    TNotesRichTextItem body(&note, "Body");
    std::u16string texts;
    body.EnumRecords([&](TNotesRichTextItem&, const char* record, WORD signature, DWORD length) -> STATUS {
      if (signature == SIG_CD_TEXT && length > 8) texts += LMBCSToWide(Lmbcs(std::string(record + 8, length - 8)));
      return NOERROR;
    });
    return texts;
  }

  TNotesDatabase db_;
  std::string attachment_, oleObject_;
  NOTEID forOther_ = 0, forMe_ = 0, forLockedId_ = 0, mimeSealed_ = 0, plain_ = 0;
};

}  // namespace

TEST_F(SealedTest, AMailSealedForTheUserReadsAsWritten) {
  auto doc = TNotesDocument::CreateByID(&db_, forMe_);
  ASSERT_FALSE(doc->NotReadable()) << doc->NotReadableText();
  EXPECT_NE(doc->DecryptionKeyRef(), nullptr);
  EXPECT_EQ(doc->NotReadableText(), "");
  EXPECT_EQ(doc->GetMailItem(MAIL_SUBJECT_ITEM_NUM), u"機密");
  EXPECT_EQ(doc->GetMailItem(MAIL_FROM_ITEM_NUM), u"CN=Hanako Sato/O=Acme");
  EXPECT_EQ(bodyTexts(*doc), u"機密の本文<計画.bin>");
  EXPECT_EQ(doc->GetAttachmentCount(), 2);  // the file and the OLE object's stored bytes

  TNotesRichTextItem body(doc.get(), "Body");
  ASSERT_EQ(body.GetAttachmentCount(), 2);
  EXPECT_EQ(body.GetAttachmentName(0), parvane::text::cp932(u"計画.bin"));
  EXPECT_EQ(body.GetAttachmentName(1), "EXT00001.FILE");
  EXPECT_EQ(body.GetAttachmentInfo(1).OleClass, "Acme.Sheet.1");
  std::string file = root_ + "/plan.bin", ole = root_ + "/sheet.bin";
  body.ExtractAttachment(0, file);
  EXPECT_EQ(readFile(file), attachment_);
  body.ExtractAttachment(1, ole);
  EXPECT_EQ(readFile(ole), oleObject_);

  // Saved again it is stored sealed, and reads again when opened anew.
  doc->SetMailItem(MAIL_SUBJECT_ITEM_NUM, u"機密 (済)");
  doc->Update();
  doc.reset();
  auto again = TNotesDocument::CreateByID(&db_, forMe_);
  ASSERT_FALSE(again->NotReadable());
  EXPECT_EQ(again->GetMailItem(MAIL_SUBJECT_ITEM_NUM), u"機密 (済)");
  EXPECT_EQ(bodyTexts(*again), u"機密の本文<計画.bin>");
  TNotesRichTextItem reread(again.get(), "Body");
  std::string copy = root_ + "/copy.bin";
  reread.ExtractAttachment(0, copy);
  EXPECT_EQ(readFile(copy), attachment_);

  // A note that was never sealed has no key.
  EXPECT_EQ(TNotesDocument::CreateByID(&db_, plain_)->DecryptionKeyRef(), nullptr);
}

TEST_F(SealedTest, ASealedMimeMailGivesItsRawMimeBody) {
  auto doc = TNotesDocument::CreateByID(&db_, mimeSealed_);
  ASSERT_FALSE(doc->NotReadable());
  EXPECT_NE(doc->RawMimeBody().find("Sealed hello"), std::string::npos);
  EXPECT_NE(doc->RawMimeBody().find("multipart/mixed"), std::string::npos);
  // The whole message: the attachment part and the closing delimiter too.
  EXPECT_EQ(doc->RawMimeBody(), kMultipart);
}

TEST_F(SealedTest, AMailThatCannotBeDecryptedIsFlaggedAndThePassGoesOn) {
  auto unread = db_.UnreadDocuments();
  ASSERT_EQ(unread->Count(), 5);
  std::vector<NOTEID> readable;
  std::map<NOTEID, std::string> notReadable;
  for (int i = 0; i < unread->Count(); ++i) {
    auto doc = unread->GetDocument(i);
    EXPECT_FALSE(doc->Deleted());
    if (doc->NotReadable()) {
      EXPECT_EQ(doc->Handle(), NULLHANDLE);
      EXPECT_EQ(doc->ItemCount(), 0);
      EXPECT_THROW(doc->GetMailItem(MAIL_SUBJECT_ITEM_NUM), ELnNotReadable);
      EXPECT_THROW(doc->GetItem("Body"), ELnNotReadable);
      notReadable[unread->GetNoteID(i)] = doc->NotReadableText();
      continue;
    }
    EXPECT_FALSE(doc->GetMailItem(MAIL_SUBJECT_ITEM_NUM).empty());
    readable.push_back(unread->GetNoteID(i));
  }
  EXPECT_EQ(unread->GetNoteID(0), forOther_);  // the first of the pass: all after it still read
  // The mail sealed with the locked ID is for another key than the session's.
  EXPECT_EQ(readable, (std::vector<NOTEID>{forMe_, mimeSealed_, plain_}));
  ASSERT_EQ(notReadable.size(), 2u);
  for (NOTEID id : {forOther_, forLockedId_}) {
    char expect[80];
    std::snprintf(expect, sizeof expect, "Document %08X cannot be decrypted: Error $0325:", id);
    EXPECT_EQ(notReadable[id].rfind(expect, 0), 0u) << notReadable[id];
  }
}

TEST_F(SealedTest, AMailIsNotReadableWhileNobodyGivesThePasswordOfItsId) {
  // The session moves to the user's ID with a password that nobody answers.
  data().setIni("KeyFilename", "locked.id");
  auto doc = TNotesDocument::CreateByID(&db_, forLockedId_);
  ASSERT_TRUE(doc->NotReadable());
  EXPECT_NE(doc->NotReadableText().find("Error $1728:The password prompt was cancelled"), std::string::npos)
      << doc->NotReadableText();
  EXPECT_FALSE(TNotesDocument::CreateByID(&db_, plain_)->NotReadable());  // an unsealed one still reads

  HEMREGISTRATION registration = 0;
  ASSERT_EQ(EMRegister(EM_GETPASSWORD, EM_BEFORE, answerSecret, 0, &registration), NOERROR);
  auto answered = TNotesDocument::CreateByID(&db_, forLockedId_);
  EMDeregister(registration);
  ASSERT_FALSE(answered->NotReadable()) << answered->NotReadableText();
  EXPECT_EQ(answered->GetItem("Body").GetText(), u"sealed with the locked ID");
}

// Sealed and signed notes from the fixture builder, and OLE objects.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/notesapi/richtext.h"
#include "platform/text/lmbcs.h"
#include "tests/api_fixture.h"

using namespace parvane::notesapi;
using namespace parvane::notesapi::fixture;

namespace {

// Reads a whole file as bytes. A file that can't be opened gives an empty string, so the callers
// compare with the content they expect.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a sealed note, id_, in mail.nsf, opened as db_. Its rich-text body names a file
// attachment and an OLE object, so one note serves for checks of text, files and objects.
class ProtectTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    data().setUser(u"CN=Taro Yamada/O=Acme");
    auto db = data().createDatabase("mail.nsf", u"Mail");
    Mail mail;
    mail.subject = u"Secret";
    RichText rt;
    rt.text(u"機密の本文").paragraph().fileHotspot("file0000", u"plan.txt").ole("EXT00001", "Acme.Sheet.1");
    mail.richBody = rt;
    // The names must match those given to fileHotspot and ole above, since the body refers to its
    // attachments by name.
    mail.attachments = {{"file0000", "the plan"}, {"EXT00001", "ole bytes"}};
    id_ = db.addMail(mail);
    db.seal(id_, root_ + "/user.id");
    ASSERT_EQ(NSFDbOpen("mail.nsf", &db_), NOERROR);
  }
  // Tests that start the API again replace db_, so the handle closed here need not be the one
  // SetUp opened.
  void TearDown() override {
    NSFDbClose(db_);
    DataFolderTest::TearDown();
  }
  // Converts the first Body item to LMBCS text. No item gives an empty string and a failed
  // conversion gives "(damaged)", so a search for the plain text fails in both cases, as it does
  // on a sealed body.
  std::string bodyText(NOTEHANDLE note) {
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    if (NSFItemInfo(note, "Body", 4, &item, &type, &value, &length) != NOERROR) return {};
    DHANDLE text = NULLHANDLE;
    DWORD textLength = 0;
    if (ConvertItemToText(value, length, "\n", 0xFFFF, &text, &textLength, 0) != NOERROR) return "(damaged)";
    // The text is copied while the memory is locked, because the handle belongs to the caller and
    // is freed right after.
    std::string out(static_cast<const char*>(OSLockObject(text)), textLength);
    OSUnlockObject(text);
    OSMemFree(text);
    return out;
  }
  // Finds the first attachment, index 0, which in the sealed note is plan.txt. The result stays
  // zeroed if there is none.
  BLOCKID fileItem(NOTEHANDLE note) {
    BLOCKID item{};
    MailGetMessageAttachmentInfo(note, 0, &item, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return item;
  }
  NOTEID id_ = 0;
  DBHANDLE db_ = NULLHANDLE;
};

}  // namespace

TEST_F(ProtectTest, ASealedNoteReadsOnlyAfterDecryptionWithTheRightId) {
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(db_, id_, 0, &note), NOERROR);
  // Both flags start at the opposite of the expected value, so the checks fail if the call leaves
  // them untouched.
  BOOL isSigned = 1, isSealed = 0;
  EXPECT_TRUE(NSFNoteIsSignedOrSealed(note, &isSigned, &isSealed));
  EXPECT_TRUE(isSealed);
  EXPECT_FALSE(isSigned);
  std::string plain = parvane::text::utf16ToLmbcs(u"機密の本文").bytes();
  EXPECT_EQ(bodyText(note).find(plain), std::string::npos);  // enciphered
  char subject[32];
  NSFItemGetText(note, "Subject", subject, sizeof subject);
  EXPECT_STREQ(subject, "Secret");  // summary items stay readable
  std::string out = root_ + "/plan.txt";
  EXPECT_EQ(NSFNoteExtractFile(note, fileItem(note), out.c_str(), nullptr), ERR_NOTE_NOT_DECRYPTED);
  // Adding an item that is itself to be sealed is refused as well while the note is still
  // enciphered.
  EXPECT_EQ(NSFItemAppend(note, ITEM_SEAL, "Extra", 5, TYPE_TEXT, "x", 1), ERR_NOTE_NOT_DECRYPTED);

  // Decryption fills in the key that extraction needs: the body becomes readable in the note, but
  // attachments are deciphered only as they are written out.
  ENCRYPTION_KEY key{};
  ASSERT_EQ(NSFNoteDecrypt(note, 0, &key), NOERROR);
  // Only the start is compared, because the text of the hot spot follows in the same body.
  EXPECT_EQ(bodyText(note).substr(0, plain.size()), plain);
  ASSERT_EQ(NSFNoteExtractFile(note, fileItem(note), out.c_str(), &key), NOERROR);
  EXPECT_EQ(readFile(out), "the plan");
  std::string ole = root_ + "/ole.bin";
  ASSERT_EQ(NSFNoteExtractOLE2Object(note, "EXT00001", ole.c_str(), &key, -1, 0), NOERROR);
  EXPECT_EQ(readFile(ole), "ole bytes");

  // Saved again, the note stays sealed: a fresh reader must decrypt again.
  NSFItemSetText(note, "Subject", "Changed", MAXWORD);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  ASSERT_EQ(NSFNoteOpen(db_, id_, 0, &note), NOERROR);
  EXPECT_EQ(bodyText(note).find(plain), std::string::npos);
  // The key may be left out when only the body is wanted.
  ASSERT_EQ(NSFNoteDecrypt(note, 0, nullptr), NOERROR);
  EXPECT_EQ(bodyText(note).substr(0, plain.size()), plain);
  NSFNoteClose(note);

  // Another ID cannot decrypt it.
  data().setUser(u"CN=Hanako Sato/O=Acme", {}, "other.id");
  std::string arg = "=" + data().iniPath();
  char* argv[] = {const_cast<char*>("test"), arg.data()};
  // The database is closed before the API starts with the other ID, then opened again into db_ so
  // that TearDown has a valid handle.
  NSFDbClose(db_);
  ASSERT_EQ(NotesInitExtended(2, argv), NOERROR);
  ASSERT_EQ(NSFDbOpen("mail.nsf", &db_), NOERROR);
  ASSERT_EQ(NSFNoteOpen(db_, id_, 0, &note), NOERROR);
  EXPECT_EQ(NSFNoteDecrypt(note, 0, nullptr), ERR_NOT_SEALED_FOR_YOU);
  NSFNoteClose(note);
}

// Copies the note without decrypting it first. The copy must still be sealed for the same user and
// bring its attachment along, so the key obtained from the copy opens the file there.
TEST_F(ProtectTest, ACopyOfASealedNoteStaysReadableWithTheKey) {
  data().createDatabase("copy.nsf", u"Copy");
  DBHANDLE target = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("copy.nsf", &target), NOERROR);
  // A note ID holds only within its own database, so the copy is opened by the ID returned here
  // and not by id_.
  NOTEID copy = 0;
  ASSERT_EQ(NSFDbCopyNote(db_, nullptr, nullptr, id_, target, nullptr, nullptr, &copy, nullptr), NOERROR);
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(target, copy, 0, &note), NOERROR);
  ENCRYPTION_KEY key{};
  ASSERT_EQ(NSFNoteDecrypt(note, 0, &key), NOERROR);
  std::string out = root_ + "/plan.txt";
  ASSERT_EQ(NSFNoteExtractFile(note, fileItem(note), out.c_str(), &key), NOERROR);
  EXPECT_EQ(readFile(out), "the plan");
  NSFNoteClose(note);
  NSFDbClose(target);
}

// Compares the builder's signature with the API's byte for byte, and uses the unsigned mail note
// as the counterexample that is neither signed nor sealed.
TEST_F(ProtectTest, TheBuilderSignsAsTheApiDoesAndUnsealedNotesRefuseDecryption) {
  auto db = data().createDatabase("signed.nsf", u"Signed");
  Mail mail;
  mail.subject = u"Signed";
  NOTEID id = db.addMail(mail);
  // Items the API signs carry ITEM_SIGN: give the note one.
  NOTEID plain = db.addNote({Item::text("Subject", u"x", ITEM_SUMMARY | ITEM_SIGN)});
  db.sign(plain, root_ + "/user.id");
  DBHANDLE h = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("signed.nsf", &h), NOERROR);
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(h, plain, 0, &note), NOERROR);
  BOOL isSigned = 0, isSealed = 1;
  EXPECT_TRUE(NSFNoteIsSignedOrSealed(note, &isSigned, &isSealed));
  EXPECT_TRUE(isSigned);
  EXPECT_FALSE(isSealed);
  // Returns the raw bytes of the "$Signature" item; 10 is the length of that name.
  auto signature = [&]() {
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    NSFItemInfo(note, "$Signature", 10, &item, &type, &value, &length);
    return std::string(static_cast<const char*>(OSLockBlock(value)), length);
  };
  // The builder's value is kept before NSFNoteSign runs, because signing again writes the same
  // item.
  std::string fromBuilder = signature();
  ASSERT_EQ(NSFNoteSign(note), NOERROR);
  EXPECT_EQ(signature(), fromBuilder);
  EXPECT_EQ(NSFNoteDecrypt(note, 0, nullptr), ERR_NOTE_NOT_SEALED);
  NSFNoteClose(note);
  ASSERT_EQ(NSFNoteOpen(h, id, 0, &note), NOERROR);
  // Both output pointers may be null when the return value is enough.
  EXPECT_FALSE(NSFNoteIsSignedOrSealed(note, nullptr, nullptr));
  std::string out = root_ + "/none";
  EXPECT_EQ(NSFNoteExtractOLE2Object(note, "EXT1", out.c_str(), nullptr, -1, 0), ERR_NO_SUCH_OBJECT);
  NSFNoteClose(note);
  NSFDbClose(h);
}

// Decrypts a note, attaches a file, then points the open note at another database and saves it
// there. The saved note must be sealed again, with old and new attachments opening under one key.
TEST_F(ProtectTest, ADecryptedNoteSavedElsewhereKeepsOldAndNewAttachmentsReadable) {
  data().createDatabase("other.nsf", u"Other");
  DBHANDLE target = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("other.nsf", &target), NOERROR);
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(db_, id_, 0, &note), NOERROR);
  ASSERT_EQ(NSFNoteDecrypt(note, 0, nullptr), NOERROR);
  std::string added = root_ + "/added.txt";
  std::ofstream(added) << "added later";
  ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, added.c_str(), "file0001", 0), NOERROR);
  // A note ID of zero makes the update create a new note in the target, not look for the source's
  // ID there. Both settings must come before NSFNoteUpdate; the new ID is read back afterwards.
  NOTEID none = 0;
  NSFNoteSetInfo(note, _NOTE_DB, &target);
  NSFNoteSetInfo(note, _NOTE_ID, &none);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NOTEID moved = 0;
  NSFNoteGetInfo(note, _NOTE_ID, &moved);
  NSFNoteClose(note);

  ASSERT_EQ(NSFNoteOpen(target, moved, 0, &note), NOERROR);
  ENCRYPTION_KEY key{};
  ASSERT_EQ(NSFNoteDecrypt(note, 0, &key), NOERROR);
  std::vector<std::string> contents;
  BLOCKID item{};
  // The index runs until the call reports no further attachment, so the comparison below also
  // catches a missing or surplus file. The order is that of attaching: the two old ones, then the
  // new one.
  for (WORD i = 0; MailGetMessageAttachmentInfo(note, i, &item, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); ++i) {
    std::string out = root_ + "/out" + std::to_string(i);
    ASSERT_EQ(NSFNoteExtractFile(note, item, out.c_str(), &key), NOERROR);
    contents.push_back(readFile(out));
  }
  EXPECT_EQ(contents, (std::vector<std::string>{"the plan", "ole bytes", "added later"}));
  NSFNoteClose(note);
  NSFDbClose(target);
}

namespace {
// Supplies the six bytes of the password without a terminator; the length is passed separately.
STATUS answerSecret(EMRECORD* record) {
  auto* args = static_cast<EM_GETPASSWORD_ARGS*>(record->Arguments);
  std::memcpy(args->RetPassword, "secret", 6);
  *args->RetLength = 6;
  return ERR_BSAFE_EXTERNAL_PASSWORD;
}
}  // namespace

// Sealing in the builder needs no password, but the API must unlock the ID before it can open the
// database and decrypt the note. The same open is tried without and then with a hook.
TEST_F(ProtectTest, AnIdWithAPasswordDecryptsOnceItIsGiven) {
  data().setUser(u"CN=Taro Yamada/O=Acme", u"secret", "locked.id");
  auto db = data().createDatabase("locked.nsf", u"Locked");
  fixture::Mail mail;
  mail.body = {u"sealed with a locked ID"};
  NOTEID id = db.addMail(mail);
  db.seal(id, root_ + "/locked.id");
  std::string arg = "=" + data().iniPath();
  char* argv[] = {const_cast<char*>("test"), arg.data()};
  NSFDbClose(db_);
  // Cleared because the handle is closed here and db_ isn't opened again in this test.
  db_ = NULLHANDLE;
  ASSERT_EQ(NotesInitExtended(2, argv), NOERROR);
  DBHANDLE h = NULLHANDLE;
  EXPECT_EQ(NSFDbOpen("locked.nsf", &h), ERR_PROMPT_CANCELLED);  // nobody answers yet
  HEMREGISTRATION reg = 0;
  ASSERT_EQ(EMRegister(EM_GETPASSWORD, EM_BEFORE, answerSecret, 0, &reg), NOERROR);
  ASSERT_EQ(NSFDbOpen("locked.nsf", &h), NOERROR);
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(h, id, 0, &note), NOERROR);
  ASSERT_EQ(NSFNoteDecrypt(note, 0, nullptr), NOERROR);
  char body[64];
  // This mail uses body and not richBody, so the item can be read directly as text.
  NSFItemGetText(note, "Body", body, sizeof body);
  EXPECT_STREQ(body, "sealed with a locked ID");
  NSFNoteClose(note);
  NSFDbClose(h);
  // Removed so that this hook doesn't answer password requests in later tests.
  EMDeregister(reg);
}

// Profiles, copies between databases, signatures and libraries.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/notesapi/memory.h"
#include "platform/text/lmbcs.h"
#include "tests/api_fixture.h"

using namespace parvane::notesapi;

namespace {

// Checks profile notes, copying a note with its attachment to another database, signing, and
// loading libraries. Each test starts with a user and two empty databases, of which mail.nsf is
// already open in db_; copy.nsf is opened only by the copy test. Notes are created or opened
// through db_, changed in memory, and written by an update call before another open can see the
// change. Every note handle is closed before the database it came from.
class NoteMoreTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    data().setUser(u"CN=Taro Yamada/O=Acme");
    data().createDatabase("mail.nsf", u"Mail");
    data().createDatabase("copy.nsf", u"Copy");
    ASSERT_EQ(NSFDbOpen("mail.nsf", &db_), NOERROR);
  }
  void TearDown() override {
    NSFDbClose(db_);
    DataFolderTest::TearDown();
  }
  // The status is ignored on purpose: a missing item must leave an empty string in the buffer, and
  // the tests for new profiles rely on that.
  std::string text(NOTEHANDLE note, const char* item) {
    char buffer[128];
    NSFItemGetText(note, item, buffer, sizeof buffer);
    return buffer;
  }
  DBHANDLE db_ = NULLHANDLE;
};

// The search calls this for each match. context is the caller's int, and returning NOERROR lets
// the search go on.
STATUS count(void* context, const SEARCH_MATCH*, const void*) {
  ++*static_cast<int*>(context);
  return NOERROR;
}

}  // namespace

TEST_F(NoteMoreTest, ProfilesAreFoundByNameAndUserAndHiddenFromSearches) {
  NOTEHANDLE profile = NULLHANDLE;
  // Opening a profile that doesn't exist succeeds with an empty note. It is kept only because
  // NSFProfileUpdate below stores it under its name.
  ASSERT_EQ(NSFProfileOpen(db_, "CalendarProfile", 15, nullptr, 0, 1, &profile), NOERROR);
  EXPECT_EQ(text(profile, "Owner"), "");  // new
  NSFItemSetText(profile, "Owner", "Taro", MAXWORD);
  ASSERT_EQ(NSFProfileUpdate(profile, "CalendarProfile", 15, nullptr, 0), NOERROR);
  NSFNoteClose(profile);
  // The name is matched without regard to case, and an empty user means the same as null: both
  // reach the profile shared by all users.
  ASSERT_EQ(NSFProfileOpen(db_, "calendarprofile", 15, "", 0, 1, &profile), NOERROR);
  EXPECT_EQ(text(profile, "Owner"), "Taro");
  NSFNoteClose(profile);
  ASSERT_EQ(NSFProfileOpen(db_, "CalendarProfile", 15, "Hanako", 6, 1, &profile), NOERROR);
  EXPECT_EQ(text(profile, "Owner"), "");  // another user's profile
  NSFNoteClose(profile);
  int found = 0;
  // The search has no formula and asks for all classes, so a count of 0 shows that even the
  // profile stored above is kept out. The unread table must leave it out as well.
  ASSERT_EQ(NSFSearch(db_, NULLHANDLE, nullptr, 0, NOTE_CLASS_ALL, nullptr, count, &found, nullptr), NOERROR);
  EXPECT_EQ(found, 0);
  DHANDLE unread = NULLHANDLE;
  NSFDbGetUnreadNoteTable(db_, "Taro", 4, 1, &unread);
  EXPECT_EQ(IDEntries(unread), 0u);
  IDDestroyTable(unread);
}

TEST_F(NoteMoreTest, CopiesCarryItemsAndAttachmentsIntoAnotherDatabase) {
  std::string path = root_ + "/a.bin";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is attached.
  std::ofstream(path, std::ios::binary) << std::string(5000, 'q');
  NOTEHANDLE note = NULLHANDLE;
  NSFNoteCreate(db_, &note);
  NSFItemSetText(note, "Subject", "original", MAXWORD);
  ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, path.c_str(), "file0000", 0), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NOTEID id = 0;
  ORIGINATORID oid{};
  // The ids are read after the update has stored the note and while its handle is still open; the
  // copy below needs only the note id.
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  NSFNoteClose(note);

  DBHANDLE copy = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("copy.nsf", &copy), NOERROR);
  NOTEID copied = 0;
  WORD noteClass = 0;
  ASSERT_EQ(NSFDbCopyNote(db_, nullptr, nullptr, id, copy, nullptr, nullptr, &copied, &noteClass), NOERROR);
  EXPECT_EQ(noteClass, NOTE_CLASS_DOCUMENT);
  NOTEHANDLE inCopy = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(copy, copied, 0, &inCopy), NOERROR);
  EXPECT_EQ(text(inCopy, "Subject"), "original");
  ORIGINATORID copiedOid{};
  NSFNoteGetInfo(inCopy, _NOTE_OID, &copiedOid);
  // Only the first 16 bytes are compared, as they hold the UNID; the sequence fields behind them
  // are not part of this check.
  EXPECT_EQ(std::memcmp(&copiedOid, &oid, 16), 0);  // the same UNID in another database
  BLOCKID item{};
  ASSERT_TRUE(MailGetMessageAttachmentInfo(inCopy, 0, &item, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(NSFNoteExtractFile(inCopy, item, (root_ + "/out.bin").c_str(), nullptr), NOERROR);
  std::ifstream out(root_ + "/out.bin", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>()), std::string(5000, 'q'));
  NSFNoteClose(inCopy);
  // A second copy into the same database gets a UNID of its own.
  NOTEID again = 0;
  ASSERT_EQ(NSFDbCopyNote(db_, nullptr, nullptr, id, copy, nullptr, nullptr, &again, nullptr), NOERROR);
  EXPECT_NE(again, copied);
  NSFDbClose(copy);
}

TEST_F(NoteMoreTest, SigningMarksTheNote) {
  NOTEHANDLE note = NULLHANDLE;
  NSFNoteCreate(db_, &note);
  NSFItemAppend(note, ITEM_SIGN | ITEM_SUMMARY, "Subject", 7, TYPE_TEXT, "signed", 6);
  // Both flags start as 1, so the false value checked below must have been written by the call.
  BOOL isSigned = 1, isSealed = 1;
  EXPECT_FALSE(NSFNoteIsSignedOrSealed(note, &isSigned, &isSealed));
  EXPECT_FALSE(isSigned);
  ASSERT_EQ(NSFNoteSign(note), NOERROR);
  ASSERT_EQ(NSFNoteSign(note), NOERROR);  // signing again replaces the signature
  EXPECT_TRUE(NSFNoteIsSignedOrSealed(note, &isSigned, &isSealed));
  EXPECT_TRUE(isSigned);
  EXPECT_FALSE(isSealed);
  WORD type = 0;
  BLOCKID first{};
  ASSERT_EQ(NSFItemInfo(note, "$Signature", 10, &first, &type, nullptr, nullptr), NOERROR);
  EXPECT_EQ(type, TYPE_SIGNATURE);
  // The note was signed twice, so finding no second $Signature item proves that the first was
  // replaced and not added to.
  EXPECT_EQ(NSFItemInfoNext(note, first, "$Signature", 10, nullptr, nullptr, nullptr, nullptr), ERR_ITEM_NOT_FOUND);
  EXPECT_EQ(NSFNoteComputeWithForm(note, NULLHANDLE, 0, nullptr, nullptr), NOERROR);
  NSFNoteClose(note);
}

TEST_F(NoteMoreTest, LibrariesLoadFromTheDataFolder) {
  // The file is stored as Filter.DLL and loaded as filter.dll, so the lookup has to ignore case
  // even on a file system that doesn't.
  std::filesystem::copy_file(MIRETO_ADDIN_PATH, root_ + "/Filter.DLL");
  HMODULE module = nullptr;
  void* entry = nullptr;
  ASSERT_EQ(OSLoadLibrary("filter.dll", 0, &module, &entry), NOERROR);
  EXPECT_NE(module, nullptr);
  EXPECT_NE(entry, nullptr);
  OSFreeLibrary(module);
  EXPECT_EQ(OSLoadLibrary("missing.dll", 0, &module, &entry), ERR_NO_SUCH_FILE);
  // module still held the library freed above, so null here shows that a failed load clears it.
  EXPECT_EQ(module, nullptr);
}

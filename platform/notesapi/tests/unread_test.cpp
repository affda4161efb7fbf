// ID tables and unread tables.
#include <sqlite3.h>

#include <vector>

#include "platform/notesapi/values.h"
#include "platform/text/lmbcs.h"
#include "tests/api_fixture.h"

using namespace parvane::notesapi;

namespace {

std::vector<NOTEID> scan(DHANDLE table) {
  std::vector<NOTEID> ids;
  NOTEID id = 0;
  for (BOOL first = 1; IDScan(table, first, &id); first = 0) ids.push_back(id);
  return ids;
}

DHANDLE tableOf(std::initializer_list<NOTEID> ids) {
  DHANDLE t = NULLHANDLE;
  IDCreateTable(sizeof(NOTEID), &t);
  for (NOTEID id : ids) IDInsert(t, id, nullptr);
  return t;
}

}  // namespace

TEST(IdTables, ScanIsAscendingWhateverTheInsertOrder) {
  DHANDLE t = tableOf({0x90C, 0x904, 0x1000, 0x908});
  EXPECT_EQ(scan(t), (std::vector<NOTEID>{0x904, 0x908, 0x90C, 0x1000}));
  EXPECT_EQ(IDEntries(t), 4u);
  BOOL changed = 1;
  EXPECT_EQ(IDInsert(t, 0x904, &changed), ERR_ID_EXISTS);
  EXPECT_FALSE(changed);
  EXPECT_EQ(IDDelete(t, 0x908, &changed), NOERROR);
  EXPECT_TRUE(changed);
  EXPECT_EQ(IDDelete(t, 0x908, &changed), ERR_ID_NOT_FOUND);
  EXPECT_FALSE(IDIsPresent(t, 0x908));

  // Changes during a scan: the walk goes on after the last ID it returned.
  NOTEID id = 0;
  ASSERT_TRUE(IDScan(t, 1, &id));
  EXPECT_EQ(id, 0x904u);
  IDDelete(t, 0x904, nullptr);
  IDInsert(t, 0x800, nullptr);  // before the position: not met again
  ASSERT_TRUE(IDScan(t, 0, &id));
  EXPECT_EQ(id, 0x90Cu);

  DHANDLE copy = NULLHANDLE;
  ASSERT_EQ(IDTableCopy(t, &copy), NOERROR);
  IDInsert(t, 1, nullptr);
  EXPECT_EQ(scan(copy), (std::vector<NOTEID>{0x800, 0x90C, 0x1000}));  // independent of the original
  EXPECT_EQ(IDDestroyTable(copy), NOERROR);
  EXPECT_EQ(IDDestroyTable(t), NOERROR);
  EXPECT_EQ(IDDestroyTable(t), ERR_INVALID_HANDLE);
  EXPECT_FALSE(IDScan(t, 1, &id));
  DHANDLE empty = tableOf({});
  EXPECT_FALSE(IDScan(empty, 1, &id));
  EXPECT_FALSE(IDScan(empty, 0, &id));
  IDDestroyTable(empty);
}

namespace {

fixture::Mail mailAbout(std::u16string subject) {
  fixture::Mail m;
  m.subject = std::move(subject);
  return m;
}

class UnreadTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    auto mail = data().createDatabase("mail.nsf", u"Mail");
    for (int i = 0; i < 5; ++i) ids_.push_back(mail.addMail(mailAbout(u"mail " + std::u16string(1, u'0' + i))));
    mail.addNote({fixture::Item::text("$TITLE", u"Memo")}, NOTE_CLASS_FORM);  // a form is never unread
    ASSERT_EQ(NSFDbOpen("mail.nsf", &db_), NOERROR);
  }
  void TearDown() override {
    NSFDbClose(db_);
    DataFolderTest::TearDown();
  }
  DHANDLE unread(const std::string& user, BOOL create = 1) {
    DHANDLE t = NULLHANDLE;
    EXPECT_EQ(NSFDbGetUnreadNoteTable(db_, user.data(), static_cast<WORD>(user.size()), create, &t), NOERROR);
    if (t != NULLHANDLE) {
      EXPECT_EQ(NSFDbUpdateUnread(db_, t), NOERROR);
    }
    return t;
  }
  // The way the access layer marks documents read: change a copy, store the difference.
  void markRead(const std::string& user, const std::vector<NOTEID>& ids) {
    DHANDLE table = unread(user);
    DHANDLE original = NULLHANDLE;
    ASSERT_EQ(IDTableCopy(table, &original), NOERROR);
    for (NOTEID id : ids) IDDelete(table, id, nullptr);
    ASSERT_EQ(NSFDbSetUnreadNoteTable(db_, user.data(), static_cast<WORD>(user.size()), 0, original, table), NOERROR);
    IDDestroyTable(original);
    IDDestroyTable(table);
  }
  std::vector<NOTEID> unreadIds(const std::string& user) {
    DHANDLE t = unread(user);
    std::vector<NOTEID> ids = scan(t);
    IDDestroyTable(t);
    return ids;
  }

  std::vector<NOTEID> ids_;
  DBHANDLE db_ = NULLHANDLE;
};

const std::string kTaro = "CN=Taro Yamada/O=Acme";
const std::string kHanako = "CN=Hanako Sato/O=Acme";

}  // namespace

TEST_F(UnreadTest, ANewReaderSeesEveryDocumentUnread) {
  DHANDLE none = unread(kTaro, 0);
  EXPECT_EQ(none, NULLHANDLE);  // not asked to create one
  EXPECT_EQ(unreadIds(kTaro), ids_);
  EXPECT_EQ(unreadIds(kHanako), ids_);
}

TEST_F(UnreadTest, MarkingSomeReadChangesOnlyThose) {
  EXPECT_EQ(unreadIds(kTaro), ids_);
  EXPECT_EQ(unreadIds(kHanako), ids_);
  markRead(kTaro, {ids_[1], ids_[3]});
  EXPECT_EQ(unreadIds(kTaro), (std::vector<NOTEID>{ids_[0], ids_[2], ids_[4]}));
  EXPECT_EQ(unreadIds(kHanako), ids_);  // another reader's marks stay
  // User names match ignoring case.
  EXPECT_EQ(unreadIds("cn=taro yamada/o=acme"), (std::vector<NOTEID>{ids_[0], ids_[2], ids_[4]}));

  // Someone else marks a document read between our read and our write: our
  // write leaves that mark alone.
  DHANDLE table = unread(kTaro);
  DHANDLE original = NULLHANDLE;
  IDTableCopy(table, &original);
  markRead(kTaro, {ids_[4]});
  IDDelete(table, ids_[0], nullptr);
  IDInsert(table, ids_[1], nullptr);  // and one back to unread
  ASSERT_EQ(NSFDbSetUnreadNoteTable(db_, kTaro.data(), static_cast<WORD>(kTaro.size()), 0, original, table), NOERROR);
  IDDestroyTable(original);
  IDDestroyTable(table);
  EXPECT_EQ(unreadIds(kTaro), (std::vector<NOTEID>{ids_[1], ids_[2]}));
}

TEST_F(UnreadTest, UpdateBringsInNewMailAndDropsDeletedDocuments) {
  DHANDLE table = NULLHANDLE;
  ASSERT_EQ(NSFDbGetUnreadNoteTable(db_, kTaro.data(), static_cast<WORD>(kTaro.size()), 1, &table), NOERROR);
  // Meanwhile: a new mail arrives, one is deleted.
  NOTEHANDLE note = NULLHANDLE;
  NSFNoteCreate(db_, &note);
  NSFItemSetText(note, "Subject", "new", 3);
  NSFNoteUpdate(note, 0);
  NOTEID fresh = 0;
  NSFNoteGetInfo(note, _NOTE_ID, &fresh);
  NSFNoteClose(note);
  NSFNoteDelete(db_, ids_[2], 0);
  EXPECT_EQ(scan(table), ids_);  // the table is a snapshot
  ASSERT_EQ(NSFDbUpdateUnread(db_, table), NOERROR);
  EXPECT_EQ(scan(table), (std::vector<NOTEID>{ids_[0], ids_[1], ids_[3], ids_[4], fresh}));
  IDDestroyTable(table);

  DHANDLE plain = tableOf({1});
  EXPECT_EQ(NSFDbUpdateUnread(db_, plain), ERR_NOT_UNREAD_TABLE);
  IDDestroyTable(plain);
}

TEST_F(UnreadTest, MarksMadeWithTheFixtureAreSeenThroughTheApi) {
  auto mail = data().createDatabase("other.nsf", u"Other");
  NOTEID a = mail.addMail(mailAbout(u"a"));
  NOTEID b = mail.addMail(mailAbout(u"b"));
  mail.markRead(u"CN=Taro Yamada/O=Acme", {a});
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("other.nsf", &db), NOERROR);
  DHANDLE t = NULLHANDLE;
  ASSERT_EQ(NSFDbGetUnreadNoteTable(db, kTaro.data(), static_cast<WORD>(kTaro.size()), 0, &t), NOERROR);
  EXPECT_EQ(scan(t), (std::vector<NOTEID>{b}));
  // Marking a deleted note unread does not bring it back.
  mail.deleteNote(b);
  mail.markUnread(u"CN=Taro Yamada/O=Acme", {a, b});
  IDDestroyTable(t);
  ASSERT_EQ(NSFDbGetUnreadNoteTable(db, kTaro.data(), static_cast<WORD>(kTaro.size()), 0, &t), NOERROR);
  EXPECT_EQ(scan(t), (std::vector<NOTEID>{a}));
  IDDestroyTable(t);
  NSFDbClose(db);
}

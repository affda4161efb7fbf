// Opening databases, the unread table, searches, address books, locations
// and return receipts.
#include <gtest/gtest.h>

#include "notes/database.h"
#include "notes/errors.h"
#include "notes/note.h"
#include "platform/classlib/ansistr.h"
#include "platform/classlib/datetime.h"
#include "platform/classlib/stringlist.h"
#include "tests/notes_fixture.h"

using namespace parvane::notes;
using parvane::notesapi::fixture::Item;
using parvane::notesapi::fixture::Mail;

namespace {

// The same path exists twice, locally with one mail and on Mail01/Acme with two, and the titles
// differ so that a test can tell which copy was opened. Calling start() is left to the tests, so
// that the user or notes.ini can be changed before the session begins.
class DatabaseTest : public NotesTest {
 protected:
  void SetUp() override {
    NotesTest::SetUp();
    auto local = data().createDatabase("mail/taro.nsf", u"Taro (local)");
    Mail m;
    m.from = u"CN=Hanako Sato/O=Acme";
    m.sendTo = {u"CN=Taro Yamada/O=Acme"};
    m.subject = u"local";
    localMail_ = local.addMail(m);
    auto server = data().createDatabase("Mail01/Acme!!mail/taro.nsf", u"Taro");
    m.subject = u"first";
    first_ = server.addMail(m);
    m.subject = u"second";
    second_ = server.addMail(m);
  }
  // Fetches a new collection on each call, so the ids reflect the marks made since the last one.
  std::vector<NOTEID> unread(TNotesDatabase& db) {
    auto c = db.UnreadDocuments();
    std::vector<NOTEID> ids;
    for (int i = 0; i < c->Count(); ++i) ids.push_back(c->GetNoteID(i));
    return ids;
  }
  NOTEID localMail_ = 0, first_ = 0, second_ = 0;
};

}  // namespace

TEST_F(DatabaseTest, OpeningByServerLocalAndMail) {
  start();
  TNotesDatabase db;
  EXPECT_FALSE(db.IsOpen());
  // "Local" is matched without regard to case and stands for no server, so Server() is empty
  // afterwards.
  ASSERT_TRUE(db.Open("LoCaL", "mail/taro.nsf"));
  EXPECT_EQ(db.Server(), "");
  EXPECT_EQ(db.GetInfo(INFOPARSE_TITLE), "Taro (local)");

  ASSERT_TRUE(db.OpenMail());  // reopening closes first
  EXPECT_EQ(db.Server(), "CN=Mail01/O=Acme");
  EXPECT_EQ(db.FilePath(), "mail\\taro.nsf");
  EXPECT_EQ(db.GetInfo(INFOPARSE_TITLE), "Taro");

  ASSERT_TRUE(db.Open("CN=Mail01/O=Acme", "mail/taro.nsf"));
  EXPECT_EQ(db.GetInfo(INFOPARSE_TITLE), "Taro");
  // The failed call has already closed the database that was open before, as the next check shows.
  EXPECT_THROW(db.Open("CN=Mail02/O=Acme", "mail/taro.nsf"), ELotusNotes);  // no fallback for a named server
  EXPECT_FALSE(db.IsOpen());
  db.Close();
}

TEST_F(DatabaseTest, MailFallsBackToTheLocalCopyWhenTheServerIsUnreachable) {
  // The data folder has no such server. OpenMail then takes the local file of the same path,
  // whereas Open with a server name raises.
  data().setIni("MailServer", "CN=Mail09/O=Acme");
  start();
  TNotesDatabase db;
  ASSERT_TRUE(db.OpenMail());
  EXPECT_EQ(db.Server(), "");
  EXPECT_EQ(db.GetInfo(INFOPARSE_TITLE), "Taro (local)");
}

// The local copy exists here too, but a cancelled prompt does not count as an unreachable server:
// OpenMail raises and does not fall back.
TEST_F(DatabaseTest, ACancelledPasswordPromptRaisesUserCancel) {
  data().setUser(u"CN=Taro Yamada/O=Acme", u"secret");  // and no add-in to answer
  start();
  TNotesDatabase db;
  try {
    db.OpenMail();
    ADD_FAILURE() << "opened without a password";
  } catch (const ELnUserCancel& e) {
    EXPECT_EQ(e.ErrorCode(), -1);
    EXPECT_EQ(e.message(), "User cancelled Notes session");
  }
  EXPECT_FALSE(db.IsOpen());
}

// Only the first entry of NAMES counts, with blanks trimmed. If it is empty the personal book is
// opened, even when another file follows. NAMES changes after start(), so it has to be read anew
// on each opening.
TEST_F(DatabaseTest, AddressBookFromNames) {
  data().createDatabase("first.nsf", u"First book");
  struct Case {
    const char* names;
    const char* title;
  } cases[] = {
      {"  first.nsf , names.nsf", "First book"},
      {"", "Personal Address Book"},
      {" , first.nsf", "Personal Address Book"},
  };
  start();
  for (const auto& c : cases) {
    data().setIni("NAMES", c.names);
    TNotesDatabase db;
    ASSERT_TRUE(db.OpenAddressBook()) << c.names;
    EXPECT_EQ(db.Server(), "");
    EXPECT_EQ(db.GetInfo(INFOPARSE_TITLE), c.title) << c.names;
  }
}

TEST_F(DatabaseTest, UnreadTableAndReadMarks) {
  start();
  TNotesDatabase db;
  db.OpenMail();
  EXPECT_EQ(unread(db), (std::vector<NOTEID>{first_, second_}));  // made with everything unread
  auto collection = db.UnreadDocuments();
  EXPECT_TRUE(collection->FromUnreadTable);
  auto doc = collection->GetDocument(0);
  EXPECT_FALSE(doc->Read);
  doc->SetRead(true);
  EXPECT_EQ(unread(db), (std::vector<NOTEID>{second_}));
  doc->SetRead(false);
  EXPECT_EQ(unread(db), (std::vector<NOTEID>{first_, second_}));
  collection->SetRead(true);
  EXPECT_TRUE(unread(db).empty());
  EXPECT_EQ(db.UnreadDocuments()->Count(), 0);
  db.SetNoteRead(second_, false);
  EXPECT_EQ(unread(db), (std::vector<NOTEID>{second_}));

  TNotesDocumentCollection c(&db);
  // Note id 0 is refused with -1 and adds nothing; otherwise the result is the index of the new
  // entry.
  EXPECT_EQ(c.AddNoteID(0, "x"), -1);
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.AddNoteID(first_, "\r\nA=1"), 0);
  EXPECT_EQ(c.GetDocument(0)->SummaryLines().Values("A"), "1");
}

// Marks are written as differences. The first mark through a handle makes
// the user's table (everything else stays unread); marks already as asked
// change nothing; marks made through one handle are seen by another.
TEST_F(DatabaseTest, ReadMarksBeforeAnyUnreadTableAndAcrossHandles) {
  start();
  TNotesDatabase first;
  first.OpenMail();
  first.SetNoteRead(first_, true);  // no unread table was read for this user yet
  EXPECT_EQ(unread(first), (std::vector<NOTEID>{second_}));
  first.SetNoteRead(first_, true);
  first.SetNoteRead(second_, false);
  EXPECT_EQ(unread(first), (std::vector<NOTEID>{second_}));

  TNotesDatabase other;
  other.OpenMail();
  other.SetNoteRead(second_, true);
  EXPECT_TRUE(unread(first).empty());
  first.SetNoteRead(first_, false);
  EXPECT_EQ(unread(other), (std::vector<NOTEID>{first_}));
  first.Close();
  first.OpenMail();
  // The reopened handle has read no table yet. As second_ was marked read earlier, the empty list
  // shows that this mark changed the stored table and did not start a new one with everything else
  // unread.
  first.SetNoteRead(first_, true);
  EXPECT_TRUE(unread(other).empty());
}

TEST_F(DatabaseTest, SearchesWithSummaries) {
  start();
  TNotesDatabase db;
  db.OpenMail();
  // An empty formula selects every document, and time 0 sets no lower limit.
  auto all = db.Search("", 0);
  ASSERT_EQ(all->Count(), 2);
  EXPECT_NE(all->Info(0).Summary.find("\r\nSubject=first"), std::string::npos);
  auto one = db.Search("Subject = \"second\"");
  ASSERT_EQ(one->Count(), 1);
  EXPECT_EQ(one->GetNoteID(0), second_);
  auto doc = db.FindDocument("Subject = \"second\"");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetMailItem(MAIL_SUBJECT_ITEM_NUM), u"second");
  // Read is true here although the note is still unread in the table, so the field says something
  // only for documents that came from UnreadDocuments.
  EXPECT_TRUE(doc->Read);  // not from the unread table
  EXPECT_EQ(doc->SummaryLines().Values("Subject"), "second");
  // No match gives a null pointer, while a formula that cannot be compiled raises.
  EXPECT_EQ(db.FindDocument("Subject = \"none\""), nullptr);
  EXPECT_THROW(db.Search("@Unknown(1)"), ELotusNotes);
}

TEST_F(DatabaseTest, DeletedDocumentsAreFlagged) {
  start();
  TNotesDatabase db;
  db.OpenMail();
  auto collection = db.UnreadDocuments();
  db.DeleteNote(first_);
  // The collection was fetched before the deletion and still holds the id. The result is a flagged
  // document with id 0 and no items, so one deleted note does not break a loop over the
  // collection.
  auto doc = collection->GetDocument(0);
  EXPECT_TRUE(doc->Deleted());
  EXPECT_EQ(doc->NoteID(), 0u);
  EXPECT_EQ(doc->ItemCount(), 0);
  EXPECT_THROW(TNotesDocument::CreateByID(&db, 0x7FF0), ELotusNotes);  // unknown, not deleted
}

// The id is the second comma-separated field, trimmed and read as hexadecimal, so "Office, 8FA "
// gives 0x8FA. A field that is empty or not hexadecimal gives no value.
TEST(Location, NoteIdFromTheLocationValue) {
  struct Case {
    const char* value;
    std::optional<NOTEID> id;
  } cases[] = {
      {"Office (Network),2A6,Mail01/Acme", 0x2A6},
      {"Office, 8FA ", 0x8FA},  // no second comma
      {"Home,,x", std::nullopt},
      {"Home,xyz,", std::nullopt},
      {"", std::nullopt},
      {"1F", 0x1F},  // no comma at all: the whole value
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLocationNoteId(c.value), c.id) << c.value;
}

TEST_F(DatabaseTest, LocationDocumentAndSmtpRoute) {
  start();
  EXPECT_EQ(LocationUsesSMTPRoute(), 0);  // no Location in notes.ini
  {
    auto book = parvane::notesapi::fixture::DatabaseBuilder(
        parvane::notesapi::DatabaseFile::open(data().path() + "/names.nsf"));
    NOTEID smtp = book.addNote({Item::text("Type", u"Location"), Item::text("SMTPRoute", u"1")});
    NOTEID plain = book.addNote({Item::text("Type", u"Location"), Item::text("SMTPRoute", u"x")});
    NOTEID high = book.addNote({Item::text("Type", u"Location"), Item::text("SMTPRoute", u"7")});
    struct Case {
      NOTEID id;
      int route;
    } cases[] = {{smtp, 1}, {plain, 0}, {high, 1}};
    for (const auto& c : cases) {
      char value[64];
      std::snprintf(value, sizeof value, "Office,%X,Mail01/Acme", static_cast<unsigned>(c.id));
      data().setIni("Location", value);
      EXPECT_EQ(LocationUsesSMTPRoute(), c.route) << c.id;
    }
  }
  TNotesDatabase db;
  db.OpenAddressBook();
  // The Location entry still names the last note of the loop, which is why the route below is "7";
  // reordering the cases would change it.
  auto location = db.GetLocationDocument();
  ASSERT_NE(location, nullptr);
  EXPECT_EQ(location->GetItem("SMTPRoute").GetText(), u"7");
}

TEST_F(DatabaseTest, LocalAddressBooks) {
  data().createDatabase("first.nsf", u"First book");
  data().setIni("NAMES", "first.nsf,names.nsf");
  start();
  TNotesDatabase db;
  parvane::classlib::TStringList list;
  list.Add("kept");
  db.GetAddressBooks("", list, false);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0], "kept");  // the list is not cleared
  EXPECT_EQ(list[1], "first.nsf");
  list.Clear();
  // With true as the last argument each entry also carries the title, as file=title.
  db.GetAddressBooks("", list, true);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], "first.nsf=First book");
}

TEST_F(DatabaseTest, ReplicaInformationAndBuildVersion) {
  start();
  TNotesDatabase db;
  EXPECT_GT(db.GetBuildVersion(), 0);  // opens the mail file first
  EXPECT_TRUE(db.IsOpen());
  DBREPLICAINFO info = db.GetReplicaInfo();
  EXPECT_FALSE(info.ID.Innards[0] == 0 && info.ID.Innards[1] == 0);
}

TEST_F(DatabaseTest, ServerAddressBooksAndSearchesSinceATime) {
  {
    auto book = data().createDatabase("Mail01/Acme!!names.nsf", u"Acme Directory");
    auto info = book.file().info();
    info.info = L(u"Acme Directory\n\nAddress Book\n");
    book.file().setInfo(info);
  }
  start();
  TNotesDatabase db;
  parvane::classlib::TStringList list;
  db.GetAddressBooks("Mail01/Acme", list, true);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(parvane::classlib::AnsiUpperCase(list[0]), "NAMES.NSF=ACME DIRECTORY");

  db.OpenMail();
  // A TDateTime counts days, so the limits lie one day after and one day before the present, and
  // the mails made in SetUp fall between them.
  EXPECT_EQ(db.Search("", parvane::classlib::Now() + 1)->Count(), 0);  // nothing changed after tomorrow
  EXPECT_EQ(db.Search("", parvane::classlib::Now() - 1)->Count(), 2);
}

// Databases, notes and items over the SQLite storage, built with the fixture.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>

#include "platform/notesapi/memory.h"
#include "platform/notesapi/values.h"
#include "platform/text/lmbcs.h"
#include "tests/api_fixture.h"

using namespace parvane::notesapi;
using parvane::notesapi::fixture::Item;

namespace {

// Gives the LMBCS bytes of a UTF-16 literal, because items hold text as LMBCS and the comparisons
// in these tests are byte for byte.
std::string L(std::u16string_view s) { return parvane::text::utf16ToLmbcs(s).bytes(); }

// Runs SQL on a database file through SQLite itself and returns the first
// column of the first row as text.
std::string sqlValue(const std::string& file, const char* sql) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a wrong path makes no new empty database. A failed open then shows
  // as a failing prepare, and the result is an empty string.
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    // SQLite returns a null pointer for an SQL NULL, which must not reach std::string.
    const unsigned char* t = sqlite3_column_text(st, 0);
    out = t ? reinterpret_cast<const char*>(t) : "";
  }
  // The statement goes before the connection, since sqlite3_close refuses to close while a
  // statement is left. Finalizing a null statement does nothing.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

class DatabaseTest : public DataFolderTest {};

}  // namespace

TEST_F(DatabaseTest, OpensByPathIgnoringCaseAndSeparators) {
  // The newline splits the stored info: the part before it is read back as the title, the part
  // after it as the categories.
  data().createDatabase("mail/Taro.nsf", u"Taro's mail\nMail");
  DBHANDLE db = NULLHANDLE;
  for (const char* path : {"mail/Taro.nsf", "MAIL\\taro.NSF", "mail\\taro.nsf"}) {
    ASSERT_EQ(NSFDbOpen(path, &db), NOERROR) << path;
    char info[NSF_INFO_SIZE], title[64], klass[64];
    ASSERT_EQ(NSFDbInfoGet(db, info), NOERROR);
    NSFDbInfoParse(info, INFOPARSE_TITLE, title, sizeof title);
    NSFDbInfoParse(info, INFOPARSE_CATEGORIES, klass, sizeof klass);
    EXPECT_STREQ(title, "Taro's mail");
    EXPECT_STREQ(klass, "Mail");
    // The buffer still holds "Mail" from the call before, so an empty result shows that an absent
    // part is written as an empty string and not just skipped.
    NSFDbInfoParse(info, INFOPARSE_DESIGN_CLASS, klass, sizeof klass);
    EXPECT_STREQ(klass, "");
    EXPECT_EQ(NSFDbClose(db), NOERROR);
  }
  // Closing takes the handle by value, so db still holds the number of the last handle closed in
  // the loop.
  EXPECT_EQ(NSFDbClose(db), ERR_INVALID_HANDLE);  // closed already
}

TEST_F(DatabaseTest, OpenFailuresHaveClearStatuses) {
  std::ofstream(root_ + "/text.nsf") << "not a database at all, just some text that is long enough";
  data().createDatabase("newer.nsf", u"x");
  // The file stays a valid database of ours in all but its version, which is 1 when freshly
  // created, so only the version check can refuse it.
  sqlValue(root_ + "/newer.nsf", "PRAGMA user_version = 99");
  sqlite3* other = nullptr;  // an SQLite file of another application
  sqlite3_open((root_ + "/foreign.nsf").c_str(), &other);
  sqlite3_exec(other, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Makes the server known but gives it no database. That separates the two server cases below:
  // Mail01 is there without a mail.box, while Down is not known at all.
  data().addServer(u"CN=Mail01/O=Acme");
  struct Case {
    const char* path;
    STATUS status;
  } cases[] = {
      {"missing.nsf", ERR_NO_SUCH_DATABASE},   {"text.nsf", ERR_NOT_A_DATABASE},
      {"foreign.nsf", ERR_NOT_A_DATABASE},     {"newer.nsf", ERR_DATABASE_TOO_NEW},
      {"Down/Acme!!mail.box", ERR_SERVER_NOT_RESPONDING}, {"Mail01/Acme!!mail.box", ERR_NO_SUCH_DATABASE},
      {"", ERR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Starts from a value that is not NULLHANDLE, so the check after the call proves that a failed
    // open clears the handle.
    DBHANDLE db = 1234;
    EXPECT_EQ(NSFDbOpen(c.path, &db), c.status) << c.path;
    EXPECT_EQ(db, NULLHANDLE);
  }
  // Has to come after the loop, whose cases need the initialized library.
  NotesTerm();
  DBHANDLE db = NULLHANDLE;
  EXPECT_EQ(NSFDbOpen("names.nsf", &db), ERR_NOT_INITIALIZED);
}

TEST_F(DatabaseTest, ServerDatabasesMatchAbbreviatedOrCanonicalNames) {
  // Created under the abbreviated server name and opened below under the canonical one and in
  // other letter case, so all spellings must lead to the same file.
  data().createDatabase("Mail01/Acme!!mail.box", u"Mail Router Mailbox");
  for (const char* path : {"CN=Mail01/O=Acme!!mail.box", "mail01/acme!!MAIL.BOX"}) {
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen(path, &db), NOERROR) << path;
    NSFDbClose(db);
  }
}

TEST_F(DatabaseTest, StorageIsWalWithOurApplicationIdAndVersion) {
  data().createDatabase("names.nsf", u"Address Book");
  std::string file = root_ + "/names.nsf";
  // WAL mode is recorded in the database file itself, so this separate connection sees it without
  // setting it.
  EXPECT_EQ(sqlValue(file, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(sqlValue(file, "PRAGMA application_id"), std::to_string(0x50564E53));
  EXPECT_EQ(sqlValue(file, "PRAGMA user_version"), "1");
  EXPECT_EQ(sqlValue(file, "PRAGMA integrity_check"), "ok");
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("names.nsf", &db), NOERROR);
  DBREPLICAINFO ri{};
  ASSERT_EQ(NSFDbReplicaInfoGet(db, &ri), NOERROR);
  // The OR is zero only if both words are zero, so a replica ID with one zero word still passes.
  EXPECT_NE(ri.ID.Innards[0] | ri.ID.Innards[1], 0u);
  WORD build = 0;
  ASSERT_EQ(NSFDbGetBuildVersion(db, &build), NOERROR);
  EXPECT_EQ(build, DatabaseFile::kBuildVersion);
  NSFDbClose(db);
}

// ---- Notes and items ----

namespace {

// Gives each test a fresh test.nsf, already open as db_, with helpers that read an item's stored
// bytes and save a note. Tests close their own notes; the database handle is closed in TearDown.
class NoteTest : public DataFolderTest {
 protected:
  void SetUp() override {
    // The base comes first here and last in TearDown, so that data() is ready before the database
    // is created and the handle is closed while the data folder is still set up.
    DataFolderTest::SetUp();
    data().createDatabase("test.nsf", u"Test");
    ASSERT_EQ(NSFDbOpen("test.nsf", &db_), NOERROR);
  }
  void TearDown() override {
    NSFDbClose(db_);
    DataFolderTest::TearDown();
  }
  // The raw value (type word first) of the first item of the name.
  std::string raw(NOTEHANDLE note, const char* name) {
    BLOCKID value{};
    DWORD length = 0;
    if (NSFItemInfo(note, name, static_cast<WORD>(std::strlen(name)), nullptr, nullptr, &value, &length) != NOERROR)
      return "<none>";
    // The pointer holds only while the block is locked, so the bytes are copied out before the
    // unlock. The length counts the type word too, which is why callers compare with rawValue().
    auto* p = static_cast<const char*>(OSLockBlock(value));
    std::string out(p, length);
    OSUnlockBlock(value);
    return out;
  }
  NOTEID save(NOTEHANDLE note) {
    // EXPECT and not ASSERT, because gtest's fatal checks work only in functions that return void.
    // The ID is read after the update, since a new note gets its ID by being saved.
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    return id;
  }

  DBHANDLE db_ = NULLHANDLE;
};

}  // namespace

TEST_F(NoteTest, EveryValueLayoutRoundTripsThroughStorage) {
  TIMEDATE t1 = fixture::timeDate(2024, 3, 1, 9, 30, 0, 540);
  TIMEDATE t2 = fixture::timeDate(2024, 7, 4, 12, 0, 0, -300, true);
  UNID ref{{{1, 2}}, {{3, 4}}};
  // The values are given without the type word, which rawValue() puts in front for the comparison.
  // "Lines" needs its explicit length of 8, as a string built from the plain literal would end at
  // the first NUL, after "one". "Big" has 200000 bytes where a WORD ends at 65535, so lengths must
  // be carried as DWORD throughout.
  struct Case {
    const char* name;
    WORD type;
    std::string value;
  } cases[] = {
      {"Subject", TYPE_TEXT, L(u"会議のお知らせ")},
      {"Lines", TYPE_TEXT, std::string("one\0two\0", 8)},
      {"Empty", TYPE_TEXT, ""},
      {"SendTo", TYPE_TEXT_LIST, encodeTextList({"a", L(u"山田"), ""})},
      {"Size", TYPE_NUMBER, encodeNumber(-12.5)},
      {"Sizes", TYPE_NUMBER_RANGE, encodeNumberRange({1, 2.5, 1e300})},
      {"PostedDate", TYPE_TIME, encodeTime(t1)},
      {"Times", TYPE_TIME_RANGE, encodeTimeRange({t1, t2}, {TIMEDATE_PAIR{t1, t2}})},
      {"$REF", TYPE_NOTEREF_LIST, encodeNoteRefList({ref})},
      {"Body", TYPE_COMPOSITE, std::string("\x81\x00\x00\x00", 4)},
      {"Big", TYPE_COMPOSITE, std::string(200000, 'x')},  // larger than a WORD
  };
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  for (const Case& c : cases)
    ASSERT_EQ(NSFItemAppend(note, ITEM_SUMMARY, c.name, static_cast<WORD>(std::strlen(c.name)), c.type, c.value.data(),
                            static_cast<DWORD>(c.value.size())),
              NOERROR);
  NOTEID id = save(note);
  // Closing and opening again makes the comparison below read what was stored, not the items of
  // the note in memory.
  NSFNoteClose(note);
  EXPECT_EQ(id % 4, 0u);
  ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
  for (const Case& c : cases) EXPECT_EQ(raw(note, c.name), rawValue(c.type, c.value)) << c.name;
  // The decoders read back what the encoders wrote.
  EXPECT_EQ(decodeTextList(encodeTextList({"a", "", "bc"})), (std::vector<std::string>{"a", "", "bc"}));
  const std::string list = encodeTextList({"a", "", "bc"});
  EXPECT_EQ(textListCount(list), WORD{3});
  EXPECT_EQ(textListEntry(list, 0), std::string_view("a"));
  EXPECT_EQ(textListEntry(list, 1), std::string_view(""));
  EXPECT_EQ(textListEntry(list, 2), std::string_view("bc"));
  // Entry 1 is present and empty, while entry 3 lies past the end and is no entry at all; callers
  // can tell the two apart.
  EXPECT_FALSE(textListEntry(list, 3));
  auto tr = decodeTimeRange(encodeTimeRange({t1, t2}, {TIMEDATE_PAIR{t1, t2}}));
  ASSERT_TRUE(tr);
  EXPECT_EQ(tr->times.size(), 2u);
  // The upper end must be t2, which fails if the two ends of the pair are swapped.
  EXPECT_EQ(tr->pairs[0].Upper.Innards[1], t2.Innards[1]);
  EXPECT_EQ(decodeNumberRange(encodeNumberRange({1, 2}))->numbers, (std::vector<double>{1, 2}));
  NSFNoteClose(note);
}

TEST_F(NoteTest, DamagedValuesDecodeToNothing) {
  // The count says 2 and the lengths say 1 and 5, so six bytes of text should follow, but only two
  // do. The literal is split before "ab" because a and b are hex digits and would otherwise be
  // taken into the \x00 escape.
  EXPECT_FALSE(decodeTextList(std::string("\x02\x00\x01\x00\x05\x00" "ab", 8)));  // lengths past the end
  // One byte is too short even for the count, which is a WORD.
  EXPECT_FALSE(decodeTextList(std::string("\x01", 1)));
  // One entry of a damaged list is nothing either, even one that lies whole before the damage.
  EXPECT_FALSE(textListEntry(std::string("\x02\x00\x01\x00\x05\x00" "ab", 8), 0));
  EXPECT_FALSE(textListCount(std::string("\x02\x00\x01\x00\x05\x00" "ab", 8)));
  // The header promises two numbers and no pairs, but only one number follows.
  EXPECT_FALSE(decodeNumberRange(std::string("\x02\x00\x00\x00", 4) + encodeNumber(1)));
  // No single times and one pair are promised, and nothing follows the header.
  EXPECT_FALSE(decodeTimeRange(std::string("\x00\x00\x01\x00", 4)));
  // A count of 65535 with no entries behind it must be refused by comparing it with the real
  // length.
  EXPECT_FALSE(decodeNoteRefList(std::string("\xFF\xFF", 2)));
  // Seven bytes, one short of a double.
  EXPECT_FALSE(decodeNumber("1234567"));
}

TEST_F(NoteTest, ItemsOfOneNameAreWalkedInOrderAndDeletedTogether) {
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  // The last argument is the length: 5 for "first" and "third", and 6 for "second", the only part
  // that starts with s.
  for (const char* part : {"first", "second", "third"}) NSFItemAppend(note, 0, "Body", 4, TYPE_TEXT, part, 5 + (part[0] == 's'));
  NSFItemAppend(note, ITEM_SUMMARY, "Subject", 7, TYPE_TEXT, "s", 1);
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  ASSERT_EQ(NSFItemInfo(note, "BODY", 4, &item, &type, &value, &length), NOERROR);  // any case
  std::vector<std::string> seen;
  for (;;) {
    char name[32];
    WORD nameLength = 0, flags = 0;
    NSFItemQuery(note, item, name, sizeof name, &nameLength, &flags, &type, &value, &length);
    // The lookup asked for "BODY", yet the name comes back as it was appended.
    EXPECT_EQ(std::string(name, nameLength), "Body");
    auto* p = static_cast<const char*>(OSLockBlock(value));
    // The value starts with its type word, so the text begins two bytes in and is two bytes
    // shorter than the length.
    seen.emplace_back(p + 2, length - 2);
    OSUnlockBlock(value);
    // The same item is passed as the place to go on from and as the place for the result, so each
    // pass moves one item further until none of the name is left.
    if (NSFItemInfoNext(note, item, "Body", 4, &item, &type, &value, &length) != NOERROR) break;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third"}));

  struct Scan {
    std::vector<std::string> names;
  } scan;
  ASSERT_EQ(NSFItemScan(
                note,
                [](WORD, WORD, const char* name, WORD len, const void*, DWORD, void* ctx) -> STATUS {
                  // The callback is a plain function pointer and can capture nothing, so the
                  // collecting struct travels through the context argument. Names are built from
                  // pointer and length.
                  static_cast<Scan*>(ctx)->names.emplace_back(name, len);
                  return NOERROR;
                },
                &scan),
            NOERROR);
  EXPECT_EQ(scan.names, (std::vector<std::string>{"Body", "Body", "Body", "Subject"}));

  EXPECT_EQ(NSFItemDelete(note, "body", 4), NOERROR);
  EXPECT_EQ(NSFItemInfo(note, "Body", 4, nullptr, nullptr, nullptr, nullptr), ERR_ITEM_NOT_FOUND);
  // The first delete took all three items, so a second one finds nothing and says so.
  EXPECT_EQ(NSFItemDelete(note, "Body", 4), ERR_ITEM_NOT_FOUND);
  // A BLOCKID of a deleted item is stale, not a dangling pointer.
  EXPECT_EQ(OSLockBlock(value), nullptr);
  EXPECT_EQ(NSFItemInfoNext(note, item, "Body", 4, nullptr, nullptr, nullptr, nullptr), ERR_ITEM_NOT_FOUND);
  NSFNoteClose(note);
}

TEST_F(NoteTest, TextListNumberAndTimeAccessors) {
  auto builder = data().createDatabase("acc.nsf", u"acc");
  TIMEDATE posted = fixture::timeDate(2024, 3, 1, 9, 30, 5, 540);
  NOTEID id = builder.addNote({Item::textList("SendTo", {u"Taro Yamada/Acme", u"花子"}),
                               Item::lines("Body", {u"line 1", u"line 2"}), Item::number("Size", 1234),
                               Item::numbers("Sizes", {1, 2.5}), Item::time("PostedDate", posted)});
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("acc.nsf", &db), NOERROR);
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
  char buffer[100];
  EXPECT_EQ(NSFItemGetTextListEntries(note, "SendTo"), 2);
  // A plain text counts as one entry even though this one holds two lines, and an item that is not
  // text counts as none.
  EXPECT_EQ(NSFItemGetTextListEntries(note, "Body"), 1);
  EXPECT_EQ(NSFItemGetTextListEntries(note, "Size"), 0);
  NSFItemGetTextListEntry(note, "SendTo", 1, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), L(u"花子"));
  // Entries are numbered from 0, so 2 is one past the last of the two.
  EXPECT_EQ(NSFItemGetTextListEntry(note, "SendTo", 2, buffer, sizeof buffer), 0);
  // Lines are joined by a NUL: 6 + 1 + 6 = 13. The text therefore has to be read by its length and
  // not as a C string.
  EXPECT_EQ(NSFItemGetText(note, "Body", buffer, sizeof buffer), 13);
  EXPECT_EQ(std::string(buffer, 13), std::string("line 1\0line 2", 13));
  EXPECT_EQ(NSFItemGetText(note, "Body", buffer, 5), 4);  // cut, NUL included
  // The separator appears only between several values, as in "1;2.5". The time shows the clock
  // time it was built with, and a missing item gives an empty string.
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {{"Size", "1234"}, {"Sizes", "1;2.5"}, {"PostedDate", "2024/03/01 09:30:05"}, {"Missing", ""}};
  for (const Case& c : cases) {
    NSFItemConvertToText(note, c.name, buffer, sizeof buffer, ';');
    EXPECT_STREQ(buffer, c.text) << c.name;
  }
  NSFItemConvertToText(note, "SendTo", buffer, sizeof buffer, ';');
  EXPECT_EQ(std::string(buffer), "Taro Yamada/Acme;" + L(u"花子"));
  TIMEDATE t{};
  ASSERT_TRUE(NSFItemGetTime(note, "PostedDate", &t));
  EXPECT_EQ(std::memcmp(&t, &posted, sizeof t), 0);
  EXPECT_FALSE(NSFItemGetTime(note, "Size", &t));

  // Setters replace every item of the name with one summary item.
  NSFItemAppend(note, 0, "Size", 4, TYPE_TEXT, "x", 1);
  double n = 7;
  // "Size" is now two items, a number and a text. Setting it under another letter case must
  // replace both, which the failing NSFItemInfoNext below confirms.
  ASSERT_EQ(NSFItemSetNumber(note, "size", &n), NOERROR);
  EXPECT_EQ(raw(note, "Size"), rawValue(TYPE_NUMBER, encodeNumber(7)));
  BLOCKID first{};
  NSFItemInfo(note, "Size", 4, &first, nullptr, nullptr, nullptr);
  EXPECT_EQ(NSFItemInfoNext(note, first, "Size", 4, nullptr, nullptr, nullptr, nullptr), ERR_ITEM_NOT_FOUND);
  ASSERT_EQ(NSFItemSetTime(note, "DeliveredDate", &posted), NOERROR);
  // With MAXWORD as the length the text is measured up to its NUL, so five bytes are stored.
  ASSERT_EQ(NSFItemSetText(note, "Subject", "hello", MAXWORD), NOERROR);
  EXPECT_EQ(raw(note, "Subject"), rawValue(TYPE_TEXT, "hello"));
  NSFNoteClose(note);
  NSFDbClose(db);
}

TEST_F(NoteTest, NotesGetIdsUnidsAndTimesAndOpenByUnid) {
  std::set<NOTEID> ids;
  std::set<std::string> unids;
  NOTEHANDLE note = NULLHANDLE;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    NSFItemSetText(note, "Subject", "x", 1);
    NOTEID id = save(note);
    ORIGINATORID oid{};
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    EXPECT_EQ(oid.Sequence, 1u);
    ids.insert(id);
    // The first 16 bytes of the OID are File and Note, which make up the UNID. The sequence is
    // left out because it changes with every save.
    unids.insert(std::string(reinterpret_cast<const char*>(&oid), 16));
    // Saving again keeps the ID and UNID and counts the sequence on.
    EXPECT_EQ(save(note), id);
    ORIGINATORID again{};
    NSFNoteGetInfo(note, _NOTE_OID, &again);
    EXPECT_EQ(again.Sequence, 2u);
    EXPECT_EQ(std::memcmp(&again, &oid, 16), 0);
    NSFNoteClose(note);
    UNID unid{oid.File, oid.Note};
    ASSERT_EQ(NSFNoteOpenByUNID(db_, &unid, 0, &note), NOERROR);
    NOTEID byUnid = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &byUnid);
    EXPECT_EQ(byUnid, id);
    NSFNoteClose(note);
  }
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(unids.size(), 5u);
  for (NOTEID id : ids) EXPECT_EQ(id % 4, 0u);
  UNID none{};
  EXPECT_EQ(NSFNoteOpenByUNID(db_, &none, 0, &note), ERR_NOTE_NOT_FOUND);
  // A multiple of 4, so it has the form of a real note ID and fails only because no such note
  // exists.
  EXPECT_EQ(NSFNoteOpen(db_, 0x7FFFFFFC, 0, &note), ERR_NOTE_NOT_FOUND);
  EXPECT_EQ(NSFNoteOpen(NULLHANDLE, *ids.begin(), 0, &note), ERR_INVALID_HANDLE);
}

TEST_F(NoteTest, DeletedNotesLeaveStubs) {
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  NSFItemSetText(note, "Subject", "gone", 4);
  NOTEID id = save(note);
  // The note is still open in memory here, which the update further down depends on.
  ASSERT_EQ(NSFNoteDelete(db_, id, UPDATE_NOCOMMIT), NOERROR);
  NOTEHANDLE other = NULLHANDLE;
  EXPECT_EQ(NSFNoteOpen(db_, id, 0, &other), ERR_NOTE_DELETED);
  EXPECT_EQ(other, NULLHANDLE);
  ORIGINATORID oid{};
  // The status reports the deletion but the OID is filled in all the same. Deleting counts as a
  // change, so the sequence goes from 1 to 2.
  EXPECT_EQ(NSFDbGetNoteInfo(db_, id, &oid, nullptr, nullptr), ERR_NOTE_DELETED);
  EXPECT_EQ(oid.Sequence, 2u);
  EXPECT_EQ(NSFNoteDelete(db_, id, 0), ERR_NOTE_DELETED);
  // A note still open when it was deleted cannot bring it back.
  EXPECT_EQ(NSFNoteUpdate(note, 0), ERR_NOTE_DELETED);
  NSFNoteClose(note);
  // The stub keeps the note's identity but none of its items.
  EXPECT_EQ(sqlValue(root_ + "/test.nsf", "SELECT count(*) FROM items"), "0");
}

TEST_F(NoteTest, OpenNotesAndClosedHandlesFreeTheirBlocks) {
  // Taken as a baseline because the count covers the whole process; only the difference of one
  // block per item matters.
  size_t before = liveBlocks();
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  NSFItemSetText(note, "A", "1", 1);
  NSFItemSetText(note, "B", "2", 1);
  EXPECT_EQ(liveBlocks(), before + 2);
  NSFNoteClose(note);
  EXPECT_EQ(liveBlocks(), before);
  EXPECT_EQ(NSFNoteClose(note), ERR_INVALID_HANDLE);
  EXPECT_EQ(NSFItemAppend(note, 0, "A", 1, TYPE_TEXT, "x", 1), ERR_INVALID_HANDLE);
  DHANDLE memory = NULLHANDLE;
  // Memory, notes and databases are all addressed by handle, so a handle of the wrong kind must be
  // told apart by its kind and not only by whether it is in use.
  OSMemAlloc(0, 4, &memory);
  EXPECT_EQ(NSFNoteClose(memory), ERR_INVALID_HANDLE);  // a memory handle is not a note
  EXPECT_EQ(NSFDbClose(memory), ERR_INVALID_HANDLE);
  OSMemFree(memory);
}

TEST_F(NoteTest, AWriterProcessAndAReaderSeeConsistentData) {
  // The child adds notes of two items each; every note the parent can open
  // must have both items.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Each process opens the file for itself after the fork, since an SQLite connection must not
    // be carried over into a child.
    auto file = DatabaseFile::open(root_ + "/test.nsf");
    for (int i = 0; i < 200; ++i) {
      // A fresh record in each pass makes every save a new note; a record used again could stand
      // for the note saved before.
      NoteRecord r;
      file->saveNote(r, {{"A", ITEM_SUMMARY, TYPE_TEXT, "a"}, {"B", ITEM_SUMMARY, TYPE_TEXT, "b"}});
    }
    // Leaves without running destructors or the fixture's TearDown, which belong to the parent:
    // the child must not close the inherited db_ or go on as a second test run.
    _exit(0);
  }
  auto file = DatabaseFile::open(root_ + "/test.nsf");
  size_t seen = 0;
  // The round limit ends the loop even if the child fails or is slow. Seeing all 200 notes here is
  // not required, as the count that decides is taken after the child has ended.
  for (int round = 0; round < 400 && seen < 200; ++round) {
    std::vector<NOTEID> ids = file->noteIds(NOTE_CLASS_ALL);
    // The IDs and the items are read in separate steps while the child writes, so a note listed
    // before its items were stored would show up here with fewer than two.
    for (NOTEID id : ids) ASSERT_EQ(file->loadItems(id).size(), 2u) << id;
    seen = ids.size();
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(file->noteIds(NOTE_CLASS_ALL).size(), 200u);
}

// Lists, mail items, bodies and attachments.
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/notesapi/memory.h"
#include "platform/notesapi/values.h"
#include "platform/text/lmbcs.h"
#include "tests/api_fixture.h"

using namespace parvane::notesapi;
using fixture::Item;

namespace {

// Gives the LMBCS form in which subjects and body lines are stored and returned.
std::string L(std::u16string_view s) { return parvane::text::utf16ToLmbcs(s).bytes(); }

// Reads in binary mode so that no byte is translated; a file that cannot be opened gives an empty
// string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test starts with one stored mail, open as note_, and an empty router mail box beside it.
// mail_ keeps the ID so that a test can open the same mail a second time and see what was really
// stored.
class MailTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    auto mail = data().createDatabase("mail.nsf", u"Mail");
    fixture::Mail m;
    m.from = u"CN=Taro Yamada/O=Acme";
    m.sendTo = {u"Hanako Sato/Acme", u"jiro@example.com"};
    m.subject = u"会議";
    m.posted = fixture::timeDate(2024, 3, 1, 9, 30, 0, 540);
    mail_ = mail.addMail(m);
    data().createDatabase("Mail01/Acme!!mail.box", u"Router");
    ASSERT_EQ(NSFDbOpen("mail.nsf", &db_), NOERROR);
    ASSERT_EQ(NSFNoteOpen(db_, mail_, 0, &note_), NOERROR);
  }
  void TearDown() override {
    // The note is closed before the database it belongs to.
    NSFNoteClose(note_);
    NSFDbClose(db_);
    DataFolderTest::TearDown();
  }
  std::string mailItem(WORD number, STATUS* status = nullptr) {
    char buffer[256];
    STATUS s = MailGetMessageItem(note_, number, buffer, sizeof buffer, nullptr);
    if (status != nullptr) *status = s;
    return buffer;
  }
  std::string writeFile(const std::string& name, const std::string& bytes) {
    std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Finds the attachment by its number, counted from 0, extracts it and returns the content. It
  // also checks that the size announced matches the bytes written. The output file is reused by
  // every call.
  std::string extracted(NOTEHANDLE note, WORD number) {
    BLOCKID item{};
    char name[MAXPATH];
    DWORD size = 0;
    // This call returns true or false and not a status, so here zero means failure.
    if (!MailGetMessageAttachmentInfo(note, number, &item, name, &size, nullptr, nullptr, nullptr, nullptr))
      return "<none>";
    std::string out = root_ + "/out.bin";
    EXPECT_EQ(NSFNoteExtractFile(note, item, out.c_str(), nullptr), NOERROR);
    std::string bytes = readFile(out);
    EXPECT_EQ(bytes.size(), size);
    return bytes;
  }

  NOTEID mail_ = 0;
  DBHANDLE db_ = NULLHANDLE;
  NOTEHANDLE note_ = NULLHANDLE;
};

}  // namespace

TEST(Lists, EntriesAreInsertedAtTheirNumber) {
  DHANDLE list = NULLHANDLE;
  WORD size = 0;
  ASSERT_EQ(ListAllocate(0, 0, 1, &list, nullptr, &size), NOERROR);
  // An empty list is already four bytes: the type word and the count.
  EXPECT_EQ(size, 4);
  // Followed through: "b" gives b; "a" at 0 gives a b; "d" at 5 is past the end and goes last,
  // giving a b d; "c" at 2 gives a b c d.
  for (auto [number, text] : {std::pair<WORD, const char*>{0, "b"}, {0, "a"}, {5, "d"}, {2, "c"}})
    ASSERT_EQ(ListAddEntry(list, 1, &size, number, text, 1), NOERROR);
  const void* p = OSLockObject(list);
  EXPECT_EQ(ListGetNumEntries(p, 1), 4);
  std::string joined;
  for (WORD i = 0; i < 4; ++i) {
    char* text = nullptr;
    WORD length = 0;
    ASSERT_EQ(ListGetText(p, 1, i, &text, &length), NOERROR);
    joined.append(text, length);
  }
  EXPECT_EQ(joined, "abcd");
  // Numbers run from 0 to 3 here, so 4 is the first that is refused.
  EXPECT_EQ(ListGetText(p, 1, 4, nullptr, nullptr), ERR_INVALID_PARAMETER);
  // The whole block must equal the encoder's bytes: type and count take 4, four lengths 8 and four
  // letters 4, so 16 in all.
  EXPECT_EQ(std::string(static_cast<const char*>(p), size), rawValue(TYPE_TEXT_LIST, encodeTextList({"a", "b", "c", "d"})));
  OSUnlockObject(list);
  OSMemFree(list);
}

TEST_F(MailTest, MailItemsByNumber) {
  EXPECT_EQ(mailItem(MAIL_SENDTO_ITEM_NUM), "Hanako Sato/Acme,jiro@example.com");
  EXPECT_EQ(mailItem(MAIL_SUBJECT_ITEM_NUM), L(u"会議"));
  EXPECT_EQ(mailItem(MAIL_POSTEDDATE_ITEM_NUM), "2024/03/01 09:30:00");
  // SetUp gives no form, so this is the builder's default.
  EXPECT_EQ(mailItem(MAIL_FORM_ITEM_NUM), "Memo");
  STATUS s = 0;
  EXPECT_EQ(mailItem(MAIL_COPYTO_ITEM_NUM, &s), "");
  EXPECT_EQ(s, ERR_ITEM_NOT_FOUND);
  // Pins the number behind the name as well, so that a change to the constant is noticed.
  EXPECT_EQ(s, 546);
  // A number that stands for no mail item is a wrong parameter, unlike a known item that the mail
  // just doesn't have.
  mailItem(8, &s);
  EXPECT_EQ(s, ERR_INVALID_PARAMETER);

  ASSERT_EQ(MailReplaceHeaderItem(note_, MAIL_SUBJECT_ITEM_NUM, "Re: x", 5), NOERROR);
  EXPECT_EQ(mailItem(MAIL_SUBJECT_ITEM_NUM), "Re: x");
  TIMEDATE composed = fixture::timeDate(2024, 1, 2, 3, 4, 5, 0);
  // Date items are given as a binary TIMEDATE and not as text, which is why the single byte
  // offered for the posted date below is refused.
  ASSERT_EQ(MailAddHeaderItem(note_, MAIL_COMPOSEDDATE_ITEM_NUM, &composed, sizeof composed), NOERROR);
  EXPECT_EQ(mailItem(MAIL_COMPOSEDDATE_ITEM_NUM), "2024/01/02 03:04:05");
  EXPECT_EQ(MailAddHeaderItem(note_, MAIL_POSTEDDATE_ITEM_NUM, "x", 1), ERR_INVALID_PARAMETER);

  DHANDLE list = NULLHANDLE;
  WORD size = 0;
  ListAllocate(0, 0, 1, &list, nullptr, &size);
  ListAddEntry(list, 1, &size, 0, "Hanako Sato/Acme", 16);
  ListAddEntry(list, 1, &size, 1, "jiro@example.com", 16);
  // The note takes the list's memory, so the test does not free it, unlike the body in the next
  // test.
  ASSERT_EQ(MailAddRecipientsItem(note_, list, size), NOERROR);
  EXPECT_EQ(OSLockObject(list), nullptr);  // taken over
  EXPECT_EQ(mailItem(MAIL_RECIPIENTS_ITEM_NUM), "Hanako Sato/Acme,jiro@example.com");
}

TEST_F(MailTest, BodyLinesBecomeRichText) {
  DHANDLE body = NULLHANDLE;
  DWORD size = 0;
  ASSERT_EQ(MailCreateBodyItem(&body, &size), NOERROR);
  std::vector<std::string> lines{"Hello,", "", L(u"よろしくお願いします。")};
  for (const std::string& line : lines)
    ASSERT_EQ(MailAppendBodyItemLine(body, &size, line.data(), static_cast<WORD>(line.size())), NOERROR);
  ASSERT_EQ(MailAddBodyItem(note_, body, size, nullptr), NOERROR);
  // The body stays the caller's and is freed here; the item is read back only afterwards, so the
  // note must have its own copy.
  OSMemFree(body);
  BLOCKID value{};
  DWORD length = 0;
  WORD type = 0;
  ASSERT_EQ(NSFItemInfo(note_, "Body", 4, nullptr, &type, &value, &length), NOERROR);
  EXPECT_EQ(type, TYPE_COMPOSITE);
  DHANDLE text = NULLHANDLE;
  DWORD textLength = 0;
  ASSERT_EQ(ConvertItemToText(value, length, "\r\n", 0, &text, &textLength, 0), NOERROR);
  // Every line ends with the delimiter, the last one too, and the empty line leaves nothing but
  // its own.
  EXPECT_EQ(std::string(static_cast<const char*>(OSLockObject(text)), textLength),
            "Hello,\r\n\r\n" + lines[2] + "\r\n");
  OSUnlockObject(text);
  OSMemFree(text);
}

TEST_F(MailTest, AttachmentsAreCopiedAtOnceStoredAndExtracted) {
  std::string bytes;
  // As 7 and 256 share no factor, every byte value occurs. The length is well beyond what a WORD
  // can count.
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));  // NULs included
  std::string path = writeFile("report.bin", bytes);
  ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), "file0000", 0x1F01), NOERROR);
  writeFile("report.bin", "changed afterwards");
  EXPECT_EQ(extracted(note_, 0), bytes);  // before the update, from the note in memory
  // The name file0000 is taken in this note. The next line uses file0001 so that the missing file,
  // and not the name, is what fails.
  EXPECT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), "file0000", 0), ERR_ATTACHMENT_EXISTS);
  EXPECT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, (root_ + "/missing").c_str(), "file0001", 0), ERR_NO_SUCH_FILE);
  ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);

  // A second handle on the same mail, which reads the stored state while note_ stays open.
  NOTEHANDLE again = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(db_, mail_, 0, &again), NOERROR);
  char name[MAXPATH];
  DWORD size = 0;
  BLOCKID item{};
  ASSERT_TRUE(MailGetMessageAttachmentInfo(again, 0, &item, name, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ(name, "file0000");
  EXPECT_EQ(size, bytes.size());
  EXPECT_FALSE(MailGetMessageAttachmentInfo(again, 1, &item, name, &size, nullptr, nullptr, nullptr, nullptr));
  // The value layout: name length at offset 8, name from offset 38 (type word included).
  BLOCKID value{};
  DWORD length = 0;
  NSFItemInfo(again, "$FILE", 5, nullptr, nullptr, &value, &length);
  auto* raw = static_cast<const unsigned char*>(OSLockBlock(value));
  // Puts the length together from its low and high byte; file0000 has 8 characters.
  EXPECT_EQ(raw[8] | (raw[9] << 8), 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw) + 38, 8), "file0000");
  OSUnlockBlock(value);
  EXPECT_EQ(extracted(again, 0), bytes);  // now from the database, streamed

  // Sent into the router's mail box: the attachment goes along.
  DBHANDLE box = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("Mail01/Acme!!mail.box", &box), NOERROR);
  ORIGINATORID oid{};
  ASSERT_EQ(NSFDbGenerateOID(box, &oid), NOERROR);
  NOTEID none = 0;
  // Moves the open note to the box before it is saved: the new database, an ID of 0 so that it is
  // stored as a new note, and an OID generated for the box so that it doesn't share the original's
  // identity.
  NSFNoteSetInfo(again, _NOTE_DB, &box);
  NSFNoteSetInfo(again, _NOTE_ID, &none);
  NSFNoteSetInfo(again, _NOTE_OID, &oid);
  ASSERT_EQ(NSFNoteUpdate(again, 0), NOERROR);
  NOTEID sent = 0;
  NSFNoteGetInfo(again, _NOTE_ID, &sent);
  NSFNoteClose(again);
  NOTEHANDLE inBox = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(box, sent, 0, &inBox), NOERROR);
  EXPECT_EQ(extracted(inBox, 0), bytes);
  NSFNoteClose(inBox);
  NSFDbClose(box);

  // Deleting the item and saving removes the stored object.
  NSFItemDelete(note_, "$FILE", 5);
  ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
  sqlite3* db = nullptr;
  sqlite3_open((root_ + "/mail.nsf").c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM objects", -1, &st, nullptr);
  sqlite3_step(st);
  EXPECT_EQ(sqlite3_column_int(st, 0), 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST_F(MailTest, ExtractingNeverLeavesAHalfWrittenFile) {
  std::string path = writeFile("a.txt", "abc");
  ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), nullptr, 0), NOERROR);
  BLOCKID item{};
  char name[MAXPATH];
  ASSERT_TRUE(MailGetMessageAttachmentInfo(note_, 0, &item, name, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ(name, "a.txt");  // named after the file without an original name
  // The folder does not exist, so the output cannot be created and the call reports an I/O error.
  EXPECT_EQ(NSFNoteExtractFile(note_, item, (root_ + "/no/such/folder/x").c_str(), nullptr), ERR_DATABASE_IO);
  BLOCKID subject{};
  NSFItemInfo(note_, "Subject", 7, &subject, nullptr, nullptr, nullptr);
  EXPECT_EQ(NSFNoteExtractFile(note_, subject, (root_ + "/x").c_str(), nullptr), ERR_WRONG_ITEM_TYPE);
  // The refused call must not leave even an empty file behind.
  std::ifstream none(root_ + "/x");
  EXPECT_FALSE(none.good());
}

TEST_F(MailTest, BuilderMailsCarryTheReplyReceiptAndTraceItems) {
  auto mail = data().createDatabase("reply.nsf", u"Mail");
  fixture::Mail m;
  m.subject = u"Re: 会議";
  m.messageId = u"<2@acme.example>";
  m.inReplyTo = u"<1@acme.example>";
  m.references = u"<0@acme.example> <1@acme.example>";
  // One word in each half is set, at different positions, so a mix-up of halves or words would
  // show when $REF is read.
  m.ref.File.Innards[0] = 0x11111111;
  m.ref.Note.Innards[1] = 0x22222222;
  m.returnReceipt = true;
  m.received = {u"from a by b", u"from c by d"};
  m.delivered = fixture::timeDate(2024, 3, 1, 10, 0, 0, -300, true);
  NOTEID id = mail.addMail(m);
  NOTEID location = mail.addLocation(u"Office", 1);
  data().setLocation(u"Office", location);

  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("reply.nsf", &db), NOERROR);
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
  auto text = [&](const char* item) {
    char buffer[128];
    NSFItemConvertToText(note, item, buffer, sizeof buffer, ';');
    return std::string(buffer);
  };
  EXPECT_EQ(text("In_Reply_To"), "<1@acme.example>");
  EXPECT_EQ(text("References"), "<0@acme.example> <1@acme.example>");
  EXPECT_EQ(text("ReturnReceipt"), "1");
  EXPECT_EQ(text("$MessageID"), "<2@acme.example>");
  EXPECT_EQ(text("DeliveredDate"), "2024/03/01 10:00:00");  // in the writer's zone
  // Received: one item per line, in order.
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  std::vector<std::string> received;
  STATUS s = NSFItemInfo(note, "Received", 8, &item, &type, &value, &length);
  // Each value is a text with its type word in front, so two bytes are skipped and taken off the
  // length.
  for (; s == NOERROR; s = NSFItemInfoNext(note, item, "Received", 8, &item, &type, &value, &length))
    received.emplace_back(static_cast<const char*>(OSLockBlock(value)) + 2, length - 2);
  EXPECT_EQ(received, (std::vector<std::string>{"from a by b", "from c by d"}));
  // $REF: a note-reference list whose first entry is the parent's UNID.
  ASSERT_EQ(NSFItemInfo(note, "$REF", 4, &item, &type, &value, &length), NOERROR);
  EXPECT_EQ(type, TYPE_NOTEREF_LIST);
  // The type word, the count and one UNID: 2 + 2 + 16 = 20 bytes. The UNID therefore starts at
  // offset 4.
  ASSERT_EQ(length, 2u + 2 + 16);
  UNID ref{};
  // Copied out and not read through a cast pointer, as the address inside the block need not be
  // aligned for a UNID.
  std::memcpy(&ref, static_cast<const char*>(OSLockBlock(value)) + 4, sizeof ref);  // little-endian host
  EXPECT_EQ(ref.File.Innards[0], 0x11111111u);
  EXPECT_EQ(ref.Note.Innards[1], 0x22222222u);
  NSFNoteClose(note);

  // notes.ini Location: "name,noteid,..." pointing at the Location document.
  char ini[256];
  ASSERT_TRUE(OSGetEnvironmentString("Location", ini, sizeof ini));
  std::string value2 = ini;
  // Takes what lies between the first and the second comma: "Office,8FA,x" would give "8FA", which
  // is read as a hexadecimal note ID.
  std::string hex = value2.substr(value2.find(',') + 1);
  hex = hex.substr(0, hex.find(','));
  // The ID is looked up in reply.nsf, the database to which the Location document was added.
  ASSERT_EQ(NSFNoteOpen(db, static_cast<NOTEID>(std::stoul(hex, nullptr, 16)), 0, &note), NOERROR);
  char route[8];
  NSFItemGetText(note, "SMTPRoute", route, sizeof route);
  EXPECT_STREQ(route, "1");
  NSFNoteClose(note);
  NSFDbClose(db);
}

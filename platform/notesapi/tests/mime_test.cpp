// MIME bodies kept as MIME_PART items: the entity walk and decoded data.
#include <cstring>

#include "platform/notesapi/memory.h"
#include "platform/notesapi/ods.h"
#include "tests/api_fixture.h"

using namespace parvane::notesapi;

namespace {

// Checks that a MIME message stored as Body items of a note can be put together again unchanged
// and read as a tree of entities. The fixture stores three MIME mails and a plain one, and the
// tests open them by note id. From a note they open a directory, take its root entity and step
// with MIMEIterateNext until it gives 0. Entities are usable only while their directory is open,
// so a test frees the directory first, then closes the note and lastly the database. Splitting is
// also tested alone, without a database.
const std::string kMessage =
    "From: hanako@acme.example\r\n"
    "Subject: report\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed;\r\n"
    " boundary=\"==B1==\"\r\n"
    "\r\n"
    "preamble\r\n"
    "--==B1==\r\n"
    "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "caf=C3=A9 and a soft=\r\n"
    " break\r\n"
    "--==B1==\r\n"
    "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAEC/w==\r\n"
    "--==B1==--\r\n";

// SetUp runs before every test, so each one gets freshly made mails and its own open database
// handle. The note ids stay 0 until SetUp has filled them, and TearDown closes the database before
// the base class does its own cleanup.
class MimeTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    auto mail = data().createDatabase("mail.nsf", u"Mail");
    fixture::Mail m;
    m.subject = u"report";
    multipart_ = mail.addMimeMail(m, kMessage);
    // The last argument moves the attachment body out of the Body items into a "$FILE" object; the
    // mail above keeps it inline. Both must look the same to the entity calls.
    inObjects_ = mail.addMimeMail(m, kMessage, true);
    // Without a multipart header the root entity is itself the only part and holds the data.
    single_ = mail.addMimeMail(m, "Content-Type: text/html\r\n\r\n<p>hi</p>\r\n");
    plain_ = mail.addMail(m);
    ASSERT_EQ(NSFDbOpen("mail.nsf", &db_), NOERROR);
  }
  void TearDown() override {
    NSFDbClose(db_);
    DataFolderTest::TearDown();
  }
  std::string decoded(NOTEHANDLE note, MIMEENTITY e, STATUS* status = nullptr) {
    DHANDLE data = NULLHANDLE;
    DWORD length = 0;
    STATUS s = MIMEGetDecodedEntityData(note, e, 0, 0x7FFFFFFF, &data, &length);
    if (status != nullptr) *status = s;
    if (s != NOERROR) return "<none>";
    std::string out(static_cast<const char*>(OSLockObject(data)), length);
    OSUnlockObject(data);
    OSMemFree(data);
    return out;
  }

  DBHANDLE db_ = NULLHANDLE;
  NOTEID multipart_ = 0, inObjects_ = 0, single_ = 0, plain_ = 0;
};

}  // namespace

TEST_F(MimeTest, PartsPutTogetherGiveTheMessage) {
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpenExt(db_, multipart_, 0x3000000, &note), NOERROR);
  std::string all;
  BLOCKID item{}, value{};
  DWORD length = 0;
  WORD type = 0;
  int parts = 0;
  // The item just found is the starting point for the next search and is overwritten by it. The
  // loop ends with the first status other than NOERROR, normally when no further Body item exists.
  for (STATUS s = NSFItemInfo(note, "Body", 4, &item, &type, &value, &length); s == NOERROR;
       s = NSFItemInfoNext(note, item, "Body", 4, &item, &type, &value, &length)) {
    EXPECT_EQ(type, TYPE_MIME_PART);
    const auto* p = static_cast<const unsigned char*>(OSLockBlock(value));
    // The bytes are read as unsigned so that values from 0x80 up don't turn negative. The low byte
    // comes first: 0x2C, 0x01 gives 0x012C, which is 300.
    WORD count = static_cast<WORD>(p[10] | (p[11] << 8));  // byte count at offset 10, text after 22 bytes
    EXPECT_EQ(length, 22u + count);
    all.append(reinterpret_cast<const char*>(p) + 22, count);
    OSUnlockBlock(value);
    ++parts;
  }
  EXPECT_EQ(parts, 3);
  // Equality with the whole message shows that headers, preamble, boundary lines and still encoded
  // bodies are all kept in the items, in message order.
  EXPECT_EQ(all, kMessage);
  NSFNoteClose(note);
}

TEST_F(MimeTest, EntitiesAreWalkedDepthFirstWithTypesFlagsAndData) {
  // The same message with its attachment body inline and in a "$FILE" object.
  for (NOTEID id : {multipart_, inObjects_}) {
    SCOPED_TRACE(id);
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
    ASSERT_TRUE(NSFNoteHasMIMEPart(note));
    DHANDLE dir = NULLHANDLE;
    ASSERT_EQ(MIMEOpenDirectory(note, &dir), NOERROR);
    MIMEENTITY root = 0;
    ASSERT_EQ(MIMEGetRootEntity(dir, &root), NOERROR);
    EXPECT_TRUE(MIMEEntityIsMultiPart(root));
    EXPECT_EQ(MIMEEntityContentSubtype(root), MIME_SUBTYPE_MIXED);
    STATUS s = 0;
    // Only the status matters here: a multipart is a container, and its data is found in the
    // entities below it.
    decoded(note, root, &s);
    EXPECT_EQ(s, ERR_MIME_NO_DATA);
    EXPECT_EQ(s, 0x3AF9);

    // end starts at 1, so the 0 expected below must have been written by the call.
    MIMEENTITY text = 0, attachment = 0, end = 1;
    // The second argument is the entity whose tree is walked and the third is the one to step
    // from. Stepping from the root gives its first child, from there the sibling, and after the
    // last one 0.
    ASSERT_EQ(MIMEIterateNext(dir, root, root, &text), NOERROR);
    ASSERT_EQ(MIMEIterateNext(dir, root, text, &attachment), NOERROR);
    ASSERT_EQ(MIMEIterateNext(dir, root, attachment, &end), NOERROR);
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(MIMEEntityContentType(end), 0);  // the walk's end
    EXPECT_EQ(MIMEEntityContentType(text), MIME_TYPE_TEXT);
    EXPECT_TRUE(MIMEEntityIsDiscretePart(text));
    EXPECT_EQ(MIMEEntityContentType(attachment), MIME_TYPE_APPLICATION);
    DWORD flags = 0;
    MIMEGetEntityPartFlags(note, text, &flags);
    EXPECT_FALSE(flags & MIME_PART_ATTACHMENT);
    MIMEGetEntityPartFlags(note, attachment, &flags);
    EXPECT_TRUE(flags & MIME_PART_ATTACHMENT);

    DHANDLE charset = NULLHANDLE;
    DWORD length = 0;
    ASSERT_EQ(MIMEEntityGetTypeParam(text, MIME_PARAM_CHARSET, &charset, &length), NOERROR);
    // The parameter value comes in a memory block with a separate length, so the string is built
    // from both and the block is then unlocked and freed here.
    EXPECT_EQ(std::string(static_cast<const char*>(OSLockObject(charset)), length), "ISO-2022-JP");
    OSUnlockObject(charset);
    OSMemFree(charset);
    // =C3=A9 becomes the two bytes C3 A9 and the soft line break disappears. Only the transfer
    // encoding is undone: the bytes are not converted from the declared charset. The line end
    // before the next boundary belongs to the boundary and is not part of the data.
    EXPECT_EQ(decoded(note, text), "caf\xC3\xA9 and a soft break");
    // In base64 AAEC gives 00 01 02 and /w== gives the single byte FF. The explicit length keeps
    // the leading NUL in the expected string.
    EXPECT_EQ(decoded(note, attachment), std::string("\x00\x01\x02\xFF", 4));

    ASSERT_EQ(MIMEFreeDirectory(dir), NOERROR);
    EXPECT_EQ(MIMEEntityContentType(text), 0);  // entities die with their directory
    // Freeing the directory ends its handle as well, so a second call is refused.
    EXPECT_EQ(MIMEFreeDirectory(dir), ERR_INVALID_HANDLE);
    NSFNoteClose(note);
  }
}

TEST_F(MimeTest, AttachmentBodiesInObjectsAreAttachmentsTheStoredPartsOnlyName) {
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(db_, inObjects_, 0, &note), NOERROR);
  char name[MAXPATH];
  DWORD size = 0;
  BLOCKID item{};
  ASSERT_TRUE(MailGetMessageAttachmentInfo(note, 0, &item, name, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ(name, "a.bin");
  EXPECT_EQ(size, 8u);  // "AAEC/w==", as the message carried it
  // Attachments are counted from 0, so a miss at index 1 shows that the message has exactly one.
  EXPECT_FALSE(MailGetMessageAttachmentInfo(note, 1, &item, name, &size, nullptr, nullptr, nullptr, nullptr));
  BLOCKID value{};
  WORD type = 0;
  DWORD length = 0;
  std::string texts;
  for (STATUS st = NSFItemInfo(note, "Body", 4, &item, &type, &value, &length); st == NOERROR;
       st = NSFItemInfoNext(note, item, "Body", 4, &item, &type, &value, &length))
    texts.append(static_cast<const char*>(OSLockBlock(value)), length);
  // The encoded body must be gone from the items. In its place the stored part has the object's
  // name with a NUL after it, followed by the line end and the closing boundary; the length given
  // below keeps that NUL in the searched string.
  EXPECT_EQ(texts.find("AAEC/w=="), std::string::npos);
  EXPECT_NE(texts.find(std::string("a.bin\0\r\n--==B1==--", 17)), std::string::npos);
  NSFNoteClose(note);
}

TEST_F(MimeTest, SinglePartAndNonMimeBodies) {
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(db_, single_, 0, &note), NOERROR);
  DHANDLE dir = NULLHANDLE;
  ASSERT_EQ(MIMEOpenDirectory(note, &dir), NOERROR);
  MIMEENTITY root = 0, next = 1;
  MIMEGetRootEntity(dir, &root);
  EXPECT_FALSE(MIMEEntityIsMultiPart(root));
  EXPECT_EQ(MIMEEntityContentSubtype(root), MIME_SUBTYPE_HTML);
  // No boundary follows this body, so its last line end is data and stays, unlike in the multipart
  // message.
  EXPECT_EQ(decoded(note, root), "<p>hi</p>\r\n");
  MIMEIterateNext(dir, root, root, &next);
  EXPECT_EQ(next, 0u);
  MIMEFreeDirectory(dir);
  NSFNoteClose(note);

  ASSERT_EQ(NSFNoteOpen(db_, plain_, 0, &note), NOERROR);
  EXPECT_FALSE(NSFNoteHasMIMEPart(note));
  // The same status as for an entity without data is given when the note has no MIME part. No
  // directory is opened, so there is none to free.
  EXPECT_EQ(MIMEOpenDirectory(note, &dir), ERR_MIME_NO_DATA);
  NSFNoteClose(note);
}

TEST(MimeSplit, LongAndOddMessages) {
  // Text without a blank line, a multipart without its closing boundary, nesting.
  for (std::string message : {std::string("no headers end"),
                              std::string("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nx\r\n--b\r\n\r\ny"),
                              std::string("Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\nContent-Type: "
                                          "multipart/alternative; boundary=i\r\n\r\n--i\r\n\r\na\r\n--i--\r\n--o--\r\n")}) {
    std::string joined;
    // Wherever the cuts fall, the pieces must join to the input byte for byte, even for malformed
    // messages: nothing may be dropped, added or repaired.
    for (const std::string& part : splitMimeMessage(message)) joined += part;
    EXPECT_EQ(joined, message);
  }
}

// A multipart whose body cannot be cut into parts (no boundary parameter, or
// a boundary that never appears) is one text part holding its body, whether
// it is the message or a part of one: its text is not lost.
TEST_F(MimeTest, AMultipartWithoutAUsableBoundaryIsOneTextPart) {
  // In the second case the boundary is B_ but the lines say --B, so none of them separates parts
  // and they are all returned as text. In the last case the outer message is sound and only its
  // inner part lacks a boundary.
  struct Case {
    const char* what;
    std::string message;
    int depth;  // of the entity in question: 0 the root, 1 the first part
    const char* data;
  } cases[] = {
      {"boundary never appears",
       "Content-Type: multipart/mixed; boundary=\"BOUNDARY\"\r\n\r\nHi there,\r\n\r\nthe text.\r\n", 0,
       "Hi there,\r\n\r\nthe text.\r\n"},
      {"a boundary that only starts the lines",
       "Content-Type: multipart/mixed; boundary=B_\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\none\r\n--B--\r\n", 0,
       "--B\r\nContent-Type: text/plain\r\n\r\none\r\n--B--\r\n"},
      {"no boundary parameter", "Content-Type: multipart/alternative;\r\n\r\nBlah blah\r\n", 0, "Blah blah\r\n"},
      {"a part without a boundary",
       "Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\nContent-Type: multipart/report; report-type=x\r\n\r\n"
       "inner text\r\n--o--\r\n",
       1, "inner text"},
  };
  auto mail = data().createDatabase("noboundary.nsf", u"Mail");
  DBHANDLE db = NULLHANDLE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::Mail m;
    const NOTEID id = mail.addMimeMail(m, c.message);
    // The database is opened after the case's mail was added and closed at the end of the round,
    // so each round works with a handle of its own.
    ASSERT_EQ(NSFDbOpen("noboundary.nsf", &db), NOERROR);
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    DHANDLE dir = NULLHANDLE;
    ASSERT_EQ(MIMEOpenDirectory(note, &dir), NOERROR);
    MIMEENTITY root = 0, entity = 0, next = 1;
    MIMEGetRootEntity(dir, &root);
    entity = root;
    if (c.depth == 1) {
      EXPECT_TRUE(MIMEEntityIsMultiPart(root));
      MIMEIterateNext(dir, root, root, &entity);
    }
    // The header still says multipart, yet the entity reports text/plain, so a reader that looks
    // for text parts finds it.
    EXPECT_EQ(MIMEEntityContentType(entity), MIME_TYPE_TEXT);
    EXPECT_EQ(MIMEEntityContentSubtype(entity), MIME_SUBTYPE_PLAIN);
    EXPECT_TRUE(MIMEEntityIsDiscretePart(entity));
    // At depth 1 the final line end is missing from the expected text because it belongs to the
    // outer boundary; at depth 0 it is kept.
    EXPECT_EQ(decoded(note, entity), c.data);
    MIMEIterateNext(dir, root, entity, &next);
    EXPECT_EQ(next, 0u);
    MIMEFreeDirectory(dir);
    NSFNoteClose(note);
    NSFDbClose(db);
  }

  // A part that is a multipart with an empty body (its boundary is the
  // outer one) has no text: it stays a multipart holding nothing, and the
  // walk goes on to the parts after it.
  fixture::Mail m;
  // Both levels use boundary o. The second --o is therefore taken as the outer separator: it ends
  // the alternative part before it has any body, and the text part becomes its sibling under the
  // root.
  const NOTEID id = mail.addMimeMail(m,
                                     "Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\n"
                                     "Content-Type: multipart/alternative; boundary=o\r\n\r\n--o\r\n"
                                     "Content-Type: text/plain\r\n\r\nsignature\r\n--o--\r\n");
  ASSERT_EQ(NSFDbOpen("noboundary.nsf", &db), NOERROR);
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
  DHANDLE dir = NULLHANDLE;
  ASSERT_EQ(MIMEOpenDirectory(note, &dir), NOERROR);
  MIMEENTITY root = 0, empty = 0, text = 0;
  MIMEGetRootEntity(dir, &root);
  MIMEIterateNext(dir, root, root, &empty);
  // The empty multipart has no children, so the step from it goes to the next part of the root and
  // doesn't end the walk.
  MIMEIterateNext(dir, root, empty, &text);
  EXPECT_TRUE(MIMEEntityIsMultiPart(empty));
  EXPECT_EQ(MIMEEntityContentSubtype(empty), MIME_SUBTYPE_ALTERNATIVE);
  EXPECT_EQ(decoded(note, text), "signature");
  MIMEFreeDirectory(dir);
  NSFNoteClose(note);
  NSFDbClose(db);
}

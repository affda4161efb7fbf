// The Person and mail items the fixture builder and nsfstub write, read back
// through the API as the forwarding engine reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "api_fixture.h"
#include "platform/notesapi/fixture.h"
#include "platform/notesapi/notesapi.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

using namespace parvane;
using namespace parvane::notesapi;

namespace {

// Goes from LMBCS through UTF-16 to UTF-8, so that stored text can be compared with the plain
// literals in the tables below.
std::string utf8Of(std::string_view lmbcs) {
  return text::utf16ToUtf8(text::lmbcsToUtf16(text::Lmbcs(std::string(lmbcs))));
}

// Every item of the note as text (UTF-8), lists joined by ";", with its type.
struct ReadItem {
  WORD type = 0;
  std::string text;
  // Tells a missing item from an empty one, as the text is empty in both cases.
  bool present = false;
};

// Holds a note open for the length of a scope. The tests put each one in its own braces so that
// the note is closed before NSFDbClose runs on its database.
class OpenNote {
 public:
  // A constructor cannot use gtest's ASSERT, which returns from the function, so a failed open is
  // recorded and the test goes on.
  OpenNote(DBHANDLE db, NOTEID id) { EXPECT_EQ(NSFNoteOpen(db, id, 0, &note_), NOERROR); }
  ~OpenNote() { NSFNoteClose(note_); }
  ReadItem item(const char* name) const {
    ReadItem r;
    BLOCKID item{}, value{};
    DWORD length = 0;
    // The lookup gives the type and tells whether the item exists; the text comes from a separate
    // conversion, which takes numbers and times as well as texts.
    if (NSFItemInfo(note_, name, static_cast<WORD>(std::string_view(name).size()), &item, &r.type, &value, &length) !=
        NOERROR)
      return r;
    r.present = true;
    char buffer[2048];
    NSFItemConvertToText(note_, name, buffer, sizeof buffer, ';');
    r.text = utf8Of(buffer);
    return r;
  }
  NOTEHANDLE handle() const { return note_; }

 private:
  NOTEHANDLE note_ = NULLHANDLE;
};

class FixtureItems : public DataFolderTest {
 protected:
  DBHANDLE open(const char* path) {
    DBHANDLE db = NULLHANDLE;
    // Not fatal, because the function returns a value. The caller closes the handle.
    EXPECT_EQ(NSFDbOpen(path, &db), NOERROR);
    return db;
  }
};

}  // namespace

TEST_F(FixtureItems, PersonDocumentsCarryTheNamesTheAddressConversionReads) {
  auto names = data().createDatabase("names.nsf", u"Names");
  fixture::Person p;
  p.fullNames = {u"CN=Hanako Sato/O=Acme", u"Hanako Sato"};
  p.firstName = u"Hanako";
  p.lastName = u"Sato";
  p.internetAddress = u"hanako@acme.example";
  p.kanjiName = u"佐藤 花子";
  p.comment = u"E-MAIL=hanako.sato@example.org";
  NOTEID withAll = names.addPerson(p);
  // The fields are filled by position: only the full name and the internet address are given, and
  // the empty ones in between must stay in place to keep the address in its field.
  NOTEID bare = names.addPerson({{u"CN=Jiro Ito/O=Acme"}, {}, {}, u"jiro@acme.example", {}, {}, {}});

  DBHANDLE db = open("names.nsf");
  {
    OpenNote note(db, withAll);
    // The two full names come back joined by ";", in the order they were given.
    const std::pair<const char*, const char*> expected[] = {{"Form", "Person"},
                                                            {"FullName", "CN=Hanako Sato/O=Acme;Hanako Sato"},
                                                            {"FirstName", "Hanako"},
                                                            {"LastName", "Sato"},
                                                            {"KanjiName", "佐藤 花子"},
                                                            {"Comment", "E-MAIL=hanako.sato@example.org"},
                                                            {"InternetAddress", "hanako@acme.example"}};
    for (const auto& [name, text] : expected) EXPECT_EQ(note.item(name).text, text) << name;
  }
  {
    // Empty fields write no item at all: the readers tell "missing" from "empty".
    OpenNote note(db, bare);
    for (const char* name : {"FirstName", "LastName", "KanjiName", "Comment", "MailAddress"})
      EXPECT_FALSE(note.item(name).present) << name;
  }
  NSFDbClose(db);
}

TEST_F(FixtureItems, MailsCarryTheItemsOfTheMailText) {
  auto mail = data().createDatabase("mail.nsf", u"Mail");
  fixture::Mail m;
  m.form = u"Return Receipt";
  m.from = u"CN=Taro Yamada/O=Acme";
  // Differs from the sender, so the item must carry this value and not a copy of From.
  m.principal = u"CN=Hanako Sato/O=Acme";
  m.sendTo = {u"CN=Jiro Ito/O=Acme"};
  m.subject = u"受信確認";
  m.replyTo = {u"CN=Hanako Sato/O=Acme", u"team@acme.example"};
  m.mailer = u"Notes Build V1";
  m.smtpOriginator = u"bounce@acme.example";
  m.encrypt = u"1";
  m.failureReason = u"宛先が見つかりません";
  m.deliveryStatus = {u"Reporting-MTA: dns; mx.acme.example", u"Status: 5.1.1"};
  m.intendedRecipient = u"CN=Jiro Ito/O=Acme";
  // The two dates differ on purpose: their item names, DeliveredDate and DeliveryDate, are easily
  // mixed up, and a swap would fail the comparison below.
  m.delivered = fixture::timeDate(2026, 4, 1, 9, 30, 0);
  m.deliveryDate = fixture::timeDate(2026, 4, 1, 10, 15, 20);
  m.returnReceipt = true;
  m.footer = {u"-- ", u"フッター"};
  // Lines a mail writer must take care of: dot lines, an mbox "From ", a bare LF.
  m.body = {u".", u".x", u"From x", u"bare\nLF", u"日本語"};
  m.extraItems = {fixture::Item::text("AppointmentType", u"3")};
  NOTEID full = mail.addMail(m);

  fixture::Mail noPrincipal;
  noPrincipal.from = u"CN=Taro Yamada/O=Acme";
  // Principal has three cases here. A name is stored as given, an empty string leaves the item
  // out, and a field left alone, as in principalIsFrom, repeats the sender.
  noPrincipal.principal = u"";
  NOTEID bare = mail.addMail(noPrincipal);
  fixture::Mail principalIsFrom;
  principalIsFrom.from = u"CN=Taro Yamada/O=Acme";
  NOTEID plain = mail.addMail(principalIsFrom);

  DBHANDLE db = open("mail.nsf");
  {
    OpenNote note(db, full);
    // The type is checked besides the text because joined text alone hides it: ReplyTo with its
    // two names must be a text list, while the others are single texts.
    const std::tuple<const char*, WORD, const char*> expected[] = {
        {"Form", TYPE_TEXT, "Return Receipt"},
        {"From", TYPE_TEXT, "CN=Taro Yamada/O=Acme"},
        {"Principal", TYPE_TEXT, "CN=Hanako Sato/O=Acme"},
        {"ReplyTo", TYPE_TEXT_LIST, "CN=Hanako Sato/O=Acme;team@acme.example"},
        {"$Mailer", TYPE_TEXT, "Notes Build V1"},
        {"SMTPOriginator", TYPE_TEXT, "bounce@acme.example"},
        {"Encrypt", TYPE_TEXT, "1"},
        {"FailureReason", TYPE_TEXT, "宛先が見つかりません"},
        {"IntendedRecipient", TYPE_TEXT, "CN=Jiro Ito/O=Acme"},
        {"ReturnReceipt", TYPE_TEXT, "1"},
        {"AppointmentType", TYPE_TEXT, "3"},
    };
    for (const auto& [name, type, text] : expected) {
      ReadItem item = note.item(name);
      EXPECT_EQ(item.type, type) << name;
      EXPECT_EQ(item.text, text) << name;
    }
    // Multi-line texts keep their line breaks between the lines.
    for (const auto& [name, first, second] :
         {std::tuple<const char*, std::string, std::string>{"SMTPDSNDeliveryStatus",
                                                            "Reporting-MTA: dns; mx.acme.example", "Status: 5.1.1"},
          std::tuple<const char*, std::string, std::string>{"Footer", "-- ", "フッター"},
          std::tuple<const char*, std::string, std::string>{
              "Body", ".", std::string(".x") + '\0' + "From x" + '\0' + "bare\nLF" + '\0' + "日本語"}}) {
      char buffer[512];
      // Read by length because the lines are separated by NULs, where a C string would end.
      // Footer, for example, is "-- ", a NUL and the second line. For Body, the second part
      // already holds the other four lines joined the same way, and the bare LF stays inside its
      // line.
      WORD length = NSFItemGetText(note.handle(), name, buffer, sizeof buffer);
      EXPECT_EQ(utf8Of(std::string_view(buffer, length)), first + '\0' + second) << name;
    }
    for (const auto& [name, expected] :
         {std::pair{"DeliveryDate", m.deliveryDate}, std::pair{"DeliveredDate", m.delivered}}) {
      TIMEDATE stored{};
      ASSERT_TRUE(NSFItemGetTime(note.handle(), name, &stored)) << name;
      // Both words are compared, so a change to any part of the stored time is noticed, even one
      // that a printed time might not show.
      EXPECT_EQ(stored.Innards[0], expected.Innards[0]) << name;
      EXPECT_EQ(stored.Innards[1], expected.Innards[1]) << name;
    }
  }
  {
    OpenNote note(db, bare);
    EXPECT_FALSE(note.item("Principal").present);
    // Only fields that were set write items, so readers can go by an item's presence.
    for (const char* name : {"ReplyTo", "$Mailer", "SMTPOriginator", "Encrypt", "FailureReason",
                             "SMTPDSNDeliveryStatus", "IntendedRecipient", "DeliveryDate", "Footer"})
      EXPECT_FALSE(note.item(name).present) << name;
  }
  {
    OpenNote note(db, plain);
    EXPECT_EQ(note.item("Principal").text, "CN=Taro Yamada/O=Acme");
  }
  NSFDbClose(db);
}

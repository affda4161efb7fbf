// The router stand-in: documents waiting in a server's mail box reach the
// mail database whole (items, attachment objects, universal ID), delivered
// and unread, and leave a deletion stub behind; nsfstub deliver does the same
// from the shell.
#include "platform/notesapi/fixture_router.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "platform/notesapi/status.h"
#include "platform/text/lmbcs.h"
#include "tests/api_fixture.h"

namespace {

using parvane::notesapi::DatabaseFile;
using parvane::notesapi::StorageError;
namespace fixture = parvane::notesapi::fixture;

// The name must be the same where the read marks are set up and where the unread list is asked
// for, as the list is kept for each user.
constexpr char16_t kUser[] = u"CN=Taro Yamada/O=Acme";

std::string lmbcs(std::u16string_view s) { return parvane::text::utf16ToLmbcs(s).bytes(); }

class RouterTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    // The builders live as long as the test, since the tests work on the references that file()
    // returns.
    box_ = std::make_unique<fixture::DatabaseBuilder>(data().createDatabase("Mail01/Acme!!mail.box", u"Router"));
    mail_ = std::make_unique<fixture::DatabaseBuilder>(data().createDatabase("mail/user.nsf", u"Mail"));
    // The empty list marks nothing as read, so whatever is delivered later must show up as unread
    // for this user.
    mail_->markRead(kUser, {});  // the user reads this database
  }

  // Puts a memo with one attachment, always named file0000, into the box. The ID returned belongs
  // to the box; the delivered copy has its own in the mail database.
  NOTEID addWaiting(std::u16string subject, std::string bytes) {
    return box_->addNote({fixture::Item::text("Form", u"Memo"), fixture::Item::text("Subject", subject)},
                         NOTE_CLASS_DOCUMENT, {fixture::Attachment{"file0000", std::move(bytes)}});
  }

  // Returns the value without its type word, so a time is exactly sizeof(TIMEDATE) bytes long.
  std::string itemValue(DatabaseFile& db, NOTEID id, std::string_view name) {
    for (const auto& item : db.loadItems(id))
      if (item.name == name) return item.value;
    return "<none>";
  }

  std::unique_ptr<fixture::DatabaseBuilder> box_, mail_;
};

TEST_F(RouterTest, DeliversItemsObjectsAndTheUniversalIdUnread) {
  // More than the 65535 a WORD can count, so a length cut to 16 bits would show.
  const std::string bytes(70000, '\x5A');
  const NOTEID waiting = addWaiting(u"配送", bytes);
  DatabaseFile& box = box_->file();
  DatabaseFile& mail = mail_->file();
  const auto boxRecord = box.findNote(waiting);
  ASSERT_TRUE(boxRecord);

  const std::vector<NOTEID> ids = fixture::deliverMailBox(box, mail);
  ASSERT_EQ(ids.size(), 1u);
  const auto delivered = mail.findNote(ids[0]);
  ASSERT_TRUE(delivered);
  // One word from each half of the universal ID is compared.
  EXPECT_EQ(delivered->oid.File.Innards[0], boxRecord->oid.File.Innards[0]);
  EXPECT_EQ(delivered->oid.Note.Innards[1], boxRecord->oid.Note.Innards[1]);
  EXPECT_EQ(itemValue(mail, ids[0], "Subject"), lmbcs(u"配送"));
  EXPECT_EQ(itemValue(mail, ids[0], "DeliveredDate").size(), sizeof(TIMEDATE));
  std::string stored;
  // The object arrives in pieces, which have to be appended in order to get the whole content
  // back.
  ASSERT_TRUE(mail.readObject(ids[0], "file0000", [&](std::string_view piece) { stored.append(piece); }));
  EXPECT_EQ(stored, bytes);
  EXPECT_EQ(mail.unreadIds(lmbcs(kUser)).ids, std::vector<NOTEID>{ids[0]});

  // The box keeps a stub; nothing is delivered twice.
  EXPECT_TRUE(box.findNote(waiting)->deleted);
  EXPECT_TRUE(fixture::deliverMailBox(box, mail).empty());
  // Naming the stub directly is an error, whereas the pass over the whole box just skips it.
  EXPECT_THROW(fixture::deliverNote(box, waiting, mail), StorageError);
}

TEST_F(RouterTest, NsfstubDelivers) {
  addWaiting(u"one", "1");
  addWaiting(u"two", "22");
  // The single quotes keep the shell from interpreting the "!!" and any spaces in the path.
  // Standard error joins the output so that a failure shows its message.
  const std::string command = std::string(NSFSTUB_PATH) + " --data '" + root_ +
                              "' deliver 'Mail01/Acme!!mail.box' mail/user.nsf 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // The pipe is read to its end first, so the program can finish writing. pclose then returns a
  // wait status, from which the exit code is taken.
  EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 0) << output;
  std::vector<NOTEID> printed;
  // Each line is eight hex digits and a newline, nine characters in all, so two notes give 18
  // characters with IDs starting at 0 and 9.
  for (std::size_t at = 0; at + 9 <= output.size(); at += 9) printed.push_back(std::stoul(output.substr(at, 8), nullptr, 16));
  EXPECT_EQ(printed, mail_->file().unreadIds(lmbcs(kUser)).ids) << output;
  EXPECT_EQ(printed.size(), 2u);
}

}  // namespace

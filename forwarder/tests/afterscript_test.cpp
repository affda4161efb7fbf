// The after-processing script on a forwarded document: reading and changing
// items, copying, moving and deleting the document, writing to the log, and
// the failures the script sees as results or as the end of its run.
#include "forwarder/afterscript.h"

#include <gtest/gtest.h>

#include "notes/database.h"
#include "notes/item.h"
#include "notes/note.h"
#include "platform/classlib/exception.h"
#include "platform/text/cp932.h"
#include "tests/scripthost_fixture.h"

namespace parvane::forwarder {
namespace {

using notesapi::fixture::Mail;

class AfterScriptTest : public ScriptHostTest {
 protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    data().createDatabase("names.nsf", u"Personal Address Book");
    auto mail = data().createDatabase("Mail01/Acme!!mail/taro.nsf", u"Taro");
    Mail m;
    m.from = u"CN=Hanako Sato/O=Acme";
    m.sendTo = {u"CN=Taro Yamada/O=Acme"};
    m.subject = u"hello";
    m.body = {u"body"};
    noteId_ = mail.addMail(m);
    data().createDatabase("archive.nsf", u"Archive");
    start();
    mailDb_.OpenMail();
    document_ = notes::TNotesDocument::CreateByID(&mailDb_, noteId_);
  }
  void TearDown() override {
    document_.reset();
    mailDb_.Close();
    ScriptHostTest::TearDown();
  }

  std::vector<std::string> run(std::string_view utf8Source) {
    interpreter_.Source().SetText(text::utf8ToCp932(utf8Source));
    host_.RunAfterScript(*document_);
    return takeLog();
  }
  // How many documents of the database have this subject.
  static int withSubject(notes::TNotesDatabase& db, std::string_view utf8Subject) {
    return db.Search("Subject = \"" + text::utf8ToCp932(utf8Subject) + "\"")->Count();
  }
  int inArchive(std::string_view utf8Subject) {
    notes::TNotesDatabase archive;
    archive.Open("", "archive.nsf");
    return withSubject(archive, utf8Subject);
  }

  NOTEID noteId_ = 0;
  notes::TNotesDatabase mailDb_;
  std::unique_ptr<notes::TNotesDocument> document_;
  script::TPoorPascal interpreter_;
  AfterScriptHost host_{interpreter_, log_};
};

TEST_F(AfterScriptTest, ItemsAndCopies) {
  const auto log = run(
      "begin\n"
      "  PutLog('subject', GetItem('Subject'));\n"
      "  PutLog('none', GetItem('NoSuchItem'));\n"
      "  PutLog('set', SetItem('Subject', '転送済み ソ表'));\n"
      "  PutLog('copy', CopyDoc('', 'archive.nsf'));\n"
      "  PutLog('after', GetItem('Subject'));\n"
      "end.");
  EXPECT_EQ(log, (std::vector<std::string>{"subject|hello", "none|", "set|転送済み ソ表", "copy|OK",
                                           "after|転送済み ソ表"}));
  // The copy carries the change; the forwarded document itself is not saved.
  EXPECT_EQ(inArchive("転送済み ソ表"), 1);
  EXPECT_EQ(inArchive("hello"), 0);
  EXPECT_EQ(withSubject(mailDb_, "hello"), 1);
}

TEST_F(AfterScriptTest, MoveDeletesOnlyAfterTheCopy) {
  auto log = run("PutLog('move', MoveDoc('', 'nowhere/missing.nsf'))");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0], "move|OK");
  EXPECT_NE(log[0], "move|");
  EXPECT_EQ(withSubject(mailDb_, "hello"), 1);  // the failed copy kept the note

  log = run("PutLog('copy', CopyDoc('', 'nowhere/missing.nsf')); PutLog('move', MoveDoc('', 'archive.nsf'))");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0], "copy|OK");
  EXPECT_EQ(log[1], "move|OK");
  EXPECT_EQ(withSubject(mailDb_, "hello"), 0);
  EXPECT_EQ(inArchive("hello"), 1);

  // Deleting a note that is gone is reported to the script, not raised.
  log = run("PutLog('delete', DeleteDoc)");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0], "delete|OK");
}

TEST_F(AfterScriptTest, DeleteDoc) {
  EXPECT_EQ(run("PutLog('delete', DeleteDoc)"), std::vector<std::string>{"delete|OK"});
  EXPECT_EQ(withSubject(mailDb_, "hello"), 0);
}

TEST_F(AfterScriptTest, EmptyEndlessAndFailingScripts) {
  EXPECT_TRUE(run("").empty());  // nothing runs, nothing is declared
  EXPECT_EQ(interpreter_.FindRoutine("GetItem"), nullptr);

  // Host calls count as steps like any statement.
  interpreter_.Source().SetText("while 1 = 1 do PutLog('loop', GetItem('Subject'))");
  host_.SetStepBound(20'000);
  log_.Component().Enabled = false;  // the lines are not the point
  try {
    host_.RunAfterScript(*document_);
    FAIL() << "an endless script returned";
  } catch (const classlib::Exception& e) {
    EXPECT_EQ(e.wideMessage(), u"スクリプトの実行ステップ数が上限(20000)に達したため中断しました");
  }
  log_.Component().Enabled = true;
  EXPECT_THROW(run("PutLog('a', 1)"), classlib::Exception);
}

TEST_F(AfterScriptTest, ScriptFile) {
  interpreter_.Source().SetText("PutLog('x', 'y')");
  host_.LoadScriptFile(".\\PPAAFTER.txt");  // missing: no script
  EXPECT_EQ(interpreter_.Source().Count(), 0);
  forwarder::testing::WriteFile(folder_ / "PPAAFTER.txt",
                                text::utf8ToCp932("PutLog('件名', GetItem('Subject'))\r\n"));
  host_.LoadScriptFile(".\\PPAAFTER.txt");
  host_.RunAfterScript(*document_);
  EXPECT_EQ(takeLog(), std::vector<std::string>{"件名|hello"});
}

}  // namespace
}  // namespace parvane::forwarder

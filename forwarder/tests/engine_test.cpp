// Whole forwarding runs in-process against fakes of the outputs and the mail
// text: the commit order, what a failure leaves behind, the data files and
// [ABENDLOG] at the end of run, the modes and the exit status.
#include "forwarder/tests/engine_fixture.h"
#include "memtable/datafiles.h"

namespace parvane::forwarder::testing {
namespace {


std::string Row(NOTEID id, const char* date = "20240510") {
  return "\"" + std::to_string(id) + "\",\"" + date + "\",\r\n";
}

TEST_F(EngineTest, ForwardsEveryUnreadDocumentOnceThenNothing) {
  const NOTEID a = AddMail(u"週報", u"本文です");
  const NOTEID b = AddMail(u"second");
  ASSERT_EQ(Run(), RunStatus::Normal);
  // The tray icon is up, with the run's title, before the run blocks.
  EXPECT_EQ(ui_.processed, (std::vector<std::string>{"Parvane  Ver 1.55.45"}));

  ASSERT_EQ(rec_.committed.size(), 2u);
  EXPECT_EQ(rec_.committed[0], "Subject: " + J(u"週報") + "\r\n\r\n" + J(u"本文です") + "\r\n");
  EXPECT_EQ(rec_.afterScript, (std::vector<NOTEID>{a, b}));
  EXPECT_TRUE(Unread().empty());
  EXPECT_EQ(Da3(), "\"ID\",\"DATE\",\r\n" + Row(a) + Row(b));
  EXPECT_FALSE(std::filesystem::exists(program_ + "/PARVANE.da3.journal"));
  // Work folders are gone once their documents are done.
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/tmp"));
  const std::string log = Log();
  EXPECT_TRUE(Holds(log, J(u"Mail未読文書件数=2")));
  EXPECT_TRUE(Holds(log, J(u"転送済みIDテーブル登録")));
  EXPECT_TRUE(Holds(log, J(u"パスワード設定解除")));

  // Unread again but remembered: skipped, and the final mark reads them again.
  mail_->markUnread(kUser, {a, b});
  rec_.committed.clear();
  ASSERT_EQ(Run(), RunStatus::Normal);
  EXPECT_TRUE(rec_.committed.empty());
  EXPECT_TRUE(Holds(Log(), J(u"取得済みのためスキップ")));
  EXPECT_TRUE(Unread().empty());
}

TEST_F(EngineTest, OutputsOfEachMailAreDrivenInCommitOrder) {
  AddMail(u"one");
  settings_.Format = 1;  // mbox: the "From " line goes to storage first
  ASSERT_EQ(Run(), RunStatus::Normal);
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"RecoverLeftovers", "BeginMail", "PutMailLine", "PutMailLine",
                                                   "PutMailLine", "EndOfData", "EndMail", "CommitMail",
                                                   "FinishPass"}));
  EXPECT_EQ(rec_.committed[0].rfind("From parvane\r\nSubject: one\r\n", 0), 0u);
}

// A mail whose text cannot be built is dropped; the documents after it go on.
// An attachment that cannot be read while attachment errors are not ignored
// is such a failure too: no mail goes out without its files, and the
// documents after it are not held back.
TEST_F(EngineTest, OneBadDocumentIsLeftUnreadAndTheRestForwarded) {
  const struct {
    const char* fault;
    const char* message;
    const char* step;
  } cases[] = {{"header-fault", "bad header", "0453"},
               {"body-fault", "bad body", "0480"},
               {"attachment-fault", "lost attachment", "0480"}};
  for (const auto& c : cases) {
    const char* fault = c.fault;
    SCOPED_TRACE(fault);
    TearDown();
    SetUp();
    rec_ = Recorder{};
    settings_.FileError = false;
    const NOTEID good1 = AddMail(u"good1");
    const NOTEID bad = AddMail(text::cp932ToUtf16(fault));
    const NOTEID good2 = AddMail(u"good2");
    EXPECT_EQ(Run(), RunStatus::Abnormal);
    ASSERT_EQ(rec_.committed.size(), 2u);
    EXPECT_TRUE(Holds(rec_.committed[1], "good2"));
    EXPECT_EQ(Unread(), (std::vector<NOTEID>{bad}));
    EXPECT_EQ(Da3(), "\"ID\",\"DATE\",\r\n" + Row(good1) + Row(good2));
    EXPECT_EQ(rec_.afterScript, (std::vector<NOTEID>{good1, good2}));
    EXPECT_EQ(std::count(rec_.calls.begin(), rec_.calls.end(), "AbandonMail"), 1);
    ASSERT_EQ(rec_.reports.size(), 1u);
    const std::string described = "NoteID=" + std::to_string(bad) + ", " + c.message;
    EXPECT_TRUE(Holds(rec_.reports[0], described));
    EXPECT_TRUE(Holds(Log(), std::string("STEP=") + c.step + ", " + described));
    // The person is told which document waits, and why.
    ASSERT_EQ(rec_.notices.size(), 1u);
    EXPECT_EQ(rec_.notices[0].rfind("PARVANEMAIN: document NoteID=" + std::to_string(bad) +
                                        " was not forwarded (step " + c.step + "): ",
                                    0),
              0u)
        << rec_.notices[0];
    EXPECT_TRUE(Holds(rec_.notices[0], "the next run tries it again"));
    // Reported once a day per step: the next run only logs it, and keeps [ABENDLOG].
    EXPECT_EQ(Run(), RunStatus::Abnormal);
    EXPECT_EQ(rec_.reports.size(), 1u);
    EXPECT_EQ(rec_.suppressed, 1);
    EXPECT_TRUE(Holds(Ini(), "[ABENDLOG]"));
  }
}

// A transport or storage failure ends the pass: the failing document and
// every later one stay unread and unremembered for the next run. A failure
// of the storage folder carries "0490" wherever it is met (an attachment's
// Base64 included), so its daily report is not taken for (or suppressed by)
// a refusal of the SMTP server.
TEST_F(EngineTest, OutputFailureEndsThePassAndTheNextRunForwardsTheRest) {
  const struct {
    const char* call;
    const char* step;
    std::optional<OutputTrouble> trouble;
  } cases[] = {{"BeginMail", "0458", std::nullopt},
               {"PutMailLine", "0480", std::nullopt},
               {"EndMail", "0490", std::nullopt},
               {"CommitMail", "0490", std::nullopt},
               {"BeginMail", "0458", OutputTrouble::SmtpServer},
               {"BeginMail", "0490", OutputTrouble::StorageFolder},
               {"PutMailLine", "0490", OutputTrouble::StorageFolder},
               {"PutBase64Lines", "0490", OutputTrouble::StorageFolder}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + (c.trouble ? " with a named trouble" : ""));
    TearDown();
    SetUp();
    rec_ = Recorder{};
    rec_.faultTrouble = c.trouble;
    rec_.base64Run = "QUJD\r\nREVG";  // every mail carries an attachment
    const NOTEID first = AddMail(u"first");
    const NOTEID second = AddMail(u"second");
    const NOTEID third = AddMail(u"third");
    // The second mail fails at the call; for a line, at its first body line.
    rec_.outputFault = [&](const std::string& call, const std::string& mail) {
      return call == c.call && rec_.committed.size() == 1 &&
             (call != "PutMailLine" || mail.find("\r\n\r\n") != std::string::npos);
    };
    EXPECT_EQ(Run(), RunStatus::Abnormal);
    ASSERT_EQ(rec_.committed.size(), 1u);
    EXPECT_EQ(Unread(), (std::vector<NOTEID>{second, third}));
    EXPECT_EQ(Da3(), "\"ID\",\"DATE\",\r\n" + Row(first));
    EXPECT_TRUE(Holds(Log(), std::string("STEP=") + c.step + ", output failed at " + c.call));
    EXPECT_EQ(rec_.reports.size(), 1u);
    EXPECT_EQ(StoredAbendLog().Step, c.step);
    ASSERT_EQ(rec_.notices.size(), 1u);
    EXPECT_EQ(rec_.notices[0].rfind(std::string("PARVANEMAIN: the run stopped at step ") + c.step + ": ", 0), 0u)
        << rec_.notices[0];
    // The pass file keeps the committed mail even though the pass failed.
    EXPECT_EQ(rec_.calls.back(), "FinishPass");
    EXPECT_TRUE(Holds(Ini(), "[ABENDLOG]"));

    rec_.outputFault = nullptr;
    rec_.committed.clear();
    EXPECT_EQ(Run(), RunStatus::Normal);
    ASSERT_EQ(rec_.committed.size(), 2u);
    EXPECT_TRUE(Unread().empty());
    // A run that ends normally forgets the last report.
    EXPECT_FALSE(Holds(Ini(), "[ABENDLOG]"));
  }
}

TEST_F(EngineTest, ReturnReceiptFailureIsLoggedAndThePassGoesOn) {
  // A local mail file without a router mail box: the receipt cannot be sent.
  notesapi::fixture::Mail m;
  m.from = u"CN=Hanako Sato/O=Acme";
  m.sendTo = {kUser};
  m.subject = u"receipt";
  m.body = {u"x"};
  m.delivered = notesapi::fixture::timeDate(2024, 5, 10, 9, 0, 0);
  m.returnReceipt = true;
  const NOTEID receipt = mail_->addMail(m);
  const NOTEID after = AddMail(u"after");
  settings_.RcptReport = true;
  Run();
  EXPECT_TRUE(Holds(Log(), "STEP=04A0, NoteID=" + std::to_string(receipt)));
  EXPECT_EQ(rec_.committed.size(), 2u);
  EXPECT_EQ(Da3(), "\"ID\",\"DATE\",\r\n" + Row(receipt) + Row(after));
  EXPECT_TRUE(Unread().empty());
}

TEST_F(EngineTest, DeletedAndNotReadableDocumentsAreSkipped) {
  const NOTEID kept = AddMail(u"kept");
  const NOTEID gone = AddMail(u"gone");
  // Sealed for another ID: this user cannot read it.
  data_->setUser(u"CN=Hanako Sato/O=Acme", {}, "other.id");
  data_->setIni("KeyFilename", "user.id");
  const NOTEID sealed = AddMail(u"sealed");
  mail_->seal(sealed, data_->path() + "/other.id");
  // Deleted while the pass runs, after the unread table was read.
  rec_.duringBody = [&] { mail_->deleteNote(gone); };
  EXPECT_EQ(Run(), RunStatus::Normal);
  ASSERT_EQ(rec_.committed.size(), 1u);
  EXPECT_TRUE(Holds(rec_.committed[0], "kept"));
  EXPECT_EQ(Da3(), "\"ID\",\"DATE\",\r\n" + Row(kept));
  // The final "mark all read" leaves the sealed document for its reader.
  EXPECT_EQ(Unread(), (std::vector<NOTEID>{sealed}));
  EXPECT_TRUE(Holds(Log(), J(u"読めない文書のためスキップ")));
  EXPECT_TRUE(Holds(Log(), "(Skip)"));
}

// A start-up failure is shown in the error box; the run goes on with what was read.
TEST_F(EngineTest, StartUpFailureIsShownAndTheRunGoesOn) {
  AddMail(u"still forwarded");
  rec_.afterScriptUnreadable = true;
  EXPECT_EQ(Run(), RunStatus::Normal);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_TRUE(Holds(ui_.boxes[0], "after script unreadable"));
  EXPECT_EQ(rec_.committed.size(), 1u);
}

TEST_F(EngineTest, NoOutputSwitchedOnStartsTheSettingsWindowAndTouchesNothing) {
  const struct {
    bool mailBox;
    const char* path;
    bool smtp;
    const char* host;
  } cases[] = {{false, "x", false, "h"}, {true, "", false, "h"}, {false, "x", true, ""}, {true, "", true, ""}};
  for (const auto& c : cases) {
    settings_.MailBox = c.mailBox;
    settings_.MailBoxPath = c.path;
    settings_.Smtp = c.smtp;
    settings_.SmtpHost = c.host;
    AddMail(u"waiting");
    ui_.started.clear();
    EXPECT_EQ(Run(), RunStatus::NotConfigured);
    EXPECT_EQ(ui_.started, (std::vector<std::string>{program_ + "/PARVANECONFIG"}));
    EXPECT_TRUE(rec_.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(program_ + "/PARVANE.da3"));
    EXPECT_TRUE(Holds(Log(), J(u"環境未設定")));
    // Said on stderr too, naming the keys and the file read.
    ASSERT_FALSE(rec_.notices.empty());
    EXPECT_EQ(rec_.notices.back(), "PARVANEMAIN: nothing to do: no output is switched on in " + program_ +
                                       "/PARVANE.ini; set MAILBOX=1 and MAILBOXPATH (a storage folder), or SMTP=1 "
                                       "and SMTPHOST, in its [設定] section (PARVANECONFIG writes them)");
  }
  // Logged with the log off as well.
  settings_.Log = false;
  std::filesystem::remove_all(program_);
  std::filesystem::create_directories(program_);
  EXPECT_EQ(Run(), RunStatus::NotConfigured);
  EXPECT_TRUE(Holds(Log(), J(u"環境未設定")));
}

// The loaders read what they can of a damaged table; a forwarded-ID list
// whose unique index does not hold stops the run before anything is sent.
TEST_F(EngineTest, ForwardedListThatDoesNotLoadStopsTheRunAndIsKept) {
  // The forwarded list itself: without it every document would go out again.
  const std::string brokenIds = "\"ID\",\"DATE\",\r\n\"7\",\"1\",\r\n\"7\",\"2\",\r\n";
  WriteFile(program_ + "/PARVANE.da3", brokenIds);
  AddMail(u"two");
  EXPECT_EQ(Run(), RunStatus::Abnormal);
  EXPECT_TRUE(rec_.committed.empty());
  EXPECT_EQ(rec_.reports.size(), 1u);
  EXPECT_EQ(Da3(), brokenIds);
  EXPECT_EQ(Unread().size(), 1u);
}

// A run killed after remembering a document but before its end-of-run save
// left the ID in the journal only: the next run must not forward it again.
TEST_F(EngineTest, JournalOfAKilledRunIsMergedAndDroppedAfterTheSave) {
  const NOTEID done = AddMail(u"done before the kill");
  const NOTEID open = AddMail(u"still to do");
  settings_.MarkAllRead = false;
  WriteFile(program_ + "/PARVANE.da3.journal", std::to_string(done) + ",20240510\n" + "12");
  EXPECT_EQ(Run(), RunStatus::Normal);
  ASSERT_EQ(rec_.committed.size(), 1u);
  EXPECT_TRUE(Holds(rec_.committed[0], "still to do"));
  EXPECT_EQ(Da3(), "\"ID\",\"DATE\",\r\n" + Row(done) + Row(open));
  EXPECT_FALSE(std::filesystem::exists(program_ + "/PARVANE.da3.journal"));
}

TEST_F(EngineTest, EndOfRunPurgesRowsOlderThanFourDays) {
  WriteFile(program_ + "/PARVANE.da3",
            "\"ID\",\"DATE\",\r\n\"100\",\"20240505\",\r\n\"104\",\"20240506\",\r\n\"108\",\"20240510\",\r\n");
  AddMail(u"x");
  Run();
  const std::string da3 = Da3();
  EXPECT_FALSE(Holds(da3, "\"100\""));
  EXPECT_TRUE(Holds(da3, "\"104\",\"20240506\""));
  EXPECT_TRUE(Holds(da3, "\"108\""));

  // Every row expired and nothing new: the file is still rewritten, empty.
  TearDown();
  SetUp();
  WriteFile(program_ + "/PARVANE.da3", "\"ID\",\"DATE\",\r\n\"100\",\"20240101\",\r\n");
  Run();
  EXPECT_EQ(Da3(), "\"ID\",\"DATE\",\r\n");
}

TEST_F(EngineTest, SendModeRunReportsWithTheFileAndStillSavesTheTables) {
  const NOTEID id = AddMail(u"x");
  WriteFile(program_ + "/PARVANE.da3", "\"ID\",\"DATE\",\r\n\"4\",\"20240510\",\r\n");
  EXPECT_EQ(Run({"/home/taro/out.eml"}), RunStatus::Abnormal);
  EXPECT_EQ(rec_.sendModeFile, "/home/taro/out.eml");
  EXPECT_TRUE(rec_.committed.empty());
  EXPECT_TRUE(Holds(Log(), "STEP=0410, send mode failed"));
  EXPECT_EQ(rec_.reports.size(), 1u);
  EXPECT_TRUE(Holds(Da3(), "\"4\""));
  EXPECT_EQ(Unread(), (std::vector<NOTEID>{id}));

  // One argument ending in ".INI" is the Notes start-up file: a normal pass.
  rec_ = Recorder{};
  EXPECT_EQ(Run({data_->iniPath().substr(0, data_->iniPath().size() - 4) + ".INI"}), RunStatus::Normal);
  EXPECT_TRUE(rec_.sendModeFile.empty());
  EXPECT_EQ(rec_.committed.size(), 1u);
}

TEST_F(EngineTest, MailDatabaseThatDoesNotOpenIsReportedOnce) {
  settings_.MailDbPath2 = "mail/missing.nsf";
  EXPECT_EQ(Run(), RunStatus::Abnormal);
  EXPECT_EQ(rec_.reports.size(), 1u);
  EXPECT_TRUE(Holds(Log(), J(u"エラー")));
  EXPECT_FALSE(std::count(rec_.calls.begin(), rec_.calls.end(), "BeginMail"));
  // The report failing as well leaves the message in the log, forced on.
  settings_.Log = false;
  rec_.reportFails = true;
  std::filesystem::remove(program_ + "/PARVANE.ini");
  EXPECT_EQ(Run(), RunStatus::Abnormal);
  EXPECT_TRUE(Holds(Log(), "missing.nsf"));
}

}  // namespace
}  // namespace parvane::forwarder::testing

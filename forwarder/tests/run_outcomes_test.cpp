// Whole runs with the real outputs, mail text and report, storing eml files:
// what a document with an attachment that cannot be read, a mail file the
// size check refuses, and a storage folder that is a file leave behind. The
// stored mails are read back by Python's email package.
#include <cstdio>

#include "forwarder/realparts.h"
#include "forwarder/tests/engine_fixture.h"
#include "platform/notesapi/storage.h"
#include "tests/smtppeersupport.h"

namespace parvane::forwarder::testing {
namespace {

class RunOutcomes : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    data_->setIni("NAMES", "names.nsf");
    data_->createDatabase("names.nsf", u"Personal Address Book\n\nAddress Book");
    settings_.Extension = "eml";
    settings_.EncodeType = 1;  // UTF-8 bodies
  }

  RunStatus RunReal(std::vector<std::string> arguments = {}) {
    WriteSettings();
    if (!notes::NotesSessionStarted()) notes::StartNotesSession({"parvane", data_->iniPath()});
    std::unique_ptr<RunParts> parts = MakeRealRunParts();
    EngineServices services{&ui_, parts.get(), [](std::chrono::milliseconds) {},
                            [this](std::string_view line) { rec_.notices.emplace_back(line); }};
    ForwardingEngine engine(services, program_, program_ + "/PARVANEMAIN", std::move(arguments));
    engine.Create();
    return engine.Start();
  }

  // "subject|plain body" of each stored mail as Python's email package reads
  // it, sorted; a mail with defects shows them.
  std::vector<std::string> StoredMails() const {
    const std::string script = root_ + "/read.py";
    WriteFile(script,
              "import email, email.policy, os, sys\n"
              "out = []\n"
              "for name in os.listdir(sys.argv[1]):\n"
              "    m = email.message_from_binary_file(open(os.path.join(sys.argv[1], name), 'rb'),\n"
              "                                       policy=email.policy.default)\n"
              "    body = m.get_body(preferencelist=('plain',))\n"
              "    text = body.get_content() if body else ''\n"
              "    defects = ' DEFECTS ' + repr(m.defects) if m.defects else ''\n"
              "    out.append(m['subject'] + '|' + text.replace('\\r', ' ').replace('\\n', ' ').strip() + defects)\n"
              "for line in sorted(out):\n"
              "    sys.stdout.buffer.write((line + '\\n').encode())\n");
    FILE* python = ::popen(("/usr/bin/python3 " + script + " " + root_ + "/store").c_str(), "r");
    std::string shown;
    char chunk[4096];
    for (std::size_t n; python && (n = std::fread(chunk, 1, sizeof chunk, python)) > 0;) shown.append(chunk, n);
    std::vector<std::string> mails;
    if (!python || ::pclose(python) != 0) return {"<python failed> " + shown};
    std::istringstream lines(shown);
    for (std::string line; std::getline(lines, line);) mails.push_back(line);
    return mails;
  }
};

// Attachment errors not ignored: the document whose file cannot be read is
// not sent without it, and is not allowed to hold back the documents after
// it. It stays unread, is reported once (the next run only tells stderr),
// and the good ones are forwarded.
TEST_F(RunOutcomes, ABrokenAttachmentHoldsBackOnlyItsOwnDocument) {
  settings_.FileError = false;
  const NOTEID first = AddMail(u"first", u"good one");
  notesapi::fixture::Mail broken;
  broken.from = u"CN=Hanako Sato/O=Acme";
  broken.sendTo = {kUser};
  broken.subject = u"broken";
  notesapi::fixture::RichText rt;
  rt.text(u"see the file").paragraph().fileHotspot("file0000", u"list.csv").paragraph();
  broken.richBody = rt;
  broken.attachments = {{"file0000", "a,b\r\n"}};
  const NOTEID bad = mail_->addMail(broken);
  // The attachment's object is lost.
  auto record = *mail_->file().findNote(bad);
  mail_->file().saveNote(record, mail_->file().loadItems(bad), notesapi::DatabaseFile::ObjectChanges{});
  const NOTEID third = AddMail(u"third", u"good two");

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    rec_.notices.clear();
    EXPECT_EQ(RunReal(), RunStatus::Abnormal);
    const std::vector<std::string> mails = StoredMails();
    ASSERT_EQ(mails.size(), 3u) << ::testing::PrintToString(mails);
    EXPECT_EQ(mails[0].rfind("Parvane 処理異常終了|", 0), 0u) << mails[0];
    EXPECT_TRUE(Holds(mails[0], "NoteID=" + std::to_string(bad) + ", list.csv,")) << "the report names it";
    EXPECT_EQ(mails[1], "first|good one");
    EXPECT_EQ(mails[2], "third|good two");
    EXPECT_EQ(Unread(), (std::vector<NOTEID>{bad}));
    EXPECT_TRUE(Holds(Da3(), "\"" + std::to_string(first) + "\"") && Holds(Da3(), "\"" + std::to_string(third) + "\""));
    EXPECT_FALSE(Holds(Da3(), "\"" + std::to_string(bad) + "\""));
    ASSERT_EQ(rec_.notices.size(), 1u);
    EXPECT_TRUE(Holds(rec_.notices[0], "PARVANEMAIN: document NoteID=" + std::to_string(bad) +
                                           " was not forwarded (step 0480): an attachment cannot be read"));
  }
  EXPECT_EQ(StoredAbendLog(), (settings::AbendLog{"0480", "20240510"}));
}

// A mail file that the size check refuses to send stays where it is, also
// when saving is on (the document was saved), and the run says so, naming
// the file; the report is a stored mail like any other.
TEST_F(RunOutcomes, AMailFileTheSizeCheckRefusesStaysAndIsReported) {
  settings_.Send = true;
  settings_.SaveSendMail = true;
  // The HTML rendering of the text does not go into the document, which is
  // so far smaller than the file.
  std::string base64;
  for (int i = 0; i < 3000; ++i) base64 += "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh\r\n";
  const std::string file = root_ + "/reply.PvxEml";
  WriteFile(file,
            "From: taro@acme.example\r\nTo: hanako@acme.example\r\nSubject: s\r\n"
            "Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n\r\nbody\r\n--b\r\n"
            "Content-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                base64 + "--b--\r\n");
  EXPECT_EQ(RunReal({file}), RunStatus::Abnormal);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(Holds(Log(), "\"L_SendMail\",\"size,SendDoc.Size="));
  const std::vector<std::string> mails = StoredMails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].rfind("Parvane 処理異常終了|", 0), 0u) << mails[0];
  EXPECT_TRUE(Holds(mails[0], "サイズ検査で送信されなかったため(文書は保存済み)、メールファイルを残しました: " + file));
  EXPECT_TRUE(Holds(mails[0], "送信エラー:" + file));
  ASSERT_EQ(rec_.notices.size(), 1u);
  EXPECT_TRUE(Holds(rec_.notices[0], "PARVANEMAIN: the run stopped at step 0410: ")) << rec_.notices[0];
  EXPECT_TRUE(Holds(rec_.notices[0], file)) << rec_.notices[0];
}

// A storage folder that is a file: the run stops at "0490", the step of
// putting a mail into the storage folder, and the report that the SMTP
// server takes is remembered under that step.
TEST_F(RunOutcomes, AStorageFolderThatIsAFileStopsTheRunAtItsOwnStep) {
  SmtpTestPeer peer;
  WriteFile(root_ + "/not-a-folder", "x");
  settings_.MailBoxPath = root_ + "/not-a-folder";
  settings_.Smtp = true;
  settings_.SmtpHost = "127.0.0.1";
  settings_.SmtpPort = peer.PortText();
  settings_.Log = false;
  const NOTEID id = AddMail(u"waiting");
  EXPECT_EQ(RunReal(), RunStatus::Abnormal);
  peer.Stop();
  EXPECT_TRUE(Holds(Log(), "STEP=0490, ")) << "logged with the log off";
  EXPECT_EQ(StoredAbendLog(), (settings::AbendLog{"0490", "20240510"}));
  const std::vector<std::string> sent = peer.Messages();
  ASSERT_EQ(sent.size(), 1u) << "only the report";
  EXPECT_TRUE(Holds(sent[0], "X-Mailer: Parvane"));
  EXPECT_EQ(Unread(), (std::vector<NOTEID>{id}));
  ASSERT_EQ(rec_.notices.size(), 1u);
  EXPECT_EQ(rec_.notices[0], "PARVANEMAIN: the run stopped at step 0490: the storage folder " + root_ +
                                 "/not-a-folder is not a folder (MAILBOXPATH in PARVANE.ini); set MAILBOXPATH to a "
                                 "folder");
}

// A storage folder that refuses a write in the middle of an attachment's
// Base64 (here the file size limit, as a full disk would) stops the run at
// "0490" and tells the person about the storage folder, as a refusal met at
// any other write of the mail does. The attachment itself fits under the
// limit, so reading it into the work folder goes through.
TEST_F(RunOutcomes, AStorageFolderRefusingAnAttachmentsBase64StopsTheRunAtItsOwnStep) {
  notesapi::fixture::Mail m = PlainMail(u"with a large attachment", u"see the file");
  std::string data(300 * 1024, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + i / 7);
  m.attachments = {notesapi::fixture::Attachment{"large.bin", data}};
  const NOTEID id = mail_->addMail(m);
  mail_.reset();  // closed: the run's own writes to the mail file stay small
  RunStatus status;
  {
    FileSizeLimit limit(data.size() + 64 * 1024);
    status = RunReal();
  }
  EXPECT_EQ(status, RunStatus::Abnormal);
  EXPECT_TRUE(Holds(Log(), "STEP=0490, "));
  EXPECT_EQ(StoredAbendLog().Step, "0490");
  EXPECT_EQ(Unread(), (std::vector<NOTEID>{id}));
  ASSERT_EQ(rec_.notices.size(), 1u);
  EXPECT_EQ(rec_.notices[0].rfind("PARVANEMAIN: the run stopped at step 0490: a mail could not be stored in " +
                                      root_ + "/store: ",
                                  0),
            0u)
      << rec_.notices[0];
  // Only the report is stored; the refused mail left nothing behind.
  const std::vector<std::string> mails = StoredMails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].rfind("Parvane 処理異常終了|", 0), 0u) << mails[0];
}

}  // namespace
}  // namespace parvane::forwarder::testing

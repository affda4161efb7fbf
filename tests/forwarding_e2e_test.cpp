// The forwarder end to end, as a person runs it: PARVANEMAIN as its own
// process over a fixture mailbox of more than twenty documents, sending to a
// real SMTP server (aiosmtpd, AUTH LOGIN required) and storing eml files in
// one run, then storing mbox and custom files in further runs. Python's email
// package judges every mail; Python's mailbox reads the mbox file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "forwarder/runlock.h"
#include "notes/database.h"
#include "notes/session.h"
#include "platform/notesapi/fixture.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "settings/settingsfile.h"
#include "tests/mailserversupport.h"
#include "tests/e2e/childprocess.h"
#include "tests/filesupport.h"

namespace {

namespace fs = std::filesystem;
using parvane::notesapi::fixture::Attachment;
using parvane::notesapi::fixture::Mail;
using parvane::notesapi::fixture::RichText;
using parvane::e2e::Child;
using parvane::forwarder::testing::ReadFile;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char16_t* kUser = u"CN=Taro Yamada/O=Acme";

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

struct Expected {
  std::string subject;                  // UTF-8
  std::vector<std::string> contains;    // UTF-8, in the plain body
  std::vector<std::string> attachments; // file names
};

// A 2x2 GIF, red and blue in a checker.
const std::string kGif("GIF89a\x02\x00\x02\x00\x80\x00\x00\xFF\x00\x00\x00\x00\xFF,\x00\x00\x00\x00\x02\x00\x02\x00\x00"
                       "\x02\x03\x44\x02\x05\x00;",
                       36);

class ForwardingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = parvane::os::createTempFolder("e2e");
    program_ = root_ + "/prog";
    for (const char* folder : {"/prog", "/eml", "/mbox", "/custom", "/received", "/tmp", "/judge"}) {
      fs::create_directories(root_ + folder);
    }
    environment_ = {"PARVANE_HOME=" + program_, "PARVANE_REGISTRY=" + root_ + "/registry.ini", "TMPDIR=" + root_ + "/tmp",
                    "MIRETO_PWD_BLOCK=/parvane-e2e-" + std::to_string(getpid()), "PARVANE_NET_TIMEOUT=10",
                    "QT_QPA_PLATFORM=offscreen"};
    setenv("PARVANE_REGISTRY", (root_ + "/registry.ini").c_str(), 1);
    setenv("PARVANE_HOME", program_.c_str(), 1);
    data_ = std::make_unique<parvane::notesapi::fixture::DataFolder>(root_ + "/data");
    data_->setUser(kUser);
    data_->setIni("NAMES", "names.nsf");
    auto names = data_->createDatabase("names.nsf", u"Personal Address Book\n\n" ADDRESS_BOOK_CLASS);
    parvane::notesapi::fixture::Person hanako;
    hanako.fullNames = {u"CN=Hanako Sato/O=Acme"};
    hanako.firstName = u"Hanako";
    hanako.lastName = u"Sato";
    hanako.internetAddress = u"hanako@example.com";
    names.addPerson(hanako);
    BuildMailbox();
  }
  void TearDown() override {
    parvane::notes::EndNotesSession();
    unsetenv("PARVANE_REGISTRY");
    unsetenv("PARVANE_HOME");
    // PARVANE_E2E_KEEP=1 keeps the folders of a failing run to look at.
    if (!std::getenv("PARVANE_E2E_KEEP")) fs::remove_all(root_);
  }

  void Add(Mail m, Expected e) {
    m.from = u"CN=Hanako Sato/O=Acme";
    m.sendTo = {kUser};
    m.posted = parvane::notesapi::fixture::timeDate(2024, 5, 10, 9, static_cast<int>(expected_.size()), 0);
    ids_.push_back(mail_->addMail(m));
    expected_.push_back(std::move(e));
  }

  // Twenty-four documents: Japanese text, lines that SMTP and mbox must
  // protect, a bare LF, attachments, rich text with pictures, a MIME body.
  void BuildMailbox() {
    mail_ = std::make_unique<parvane::notesapi::fixture::DatabaseBuilder>(data_->createDatabase("mail/taro.nsf", u"Taro"));
    for (int i = 0; i < 12; ++i) {
      Mail m;
      const std::u16string n = parvane::text::utf8ToUtf16(std::to_string(i));
      m.subject = u"週報 その" + n;
      m.body = {u"今週の作業報告です。" + n, u"以上、よろしくお願いします。"};
      Add(m, {"週報 その" + std::to_string(i), {"今週の作業報告です。" + std::to_string(i)}, {}});
    }
    const std::vector<std::pair<std::u16string, std::string>> tricky = {
        {u".", "\n.\n"}, {u".x", "\n.x\n"}, {u"From x", "\nFrom x\n"}, {u"..", "\n..\n"}, {u">From y", "\n>From y\n"}};
    for (const auto& [line, shown] : tricky) {
      Mail m;
      m.subject = u"dots and From: " + line;
      m.body = {u"before", line, u"after"};
      Add(m, {"dots and From: " + parvane::text::utf16ToUtf8(line), {shown}, {}});
    }
    {
      Mail m;
      m.subject = u"bare LF";
      m.body = {u"one\ntwo", u"three"};
      Add(m, {"bare LF", {"one", "two", "three"}, {}});
    }
    {
      Mail m;
      m.subject = u"添付ファイル";
      RichText rt;
      rt.text(u"添付を見てください").paragraph().fileHotspot("file0000", u"明細.csv").paragraph().fileHotspot(
          "file0001", u"report.bin");
      m.richBody = rt;
      std::string binary;
      for (int i = 0; i < 5000; ++i) binary += static_cast<char>(i * 7);
      m.attachments = {{"file0000", parvane::text::cp932(u"品名,数量\r\nりんご,3\r\n")}, {"file0001", binary}};
      Add(m, {"添付ファイル", {"添付を見てください"}, {"明細.csv", "report.bin"}});
    }
    {
      Mail m;
      m.subject = u"図入りの文書";
      RichText rt;
      rt.text(u"図です:").paragraph().image(1, 2, 2, kGif).paragraph().text(u"図の後").paragraph();
      m.richBody = rt;
      Add(m, {"図入りの文書", {"図です:", "図の後"}, {"pic00001.png"}});
    }
    for (int i = 0; i < 2; ++i) {
      Mail m;
      m.subject = u"長い行 " + parvane::text::utf8ToUtf16(std::to_string(i));
      m.body = {std::u16string(300, u'あ'), std::u16string(500, u'x')};
      Add(m, {"長い行 " + std::to_string(i), {std::string(500, 'x').substr(0, 40)}, {}});
    }
    {
      Mail m;
      m.subject = u"MIME mail";
      const std::string message =
          "MIME-Version: 1.0\r\n"
          "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
          "--b1\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
          "MIME =E6=9C=AC=E6=96=87 text\r\n"
          "--b1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>MIME html</p>\r\n--b1--\r\n";
      m.from = u"CN=Hanako Sato/O=Acme";
      m.sendTo = {kUser};
      m.posted = parvane::notesapi::fixture::timeDate(2024, 5, 10, 10, 0, 0);
      ids_.push_back(mail_->addMimeMail(m, message));
      expected_.push_back({"MIME mail", {"MIME"}, {}});
    }
  }

  void WriteSettings(const std::function<void(parvane::settings::ParvaneSettings&)>& change) {
    auto s = parvane::settings::ConfigDefaults();
    s.MailDbSelect = false;
    s.MailDbPath2 = "mail/taro.nsf";
    s.RcptTo = {"<taro@example.com>"};
    s.MailFrom = "<parvane@example.com>";
    s.RcvdId = true;
    s.MarkAllRead = true;
    s.Log = true;
    change(s);
    parvane::settings::TIniGT store;
    parvane::settings::ConfigureSettingsStore(store);
    parvane::settings::WriteConfigSettings(store, s);
  }

  // The trace logs of the runs, for failure messages (CP932 shown as UTF-8).
  std::string LogText() const {
    std::string all;
    for (const std::string& file : FilesIn(program_)) {
      if (fs::path(file).filename().string().rfind("debug", 0) == 0) all += ReadFile(file);
    }
    return parvane::text::utf16ToUtf8(parvane::text::cp932ToUtf16(all));
  }

  int RunForwarder(std::vector<std::string> arguments = {}) {
    if (arguments.empty()) arguments = {data_->iniPath()};
    arguments.insert(arguments.begin(), PARVANEMAIN_PATH);
    Child run(arguments, environment_);
    std::string output;
    return run.Wait(120, &output);
  }

  // Judges the mails in the given order against the expectations (matched by
  // subject); returns the problems the judge printed.
  std::string Judge(const std::vector<std::string>& files) {
    std::map<std::string, const Expected*> bySubject;
    for (const Expected& e : expected_) bySubject[e.subject] = &e;
    std::string cases = "[";
    for (const std::string& file : files) {
      if (cases.size() > 1) cases += ",";
      cases += "{\"file\":\"" + file + "\",\"expect\":{}}";
    }
    cases += "]";
    const std::string casesFile = root_ + "/judge/cases.json";
    std::ofstream(casesFile) << cases;
    Child judge({kPython, PARVANE_MAILJUDGE_SCRIPT, casesFile});
    std::string output;
    judge.Wait(120, &output);
    return output;
  }

  // Subjects and plain bodies as Python reads them, one JSON line each.
  std::map<std::string, std::string> Bodies(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {kPython, "-c",
                                     "import email,email.policy,sys,json\n"
                                     "for p in sys.argv[1:]:\n"
                                     "  m=email.message_from_bytes(open(p,'rb').read(),policy=email.policy.default)\n"
                                     "  b=m.get_body(preferencelist=('plain',))\n"
                                     "  names=[p.get_filename() for p in m.walk() if p.get_filename()]\n"
                                     "  t=b.get_content().replace('\\r\\n','\\n') if b else ''\n"
                                     "  print(json.dumps([str(m['Subject']), t, names],"
                                     "ensure_ascii=False))\n"};
    argv.insert(argv.end(), files.begin(), files.end());
    Child python(argv);
    std::string output;
    python.Wait(120, &output);
    std::map<std::string, std::string> bodies;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t end = line.find("\", ");
      if (line.size() > 2 && end != std::string::npos) bodies[line.substr(2, end - 2)] = line;
    }
    return bodies;
  }

  void ExpectEveryDocumentOnce(const std::vector<std::string>& files) {
    EXPECT_EQ(files.size(), expected_.size());
    const std::string judged = Judge(files);
    EXPECT_EQ(judged.find("FAIL"), std::string::npos) << judged;
    const auto bodies = Bodies(files);
    EXPECT_EQ(bodies.size(), expected_.size());
    for (const Expected& e : expected_) {
      const auto found = bodies.find(e.subject);
      ASSERT_NE(found, bodies.end()) << e.subject;
      for (const std::string& text : e.contains) {
        std::string json = text;
        for (std::size_t at = 0; (at = json.find('\n', at)) != std::string::npos; at += 2) json.replace(at, 1, "\\n");
        EXPECT_NE(found->second.find(json), std::string::npos) << e.subject << ": " << text << "\nBODY " << found->second;
      }
      for (const std::string& name : e.attachments) {
        EXPECT_NE(found->second.find("\"" + name + "\""), std::string::npos) << e.subject << ": " << name << "\n" << found->second;
      }
    }
  }

  std::vector<NOTEID> Unread() {
    std::vector<NOTEID> ids;
    parvane::notes::StartNotesSession({"parvane", data_->iniPath()});
    parvane::notes::TNotesDatabase db;
    db.Open("", "mail/taro.nsf");
    auto unread = db.UnreadDocuments();
    for (int i = 0; i < unread->Count(); ++i) ids.push_back(unread->GetNoteID(i));
    db.Close();
    parvane::notes::EndNotesSession();
    return ids;
  }

  std::string root_, program_;
  std::vector<std::string> environment_;
  std::unique_ptr<parvane::notesapi::fixture::DataFolder> data_;
  std::unique_ptr<parvane::notesapi::fixture::DatabaseBuilder> mail_;
  std::vector<NOTEID> ids_;
  std::vector<Expected> expected_;
};

TEST_F(ForwardingEndToEnd, SmtpAndEmlThenMboxThenCustom) {
  ASSERT_GE(expected_.size(), 20u);
  if (!parvane::forwarder::testing::AiosmtpdServer::Available()) GTEST_SKIP() << "aiosmtpd is not installed";
  parvane::forwarder::testing::AiosmtpdServer server({"parvane", "s3cret", "", ""});
  const std::string port = server.PortText();

  WriteSettings([&](parvane::settings::ParvaneSettings& s) {
    s.Smtp = true;
    s.SmtpHost = "127.0.0.1";
    s.SmtpPort = port;
    s.Auth = true;
    s.AuthUser = "parvane";
    s.AuthPass = "s3cret";
    s.MailBox = true;
    s.MailBoxPath = root_ + "/eml";
    s.Format = 0;
    s.Extension = "eml";
  });
  ASSERT_EQ(RunForwarder(), 0) << LogText();
  std::vector<std::string> received;
  for (const std::string& bytes : server.Messages()) {
    received.push_back(root_ + "/received/" + std::to_string(received.size()) + ".eml");
    std::ofstream(received.back(), std::ios::binary) << bytes;
  }
  const std::vector<std::string> stored = FilesIn(root_ + "/eml");
  ExpectEveryDocumentOnce(received);
  ExpectEveryDocumentOnce(stored);
  // Each stored file is exactly what the server received.
  std::vector<std::string> receivedBytes, storedBytes;
  for (const auto& f : received) receivedBytes.push_back(ReadFile(f));
  for (const auto& f : stored) storedBytes.push_back(ReadFile(f));
  std::sort(receivedBytes.begin(), receivedBytes.end());
  std::sort(storedBytes.begin(), storedBytes.end());
  EXPECT_TRUE(receivedBytes == storedBytes);
  for (const auto& f : stored) EXPECT_EQ(fs::path(f).extension(), ".eml") << f;
  // Marked read and remembered: a second run forwards nothing.
  EXPECT_TRUE(Unread().empty());
  const std::string da3 = ReadFile(program_ + "/PARVANE.da3");
  for (NOTEID id : ids_) EXPECT_NE(da3.find("\"" + std::to_string(id) + "\""), std::string::npos) << id;
  ASSERT_EQ(RunForwarder(), 0);
  EXPECT_EQ(server.Messages().size(), received.size());
  EXPECT_EQ(FilesIn(root_ + "/eml").size(), stored.size());

  // mbox storage of the same documents, unread and forgotten again.
  const auto again = [&](int format, const std::string& folder) {
    mail_->markUnread(kUser, ids_);
    fs::remove(program_ + "/PARVANE.da3");
    WriteSettings([&](parvane::settings::ParvaneSettings& s) {
      s.MailBox = true;
      s.MailBoxPath = root_ + folder;
      s.Format = format;
      s.Extension = "txt";
      s.CustomSep = "----";
    });
    return RunForwarder();
  };
  ASSERT_EQ(again(1, "/mbox"), 0) << LogText();
  const std::vector<std::string> mbox = FilesIn(root_ + "/mbox");
  ASSERT_EQ(mbox.size(), 1u);
  EXPECT_EQ(ReadFile(mbox[0]).find('\r'), std::string::npos) << "an mbox line ends in LF alone, Base64 lines too";
  fs::create_directories(root_ + "/judge/mbox");
  Child split({kPython, E2E_DIR "/splitmbox.py", mbox[0], root_ + "/judge/mbox"});
  std::string count;
  split.Wait(60, &count);
  EXPECT_EQ(std::stoi(count), static_cast<int>(expected_.size()));
  ExpectEveryDocumentOnce(FilesIn(root_ + "/judge/mbox"));

  // Custom separator: the mails one after the other, each followed by "----".
  ASSERT_EQ(again(2, "/custom"), 0) << LogText();
  const std::vector<std::string> custom = FilesIn(root_ + "/custom");
  ASSERT_EQ(custom.size(), 1u);
  const std::string all = ReadFile(custom[0]);
  std::vector<std::string> pieces;
  fs::create_directories(root_ + "/judge/custom");
  std::size_t start = 0;
  for (std::size_t at; (at = all.find("\r\n----\r\n", start)) != std::string::npos; start = at + 8) {
    pieces.push_back(root_ + "/judge/custom/" + std::to_string(pieces.size()) + ".eml");
    std::ofstream(pieces.back(), std::ios::binary) << all.substr(start, at + 2 - start);
  }
  EXPECT_EQ(start, all.size());
  ExpectEveryDocumentOnce(pieces);
  EXPECT_TRUE(Unread().empty());
}

// A port that cannot be one is a configuration error: logged, no output
// opened, nothing marked, and the exit status says so.
TEST_F(ForwardingEndToEnd, BadPortEndsTheRunBeforeAnythingIsSent) {
  WriteSettings([&](parvane::settings::ParvaneSettings& s) {
    s.Smtp = true;
    s.SmtpHost = "127.0.0.1";
    s.SmtpPort = "70000";
    s.MailBox = true;
    s.MailBoxPath = root_ + "/eml";
  });
  EXPECT_EQ(RunForwarder(), 1);
  EXPECT_NE(LogText().find("70000"), std::string::npos) << LogText();
  EXPECT_TRUE(FilesIn(root_ + "/eml").empty());
  EXPECT_EQ(Unread().size(), expected_.size());
}

// One run at a time in a program folder: a forwarding run that finds the
// folder locked ends at once with its own status and a log entry; an
// open-document run waits for the holder, then shows its document. A bad
// universal ID is one error entry and one report, here a stored eml mail.
TEST_F(ForwardingEndToEnd, RunLockAndOpenDocument) {
  WriteSettings([&](parvane::settings::ParvaneSettings& s) {
    s.MailBox = true;
    s.MailBoxPath = root_ + "/eml";
  });
  {
    auto held = parvane::forwarder::RunLock::TryTake(program_);
    ASSERT_TRUE(held);
    EXPECT_EQ(RunForwarder(), 3);
    EXPECT_NE(LogText().find("実行中の転送があるため終了"), std::string::npos) << LogText();
    EXPECT_TRUE(FilesIn(root_ + "/eml").empty());

    std::thread release([&held] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      held.reset();
    });
    const auto start = std::chrono::steady_clock::now();
    std::string shown;
    // Without a notes.ini argument Notes is found through NOTES_INI.
    std::vector<std::string> environment = environment_;
    environment.push_back("NOTES_INI=" + data_->iniPath());
    Child show({PARVANEMAIN_PATH, "0123456789ABCDEF0123456789ABCDEF", "mail/taro.nsf", ""}, environment);
    EXPECT_EQ(show.Wait(60, &shown), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    release.join();
  }
  EXPECT_EQ(FilesIn(root_ + "/eml").size(), 1u);  // the report of the missing document
  const std::string log = LogText();
  std::size_t errors = 0;
  for (std::size_t at = log.find("\"エラー\""); at != std::string::npos; at = log.find("\"エラー\"", at + 1)) ++errors;
  EXPECT_EQ(errors, 1u) << log;
  EXPECT_TRUE(Unread().size() == expected_.size());
}

// Data files that carry a definition block, as a person may have edited them.
// A forwarded-document list whose ID has a display label is saved back with
// its block, so every later run reads it and forwards nothing twice. An
// address cache whose block gives a Boolean field a default it cannot take is
// refused at start (logged and reported, never overwritten), and each run
// still forwards every document, adding cache rows as it goes.
TEST_F(ForwardingEndToEnd, DataFilesWithDefinitionBlocksDoNotEndRuns) {
  char today[9];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(today, sizeof today, "%Y%m%d", &local);
  std::string da3 = ReadFile(E2E_DIR "/data/PARVANE.da3-with-label");
  for (std::size_t at = 0; (at = da3.find("20261213", at)) != std::string::npos; at += 8) da3.replace(at, 8, today);
  std::ofstream(program_ + "/PARVANE.da3", std::ios::binary) << da3;
  const std::vector<std::string> listed = {"2308", "2312", "2316"};
  std::size_t toForward = 0;
  for (NOTEID id : ids_) {
    toForward += std::find(listed.begin(), listed.end(), std::to_string(id)) == listed.end() ? 1 : 0;
  }
  WriteSettings([&](parvane::settings::ParvaneSettings& s) {
    s.MailBox = true;
    s.MailBoxPath = root_ + "/eml";
    s.MarkAllRead = false;  // what was forwarded stays unread: only the list keeps it from going again
  });
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(RunForwarder(), 0) << LogText();
    EXPECT_EQ(FilesIn(root_ + "/eml").size(), toForward);
    const std::string saved = ReadFile(program_ + "/PARVANE.da3");
    EXPECT_NE(saved.find("\"DocID\""), std::string::npos) << saved;
    for (const std::string& id : listed) EXPECT_NE(saved.find("\"" + id + "\""), std::string::npos) << saved;
    for (NOTEID id : ids_) EXPECT_NE(saved.find("\"" + std::to_string(id) + "\""), std::string::npos) << id;
  }
  EXPECT_EQ(LogText().find("Duplicate index value"), std::string::npos) << LogText();

  const std::string da2 = ReadFile(E2E_DIR "/data/PARVANE.da2-boolean-default");
  std::ofstream(program_ + "/PARVANE.da2", std::ios::binary) << da2;
  WriteSettings([&](parvane::settings::ParvaneSettings& s) {
    s.MailBox = true;
    s.MailBoxPath = root_ + "/eml2";
    s.RcvdId = false;
    s.MarkAllRead = false;  // each run forwards every document again
  });
  fs::create_directories(root_ + "/eml2");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(RunForwarder(), 1) << LogText();  // the refused file is reported
    // Every document, and the report of the file on the first run (once a day).
    EXPECT_EQ(FilesIn(root_ + "/eml2").size(), (run + 1) * expected_.size() + 1) << LogText();
    EXPECT_EQ(ReadFile(program_ + "/PARVANE.da2"), da2);
  }
  EXPECT_NE(LogText().find("Invalid default value (maybe) for field FLAG"), std::string::npos) << LogText();
}

}  // namespace

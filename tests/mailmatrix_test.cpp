// Whole forwarding runs in-process, with the real rooms, for every
// combination of the settings that shape a mail (ENCODETYPE, body
// conversion, header encoding, HTML, one address per line): each run sends to
// aiosmtpd (with AUTH LOGIN or without) and stores eml files at once. Each stored mail must
// be byte for byte what the server received, and every mail must satisfy
// Python's email package, GMime and our byte checks. The documents are the
// shared mail catalogue; PARVANE_MATRIX_DOCS=n adds n generated documents to
// every combination.
//
// Also through the engine: a long UTF-8 body arrives whole, and an endless
// address script ends the pass at the step bound with one report.
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "forwarder/realparts.h"
#include "forwarder/tests/engine_fixture.h"
#include "forwarder/tests/mailcatalogue_support.h"
#include "forwarder/tests/mailjudge_support.h"
#include "forwarder/tests/mailserversupport.h"
#include "notes/conversions.h"
#include "platform/text/utf.h"
#include "script/addressscript.h"

namespace parvane::forwarder::testing {
namespace {

namespace fs = std::filesystem;
using notesapi::fixture::Mail;

constexpr const char* kSmtpUser = "parvane";
constexpr const char* kSmtpPassword = "s3cret";

class MailMatrixRun : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    data_->setIni("NAMES", "names.nsf");
    auto names = data_->createDatabase("names.nsf", u"Personal Address Book\n\n" ADDRESS_BOOK_CLASS);
    const struct {
      const char16_t* full;
      const char16_t* address;
      const char16_t* kanji;
    } people[] = {{u"CN=Taro Yamada/O=Acme", u"taro@acme.example", u"山田 太郎"},
                  {u"CN=Hanako Sato/O=Acme", u"hanako@acme.example", u""},
                  {u"CN=Jiro Suzuki/O=Acme", u"jiro@acme.example", u"鈴木 次郎"}};
    for (const auto& p : people) {
      notesapi::fixture::Person person;
      person.fullNames = {p.full};
      person.internetAddress = p.address;
      person.kanjiName = p.kanji;
      names.addPerson(person);
    }
    settings_.RcptTo = {"<to@example.com>", "<second@example.com>"};
    settings_.Smtp = true;
    settings_.SmtpHost = "127.0.0.1";
    settings_.Auth = true;
    settings_.AuthUser = kSmtpUser;
    settings_.AuthPass = kSmtpPassword;
    settings_.Format = 0;
    settings_.Extension = "eml";
  }

  // One run of PARVANEMAIN in-process with the real rooms.
  RunStatus RunReal() {
    WriteSettings();
    if (!notes::NotesSessionStarted()) notes::StartNotesSession({"parvane", data_->iniPath()});
    std::unique_ptr<RunParts> parts = MakeRealRunParts();
    EngineServices services{&ui_, parts.get(), [](std::chrono::milliseconds) {}, {}};
    ForwardingEngine engine(services, program_, program_ + "/PARVANEMAIN", {});
    engine.Create();
    return engine.Start();
  }

  // The universal IDs, so that each mail finds its document.
  void ReadUnids() {
    if (!notes::NotesSessionStarted()) notes::StartNotesSession({"parvane", data_->iniPath()});
    notes::TNotesDatabase db;
    db.Open("", "mail/taro.nsf");
    for (CatalogueDoc& c : docs_) {
      auto doc = notes::TNotesDocument::CreateByID(&db, c.id);
      c.unid = notes::UNIDToHex(doc->GetUNID(), false);
    }
    db.Close();
  }

  MailExpectation Expect(const CatalogueDoc& doc) const {
    MailExpectation e = CatalogueExpectation(doc, settings_);
    e.addresses["Resent-To"] = {"to@example.com", "second@example.com"};
    return e;
  }

  void MakeAllUnread() {
    std::vector<NOTEID> ids;
    for (const CatalogueDoc& c : docs_) ids.push_back(c.id);
    mail_->markUnread(kUser, ids);
    fs::remove(program_ + "/PARVANE.da3");
  }

  std::vector<CatalogueDoc> docs_;
};

std::string CombinationName(int combination) {
  return "ENCODETYPE=" + std::to_string(combination & 1) + " body=" + std::to_string((combination >> 1) & 1) +
         " header=" + std::to_string((combination >> 2) & 1) + " html=" + std::to_string((combination >> 3) & 1) +
         " perline=" + std::to_string((combination >> 4) & 1);
}

TEST_F(MailMatrixRun, EveryCombinationSentAndStoredAlike) {
  if (!AiosmtpdServer::Available()) GTEST_SKIP() << "aiosmtpd is not installed";
  docs_ = AddCatalogue(*mail_);
  if (const char* more = std::getenv("PARVANE_MATRIX_DOCS")) {
    const auto generated = AddGeneratedDocuments(*mail_, std::atoi(more));
    docs_.insert(docs_.end(), generated.begin(), generated.end());
  }
  ReadUnids();
  // Half the combinations log in with AUTH, half send to a server that asks
  // for none; each setting meets both.
  AiosmtpdServer withAuth({kSmtpUser, kSmtpPassword, "", "", 1800});
  AiosmtpdServer withoutAuth({"", "", "", "", 1800});
  const std::string judgeFolder = root_ + "/judged";
  fs::create_directories(judgeFolder);

  std::vector<JudgedMail> judged;
  std::map<const AiosmtpdServer*, std::size_t> seenOf;
  for (int combination = 0; combination < 32; ++combination) {
    const std::string name = CombinationName(combination);
    settings_.EncodeType = combination & 1;
    settings_.BodyEncode = (combination & 2) != 0;
    settings_.MimeEncode = (combination & 4) != 0;
    settings_.BodyHtml = (combination & 8) != 0;
    settings_.AdrEdit = (combination & 16) != 0;
    settings_.Auth = __builtin_popcount(static_cast<unsigned>(combination)) % 2 == 0;
    const AiosmtpdServer& server = settings_.Auth ? withAuth : withoutAuth;
    settings_.SmtpPort = server.PortText();
    std::size_t& seen = seenOf[&server];
    const std::string store = root_ + "/store" + std::to_string(combination);
    fs::create_directories(store);
    settings_.MailBoxPath = store;
    MakeAllUnread();
    ASSERT_EQ(RunReal(), RunStatus::Normal) << name << "\n" << text::utf16ToUtf8(text::cp932ToUtf16(Log()));

    const std::vector<std::string> all = server.Messages();
    const std::vector<std::string> received(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
    seen = all.size();
    std::vector<std::string> stored;
    for (const auto& entry : fs::directory_iterator(store)) stored.push_back(ReadFileBytes(entry.path().string()));
    ASSERT_EQ(received.size(), docs_.size()) << name;
    const std::vector<std::string> envelopes = server.Envelopes();
    for (std::size_t i = seen - received.size(); i < seen; ++i) {
      EXPECT_EQ(envelopes[i], "from@example.com|to@example.com,second@example.com|" +
                                  std::string(settings_.Auth ? "True" : "None")) << name;
    }
    // Each stored file is exactly what the server received.
    std::vector<std::string> sortedReceived = received;
    std::sort(sortedReceived.begin(), sortedReceived.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_TRUE(sortedReceived == stored) << name;

    for (const std::string& mail : received) {
      const auto unid = HeaderField(mail, "X-Parvane-UniversalID");
      const auto doc = std::find_if(docs_.begin(), docs_.end(),
                                    [&](const CatalogueDoc& c) { return unid && *unid == c.unid; });
      ASSERT_NE(doc, docs_.end()) << name << ": a mail of no document\n" << mail.substr(0, 2000);
      const std::string file = judgeFolder + "/c" + std::to_string(combination) + "-" + doc->name + ".eml";
      WriteFileBytes(file, mail);
      if (const char* keep = std::getenv("PARVANE_KEEP_MAILS"))
        WriteFileBytes(std::string(keep) + "/" + fs::path(file).filename().string(), mail);
      judged.push_back({file, Expect(*doc)});
      const auto names = HeaderFieldNames(mail);
      EXPECT_EQ(std::count(names.begin(), names.end(), "MIME-Version"), 1) << file;
      EXPECT_EQ(std::count(names.begin(), names.end(), "Content-Type"), 1) << file;
      EXPECT_EQ(std::count(names.begin(), names.end(), "Subject"), 1) << file;
    }
  }
  const std::vector<std::string> problems = JudgeMails(judged);
  std::string shown;
  for (std::size_t i = 0; i < problems.size() && i < 120; ++i) shown += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems in " << judged.size() << " mails:\n" << shown;
}

}  // namespace
}  // namespace parvane::forwarder::testing

namespace parvane::forwarder::testing {
namespace {

// A body of 3,000 characters on one line, sent as UTF-8: the server accepts
// it and it decodes to the original, half-width kana and all.
TEST_F(MailMatrixRun, LongUtf8BodyArrivesWhole) {
  if (!AiosmtpdServer::Available()) GTEST_SKIP() << "aiosmtpd is not installed";
  const std::u16string pool = u"日本語の本文ｶﾞｲﾄﾞ表示ソフトabc 123、。";
  std::u16string body;
  for (int i = 0; i < 3000; ++i) body += pool[static_cast<std::size_t>(i * 11) % pool.size()];
  Mail m = CatalogueMemo();
  m.subject = u"三千字";
  m.body = {body};
  CatalogueDoc c = MemoCase(m, "utf8");
  c.id = mail_->addMail(m);
  c.text = body;
  docs_.push_back(c);

  AiosmtpdServer server({kSmtpUser, kSmtpPassword, "", ""});
  settings_.SmtpPort = server.PortText();
  settings_.EncodeType = 1;
  settings_.MailBox = false;
  ASSERT_EQ(RunReal(), RunStatus::Normal) << text::utf16ToUtf8(text::cp932ToUtf16(Log()));
  const std::vector<std::string> received = server.Messages();
  ASSERT_EQ(received.size(), 1u);
  const std::string file = root_ + "/utf8.eml";
  WriteFileBytes(file, received[0]);
  EXPECT_EQ(JudgeMails({{file, Expect(c)}}), std::vector<std::string>{});
  EXPECT_TRUE(Unread().empty());
}

// An address script that never ends stops at the step bound: the pass ends
// with one error entry naming the bound and its step, one abnormal-end
// report goes out, and the document stays unread for the next run.
TEST_F(MailMatrixRun, EndlessAddressScriptEndsThePassAtTheStepBound) {
  if (!AiosmtpdServer::Available()) GTEST_SKIP() << "aiosmtpd is not installed";
  Mail m = CatalogueMemo();  // CN=Saburo/O=Acme is in no book: the script is asked
  const NOTEID id = mail_->addMail(m);
  WriteFile(program_ + "/PPAADRS.txt", "while 1 = 1 do ;\r\n");
  settings_.Ppa = ".\\PPAADRS.txt";

  AiosmtpdServer server({kSmtpUser, kSmtpPassword, "", ""});
  settings_.SmtpPort = server.PortText();
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(RunReal(), RunStatus::Abnormal);
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_LT(took, std::chrono::seconds(120));
  std::printf("endless script run: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  const std::string log = text::utf16ToUtf8(text::cp932ToUtf16(Log()));
  const std::string bound = "スクリプトの実行ステップ数が上限(" + std::to_string(script::kUserScriptStepBound) +
                            ")に達したため中断しました";
  std::size_t errors = 0;
  for (std::size_t at = log.find("\"エラー\""); at != std::string::npos; at = log.find("\"エラー\"", at + 1)) {
    ++errors;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find("STEP="), std::string::npos) << line;
    EXPECT_NE(line.find(bound), std::string::npos) << line;
  }
  EXPECT_EQ(errors, 1u) << log;

  // The report, sent and stored alike; nothing of the document went out.
  const std::vector<std::string> received = server.Messages();
  ASSERT_EQ(received.size(), 1u) << log;
  std::vector<std::string> stored;
  for (const auto& entry : fs::directory_iterator(root_ + "/store")) stored.push_back(ReadFileBytes(entry.path().string()));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], received[0]);
  const std::string file = root_ + "/report.eml";
  WriteFileBytes(file, received[0]);
  if (const char* keep = std::getenv("PARVANE_KEEP_MAILS")) WriteFileBytes(std::string(keep) + "/report.eml", received[0]);
  MailExpectation e;
  e.contains = {bound};
  EXPECT_EQ(JudgeMails({{file, e}}), std::vector<std::string>{});
  EXPECT_EQ(Unread(), std::vector<NOTEID>{id});
}

}  // namespace
}  // namespace parvane::forwarder::testing

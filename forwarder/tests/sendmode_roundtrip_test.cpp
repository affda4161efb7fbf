// A mail file through the whole circle, with the run's real rooms: a
// send-mode run puts it into the router's mail box, the router stand-in
// delivers it into the mail database, and a forwarding run stores it as eml
// again, where Python's email package and GMime find the same text, picture
// and attachment bytes. Answering that eml's Message-Id in a further mail
// file makes a Notes reply to the delivered document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "forwarder/realparts.h"
#include "notes/database.h"
#include "notes/note.h"
#include "platform/notesapi/fixture_router.h"
#include "tests/engine_fixture.h"
#include "tests/mailjudge_support.h"

namespace parvane::forwarder::testing {
namespace {

// Takes three bytes at a time and emits four digits, with '=' for the bytes missing from the last
// group: the single byte "x" (0x78) gives the indexes 30 and 0, so "eA==". Missing bytes count as
// 0 in the shifts, which keeps the reads inside the view. Empty input gives an empty string.
std::string Base64Lines(std::string_view bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned b0 = static_cast<unsigned char>(bytes[i]);
    const unsigned b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const unsigned b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    b += digits[b0 >> 2];
    b += digits[((b0 & 3) << 4) | (b1 >> 4)];
    b += i + 1 < bytes.size() ? digits[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    b += i + 2 < bytes.size() ? digits[b2 & 63] : '=';
  }
  std::string out;
  // Each line, the last short one too, ends in CRLF, so a boundary appended right after the result
  // starts on a line of its own.
  for (std::size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
  return out;
}

// Each test writes a mail file, hands its path to RunReal and looks at what is left in the mail
// database, the store folder and the work folder. Between a sending run and a forwarding run it
// has to call Deliver, because a sent mail lies in mail.box until then.
class SendModeRoundTrip : public EngineTest {
 protected:
  // Deliver opens the mail.box created here. The LocalDomain entry supplies acme.example, the
  // domain the test later expects in the forwarded Message-Id.
  void SetUp() override {
    EngineTest::SetUp();
    data_->createDatabase("mail.box", u"Router");
    auto book = data_->createDatabase("names.nsf", u"Personal Address Book");
    notesapi::fixture::Person domain;
    domain.fullNames = {u"LocalDomain"};
    domain.comment = u"DOMAIN=acme.example";
    book.addPerson(domain);
    settings_.Send = true;
    settings_.SaveSendMail = false;
  }

  // Writes settings_ out first, so a test can change them between two runs. The session is started
  // only when none is running, since a test calls this several times. Without arguments the run
  // forwards; with a path it handles that mail file.
  RunStatus RunReal(std::vector<std::string> arguments = {}) {
    WriteSettings();
    if (!notes::NotesSessionStarted()) notes::StartNotesSession({"parvane", data_->iniPath()});
    std::unique_ptr<RunParts> parts = MakeRealRunParts();
    // The wait callback returns at once, so a run that pauses costs the test no time.
    EngineServices services{&ui_, parts.get(), [](std::chrono::milliseconds) {}, {}};
    ForwardingEngine engine(services, program_, program_ + "/PARVANEMAIN", std::move(arguments));
    engine.Create();
    return engine.Start();
  }

  // Moves what lies in mail.box into the user's mail file and returns the note IDs from the
  // delivery. The checks are EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  std::vector<NOTEID> Deliver() {
    DBHANDLE box = NULLHANDLE, mail = NULLHANDLE;
    EXPECT_EQ(NSFDbOpen("mail.box", &box), NOERROR);
    EXPECT_EQ(NSFDbOpen("mail/taro.nsf", &mail), NOERROR);
    std::vector<NOTEID> ids = notesapi::fixture::deliverMailBox(box, mail);
    NSFDbClose(box);
    NSFDbClose(mail);
    return ids;
  }

  // Sorted because a directory iterator gives no fixed order.
  std::vector<std::string> Stored() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/store"))
      files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }

  bool WorkFolderLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/tmp"))
      if (entry.path().filename().string().starts_with("PV~")) return true;
    return false;
  }
};

TEST_F(SendModeRoundTrip, MailFileToNotesAndBackToEml) {
  // The length is explicit because the data holds NUL bytes: built from the literal alone, the
  // string would end after 8 bytes.
  const std::string picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR inline picture", 28);
  std::string big(1 << 20, '\0');
  // i * 131 alone repeats every 256 bytes; mixing in i >> 9 changes the pattern every 512, so a
  // lost or swapped block shows up in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 9));
  const std::string report = "%PDF-1.4 a small report\r\n";
  // Subject "日本語の件名" in ISO-2022-JP words; the body is 8-bit UTF-8.
  const std::string mailFile = root_ + "/out.PvxEml";
  // The boundary cannot turn up inside an encoded part, as neither '-' nor '_' is a Base64 digit.
  // It is quoted because '=' may not stand in a bare parameter value.
  WriteFile(mailFile,
            "From: Taro <taro@acme.example>\r\n"
            "To: Hanako <hanako@else.example>\r\n"
            "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsJE43b0w+GyhC?=\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"=_b\"\r\n\r\n"
            "--=_b\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
            "こんにちは、世界\r\n図はこちら >pic.png< です\r\n"
            "--=_b\r\nContent-Type: image/png; name=\"pic.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                Base64Lines(picture) +
                "--=_b\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\n" +
                Base64Lines(report) +
                "--=_b\r\nContent-Type: application/octet-stream\r\n"
                "Content-Disposition: attachment; filename=\"big.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                Base64Lines(big) + "--=_b--\r\n");

  EXPECT_EQ(RunReal({mailFile}), RunStatus::Normal);
  EXPECT_FALSE(std::filesystem::exists(mailFile));
  EXPECT_FALSE(WorkFolderLeft());
  EXPECT_TRUE(Holds(Log(), "L_SendMail\",\"exit"));
  // The call does the delivery as well as the check; without it the next run would have no
  // document to forward.
  ASSERT_EQ(Deliver().size(), 1u);

  ASSERT_EQ(RunReal(), RunStatus::Normal);
  const std::vector<std::string> stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  const std::string eml = ReadFile(stored[0]);
  MailExpectation expect;
  expect.subject = "日本語の件名";
  expect.contains = {"こんにちは、世界", "図はこちら"};
  expect.attachments = std::map<std::string, std::string>{{"pic.png", picture}, {"report.pdf", report}, {"big.bin", big}};
  // The HTML part shows the three file hot spots by their icons.
  expect.pictures = 3;
  // JudgeMails returns the differences it finds, so an empty list means that the mail meets the
  // expectation.
  EXPECT_EQ(JudgeMails({{stored[0], expect}}), std::vector<std::string>{});

  // An answer to the forwarded mail: its Message-Id names the delivered
  // document with the real domain in place of "@LocalDomain".
  const std::optional<std::string> messageId = HeaderField(eml, "Message-Id");
  ASSERT_TRUE(messageId);
  EXPECT_NE(messageId->find("@acme.example>"), std::string::npos) << *messageId;
  std::u16string storedId, storedFrom;
  UNID deliveredUnid{};
  {
    // The values needed later are copied out, so that the document and database objects can end
    // with this block, before the next run works on the same mail file.
    notes::TNotesDatabase db;
    ASSERT_TRUE(db.Open("", "mail/taro.nsf"));
    auto delivered = db.FindDocument("Subject = " + notes::FormulaQuote(text::cp932(u"日本語の件名")));
    ASSERT_TRUE(delivered);
    storedId = delivered->GetItem("$MessageID").GetText();
    storedFrom = delivered->GetMailItem(MAIL_FROM_ITEM_NUM);
    deliveredUnid = delivered->GetUNID();
  }
  // The document keeps the @LocalDomain form while the eml carries acme.example. The reply's
  // In_Reply_To is compared with this stored form below, which shows that the answer's ID was
  // mapped back.
  EXPECT_TRUE(storedId.ends_with(u"@LocalDomain>"));

  // This run saves instead of sending, so the reply is looked up in the mail file with no Deliver
  // in between.
  settings_.Send = false;
  settings_.SaveSendMail = true;
  const std::string answer = root_ + "/answer.PvxEml";
  WriteFile(answer, "From: hanako@else.example\r\nTo: taro@acme.example\r\nSubject: Re: answer\r\n"
                    "In-Reply-To: " + *messageId + "\r\n\r\nthanks\r\n");
  EXPECT_EQ(RunReal({answer}), RunStatus::Normal);
  EXPECT_FALSE(std::filesystem::exists(answer));
  notes::TNotesDatabase db;
  ASSERT_TRUE(db.Open("", "mail/taro.nsf"));
  auto reply = db.FindDocument("Form = \"Reply\"");
  ASSERT_TRUE(reply);
  const UNID ref = reply->GetItem("$REF").GetAsUNID();
  // $REF has to hold the UNID of the delivered document, compared byte by byte.
  EXPECT_EQ(std::memcmp(&ref, &deliveredUnid, sizeof ref), 0);
  EXPECT_EQ(reply->GetItem("In_Reply_To").GetText(), storedId);
  EXPECT_EQ(reply->GetItem("InheritedAltFrom").GetText(), storedFrom);
  EXPECT_EQ(reply->GetMailItem(MAIL_SUBJECT_ITEM_NUM), u"Re: answer");
  EXPECT_FALSE(WorkFolderLeft());
}

// A send-mode failure is reported with the mail file's path, the file stays
// and the forwarding pass does not run.
TEST_F(SendModeRoundTrip, AFailedSendIsReportedAndKeepsTheFile) {
  // This unread document would be stored as a second mail if the forwarding pass ran, which gives
  // the count of one below its meaning.
  AddMail(u"waiting");
  settings_.Send = false;
  settings_.SaveSendMail = false;
  const std::string mailFile = root_ + "/kept.PvxEml";
  WriteFile(mailFile, "From: a@acme.example\r\nSubject: s\r\n\r\nbody\r\n");
  EXPECT_EQ(RunReal({mailFile}), RunStatus::Abnormal);
  EXPECT_TRUE(std::filesystem::exists(mailFile));
  EXPECT_FALSE(WorkFolderLeft());
  const std::vector<std::string> stored = Stored();
  ASSERT_EQ(stored.size(), 1u);  // the report, not the waiting document
  MailExpectation expect;
  expect.contains = {"送信エラー:" + mailFile};
  EXPECT_EQ(JudgeMails({{stored[0], expect}}), std::vector<std::string>{});
  EXPECT_TRUE(Holds(Log(), "STEP=0410"));
  // The waiting document is still unread, so it remains for a later run.
  EXPECT_EQ(Unread().size(), 1u);
}

}  // namespace
}  // namespace parvane::forwarder::testing

// The outputs against real servers started by the tests: aiosmtpd as an
// independent judge of the wire form, dovecot for POP before SMTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "forwarder/output.h"
#include "mailtext/base64.h"
#include "platform/text/cp932.h"
#include "tests/filesupport.h"
#include "tests/logsupport.h"
#include "tests/mailserversupport.h"

namespace parvane::forwarder {
namespace {

using testing::AiosmtpdOptions;
using testing::AiosmtpdServer;
using testing::DovecotPop3;
using testing::LogCapture;
using testing::ScratchFolder;

// Drives ForwardingOutput against servers on the loopback address and compares what they received
// with what was sent. SmtpSettings aims the settings at a running aiosmtpd, and SendMail takes one
// mail through the output's calls from BeginMail to CommitMail. One test also stores each mail as
// an eml file and matches file and received message byte for byte; the others use an SMTP server
// that wants a POP3 log-in at dovecot first. LogCapture gathers the log, which must show the POP3
// steps but no password.
constexpr const char* kSmtpUser = "carol@example.jp";
constexpr const char* kSmtpPassword = "smtp-secret-7";
constexpr const char* kPopUser = "popuser";
constexpr const char* kPopPassword = "pop-secret-9";

// Lines a mail transport could alter. SMTP doubles a leading dot on the wire and the receiver
// takes it off again, so the dot lines must arrive as given; the From line must gain no mark, and
// the line feed inside the seventh line must become a CR LF break.
const std::vector<std::string> kMail = {"Subject: judged", "", ".", "..", ".x", "From x", "a\nb", "end"};

settings::ParvaneSettings SmtpSettings(const AiosmtpdServer& server) {
  settings::ParvaneSettings s;
  s.Smtp = true;
  s.SmtpHost = "127.0.0.1";
  s.SmtpPort = server.PortText();
  s.MailFrom = "<parvane@example.com>";
  s.RcptTo = {"<one@example.com>", "<two@example.com>"};
  s.Auth = true;
  s.AuthUser = kSmtpUser;
  s.AuthPass = kSmtpPassword;
  return s;
}

// A failing step leaves by exception and the later steps do not run, so a caller that goes on with
// the same output calls AbandonMail first.
void SendMail(ForwardingOutput& output, const std::vector<std::string>& recipients) {
  output.BeginMail(recipients, true);
  for (const auto& line : kMail) output.PutMailLine(line);
  output.EndOfData();
  output.EndMail();
  output.CommitMail();
}

// The base64 form is looked for as well, because AUTH LOGIN sends the password that way and a
// logged dialogue would show it encoded.
void ExpectNoSecret(const std::string& text, const std::string& secret) {
  EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  EXPECT_EQ(text.find(mailtext::base64Encode(secret)), std::string::npos) << secret;
}

TEST(RealPeers, AiosmtpdReceivesExactlyTheStoredEml) {
  if (!AiosmtpdServer::Available()) GTEST_SKIP() << "Debian's python3 with aiosmtpd is not installed";
  AiosmtpdServer server(AiosmtpdOptions{kSmtpUser, kSmtpPassword, {}, {}, 60});
  ScratchFolder storage;
  LogCapture log;
  auto settings = SmtpSettings(server);
  settings.MailBox = true;
  settings.MailBoxPath = storage.Path();
  settings.Extension = "eml";
  {
    // The inner block destroys the output before the server is stopped and the two sides are read.
    ForwardingOutput output(settings, log.Log());
    SendMail(output, settings.RcptTo);
    SendMail(output, settings.RcptTo);
  }
  server.Stop();
  const auto messages = server.Messages();
  const auto stored = testing::ListFolder(storage.Path());
  ASSERT_EQ(messages.size(), 2u);
  ASSERT_EQ(stored.size(), 2u);
  // Both mails carry the same lines, so the pairing does not depend on the order in which the
  // folder is listed.
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(testing::ReadFile(storage / stored[i]), messages[i]);
  EXPECT_EQ(messages[0], "Subject: judged\r\n\r\n.\r\n..\r\n.x\r\nFrom x\r\na\r\nb\r\nend\r\n");
  EXPECT_EQ(server.Envelopes()[0], "parvane@example.com|one@example.com,two@example.com|True");
  ExpectNoSecret(log.Text(), kSmtpPassword);
}

class PopBeforeSmtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AiosmtpdServer::Available() || !DovecotPop3::Available()) {
      GTEST_SKIP() << "aiosmtpd or dovecot is not installed";
    }
    // Dovecot starts first because the SMTP server is given the path of its log.
    dovecot_ = std::make_unique<DovecotPop3>(kPopUser, kPopPassword);
    smtp_ = std::make_unique<AiosmtpdServer>(
        AiosmtpdOptions{kSmtpUser, kSmtpPassword, dovecot_->LogPath(), kPopUser, 60});
    settings_ = SmtpSettings(*smtp_);
    settings_.Pop3 = true;
    settings_.Pop3Host = "127.0.0.1";
    settings_.Pop3Port = dovecot_->PortText();
    settings_.Pop3User = kPopUser;
    settings_.Pop3Pass = kPopPassword;
  }

  std::unique_ptr<DovecotPop3> dovecot_;
  std::unique_ptr<AiosmtpdServer> smtp_;
  settings::ParvaneSettings settings_;
  LogCapture log_;
};

TEST_F(PopBeforeSmtpTest, OneLogInARunOpensTheServerForEveryMail) {
  {
    ForwardingOutput output(settings_, log_.Log());
    for (int i = 0; i < 3; ++i) SendMail(output, settings_.RcptTo);
  }
  smtp_->Stop();
  EXPECT_EQ(smtp_->Messages().size(), 3u);
  // Three mails through one output share a single log-in; a new log-in for each mail would make
  // this 3.
  EXPECT_EQ(dovecot_->Logins(), 1);
  const auto pop = log_.Details("POP3");
  for (const std::string& expected : std::vector<std::string>{"(Host)=127.0.0.1", "(UserId)=popuser", "(Password)=****",
                                     "(Port)=" + dovecot_->PortText(), "Connect", ">> PASS ****", "Disconnect"}) {
    EXPECT_NE(std::find(pop.begin(), pop.end(), expected), pop.end()) << expected;
  }
  ExpectNoSecret(log_.Text(), kPopPassword);
  ExpectNoSecret(log_.Text(), kSmtpPassword);
}

TEST_F(PopBeforeSmtpTest, WithoutTheLogInTheServerRefusesAndAFailedLogInIsTriedAgain) {
  auto noPop = settings_;
  noPop.Pop3 = false;
  ForwardingOutput plain(noPop, log_.Log());
  try {
    SendMail(plain, noPop.RcptTo);
    ADD_FAILURE() << "the server took a mail without the POP3 log-in";
  } catch (const classlib::Exception& e) {
    // The exception's message is in CP932 and is converted before it is compared with the UTF-8
    // literal.
    EXPECT_EQ(text::cp932ToUtf8(e.message()), "SMTPシーケンスエラー(530 5.7.0 POP before SMTP: log in by POP3 first)");
  }

  auto wrong = settings_;
  wrong.Pop3Pass = "not-the-password";
  ForwardingOutput output(wrong, log_.Log());
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      SendMail(output, wrong.RcptTo);
      ADD_FAILURE() << "a refused POP3 log-in went through";
    } catch (const classlib::Exception& e) {
      // dovecot answers a repeated failure late (its penalty), so only the first is read.
      if (attempt == 0) {
        EXPECT_NE(e.message().find("Authentication failed"), std::string::npos) << e.message();
      }
      ExpectNoSecret(e.message(), "not-the-password");
    }
    // Clears the failed mail so that the second attempt can begin on the same output.
    output.AbandonMail();
  }
  EXPECT_EQ(dovecot_->Logins(), 0);
  const auto pop = log_.Details("POP3");
  // Exactly two, one for each attempt: the output with Pop3 off writes to the same log but must
  // add no connection.
  EXPECT_EQ(std::count(pop.begin(), pop.end(), "Connect"), 2)
      << "a failed log-in is tried again at the next mail";
  ExpectNoSecret(log_.Text(), "not-the-password");
  smtp_->Stop();
  EXPECT_TRUE(smtp_->Messages().empty());
}

}  // namespace
}  // namespace parvane::forwarder

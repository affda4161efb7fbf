// The lines a person reads on stderr: what each trouble of the outputs says
// to do, and the encoding the line is written in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "forwarder/mailtext.h"
#include "forwarder/output.h"
#include "forwarder/personnotice.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

namespace parvane::forwarder {
namespace {

// Each row pairs one error with the whole sentence expected for it, so a change of wording in
// DescribeFailure needs the same change here. The last row shows the fallback: a plain
// std::runtime_error comes back as its bare message, with no setting named.
TEST(PersonNotice, EachTroubleNamesTheSettingsToCheck) {
  const std::string root = os::createTempFolder("notice");
  // A regular file stands here so that a MAILBOXPATH of root/file exists without being a folder.
  // With root/none, which is never created, and root itself, the three StorageFolder rows carry
  // the same kind of trouble and differ in what the disk shows.
  std::ofstream(root + "/file") << "x";
  settings::ParvaneSettings s;
  s.SmtpHost = "mail.example.com";
  s.SmtpPort = "587";
  s.AuthUser = "taro";
  s.Pop3Host = "pop.example.com";
  s.Pop3Port = "110";
  s.Pop3User = "hanako";
  // The message is held in CP932 while the expected lines are UTF-8, so a row matches only if
  // DescribeFailure converts the text. The third row also appends "\r\n" and expects a single
  // space in its place, which keeps the notice on one line.
  const std::string stored = text::cp932(u"保管用ファイルの作成に失敗しました");
  // An exception_ptr lets one table hold unrelated exception types; DescribeFailure has to tell
  // them apart by itself.
  const struct {
    std::string folder;
    std::exception_ptr error;
    std::string expected;
  } cases[] = {
      {root + "/none", std::make_exception_ptr(EOutputError(OutputTrouble::StorageFolder, stored)),
       "the storage folder " + root + "/none does not exist (MAILBOXPATH in PARVANE.ini); create it (mkdir -p " + root +
           "/none) or set MAILBOXPATH to an existing folder"},
      {root + "/file", std::make_exception_ptr(EOutputError(OutputTrouble::StorageFolder, stored)),
       "the storage folder " + root + "/file is not a folder (MAILBOXPATH in PARVANE.ini); set MAILBOXPATH to a folder"},
      {root, std::make_exception_ptr(EOutputError(OutputTrouble::StorageFolder, stored + "\r\nNo space left")),
       "a mail could not be stored in " + root +
           ": 保管用ファイルの作成に失敗しました No space left; check the folder and the free space on its disk"},
      {"", std::make_exception_ptr(EOutputError(OutputTrouble::SmtpServer, "Host not found: mail.example.com")),
       "the SMTP server mail.example.com:587 cannot be used: Host not found: mail.example.com; check SMTPHOST and "
       "SMTPPORT in PARVANE.ini and that the server runs and can be reached"},
      {"", std::make_exception_ptr(EOutputError(OutputTrouble::SmtpLogIn, "SMTP authentication failed: 535 no")),
       "the SMTP server mail.example.com:587 refused the log-in as taro: SMTP authentication failed: 535 no; check "
       "AUTHUSER and the password (set them with PARVANECONFIG)"},
      {"", std::make_exception_ptr(EOutputError(OutputTrouble::SmtpRefused, text::cp932(u"SMTPシーケンスエラー(550 no)"))),
       "the SMTP server mail.example.com:587 refused the mail: SMTPシーケンスエラー(550 no); check MAILFROM and RCPTTOS "
       "in PARVANE.ini, and what the server allows"},
      {"", std::make_exception_ptr(EOutputError(OutputTrouble::Pop3Server, "Could not connect: x")),
       "the POP3 server pop.example.com:110 cannot be used: Could not connect: x; check POP3HOST and POP3PORT in "
       "PARVANE.ini and that the server runs and can be reached"},
      {"", std::make_exception_ptr(EOutputError(OutputTrouble::Pop3LogIn, "POP3 log-in failed: -ERR no")),
       "the POP3 server pop.example.com:110 refused the log-in as hanako: POP3 log-in failed: -ERR no; check POP3USER "
       "and the password (set them with PARVANECONFIG)"},
      {"", std::make_exception_ptr(EConfigurationError(text::cp932(u"SMTPポート番号(0)は1から65535の範囲で指定してください"))),
       "a setting in PARVANE.ini cannot be used: SMTPポート番号(0)は1から65535の範囲で指定してください; correct it "
       "(PARVANECONFIG checks every setting)"},
      {"", std::make_exception_ptr(EAttachmentError(std::string("a.csv,gone"))),
       "an attachment cannot be read from the document: a.csv,gone; the mail is not sent without it (switch on "
       "添付ファイルエラー無視 in PARVANE.ini to forward such mails without the file)"},
      {"", std::make_exception_ptr(std::runtime_error("plain")), "plain"},
  };
  for (const auto& c : cases) {
    // Only the folder changes from row to row. Rows about servers, settings or attachments leave
    // it empty, as their sentences don't mention it.
    s.MailBoxPath = c.folder;
    // EXPECT rather than ASSERT lets the later rows run after a mismatch, and the folder is still
    // removed below.
    EXPECT_EQ(DescribeFailure(c.error, s), c.expected);
  }
  std::filesystem::remove_all(root);
}

TEST(PersonNotice, LinesAreWrittenInTheLocaleEncoding) {
  // What an encoding lacks is spelt another way where it can be, else "?".
  const std::string line = "PARVANEMAIN: 保管先 /home/太郎/mail ①";
  const struct {
    const char* codeset;
    std::string expected;
  } cases[] = {
      {"UTF-8", line},
      {"ANSI_X3.4-1968", line},  // the C locale: UTF-8, as Python takes it
      {"EUC-JP", "PARVANEMAIN: \xCA\xDD\xB4\xC9\xC0\xE8 /home/\xC2\xC0\xCF\xBA/mail (1)"},
      {"ISO-8859-1", "PARVANEMAIN: ??? /home/?\?/mail (1)"},
  };
  for (const auto& c : cases) {
    // The codeset is added to the message because the loop would otherwise not show which row
    // failed.
    EXPECT_EQ(InLocaleEncoding(line, c.codeset), c.expected) << c.codeset;
  }
}

}  // namespace
}  // namespace parvane::forwarder
